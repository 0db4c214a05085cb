"""The page bridge in the real program, through one window: the stand-in timing server's page
(not own) tries the bridge, then moves the window to an own test page at kovra://localhost,
which drives the bridge section by section, reloads once, and reports everything to the test.
One run of the program serves every test of this file; each test judges one behaviour."""

from __future__ import annotations

import json
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from zelvarion_testing import gui

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402
from bridge_support import allowlist_refusal, module_not_enabled, scope_refusal  # noqa: E402

# Generous: the whole walk through both pages takes some seconds on an idle machine.
SCENARIO_TIMEOUT = 180.0


@dataclass
class Scenario(bs.PageScenario):
    stdout: bytes = b""
    windows_after_click: list = field(default_factory=list)
    window: object = None
    module_loaded_by: dict = field(default_factory=dict)
    shell_pid: int = 0


def processes_mapping(path: Path) -> dict[int, str]:
    """The processes that have a file of the folder mapped, by pid, with their names."""
    found = {}
    for maps in Path("/proc").glob("[0-9]*/maps"):
        try:
            if str(path) in maps.read_text():
                found[int(maps.parent.name)] = (maps.parent / "comm").read_text().strip()
        except (OSError, ValueError):
            continue
    return found


# The package puts the web process module beside the program, and pages post and get their
# answers through it; a copy of the binary alone falls back on WebKit's own script messages.
@pytest.fixture(scope="module", params=["module beside the program", "binary alone"])
def scenario(request) -> Scenario:
    space = bs.test_pages_workspace()
    with_module = request.param == "module beside the program"

    server = bs.BridgeServer().start()
    result = Scenario()
    try:
        stderr_path = space.root / "stderr.txt"
        program = space.program_folder(page_channel=with_module)
        run = space.run(program, env=gui.user_environment(space.root / "user"), stderr=stderr_path)
        server.stderr_path = stderr_path
        server.shell_pid = run.pid
        try:
            run.wait_for_ui()
            window = gui.wait_for_main_window(run.pid)
            result.window = window
            server.wait_for_report("remote.ready-for-click", SCENARIO_TIMEOUT)
            result.module_loaded_by = processes_mapping(program / "web-process")
            result.shell_pid = run.pid
            box = gui.client_box(window)
            bs.click_at(*box.centre)
            server.wait_for_report("remote.click", 60)
            result.windows_after_click = gui.windows_of(run.pid)
            server.wait_for_report("own.reload", SCENARIO_TIMEOUT)
        except AssertionError as error:
            result.problem = str(error)
            sys.stderr.write(f"bridge scenario: {error}\n")
            try:
                path = gui.save_screenshot(gui.screenshot(), "bridge-scenario")
                result.problem += f"; screenshot: {path}"
            except Exception as shot_error:  # noqa: BLE001 (a report only)
                result.problem += f"; no screenshot: {shot_error}"
        run.finish()
        result.reports = dict(server.reports)
        result.stdout = run.output
        result.stderr = stderr_path.read_text(errors="replace") if stderr_path.exists() else ""
        yield result
    finally:
        server.stop()
        space.cleanup()


def outcome_matches(expected: tuple[str, object], actual: dict) -> bool:
    kind, value = expected
    return set(actual) == {kind} and bs.matches(value, actual[kind])


def ok(value):
    return ("ok", value)


def refused(text):
    return ("error", text)


def ok_dict(value):
    return {"ok": value}


def test_texts_go_through_the_module_when_it_is_there(scenario, request):
    if "binary alone" in request.node.callspec.id:
        assert scenario.module_loaded_by == {}
    else:
        assert scenario.shell_pid and scenario.shell_pid not in scenario.module_loaded_by
        assert set(scenario.module_loaded_by.values()) == {"WebKitWebProces"}, scenario.module_loaded_by


# -- module requests from an own page ---------------------------------------------------------
OWN_REQUESTS = {
    "App getAppVersion": ok("2.2.0"),
    "App getAppName": ok("Zelvarion"),
    "App getKovraVersion": ok("1.8.3"),
    "App show": refused(allowlist_refusal("app > show")),
    "App hide": refused(allowlist_refusal("app > hide")),
    "Notification requestNotificationPermission": ok("denied"),
    "Notification isNotificationPermissionGranted": ok(False),
    "Notification notification": refused(allowlist_refusal("notification > all")),
    "Fs readFile": refused(module_not_enabled("Fs")),
    "Dialog messageDialog": refused(module_not_enabled("Dialog")),
    "Window manage __toggleDevtools": refused(allowlist_refusal("devtools")),
    "Window manage spin": refused(allowlist_refusal("window")),
    "Window fly": refused(allowlist_refusal("window")),
    "plugin:foo|bar": refused("plugin foo not found"),
    "plugin:fs": refused("plugin fs not found"),
    "plugin:a|b|c": refused("plugin a not found"),
    "application command": refused("not implemented"),
    "object as command": ok("Zelvarion"),
    "module field sent by the page": ok("1.8.3"),
    "number as command": refused("Error: Invalid argument type."),
}


