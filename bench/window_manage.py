#!/usr/bin/python3
"""A Window "manage" getter against a plain App round trip, from the same own page in the same
run: the page (tests/gui/pages/manage.html) awaits N requests of each kind in turn, several
rounds, and the median time per request of each is printed with their ratio. Then the time
from a createWebview call until the new window's page has painted.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/window_manage.py \\
           build/src/zelvarion-test-pages [rounds]"""

import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support"), str(ROOT / "tests" / "gui")]

import bridge_support as bs  # noqa: E402
from zelvarion_testing import gui  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

REQUESTS = 500
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
MEASURE = f"""(async () => {{
    const call = (module, message) => window.__KOVRA_INVOKE__("kovra", {{ __kovraModule: module, message }});
    const time = async (module, message) => {{
        const start = performance.now();
        for (let i = 0; i < {REQUESTS}; i++) await call(module, message);
        return (performance.now() - start) / {REQUESTS};
    }};
    const app = await time("App", {{ cmd: "getAppVersion" }});
    const manage = await time("Window", {{ cmd: "manage", data: {{ cmd: {{ type: "isMaximized" }} }} }});
    return {{ app, manage }};
}})()"""


WINDOWS = 5
OPEN = """(async () => {
    const at = Date.now();
    await window.__KOVRA_INVOKE__("kovra", { __kovraModule: "Window", message: { cmd: "createWebview",
        data: { options: { label: "LABEL", url: "listener.html#LABEL", title: "Fenster", width: 600, height: 400 } } } });
    return at;
})()"""


def main() -> None:
    binary = Path(sys.argv[1]).resolve()
    space = Workspace(binary)
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"))
        run.wait_for_ui()
        results = []
        for round_number in range(1, ROUNDS + 1):
            server.plan = {"round": round_number, "requests": [{"eval": MEASURE}]}
            (answer,) = server.wait_for_report(f"round-{round_number}", 120)
            results.append(answer["ok"])
        # A second window, from the createWebview call until its page has painted; closed
        # again before the next one.
        opened = []
        for number in range(1, WINDOWS + 1):
            label = f"fenster-{number}"
            round_number = ROUNDS + 2 * number - 1
            server.plan = {"round": round_number, "requests": [{"eval": OPEN.replace("LABEL", label)}]}
            (called,) = server.wait_for_report(f"round-{round_number}", 60)
            painted = server.wait_for_report(f"painted-{label}", 60)
            opened.append(painted["at"] - called["ok"])
            server.plan = {"round": round_number + 1,
                           "requests": [{"type": "close", "label": label}]}
            server.wait_for_report(f"round-{round_number + 1}", 60)
        run.finish()
    finally:
        server.stop()
        space.cleanup()
    app = [r["app"] for r in results]
    manage = [r["manage"] for r in results]
    print(f"Window manage against App, {REQUESTS} awaited requests each, {ROUNDS} rounds, median [min .. max]")
    for label, values in (("App getAppVersion", app), ("Window manage isMaximized", manage)):
        print(f"{label:<28} {statistics.median(values) * 1000:8.1f} µs  "
              f"[{min(values) * 1000:.1f} .. {max(values) * 1000:.1f}]")
    print(f"{'ratio manage / App':<28} {statistics.median(manage) / statistics.median(app):8.2f}  "
          f"[{min(manage) / min(app):.2f}] of the medians [of the minima]")
    print(f"{'second window, call to paint':<28} {statistics.median(opened):8.0f} ms  "
          f"[{min(opened)} .. {max(opened)}], {WINDOWS} windows")


if __name__ == "__main__":
    main()
