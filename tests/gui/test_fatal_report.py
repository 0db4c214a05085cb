"""When no window can be made, the program reports on standard error and ends abnormally,
without its last console line, and leaves the timing server alone."""

import os
import shutil

import pytest

from zelvarion_testing import console, gui, net, procfs

REPORT = "Fehler beim Starten der Anwendung: "


def missing_display() -> str:
    """A display number that no X server of this machine uses."""
    for number in range(900, 1000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no free display number found")


@pytest.mark.parametrize("server", ["running", "started"])
def test_missing_display_is_reported_and_fatal(workspace, binary, server):
    """running: a timing server already answers; started: the program starts the stand-in."""
    program = workspace.program_folder()
    environment = {"DISPLAY": missing_display(), "ZELVARION_DATA_DIR": str(workspace.root)}
    stand_in = gui.PageServer(gui.coloured_page((0, 0, 0))) if server == "running" else None
    if stand_in is None:
        shutil.copy2(binary.parent / "server.js", program / "server.js")
    try:
        if stand_in:
            stand_in.start()
        run = workspace.start(program, **environment)
        code = gui.wait_for_exit(run)
        run.finish()
        errors = workspace.stderr_of(0)

        assert code != 0, "the program ended normally"
        assert REPORT in errors, errors
        description = errors.split(REPORT, 1)[1].strip()
        assert description, errors
        if stand_in:
            assert run.output == console.already_running()
        else:
            pid = console.printed_pid(run.output)
            assert run.output == console.started_and_ready("node", str(program / "server.js"), pid)
            assert procfs.is_alive(pid)
        assert gui.http_status("/state") == 200
    finally:
        if stand_in:
            stand_in.stop()
    if stand_in is None:
        procfs.kill_and_wait(pid)
        assert net.wait_for_port("refused", timeout=5.0)
