#!/usr/bin/env python3
"""Misbehaving SQL Server peers on loopback, for the tests of cancels and
time-outs. Prints the port it listens on, then serves one connection at a
time until its standard input closes (the test has ended) or --lifetime
seconds have passed.

  silent               takes the connection, reads, never answers
  trickle              answers a packet header that announces 65,535 bytes,
                       then sends one zero byte a second
  close                takes the connection, reads the first packet of the
                       login and closes it (a server at its connection
                       limit, a proxy whose server is down)
  stall HOST PORT N    forwards to a real server and stops forwarding what
                       the server sends after N bytes, holding both
                       connections open
"""
import select
import signal
import socket
import sys
import threading
import time


def serve(listener, handle):
    while True:
        client, _ = listener.accept()
        threading.Thread(target=handle, args=(client,), daemon=True).start()


def silent(client):
    try:
        while client.recv(65536):
            pass
    except OSError:
        pass


def close(client):
    try:
        client.recv(65536)
    except OSError:
        pass
    client.close()


def trickle(client):
    try:
        client.recv(65536)
        client.sendall(bytes([0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00]))
        while True:
            time.sleep(1)
            client.sendall(b"\0")
    except OSError:
        pass


def stall(host, port, limit):
    def handle(client):
        upstream = socket.create_connection((host, port))
        sent = 0
        try:
            while True:
                ready, _, _ = select.select([client, upstream], [], [])
                if client in ready:
                    data = client.recv(65536)
                    if not data:
                        return
                    upstream.sendall(data)
                if upstream in ready:
                    if sent >= limit:
                        # Stopped: the server's bytes stay where they are.
                        time.sleep(0.05)
                        continue
                    data = upstream.recv(min(65536, limit - sent))
                    if not data:
                        return
                    client.sendall(data)
                    sent += len(data)
        except OSError:
            pass
        finally:
            client.close()
            upstream.close()
    return handle


def main():
    args = sys.argv[1:]
    lifetime = 300
    if len(args) >= 2 and args[0] == "--lifetime":
        lifetime = int(args[1])
        args = args[2:]
    mode = args[0]
    if mode == "silent":
        handle = silent
    elif mode == "trickle":
        handle = trickle
    elif mode == "close":
        handle = close
    elif mode == "stall":
        handle = stall(args[1], int(args[2]), int(args[3]))
    else:
        sys.exit("unknown mode " + mode)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    # Ends with the test: when its standard input closes, or at the limit.
    signal.alarm(lifetime)
    threading.Thread(target=serve, args=(listener, handle), daemon=True).start()
    try:
        sys.stdin.buffer.read()
    except OSError:
        pass


if __name__ == "__main__":
    main()
