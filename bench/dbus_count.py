#!/usr/bin/env python3
"""Counts the D-Bus traffic of one connection in a pcap capture (dbus-monitor --pcap).

  dbus_count.py CAPTURE BUS_NAME START END
prints JSON: method calls the connection sent, and bytes of the messages it sent or that were
addressed to it, between the epoch times START and END.
"""
import json
import struct
import sys


def align(pos, n):
    return (pos + n - 1) // n * n


def header_names(msg):
    """(type, destination, sender) of one D-Bus message."""
    e = '<' if msg[0:1] == b'l' else '>'
    mtype = msg[1]
    (fields_len,) = struct.unpack_from(e + 'I', msg, 12)
    pos, end = 16, 16 + fields_len
    found = {}
    while pos < end:
        pos = align(pos, 8)
        if pos >= end:
            break
        code = msg[pos]
        siglen = msg[pos + 1]
        sig = msg[pos + 2:pos + 2 + siglen].decode()
        pos = pos + 2 + siglen + 1
        if sig in ('s', 'o'):
            pos = align(pos, 4)
            (n,) = struct.unpack_from(e + 'I', msg, pos)
            found[code] = msg[pos + 4:pos + 4 + n].decode(errors='replace')
            pos += 4 + n + 1
        elif sig == 'g':
            n = msg[pos]
            pos += 1 + n + 1
        elif sig == 'u':
            pos = align(pos, 4) + 4
        else:
            break
    return mtype, found.get(6), found.get(7)


def main():
    path, name, start, end = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    data = open(path, 'rb').read()
    magic = struct.unpack_from('<I', data, 0)[0]
    e = '<' if magic in (0xa1b2c3d4, 0xa1b23c4d) else '>'
    nano = magic in (0xa1b23c4d, 0x4d3cb2a1)
    pos = 24
    calls = sent = received = 0
    while pos + 16 <= len(data):
        sec, frac, incl, _ = struct.unpack_from(e + 'IIII', data, pos)
        pos += 16
        msg = data[pos:pos + incl]
        pos += incl
        t = sec + frac / (1e9 if nano else 1e6)
        if t < start or t > end or len(msg) < 16:
            continue
        mtype, dest, sender = header_names(msg)
        if sender == name:
            sent += len(msg)
            if mtype == 1:
                calls += 1
        elif dest == name:
            received += len(msg)
    print(json.dumps({'calls': calls, 'bytesSent': sent, 'bytesReceived': received}))


if __name__ == '__main__':
    main()
