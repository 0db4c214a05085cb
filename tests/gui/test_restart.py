"""What a second start of the program finds from the first: the timing server that the first
run started, and the local storage of the web view."""

import secrets
import shutil

from zelvarion_testing import console, gui, net, procfs


def close_with_yes(run, window):
    gui.request_close(window)
    (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
    gui.press(question, "alt+y")
    assert gui.wait_for_exit(run) == 0
    run.finish()
    assert run.output.endswith(gui.CLOSED_LINE)


def servers_running(script) -> list[int]:
    return [pid for pid in procfs.processes_in_own_namespace()
            if procfs.is_alive(pid) and any(str(script).encode() in part for part in procfs.cmdline_of(pid))]


def test_second_start_finds_the_server_of_the_first(workspace, binary):
    program = workspace.program_folder()
    script = program / "server.js"
    shutil.copy2(binary.parent / "server.js", script)
    # The stand-in keeps its race data in this folder rather than in its working folder.
    data = {"ZELVARION_DATA_DIR": str(workspace.root / "timing-data")}
    (workspace.root / "timing-data").mkdir()

    first = workspace.start(program, **data)
    first.wait_for_ui()
    server_pid = console.printed_pid(first.output)
    assert server_pid is not None, first.output
    assert first.transcript() == console.started_and_ready("node", str(script), server_pid)
    window = gui.wait_for_main_window(first.pid)
    close_with_yes(first, window)

    # The server outlives the run that started it, and still answers.
    assert procfs.is_alive(server_pid)
    assert gui.http_status("/state") == 200
    assert servers_running(script) == [server_pid]

    second = workspace.start(program, **data)
    second.wait_for_ui()
    assert second.transcript() == console.already_running()
    window = gui.wait_for_main_window(second.pid)
    close_with_yes(second, window)
    assert second.output == console.already_running() + gui.CLOSED_LINE
    assert servers_running(script) == [server_pid]

    procfs.kill_and_wait(server_pid)
    assert net.wait_for_port("refused", timeout=5.0)


STORAGE_KEY = "zelvarion-test-mark"
SEEN_BEFORE = (0x1E, 0x9C, 0x3C)
SEEN_NOTHING = (0xD2, 0x69, 0x1E)


def storage_page(mark: str) -> str:
    """Reports what local storage held, shows it as a colour, and leaves mark behind."""
    script = f"""
        const seen = localStorage.getItem("{STORAGE_KEY}");
        fetch("/report?seen=" + encodeURIComponent(seen === null ? "(nothing)" : seen));
        localStorage.setItem("{STORAGE_KEY}", "{mark}");
        document.body.style.background = seen === "{mark}" ? "#{bytes(SEEN_BEFORE).hex()}"
                                                          : "#{bytes(SEEN_NOTHING).hex()}";
    """
    return gui.coloured_page((0, 0, 0), script)


def test_local_storage_survives_a_restart(workspace):
    mark = secrets.token_hex(8)
    program = workspace.program_folder()
    with gui.PageServer(storage_page(mark)) as server:

        def one_run(profile: str, seen: str, colour) -> None:
            before = len(server.seen("/report"))
            run = workspace.start(program, profile=profile)
            window = gui.wait_for_main_window(run.pid)
            report = server.wait_for("/report", before + 1)[before]
            assert report.query == {"seen": seen}
            gui.wait_for_colour(window, colour, name=f"storage-{profile}-{seen}")
            close_with_yes(run, window)

        one_run("user", "(nothing)", SEEN_NOTHING)
        profile_folder = workspace.root / "user" / "data" / "zelvarion.app"
        assert profile_folder.is_dir()
        assert any(path.is_file() for path in profile_folder.rglob("*"))

        one_run("user", mark, SEEN_BEFORE)
        # The storage lives in the user's data folder: another one starts empty.
        one_run("other-user", "(nothing)", SEEN_NOTHING)
