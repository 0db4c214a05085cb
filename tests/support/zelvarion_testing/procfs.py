"""What /proc says about processes and about the network namespace the tests run in."""

from __future__ import annotations

import os
import signal
import time
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class ProcStat:
    pid: int
    state: str
    ppid: int
    pgrp: int
    session: int
    tty_nr: int


def _stat_fields(pid: int) -> list[bytes] | None:
    """The fields of /proc/PID/stat after the command name; None once the process is gone."""
    try:
        raw = Path(f"/proc/{pid}/stat").read_bytes()
    except (FileNotFoundError, ProcessLookupError):
        return None
    # The command name may hold spaces and parentheses; the fields follow the last ')'.
    return raw[raw.rindex(b")") + 2 :].split()


def proc_stat(pid: int) -> ProcStat | None:
    """The fields of /proc/PID/stat that matter here; None once the process is gone."""
    fields = _stat_fields(pid)
    if fields is None:
        return None
    return ProcStat(
        pid=pid,
        state=fields[0].decode(),
        ppid=int(fields[1]),
        pgrp=int(fields[2]),
        session=int(fields[3]),
        tty_nr=int(fields[4]),
    )


def cpu_seconds(pid: int) -> float | None:
    """User and system time the process has used so far, its threads included (in clock ticks
    of 10 ms); None once it is gone."""
    fields = _stat_fields(pid)
    if fields is None:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def is_alive(pid: int) -> bool:
    """Running or sleeping: a zombie counts as gone."""
    stat = proc_stat(pid)
    return stat is not None and stat.state not in ("Z", "X")


def all_pids() -> list[int]:
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def children_of(pid: int) -> list[ProcStat]:
    """Every process (zombies included) whose parent is pid."""
    found = []
    for candidate in all_pids():
        stat = proc_stat(candidate)
        if stat is not None and stat.ppid == pid:
            found.append(stat)
    return found


def descendants_of(pid: int) -> list[int]:
    result: list[int] = []
    pending = [pid]
    while pending:
        for child in children_of(pending.pop()):
            result.append(child.pid)
            pending.append(child.pid)
    return result


def fd_targets(pid: int) -> dict[int, str]:
    """Open descriptors of a process and what they point to."""
    targets = {}
    base = Path(f"/proc/{pid}/fd")
    for entry in os.listdir(base):
        try:
            targets[int(entry)] = os.readlink(base / entry)
        except FileNotFoundError:
            pass  # closed meanwhile
    return targets


def signal_masks(status_text: str) -> dict[str, int]:
    """SigIgn, SigBlk, ... of a /proc/PID/status text as bit masks."""
    masks = {}
    for line in status_text.splitlines():
        key, _, value = line.partition(":")
        if key.startswith("Sig") and key != "SigQ":
            masks[key] = int(value.strip(), 16)
    return masks


def signal_bit(signum: int) -> int:
    return 1 << (signum - 1)


def net_namespace(pid: int | str = "self") -> str | None:
    try:
        return os.readlink(f"/proc/{pid}/ns/net")
    except (FileNotFoundError, PermissionError, ProcessLookupError):
        return None


def network_interfaces() -> list[str]:
    lines = Path("/proc/net/dev").read_text().splitlines()[2:]
    return [line.split(":", 1)[0].strip() for line in lines]


def in_private_namespace() -> bool:
    """True when the only network interface is the loopback, as under tests/run-isolated."""
    return network_interfaces() == ["lo"]


def processes_in_own_namespace() -> list[int]:
    mine = net_namespace()
    me = os.getpid()
    return [pid for pid in all_pids() if pid != me and net_namespace(pid) == mine]


def status_number(pid: int, field: str) -> int | None:
    """The first number of a field of /proc/<pid>/status ("VmRSS" in KiB, "Threads"), None
    when the process or the field is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith(field + ":"))
    except (OSError, StopIteration):
        return None


def rollup_numbers(pid: int) -> dict[str, int]:
    """The sizes of /proc/<pid>/smaps_rollup by field ("Rss", "Private_Dirty", ...) in KiB,
    empty when the process is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            lines = [line.split() for line in rollup if line.endswith(" kB\n")]
    except OSError:
        return {}
    return {fields[0].rstrip(":"): int(fields[1]) for fields in lines}


def cwd_of(pid: int) -> str | None:
    try:
        return os.readlink(f"/proc/{pid}/cwd")
    except (FileNotFoundError, PermissionError, ProcessLookupError):
        return None


def cmdline_of(pid: int) -> list[bytes]:
    try:
        raw = Path(f"/proc/{pid}/cmdline").read_bytes()
    except (FileNotFoundError, ProcessLookupError):
        return []
    return raw.split(b"\0")[:-1] if raw.endswith(b"\0") else raw.split(b"\0")


def processes_using(folder: Path) -> list[int]:
    """Live processes of this namespace whose working folder or command line lies in folder."""
    prefix = os.fsencode(str(folder))
    found = []
    for pid in processes_in_own_namespace():
        if not is_alive(pid):
            continue
        cwd = cwd_of(pid)
        in_folder = cwd is not None and (cwd == str(folder) or cwd.startswith(str(folder) + "/"))
        if in_folder or any(prefix in argument for argument in cmdline_of(pid)):
            found.append(pid)
    return found


def kill_and_wait(pid: int, timeout: float = 3.0) -> None:
    """SIGKILL a process that need not be our child, and wait until it is dead.

    Only processes of this (private) network namespace are touched, so a recycled pid of
    somebody else's process is never hit."""
    if net_namespace(pid) != net_namespace():
        return
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while is_alive(pid) and time.monotonic() < deadline:
        time.sleep(0.01)


def tcp_counters() -> dict[str, int]:
    """The TCP counters of this network namespace (Tcp: and TcpExt: of /proc/net)."""
    counters: dict[str, int] = {}
    for path, prefix in (("/proc/net/snmp", "Tcp:"), ("/proc/net/netstat", "TcpExt:")):
        rows = [line.split() for line in Path(path).read_text().splitlines() if line.startswith(prefix)]
        header, values = rows[0], rows[1]
        counters.update(zip(header[1:], (int(v) for v in values[1:])))
    return counters
