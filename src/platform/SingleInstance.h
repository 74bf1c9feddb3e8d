#pragma once
// The single-instance guard: a name that marks a running copy of the
// program, with the semantics of a named kernel mutex of the user's login:
// the name exists while any process holds it (also a refused copy), and it
// disappears with the last holder, whatever way that process ended.
#include <string>

namespace platform
{

// Takes a hold on the name for the rest of this process's life. Returns
// true when the name already existed (another copy holds it), false when
// this process created it. A failure to set up the guard returns false:
// the program then runs without it.
bool singleInstanceAlreadyExists(const std::string &name);

} // namespace platform
