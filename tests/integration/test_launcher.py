"""Which script and which runtime the program starts, how a failed start reads, and paths
that need quoting."""

import errno
import shutil

import pytest

from zelvarion_testing import console, procfs
from zelvarion_testing.program import base_environment


@pytest.mark.parametrize("beside, above, expected", [
    pytest.param(True, False, "beside", id="beside-only"),
    pytest.param(False, True, "above", id="parent-only"),
    pytest.param(True, True, "beside", id="beside-wins-over-parent"),
])
def test_script_is_looked_for_beside_then_in_the_parent(workspace, beside, above, expected):
    program = workspace.program_folder("install/program")
    scripts = {"beside": program / "server.js", "above": program.parent / "server.js"}
    for place, present in (("beside", beside), ("above", above)):
        if present:
            scripts[place].write_text(f"// {place}\n")
    runtime = workspace.fake_runtime(program / "portable-node" / "node")

    with workspace.run(program) as run:
        run.wait_for_ui(timeout=15)

    runs = runtime.runs()
    assert len(runs) == 1
    assert run.transcript() == console.started_and_ready(
        str(runtime.path), str(scripts[expected]), runs[0]["pid"])
    assert runs[0]["arguments"] == [str(scripts[expected]), "8787"]
    assert runs[0]["cwd"] == str(program)


# Places where a runtime can be put. "cwd" is the folder the program is started from.
PLACES = {
    "portable": lambda program, root: program / "portable-node" / "node",
    "beside": lambda program, root: program / "node",
    "path-a": lambda program, root: root / "path-a" / "node",
    "path-b": lambda program, root: root / "path-b" / "node",
    "cwd": lambda program, root: root / "cwd" / "node",
}


@pytest.mark.parametrize("runtimes, path, expected", [
    pytest.param(["portable", "beside", "path-a"], ["path-a"], "portable", id="portable-first"),
    pytest.param(["path-a"], ["path-a"], "path-a", id="portable-folder-without-node-uses-path"),
    pytest.param(["beside", "path-a"], ["path-a"], "beside", id="program-folder-before-path"),
    pytest.param(["path-a", "path-b"], ["path-a", "path-b"], "path-a", id="path-in-order"),
    pytest.param(["path-b"], ["path-a", "path-b"], "path-b", id="later-path-entry"),
    pytest.param(["cwd", "path-b"], ["", "", "path-b"], "path-b", id="empty-entries-are-not-the-current-folder"),
    pytest.param(["cwd"], [".", "path-a"], "cwd", id="explicit-dot-is-the-current-folder"),
])
def test_runtime_choice(workspace, runtimes, path, expected):
    program = workspace.program_folder()
    (program / "server.js").write_text("// server\n")
    (program / "portable-node").mkdir()
    (workspace.root / "path-a").mkdir()
    (workspace.root / "cwd").mkdir()
    fakes = {name: workspace.fake_runtime(PLACES[name](program, workspace.root), name=name)
             for name in runtimes}
    path_variable = ":".join(str(workspace.root / entry) if entry not in ("", ".") else entry
                             for entry in path)

    env = base_environment(PATH=path_variable)
    with workspace.run(program, env=env, cwd=workspace.root / "cwd") as run:
        run.wait_for_ui(timeout=15)

    started = {name: fake.runs() for name, fake in fakes.items()}
    assert [name for name, runs in started.items() if runs] == [expected]
    run_facts = started[expected][0]
    shown = str(fakes[expected].path) if expected == "portable" else "node"
    assert run.transcript() == console.started_and_ready(
        shown, str(program / "server.js"), run_facts["pid"])


@pytest.mark.parametrize("path, runtime_in_cwd", [
    pytest.param(None, False, id="no-path-variable"),
    pytest.param("", True, id="empty-path-variable"),
    pytest.param("::", True, id="only-empty-entries"),
    pytest.param("{root}/empty", False, id="empty-folder"),
    pytest.param("{root}/missing:{root}/empty", False, id="missing-folder"),
])
def test_no_runtime_anywhere(workspace, path, runtime_in_cwd):
    program = workspace.program_folder()
    (program / "server.js").write_text("// server\n")
    (workspace.root / "empty").mkdir()
    (workspace.root / "cwd").mkdir()
    cwd_runtime = workspace.fake_runtime(workspace.root / "cwd" / "node") if runtime_in_cwd else None
    env = base_environment(PATH=None if path is None else path.format(root=workspace.root))

    with workspace.run(program, env=env, cwd=workspace.root / "cwd") as run:
        run.wait_for_ui(timeout=10)

    assert run.transcript() == console.creation_failed(
        "node", str(program / "server.js"), "program not found")
    if cwd_runtime is not None:
        assert cwd_runtime.runs() == []


