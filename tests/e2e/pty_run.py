#!/usr/bin/env python3
"""Runs a command with its standard output and standard error on a
pseudo-terminal of 80 columns, or either of them on a pipe, and prints what
a person would see.

  pty_run.py [--out-pipe] [--err-pipe] [--console] [--raw FILE] [--mask PATTERN] -- COMMAND...

On this script's standard output: the command's standard output where that
is a pipe, else the terminal's final screen. On its standard error: the
command's standard error where that is a pipe, else the screen where
standard output is a pipe, else nothing. --raw FILE keeps every byte the
terminal received; --mask PATTERN shows each match of that regular
expression (multiline: ^ and $ at every line) as "#" in what is printed,
not in FILE: for what changes from run to run. The status is the
command's; standard input is /dev/null. The screen knows what the program
writes to a terminal: text, carriage return, line feed and ESC [ K (erase
to the end of the line); any other byte, an escape sequence too, is shown
as it came, so that it fails a comparison. --console knows besides what
Wine's console writes to the terminal it runs on in a Windows program's
place: ESC [ ? 25 l and h (hide and show the cursor) and ESC [ N C (move
right N columns).
"""
import fcntl
import os
import pty
import re
import struct
import subprocess
import sys
import termios
import threading


CONSOLE_CURSOR = re.compile(rb"\x1b\[\?25[lh]|\x1b\[([0-9]*)C")


def render(data, console=False):
    """The screen a terminal shows after data: its lines, in bytes."""
    lines = [bytearray()]
    row = col = 0
    i = 0
    while i < len(data):
        if data.startswith(b"\x1b[K", i):
            del lines[row][col:]
            i += 3
            continue
        cursor = CONSOLE_CURSOR.match(data, i) if console else None
        if cursor:
            if cursor.group(0).endswith(b"C"):
                col += int(cursor.group(1) or b"1")
            i = cursor.end()
            continue
        byte = data[i]
        i += 1
        if byte == 0x0D:
            col = 0
        elif byte == 0x0A:
            row += 1
            col = 0
            if row == len(lines):
                lines.append(bytearray())
        else:
            line = lines[row]
            if col < len(line):
                line[col] = byte
            else:
                line.extend(b" " * (col - len(line)))
                line.append(byte)
            col += 1
    return b"\n".join(bytes(line) for line in lines)


def read_all(fd, sink):
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: every writer of the terminal is gone
            return
        if not chunk:
            return
        sink.extend(chunk)


def main():
    args = sys.argv[1:]
    out_pipe = err_pipe = console = False
    raw_file = None
    mask = None
    while args and args[0] != "--":
        option = args.pop(0)
        if option == "--out-pipe":
            out_pipe = True
        elif option == "--err-pipe":
            err_pipe = True
        elif option == "--console":
            console = True
        elif option == "--raw":
            raw_file = args.pop(0)
        elif option == "--mask":
            mask = re.compile(args.pop(0).encode(), re.MULTILINE)
        else:
            sys.exit(f"pty_run.py: unknown option {option}")
    command = args[1:]

    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    child = subprocess.Popen(
        command,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE if out_pipe else slave,
        stderr=subprocess.PIPE if err_pipe else slave,
    )
    os.close(slave)
    screen, piped_out, piped_err = bytearray(), bytearray(), bytearray()
    readers = [threading.Thread(target=read_all, args=(master, screen))]
    if out_pipe:
        readers.append(threading.Thread(target=read_all, args=(child.stdout.fileno(), piped_out)))
    if err_pipe:
        readers.append(threading.Thread(target=read_all, args=(child.stderr.fileno(), piped_err)))
    for reader in readers:
        reader.start()
    status = child.wait(timeout=120)
    for reader in readers:
        reader.join()
    os.close(master)

    if raw_file:
        with open(raw_file, "wb") as f:
            f.write(screen)
    def masked(text):
        return mask.sub(b"#", text) if mask else text

    shown = render(bytes(screen), console) if screen else b""
    sys.stdout.buffer.write(masked(bytes(piped_out) if out_pipe else shown))
    if err_pipe:
        sys.stderr.buffer.write(masked(bytes(piped_err)))
    elif out_pipe:
        sys.stderr.buffer.write(masked(shown))
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
