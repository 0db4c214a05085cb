"""Answers and program output on their way while the window moves on: an own test page starts
programs whose answers wait until the test lets them, then leaves for the timing server's
page, which sets a trap under every callback number the own page was waiting on. When the
answers arrive, none of them may reach that page: each only warns that its callback is gone,
as after a reload."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

from zelvarion_testing import gui

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402

SCENARIO_TIMEOUT = 180.0


@pytest.fixture(scope="module")
def scenario() -> bs.PageScenario:
    space = bs.test_pages_workspace()
    release = space.root / "release"
    server = bs.BridgeServer(root_page="late-remote.html", plan={"release": str(release)}).start()
    result = bs.PageScenario()
    try:
        stderr_path = space.root / "stderr.txt"
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"),
                        stderr=stderr_path)
        try:
            run.wait_for_ui()
            gui.wait_for_main_window(run.pid)
            server.wait_for_report("next.ready", SCENARIO_TIMEOUT)
            # Only now that the next page stands do the programs answer.
            release.write_text("")
            server.wait_for_report("next", SCENARIO_TIMEOUT)
        except AssertionError as error:
            result.problem = str(error)
            sys.stderr.write(f"late answers scenario: {error}\n")
        run.finish()
        result.reports = dict(server.reports)
        result.stderr = stderr_path.read_text(errors="replace") if stderr_path.exists() else ""
        yield result
    finally:
        server.stop()
        space.cleanup()


def test_the_own_page_had_its_programs_running_when_it_left(scenario):
    first = scenario.report("first")
    assert first["href"] == "kovra://localhost/late.html"
    assert isinstance(first["pid"], int) and first["pid"] > 0


def test_no_answer_or_output_reaches_the_page_that_came_next(scenario):
    following = scenario.report("next")
    assert following["href"].startswith(bs.SERVER_URL + "?answers=")
    assert following["trapped"] == [], "answers meant for the own page ran in the timing page"
    for name in ("answered here", "refused here", "output here"):
        assert name not in scenario.reports, f"the own page's callbacks ran: {name}"


def test_each_late_answer_warns_that_its_callback_is_gone(scenario):
    warned = scenario.report("next")["warned"]
    pairs = [pair.split(":") for pair in
             scenario.report("next")["href"].split("answers=")[1].split("&")[0].split(",")]
    assert len(pairs) == 3
    for callback, error in pairs:
        assert warned.get(callback, 0) + warned.get(error, 0) == 1, (callback, error, warned)
    stream = scenario.report("next")["href"].split("stream=")[1]
    assert warned.get(stream, 0) >= 2, warned  # the line and the program's end
