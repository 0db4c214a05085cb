#!/usr/bin/python3
"""Stands in for the script runtime that the shell starts: writes down how it was started,
then behaves as the test asked (listen at once, listen late, stay silent, or end at once).

Run as: fake_runtime.py RECORD_DIR PROGRAM [ARGUMENTS...]
where PROGRAM is the path the shell executed and ARGUMENTS are what the shell passed.
RECORD_DIR/behaviour.json holds {"listen_after": seconds or null, "exit_at_once": bool,
"lifetime": seconds}. Facts go to RECORD_DIR/run-<pid>.json, one file per start.
"""

import json
import os
import socket
import sys
import time


def open_descriptors() -> dict:
    targets = {}
    for entry in os.listdir("/proc/self/fd"):
        try:
            targets[entry] = os.readlink(f"/proc/self/fd/{entry}")
        except FileNotFoundError:
            pass  # the descriptor os.listdir used, closed again by now
    return targets


def stat_fields() -> list:
    raw = open("/proc/self/stat", "rb").read()
    return raw[raw.rindex(b")") + 2 :].split()


def write_atomically(path: str, data: dict) -> None:
    temporary = f"{path}.tmp"
    with open(temporary, "w") as handle:
        json.dump(data, handle)
    os.rename(temporary, path)


def main() -> None:
    started = time.monotonic()
    record_dir, program, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
    fields = stat_fields()
    facts = {
        "pid": os.getpid(),
        "ppid": os.getppid(),
        "pgrp": os.getpgrp(),
        "sid": os.getsid(0),
        "tty_nr": int(fields[4]),
        "program": program,
        "arguments": arguments,
        "cwd": os.getcwd(),
        "fds": open_descriptors(),
        "started": started,
    }
    with open(os.path.join(record_dir, "behaviour.json")) as handle:
        behaviour = json.load(handle)
    record = os.path.join(record_dir, f"run-{os.getpid()}.json")
    write_atomically(record, facts)
    if behaviour.get("exit_at_once"):
        return

    deadline = started + behaviour.get("lifetime", 60)
    listen_after = behaviour.get("listen_after")
    if listen_after is None:
        time.sleep(max(0.0, deadline - time.monotonic()))
        return
    time.sleep(max(0.0, started + listen_after - time.monotonic()))
    port = int(arguments[-1]) if arguments and arguments[-1].isdigit() else 8787
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    facts["listening"] = time.monotonic()
    write_atomically(record, facts)
    accepted = []
    while time.monotonic() < deadline:
        listener.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            break
        accepted.append(time.monotonic())
        connection.close()
        facts["accepted"] = accepted
        write_atomically(record, facts)


if __name__ == "__main__":
    main()