@pytest.mark.parametrize("request_name", OWN_REQUESTS)
def test_own_page_gets_answers_and_refusals(scenario, request_name):
    answers = scenario.report("own.modules")
    assert outcome_matches(OWN_REQUESTS[request_name], answers[request_name]), answers[request_name]


# -- requests from the timing server's page ---------------------------------------------------
REMOTE_REQUESTS = ["App getAppVersion", "Notification isNotificationPermissionGranted", "Fs readFile",
                   "Window __toggleDevtools", "Event listen", "plugin:foo|bar", "application command"]


@pytest.mark.parametrize("request_name", REMOTE_REQUESTS)
def test_remote_page_gets_the_scope_refusal(scenario, request_name):
    remote = scenario.report("remote")
    assert remote["href"] == bs.SERVER_URL
    answer = remote["requests"][request_name]
    assert outcome_matches(refused(scope_refusal(bs.SERVER_URL)), answer), answer


def test_scope_refusal_names_the_url_of_the_moment(scenario):
    moved = scenario.report("remote")["afterPushState"]
    assert moved["href"] == "http://localhost:8787/lauf/3?klasse=M40#ziel"
    assert outcome_matches(refused(scope_refusal(moved["href"])), moved["answer"]), moved


# -- Notification, and the engine's own alert, confirm and prompt ------------------------------
def test_replacements_on_the_own_page(scenario):
    own = scenario.report("own.replacements")
    assert own["dialogs"] == [True, True, True]
    assert own["permission"] == ok_dict("denied")
    assert own["permissionAssignment"] == "Error: Readonly property"
    assert own["permissionAfterAssignment"] == "denied"
    assert own["requestPermission"] == ok_dict("denied")
    assert own["notificationConstruction"] == "no error"
    # Nobody awaits the request of the constructed notification: its refusal surfaces as an
    # unhandled rejection.
    rejections = own["rejections"]
    assert len(rejections) == 1, rejections
    assert bs.matches(allowlist_refusal("notification > all"), rejections[0]), rejections


def test_replacements_on_the_remote_page(scenario):
    remote = scenario.report("remote")
    refusal = scope_refusal(bs.SERVER_URL)
    assert remote["dialogs"] == [True, True, True]
    assert remote["permission"] == "default"
    assert outcome_matches(refused(refusal), remote["requestPermission"]), remote["requestPermission"]
    assert remote["permissionAfterRequest"] == "default"
    assert len(remote["rejections"]) == 1, remote["rejections"]
    assert all(bs.matches(refusal, text) for text in remote["rejections"]), remote["rejections"]


# -- link clicks on the timing server's page --------------------------------------------------
# Not one is swallowed: the shell would refuse this page's request to open it, so each click is
# left to the engine, whose request for a new window the shell decides on.
LINKS = ["https _blank", "http _blank", "mailto _blank", "tel _blank", "relative _blank",
         "https _blank, click on a child", "https without target, base _blank", "https without target",
         "https _self", "ftp _blank", "javascript _blank", "https _self, base _blank"]


@pytest.mark.parametrize("link", LINKS)
def test_link_clicks_on_the_remote_page_are_left_to_the_engine(scenario, link):
    clicked = scenario.report("remote")["links"][link]
    assert clicked["prevented"] is False, clicked


def test_link_clicks_on_the_remote_page_send_no_request(scenario):
    assert scenario.report("remote")["linkRejections"] == []


def test_real_click_on_a_blank_https_link_stays_on_the_page(scenario):
    click = scenario.report("remote.click")
    assert click["trusted"] is True
    assert click["prevented"] is False
    assert click["href"] == bs.SERVER_URL
    # No second window and no other page: the same window went on to the own page afterwards.
    assert scenario.windows_after_click == [scenario.window]


# -- texts that are not requests --------------------------------------------------------------
MALFORMED = ["not JSON", "an array", "a string", "missing cmd", "callback of wrong type", "cut short"]


@pytest.mark.parametrize("case", MALFORMED)
def test_text_that_is_not_a_request_yields_one_console_error(scenario, case):
    result = scenario.report("own.malformed")[case]
    assert len(result["errors"]) == 1, result
    (arguments,) = result["errors"]
    assert len(arguments) == 1 and re.fullmatch(r"JSON error: \S.*", arguments[0], re.DOTALL), result
    assert result["calls"] == [], result


