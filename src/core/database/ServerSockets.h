#pragma once
// The network sockets behind an ODBC connection, so that the program can
// give the connection up without the server's help: a server that stops
// answering holds a login, a statement and even its cancel for as long as
// it likes; with its sockets shut down, every call of the driver that waits
// on them returns at once with an error.
//
// The driver keeps its sockets to itself. They are learnt by difference:
// the process's TCP sockets before a login and during or after it. Linux
// only (it reads /proc/self/fd); elsewhere the sets are empty and giving up
// does nothing.
#include <set>

namespace serversockets
{

// The TCP sockets the process has open now (file descriptors).
std::set<int> open();

// Off, no socket is ever learnt, as on other systems: the tests run the
// program's way without them on Linux too. On by default.
void setLearning(bool on);

// The sockets opened since `before`: those a login in progress (or just
// made) uses. `port`, when not 0, keeps only those connected to that port
// or not connected yet.
std::set<int> openedSince(const std::set<int> &before, int port = 0);

// Shuts each socket down (a connect in progress too): whoever waits on it
// wakes with an error. The descriptors stay open; their owner closes them.
void giveUp(const std::set<int> &sockets);

// The sockets of an open connection, by its ODBC handle: learnt once
// logged in, forgotten before the connection closes. Each connection
// remembered gets a new number, so that a later connection at the same
// handle is never taken for it.
unsigned long long remember(const void *connection, std::set<int> sockets);
void forget(const void *connection);
// The number of the connection now remembered at the handle, 0 if none.
unsigned long long connectionNumber(const void *connection);
// Gives up the remembered sockets of connection `number` at the handle;
// false if it is no longer open.
bool giveUpConnection(const void *connection, unsigned long long number);

} // namespace serversockets
