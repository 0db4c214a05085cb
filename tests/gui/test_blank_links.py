"""Links that ask for a new window, on the timing server's everyday page
(tests/gui/pages/everyday.html): a user's click on a link with target "_blank", and window.open
called in a user's click, open the address in the desktop's default browser (a recording
stand-in the test makes the default handler) when the open pattern allows it; what the page does
by itself, and what the pattern refuses, opens nothing, and no window of the program appears.
Clicks come from the mouse (XTEST) on a bar the page shows."""

from __future__ import annotations

import sys
from pathlib import Path

from zelvarion_testing import gui

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402
from everyday_server import SERVER  # noqa: E402
from test_window_keys import TIMEOUT, everyday_page  # noqa: E402

SCHEMES = ["http", "https", "mailto", "tel", "ftp"]


def test_a_users_blank_link_or_window_open_reaches_the_default_browser_and_nothing_else_does():
    records: list[Path] = []

    def recording_browser(root: Path, env: dict) -> None:
        records.append(bs.record_default_handler(root, env, SCHEMES))

    with everyday_page(prepare=recording_browser) as (run, window, page, _):
        (record,) = records

        def clicked(**step) -> None:
            round = page.plan(SERVER, by="user", **step)
            page.click_armed(window, round)
            page.server.wait_for_report(f"clicked-{round}", TIMEOUT)

        # By the page alone: a scripted click on the link, window.open from its plan's loop.
        page.plan(SERVER, act="blank", to="/results.html?von=skript")
        alone = page.plan(SERVER, act="open", to="/results.html?von=schleife")
        assert page.server.wait_for_report(f"opened-{alone}", TIMEOUT) == {"returned": "null"}
        # Clicked by the user, but refused by the open pattern.
        clicked(act="blank", to="tel:+4930123456")
        clicked(act="blank", to="ftp://localhost/liste.csv")

        # Clicked by the user and allowed.
        clicked(act="blank", to="/results.html?lauf=3")
        opened = page.plan(SERVER, by="user", act="open", to="/results.html?lauf=4")
        page.click_armed(window, opened)
        assert page.server.wait_for_report(f"opened-{opened}", TIMEOUT) == {"returned": "null"}
        clicked(act="blank", to="mailto:zeitnahme@verein.example")
        expected = [SERVER + "/results.html?lauf=3", SERVER + "/results.html?lauf=4",
                    "mailto:zeitnahme@verein.example"]
        gui.wait_until(lambda: len(bs.lines_of(record)) >= len(expected), TIMEOUT,
                       "the default browser's records")
        assert bs.lines_of(record) == expected

        # No window showed any of them: the results page was never requested, the page stayed.
        assert page.server.seen("/results.html") == []
        assert gui.windows_of(run.pid) == [window]
        assert page.report("load")["loads"] == 1