# -- the invoke key ---------------------------------------------------------------------------
def verified_key(scenario) -> str:
    candidates = scenario.report("own.keys")["candidates"]
    answered = [key for key, result in candidates.items() if result["calls"]]
    assert len(answered) == 1, f"key candidates from the shell's memory: {candidates}"
    return answered[0]


def test_the_key_from_the_shells_memory_opens_the_bridge(scenario):
    # The control for the cases below: posted raw with the key, a request is answered and
    # leaves nothing on standard error.
    key = verified_key(scenario)
    result = scenario.report("own.keys")["candidates"][key]
    assert re.fullmatch(rb"[" + bs.Z85 + rb"]{20}", key.encode())
    assert result["calls"] == ["2.2.0"], result
    assert result["newStderr"] == "", result


@pytest.mark.parametrize("case", ["none", "none through window.ipc"])
def test_post_without_key_leaves_one_line_and_no_answer(scenario, case):
    result = scenario.report("own.keys")["cases"][case]
    assert result["newStderr"] == bs.MISSING_KEY_LINE + "\n", result
    assert result["calls"] == [], result


WRONG_KEYS = ["short", "empty", "twenty characters", "key and one more character", "key twice",
              "key without its last character", "key with its last character changed"]


@pytest.mark.parametrize("case", WRONG_KEYS)
def test_post_with_a_wrong_key_leaves_one_line_without_the_key(scenario, case):
    key = verified_key(scenario)
    cases = scenario.report("own.keys")["cases"]
    assert case in cases, sorted(cases)
    result = cases[case]
    sent = result["sent"]["__KOVRA_INVOKE_KEY__"]
    lines = result["newStderr"].splitlines(keepends=True)
    assert len(lines) == 1 and lines[0].endswith("\n"), result
    line = lines[0]
    assert "__KOVRA_INVOKE_KEY__" in line and "wrong" in line, line
    # It names what was received (a long value may be cut), never the key itself.
    assert sent[:8] in line, line
    assert key not in line, line
    assert result["calls"] == [], result


def test_the_key_is_nowhere_in_the_output_or_in_reach_of_page_script(scenario):
    key = verified_key(scenario)
    assert key.encode() not in scenario.stdout
    assert key not in scenario.stderr
    visible = scenario.report("own.visible")
    # The spies saw the bridge at work, and the bridge still answered while they watched.
    assert visible["answerWhileSpied"] == {"ok": "Zelvarion"}, visible["answerWhileSpied"]
    assert "toJSON" in visible["texts"]
    own_texts = "\n".join(visible["texts"])
    remote_texts = "\n".join(scenario.report("remote")["visible"])
    assert "__KOVRA_IPC__" in own_texts and "__KOVRA_IPC__" in remote_texts
    assert key not in own_texts
    assert key not in remote_texts
    # Nor in anything else that either page reported, apart from the key section itself.
    others = {name: value for name, value in scenario.reports.items() if name != "own.keys"}
    assert key not in json.dumps(others, ensure_ascii=False)


@pytest.mark.parametrize("form", ["a NUL and more after the request", "a String object",
                                  "an array holding the request"])
def test_only_a_whole_text_carries_a_keyed_request(scenario, form):
    verified_key(scenario)
    forms = scenario.report("own.keys")["forms"]
    assert forms[form]["calls"] == [], forms


def test_missing_key_lines_match_the_posts_without_key(scenario):
    # Over the whole run: one line for each post without a key that the pages made, no more.
    frames = scenario.report("own.frames")
    without_key = 2 + sum(len(frames[tag]["said"]["ok"]["posted"]) for tag in ("own", "remote"))
    assert scenario.stderr.splitlines().count(bs.MISSING_KEY_LINE) == without_key, scenario.stderr


def test_dropped_requests_stay_unanswered_to_the_end(scenario):
    watched = scenario.report("own.mustNotRun")
    assert watched, "no callbacks were watched"
    answered = {name: entry["calls"] for name, entry in watched.items() if entry["calls"]}
    assert answered == {}


# -- frames -----------------------------------------------------------------------------------
@pytest.mark.parametrize("tag, origin", [("own", "kovra://localhost"), ("remote", "http://localhost:8787")])
def test_frames_have_no_key_and_get_no_answer(scenario, tag, origin):
    result = scenario.report("own.frames")[tag]
    assert "ok" in result["said"], result
    said = result["said"]["ok"]
    assert said["origin"] == origin
    assert said["globals"] == {"__KOVRA_IPC__": "undefined", "__KOVRA_INVOKE__": "undefined",
                               "__KOVRA__": "undefined", "__KOVRA_POST_MESSAGE__": "function",
                               "ipc": "object"}, said
    # Both posting globals that a frame keeps were used; each post left the missing-key line.
    assert {"ipc.postMessage", "__KOVRA_POST_MESSAGE__"} <= set(said["posted"]), said
    assert result["newStderr"] == (bs.MISSING_KEY_LINE + "\n") * len(said["posted"]), result
    assert result["calls"] == [], result