def _not_executable(path):
    path.write_text("#!/bin/sh\n")
    path.chmod(0o644)


def _folder(path):
    path.mkdir()


def _not_a_program(path):
    path.write_bytes(b"\x00\x01\x02 no format the system knows\n")
    path.chmod(0o755)


def _missing_interpreter(path):
    path.write_text("#!/nonexistent/interpreter\n")
    path.chmod(0o755)


@pytest.mark.parametrize("decoy", [_folder, _not_executable], ids=["folder", "not-executable"])
def test_search_passes_over_what_cannot_run(workspace, decoy):
    """A folder or a plain file named node, beside the program and earlier on PATH, does not
    stop the search: the runnable one later on PATH is started."""
    program = workspace.program_folder()
    (program / "server.js").write_text("// server\n")
    (workspace.root / "path-a").mkdir()
    decoy(program / "node")
    decoy(workspace.root / "path-a" / "node")
    (workspace.root / "path-b").mkdir()
    runtime = workspace.fake_runtime(workspace.root / "path-b" / "node")
    env = base_environment(PATH=f"{workspace.root / 'path-a'}:{workspace.root / 'path-b'}")

    with workspace.run(program, env=env) as run:
        run.wait_for_ui(timeout=15)

    runs = runtime.runs()
    assert len(runs) == 1
    assert runs[0]["program"] == str(runtime.path)
    assert run.transcript() == console.started_and_ready("node", str(program / "server.js"), runs[0]["pid"])


def _pid_reported_late():
    """Holds every process of the program for 300 ms when its fork returns, so that the
    started process's exec error is reported before its pid: the two must not be mixed up."""
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    return [strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=clone",
            "-e", "inject=clone:delay_exit=300000", "--"]


@pytest.mark.parametrize("make_runtime, code", [
    pytest.param(_not_executable, errno.EACCES, id="not-executable"),
    pytest.param(_folder, errno.EACCES, id="a-folder"),
    pytest.param(_not_a_program, errno.ENOEXEC, id="unknown-format"),
    pytest.param(_missing_interpreter, errno.ENOENT, id="interpreter-missing"),
])
@pytest.mark.parametrize("timing", ["as-it-comes", "pid-reported-late"])
def test_runtime_that_cannot_be_started(workspace, make_runtime, code, timing):
    program = workspace.program_folder()
    (program / "server.js").write_text("// server\n")
    runtime = program / "portable-node" / "node"
    runtime.parent.mkdir()
    make_runtime(runtime)
    prefix = _pid_reported_late() if timing == "pid-reported-late" else None

    with workspace.run(program, prefix=prefix) as run:
        run.wait_for_ui(timeout=10)

    assert run.transcript() == console.creation_failed(
        str(runtime), str(program / "server.js"), console.os_error(code))
    assert procfs.processes_using(workspace.root) == []


@pytest.mark.parametrize("folder", [
    "Zeitnahme Lauf 1",
    "Ziel \"Nord\" und 'Süd'",
    "back\\slash",
    "tab\there",
    "line\nfeed",
])
def test_program_folder_that_needs_quoting(workspace, folder):
    program = workspace.program_folder(folder)
    script = program / "server.js"
    script.write_text("// server\n")
    runtime = workspace.fake_runtime(program / "portable-node" / "node")

    with workspace.run(program) as run:
        run.wait_for_ui(timeout=15)

    runs = runtime.runs()
    assert len(runs) == 1
    # The runtime's path plainly, the script's path in quoted form.
    assert run.transcript() == console.started_and_ready(str(runtime.path), str(script), runs[0]["pid"])
    assert runs[0]["program"] == str(runtime.path)
    assert runs[0]["arguments"] == [str(script), "8787"]
    assert runs[0]["cwd"] == str(program)