# -- module Event -----------------------------------------------------------------------------
def test_event_listen_and_emit(scenario):
    events = scenario.report("own.events")
    listen_id = events["listen"]["ok"]
    assert isinstance(listen_id, int) and listen_id >= 0, events["listen"]
    assert events["emit"] == {"ok": None}
    payload = {"text": "Zeit 00:42:17,3", "list": [1, 2.5, None, True, "ü"]}
    assert events["received"] == [{"event": "my-event", "windowLabel": None, "payload": payload, "id": listen_id}]
    # Aimed at this window's label it arrives with that label; aimed at another, not at all.
    assert events["emitToMain"] == {"ok": None}
    assert events["receivedToMain"] == [{"event": "my-event", "windowLabel": "main", "payload": "an main",
                                         "id": listen_id}]
    assert events["emitToOther"] == {"ok": None}
    assert events["receivedToOther"] == []
    # Over 10,240 bytes of JSON: carried through JSON.parse of a quoted text, which must
    # leave the quotes and backslashes inside unchanged.
    assert events["emitBig"] == {"ok": None}
    big = {"text": "'\\\"" * 3000 + "Ende", "numbers": list(range(500))}
    assert len(json.dumps(big, separators=(",", ":"))) > 10240
    assert events["receivedBig"] == [{"event": "my-event", "windowLabel": None, "payload": big, "id": listen_id}]


def test_event_unlisten_removes_only_that_listener(scenario):
    events = scenario.report("own.events")
    assert events["unlisten"] == {"ok": None}
    after = events["afterUnlisten"]
    assert after["idA"] != after["idB"]
    assert after["a"] == []
    assert after["b"] == [{"event": "zwei", "windowLabel": None, "payload": 2, "id": after["idB"]}]


@pytest.mark.parametrize("name, valid", [("a b", False), ("", True), ("zeit-ü/1:x_Ω", True),
                                         ("lauf.1", False), ("lauf\n", False)])
def test_event_name_rules(scenario, name, valid):
    result = scenario.report("own.events")["names"][json.dumps(name, ensure_ascii=False)]
    if valid:
        assert isinstance(result["listen"].get("ok"), int), result
        assert result["emit"] == {"ok": None}, result
    else:
        assert result["listen"] == {"error": bs.BAD_EVENT_NAME}, result
        assert result["emit"] == {"error": bs.BAD_EVENT_NAME}, result


def test_event_window_label_rules(scenario):
    bad = scenario.report("own.events")["badLabel"]
    assert bad == {"listen": {"error": bs.BAD_EVENT_LABEL}, "emit": {"error": bs.BAD_EVENT_LABEL}}


# -- globals ----------------------------------------------------------------------------------
def test_metadata_and_fixed_globals(scenario):
    own = scenario.report("own.globalsAndMetadata")
    expected_metadata = {"__windows": [{"label": "main"}], "__currentWindow": {"label": "main"}}
    assert own["metadata"] == expected_metadata
    assert scenario.report("remote")["metadata"] == expected_metadata
    assert own["pattern"] == {"pattern": "brownfield"} and own["patternFrozen"] is True
    assert own["ipcWritable"] is False
    assert own["ipcAssignment"] == "TypeError"
    assert own["ipcStillBridge"] is True
    assert own["types"] == {"__KOVRA_IPC__": "function", "__KOVRA_INVOKE__": "function", "__KOVRA__": "object",
                            "__KOVRA_POST_MESSAGE__": "function", "ipc": "object"}


# -- an answer for a page that has gone -------------------------------------------------------
def test_answers_after_a_reload_warn_in_the_console(scenario):
    reload = scenario.report("own.reload")
    assert reload["waited"] == {"ok": True}, reload
    sent = reload["sent"]
    for identifier in (sent["callback"], sent["error"]):
        prefix = f"[KOVRA] Couldn't find callback id {identifier} in window. "
        warnings = [args for args in reload["warnings"] if args[0].startswith(prefix)]
        assert len(warnings) == 1, reload["warnings"]
        (arguments,) = warnings
        assert len(arguments) == 1 and len(arguments[0]) > len(prefix) + 20, arguments
    assert reload["errors"] == []
