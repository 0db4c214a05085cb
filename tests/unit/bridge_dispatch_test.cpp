#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/answer_script.h"
#include "bridge/bridge.h"
#include "bridge/document_stamp.h"
#include "bridge/event_hub.h"
#include "bridge/json.h"
#include "bridge/name_rules.h"
#include "bridge/texts.h"
#include "counting_random.h"

namespace zelvarion::bridge {
namespace {

using json = Json;

// A window shell for bridge tests: windows with URLs and labels, and a record of everything the
// bridge asked of it. Background tasks wait until the test runs them.

struct FakeWindow {
    // The address the window shows now. The document the bridge was told of through
    // on_document_committed is separate, and tests set the two apart on purpose.
    std::string url;
    std::string label;
};

class FakeHost : public BridgeHost {
  public:
    std::map<WindowId, FakeWindow> windows;
    // Each script with the window it was meant for, in the order of evaluation over all windows;
    // scripts_in picks out those of one window.
    std::vector<std::pair<WindowId, std::string>> scripts;
    std::vector<std::string> stderr_lines;
    // One queue for all three kinds of worker task. Only the counters below tell which way a task
    // was handed over.
    std::vector<std::function<void()>> background;
    // Kept apart from the worker queue, so a test can see what waits for the event loop and what
    // waits for a worker.
    std::vector<std::function<void()>> loop_work;
    int memory_releases = 0;
    // Counts the tasks handed over, not the commands in them: five quick commands of one turn
    // raise it by 1.
    int quick_tasks = 0;
    int waiting_tasks = 0;
    int own_threads = 0;
    // One reported drag step. The defaulted comparison lets a test compare the whole list with
    // EXPECT_EQ.
    struct DragStep {
        WindowId window;
        webview::WindowEventKind step;
        std::vector<std::string> paths;
        bool operator==(const DragStep&) const = default;
    };
    std::vector<DragStep> drag_steps;

    void file_drag_seen(WindowId window, webview::WindowEventKind step,
                        std::vector<std::string> paths) override {
        drag_steps.push_back({window, step, std::move(paths)});
    }
    // A window that is not in the map has no address, which is told apart from an empty one by
    // nullopt.
    std::optional<std::string> window_url(WindowId window) override {
        const auto found = windows.find(window);
        return found == windows.end() ? std::nullopt : std::optional(found->second.url);
    }
    std::optional<std::string> window_label(WindowId window) override {
        const auto found = windows.find(window);
        return found == windows.end() ? std::nullopt : std::optional(found->second.label);
    }
    void release_unused_memory() override {
        std::lock_guard lock(mutex_);
        ++memory_releases;
    }
    // The script is recorded even when the window is unknown, and only the result says so. A test
    // that expects no script therefore also catches one sent to a window that does not exist.
    bool evaluate_script(WindowId window, std::string script) override {
        std::lock_guard lock(mutex_);
        scripts.emplace_back(window, std::move(script));
        return windows.contains(window);
    }
    void run_in_background(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        ++waiting_tasks;
        background.push_back(std::move(task));
    }
    // Shares the queue with run_in_background and run_on_own_thread, so tasks run in the order
    // they were handed over, whatever their kind.
    void run_quick(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        ++quick_tasks;
        background.push_back(std::move(task));
    }
    void write_stderr_line(std::string_view line) override {
        std::lock_guard lock(mutex_);
        stderr_lines.emplace_back(line);
    }
    // Queued with the rest, so run_until_idle runs it too.
    void run_on_own_thread(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        ++own_threads;
        background.push_back(std::move(work));
    }
    // Accepts the work without running it, even though the caller is on the test's only thread.
    // What the bridge puts off to the end of the loop's turn thus stays visible until
    // run_until_idle.
    bool run_on_loop(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        loop_work.push_back(std::move(work));
        return true;
    }

    // Runs the background tasks and what they hand back to the loop until nothing is left.
    void run_until_idle() {
        // Worker tasks go first and may hand results to the loop; loop work may in turn queue new
        // worker tasks, which the next pass takes. The loop ends when a pass over the worker tasks
        // leaves no loop work. A quick command needs two passes: the first runs the loop work that
        // hands it to a worker, the second runs the command.
        while (true) {
            run_background();
            std::vector<std::function<void()>> work;
            {
                // The queue is emptied under the lock but its items run without it. They call back
                // into this host, for instance evaluate_script, which takes the same mutex, and a
                // std::mutex must not be locked twice by one thread.
                std::lock_guard lock(mutex_);
                work.swap(loop_work);
            }
            if (work.empty()) return;
            for (auto& item : work) item();
        }
    }

    void run_background() {
        std::vector<std::function<void()>> tasks;
        {
            // Swapped out under the lock for the same reason as the loop work. A task that is
            // queued while these run lands in the emptied vector and waits for the next call, so
            // the iteration below is never disturbed.
            std::lock_guard lock(mutex_);
            tasks.swap(background);
        }
        for (auto& task : tasks) {
            task();
        }
    }

    // The scripts evaluated in one window, in order.
    std::vector<std::string> scripts_in(WindowId window) const {
        std::vector<std::string> found;
        for (const auto& [target, script] : scripts) {
            if (target == window) {
                found.push_back(script);
            }
        }
        return found;
    }

  private:
    std::mutex mutex_;
};

using zelvarion::test_support::CountingRandom;

// What the bridge draws first from a fresh CountingRandom.
inline std::string counting_random_key() {
    // The first draw fills its bytes with 1, 8, 15 and so on, the second would start at 32. The
    // result matches the bridge's key only as long as the bridge draws its key before anything
    // else.
    CountingRandom random;
    return InvokeKey::generate(RandomBytes(random)).value().text();
}

// The property of the documents' tokens: drawn after the key and the two event names.
inline std::string counting_random_document_property() {
    CountingRandom counting;
    const RandomBytes random(counting);
    (void)InvokeKey::generate(random);
    (void)random_uuid_v4(random);
    (void)random_uuid_v4(random);
    return random_uuid_v4(random).value();
}

// The tokens of two documents, as the injected script draws them.
constexpr std::string_view PAGE_TOKEN = "0123456789abcdef0123456789abcdef";
constexpr std::string_view NEXT_TOKEN = "fedcba9876543210fedcba9876543210";

DocumentStamp stamp(std::string_view token = PAGE_TOKEN) {
    return DocumentStamp{counting_random_document_property(), std::string(token)};
}

// The window that Shell sets up with a committed document. SECOND exists only in tests that add it
// to the host themselves or use EventShell.
constexpr WindowId MAIN{1};
constexpr WindowId SECOND{2};
// Lies under the app_origin of settings(), which makes its pages the bridge's own. TIMING_URL
// stands for a page of another origin.
constexpr std::string_view OWN_URL = "kovra://localhost/index.html";
constexpr std::string_view TIMING_URL = "http://localhost:8787/";
// The two ids differ so that a script shows whether the request succeeded or failed. Texts written
// out by hand in the tests repeat them as 1111 and 2222.
constexpr std::uint64_t CALLBACK_ID = 1111;
constexpr std::uint64_t ERROR_ID = 2222;

// The App module answers from these identity values, so the dispatch cases expect "Zelvarion",
// "2.2.0" and "1.8.3". The web view kind decides which posting function the initialization script
// uses.
BridgeSettings settings() {
    return BridgeSettings{
        .identity = {.product_name = "Zelvarion", .version = "2.2.0", .platform_version = "1.8.3"},
        .app_origin = "kovra://localhost",
        .web_view = WebViewKind::webkit,
    };
}

struct Shell {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::unique_ptr<Bridge> bridge;
    std::string key = counting_random_key();
    std::optional<std::string> token = std::string(PAGE_TOKEN);  // of the document that sends

    explicit Shell(std::string_view main_url = OWN_URL) {
        // The window is entered first and its document committed after the bridge exists. Without
        // the commit, even a window showing an own address has its requests refused.
        host->windows[MAIN] = {std::string(main_url), "main"};
        // The bridge gets a fresh CountingRandom, just as counting_random_key does; a source that
        // had already drawn would give another key and every request sent here would be refused.
        bridge = Bridge::create(host, settings(), RandomBytes(CountingRandom{})).value();
        bridge->on_document_committed(MAIN, main_url);
    }

    // A request as the injected script sends it: the envelope, the arguments, the key.
    void send(WindowId window, json request) {
        request["callback"] = CALLBACK_ID;
        request["error"] = ERROR_ID;
        request["__KOVRA_INVOKE_KEY__"] = key;
        if (token) request["__KOVRA_DOCUMENT__"] = *token;
        bridge->on_message(window, webview::PostedText(request.dump()));
    }
};

// The outer "cmd" sends the request to the modules and "__kovraModule" names the one; the module's
// own command sits inside the message. The message need not be an object, which the refusal cases
// use.
json module_request(std::string_view module, json message) {
    return {{"cmd", "kovra"}, {"__kovraModule", module}, {"message", std::move(message)}};
}

// Window commands are nested once more: manage("fly") gives the message
// {"cmd":"manage","data":{"cmd":{"type":"fly"}}}, where the inner type picks the operation.
json manage(std::string_view type) {
    return module_request("Window", {{"cmd", "manage"}, {"data", {{"cmd", {{"type", type}}}}}});
}

std::string failure(std::string_view text, std::string_view token = PAGE_TOKEN) {
    return answer_script(stamp(token), ERROR_ID, json(std::string(text)));
}

std::string success(const json& value, std::string_view token = PAGE_TOKEN) {
    return answer_script(stamp(token), CALLBACK_ID, value);
}

// The source reports failure by returning false. Creation must then fail with a text, because a
// bridge without a random key could not tell its own pages' requests from others.
TEST(BridgeCreation, FailsWithoutRandomBytes) {
    const auto bridge = Bridge::create(std::make_shared<FakeHost>(), settings(),
                                       [](std::span<std::uint8_t>) { return false; });
    ASSERT_FALSE(bridge.has_value());
    EXPECT_EQ(bridge.error(), "failed to generate invoke key");
}

TEST(BridgeCreation, FailsOnAnUnreadableAppOrigin) {
    auto broken = settings();
    // There is no scheme in this text, so it cannot serve as an origin to compare addresses with.
    broken.app_origin = "localhost";
    EXPECT_FALSE(
        Bridge::create(std::make_shared<FakeHost>(), broken, CountingRandom{}).has_value());
}

// Where a request ends: answered on the event loop at once (refusals), answered by a command
// on the background pool, or not at all.
struct DispatchCase {
    std::string_view name;
    std::string_view url;
    json request;
    // With this and in_background both empty, the request must never be answered.
    std::optional<std::string> at_once;        // the answer script evaluated during on_message
    std::optional<std::string> in_background;  // the answer script of the background command
};

// Looks at the window twice: right after the request was posted, and again when all queued work
// has run. The list of expected scripts only grows, so a refusal that is answered a second time
// later fails as well as one that comes too late.
void expect_dispatch(const DispatchCase& c) {
    SCOPED_TRACE(std::string(c.name));
    // The case's URL becomes both the window's address and its committed document, so there is no
    // navigation under way in these cases.
    Shell shell(c.url);
    shell.send(MAIN, c.request);
    std::vector<std::string> expected;
    if (c.at_once) {
        expected.push_back(*c.at_once);
    }
    EXPECT_EQ(shell.host->scripts_in(MAIN), expected) << "before the background pool ran";
    shell.host->run_until_idle();
    if (c.in_background) {
        expected.push_back(*c.in_background);
    }
    EXPECT_EQ(shell.host->scripts_in(MAIN), expected);
    // send added the right key, so a line about a missing or wrong key would be an error here.
    EXPECT_TRUE(shell.host->stderr_lines.empty());
}

// Each answer arrives only once the background work runs, including the failures of modules that
// have no reader plugged in yet. The address in capital letters with a query and a fragment shows
// that scheme and host match in any letter case.
TEST(BridgeDispatch, OwnPagesReachTheModules) {
    const DispatchCase cases[] = {
        {"app version",
         OWN_URL,
         module_request("App", {{"cmd", "getAppVersion"}}),
         {},
         success("2.2.0")},
        {"app name",
         "kovra://localhost/",
         module_request("App", {{"cmd", "getAppName"}}),
         {},
         success("Zelvarion")},
        {"platform version",
         "KOVRA://LOCALHOST/deep?q#f",
         module_request("App", {{"cmd", "getKovraVersion"}}),
         {},
         success("1.8.3")},
        {"notification permission",
         OWN_URL,
         module_request("Notification", {{"cmd", "requestNotificationPermission"}}),
         {},
         success("denied")},
        {"notification granted",
         OWN_URL,
         module_request("Notification", {{"cmd", "isNotificationPermissionGranted"}}),
         {},
         success(false)},
        {"module field sent by the page is replaced",
         OWN_URL,
         [] {
             auto request = module_request("App", {{"cmd", "getAppName"}});
             // The module is taken from "__kovraModule" alone. If this field counted, the answer
             // would be the Shell module's failure instead of the app's name.
             request["module"] = "Shell";
             return request;
         }(),
         {},
         success("Zelvarion")},
        {"shell not built yet",
         OWN_URL,
         module_request("Shell", {{"cmd", "execute"}, {"program", "node"}}),
         {},
         failure("the `Shell` module is not available yet")},
        {"process not built yet",
         OWN_URL,
         module_request("Process", {{"cmd", "exit"}, {"exitCode", 3}}),
         {},
         failure("the `Process` module is not available yet")},
        {"window manage routed",
         OWN_URL,
         manage("isMaximized"),
         {},
         failure("the `Window` module is not available yet")},
        {"window toggleMaximize routed",
         OWN_URL,
         manage("toggleMaximize"),
         {},
         failure("the `Window` module is not available yet")},
        {"window create routed",
         OWN_URL,
         module_request("Window",
                        {{"cmd", "createWebview"}, {"data", {{"options", {{"label", "x"}}}}}}),
         {},
         failure("the `Window` module is not available yet")},
        {"emit without listeners",
         OWN_URL,
         module_request("Event", {{"cmd", "emit"}, {"event", "ping"}, {"payload", {1, 2}}}),
         {},
         success(nullptr)},
    };
    for (const auto& c : cases) {
        expect_dispatch(c);
    }
}

TEST(BridgeDispatch, RefusalsAreAnsweredAtOnce) {
    const std::string scope = scope_refusal("main", "http://localhost:8787/");
    const DispatchCase cases[] = {
        {"timing page asks for the version",
         TIMING_URL,
         module_request("App", {{"cmd", "getAppVersion"}}),
         failure(scope),
         {}},
        {"timing page URL is normalised",
         "HTTP://LocalHost:8787",
         module_request("App", {{"cmd", "getAppVersion"}}),
         failure(scope),
         {}},
        {"other port",
         "kovra://localhost:1234/x",
         module_request("App", {{"cmd", "getAppName"}}),
         failure(scope_refusal("main", "kovra://localhost:1234/x")),
         {}},
        {"other scheme",
         "https://localhost/",
         json{{"cmd", "greet"}},
         failure(scope_refusal("main", "https://localhost/")),
         {}},
        {"remote link click",
         TIMING_URL,
         module_request("Shell", {{"cmd", "open"}, {"path", "https://example.com"}}),
         failure(scope),
         {}},
        {"module not among the six",
         OWN_URL,
         module_request("Fs", {{"cmd", "readFile"}}),
         failure(module_not_enabled("Fs")),
         {}},
        {"module Dialog, which is not part of the shell",
         OWN_URL,
         module_request("Dialog", {{"cmd", "messageDialog"}, {"message", "hi"}}),
         failure(module_not_enabled("Dialog")),
         {}},
        {"command named like its module",
         OWN_URL,
         module_request("Window", {{"cmd", "Window"}}),
         failure(module_not_enabled("Window")),
         {}},
        {"devtools",
         OWN_URL,
         manage("__toggleDevtools"),
         failure(allowlist_refusal("devtools")),
         {}},
        {"unknown manage type", OWN_URL, manage("fly"), failure(allowlist_refusal("window")), {}},
        {"unknown window command",
         OWN_URL,
         module_request("Window", {{"cmd", "destroy"}, {"data", json::object()}}),
         failure(allowlist_refusal("window")),
         {}},
        {"app show",
         OWN_URL,
         module_request("App", {{"cmd", "show"}}),
         failure(allowlist_refusal("app > show")),
         {}},
        {"app hide",
         OWN_URL,
         module_request("App", {{"cmd", "hide"}}),
         failure(allowlist_refusal("app > hide")),
         {}},
        {"notification",
         OWN_URL,
         module_request("Notification", {{"cmd", "notification"}, {"options", {{"title", "t"}}}}),
         failure(allowlist_refusal("notification > all")),
         {}},
        {"unknown app command",
         OWN_URL,
         module_request("App", {{"cmd", "quit"}}),
         failure("unknown variant `quit`, expected one of `getAppVersion`, `getAppName`, "
                 "`getKovraVersion`, `show`, `hide`"),
         {}},
        {"unknown shell command",
         OWN_URL,
         module_request("Shell", {{"cmd", "spawn"}}),
         failure("unknown variant `spawn`, expected one of `executeAndReturn`, `execute`, "
                 "`stdinWrite`, `killChild`, `open`"),
         {}},
        {"message missing",
         OWN_URL,
         json{{"cmd", "kovra"}, {"__kovraModule", "App"}},
         failure("missing field `message`"),
         {}},
        {"message not an object",
         OWN_URL,
         module_request("App", "getAppName"),
         failure("invalid type: string \"getAppName\", expected an object for field `message`"),
         {}},
        {"command missing",
         OWN_URL,
         module_request("Notification", json::object()),
         failure("missing field `cmd`"),
         {}},
        {"manage data missing",
         OWN_URL,
         module_request("Window", {{"cmd", "manage"}}),
         failure("missing field `data`"),
         {}},
        {"manage label of the wrong type",
         OWN_URL,
         module_request(
             "Window", {{"cmd", "manage"}, {"data", {{"label", 5}, {"cmd", {{"type", "title"}}}}}}),
         failure("invalid type: integer `5`, expected a string or null for field `label`"),
         {}},
        {"plug-in",
         OWN_URL,
         json{{"cmd", "plugin:fs|read_file"}},
         failure(plugin_refusal("fs")),
         {}},
        {"plug-in without bar",
         OWN_URL,
         json{{"cmd", "plugin:store"}},
         failure(plugin_refusal("store")),
         {}},
        {"application command",
         OWN_URL,
         json{{"cmd", "greet"}, {"name", "x"}},
         failure("not implemented"),
         {}},
        {"bad event name",
         OWN_URL,
         module_request(
             "Event",
             {{"cmd", "listen"}, {"event", "a b"}, {"windowLabel", nullptr}, {"handler", 5}}),
         failure(BAD_EVENT_NAME),
         {}},
        {"bad event label",
         OWN_URL,
         module_request("Event", {{"cmd", "emit"}, {"event", "a"}, {"windowLabel", "x y"}}),
         failure(BAD_EVENT_WINDOW_LABEL),
         {}},
        {"bad name on unlisten",
         OWN_URL,
         module_request("Event", {{"cmd", "unlisten"}, {"event", "a.b"}, {"eventId", 1}}),
         failure(BAD_EVENT_NAME),
         {}},
    };
    for (const auto& c : cases) {
        expect_dispatch(c);
    }
}

// The notice passes from any origin and gets no answer even when its argument has the wrong type
// or is absent. The right key is still sent with it; the test for unkeyed texts shows that it is
// refused without one.
TEST(BridgeDispatch, PageLoadNotificationIsNeverAnswered) {
    const DispatchCase cases[] = {
        {"own page", OWN_URL, json{{"cmd", "__initialized"}, {"url", OWN_URL}}, {}, {}},
        {"timing page is not refused",
         TIMING_URL,
         json{{"cmd", "__initialized"}, {"url", TIMING_URL}},
         {},
         {}},
        {"misfit argument dropped", TIMING_URL, json{{"cmd", "__initialized"}, {"url", 5}}, {}, {}},
        {"no argument dropped", OWN_URL, json{{"cmd", "__initialized"}}, {}, {}},
    };
    for (const auto& c : cases) {
        expect_dispatch(c);
    }
}

// What never reaches classification: texts that are not requests, and requests without the key.
TEST(BridgeDispatch, UnreadableOrUnkeyedTextsNeverReachAModule) {
    // Equals the key of every Shell made below, since each starts from a fresh counting source.
    const std::string key = counting_random_key();
    // Builds the text that send would post, but with a key of the case's choice. With nullopt the
    // field is left out altogether, which is reported differently from a wrong value.
    auto with_key = [](json request, std::optional<std::string> value) {
        request["callback"] = CALLBACK_ID;
        request["error"] = ERROR_ID;
        if (value) {
            request["__KOVRA_INVOKE_KEY__"] = *value;
        }
        return request.dump();
    };
    const json version = module_request("App", {{"cmd", "getAppVersion"}});
    struct Case {
        std::string_view name;
        std::string_view url;
        std::string text;
        std::vector<std::string> scripts;
        std::vector<std::string> stderr_lines;
    };
    // Texts that cannot be read as a request have no callback to answer, so they end in a console
    // error in the page. Readable ones with a missing or wrong key end in a line on standard
    // error, and the page is told nothing. The parser's own words are taken from parse_request, so
    // that they are not fixed here.
    const Case cases[] = {
        {"not JSON",
         OWN_URL,
         "not json",
         {console_error_script(malformed_request(parse_request("not json").error()))},
         {}},
        {"not JSON from the timing page",
         TIMING_URL,
         "{",
         {console_error_script(malformed_request(parse_request("{").error()))},
         {}},
        {"envelope without callback",
         OWN_URL,
         R"({"cmd":"x","error":1})",
         {console_error_script("JSON error: missing field `callback`")},
         {}},
        {"no key", OWN_URL, with_key(version, std::nullopt), {}, {std::string(MISSING_KEY_LINE)}},
        {"no key from the timing page",
         TIMING_URL,
         with_key(version, std::nullopt),
         {},
         {std::string(MISSING_KEY_LINE)}},
        {"wrong key", OWN_URL, with_key(version, "guess"), {}, {wrong_key_line("guess")}},
        {"key with a tail", OWN_URL, with_key(version, key + "!"), {}, {wrong_key_line(key + "!")}},
        {"key cut short",
         OWN_URL,
         with_key(version, key.substr(0, 19)),
         {},
         {wrong_key_line(key.substr(0, 19))}},
        {"page-load notification without key",
         OWN_URL,
         with_key(json{{"cmd", "__initialized"}, {"url", OWN_URL}}, std::nullopt),
         {},
         {std::string(MISSING_KEY_LINE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Shell shell(c.url);
        // Posted directly, because send would add the right key to the request.
        shell.bridge->on_message(MAIN, webview::PostedText(c.text));
        shell.host->run_until_idle();
        EXPECT_EQ(shell.host->scripts_in(MAIN), c.scripts);
        EXPECT_EQ(shell.host->stderr_lines, c.stderr_lines);
        // The line about a wrong key must not give away the real one. This matters for the key
        // with a tail: the text sent contains the whole key, so the line cannot quote it in full.
        for (const auto& line : shell.host->stderr_lines) {
            EXPECT_EQ(line.find(key), std::string::npos) << line;
        }
    }
}

TEST(BridgeDispatch, TheLastKeyFieldOfATextCounts) {
    Shell shell;
    const std::string body = R"({"cmd":"kovra","callback":1111,"error":2222,"__kovraModule":"App",)"
                             R"("message":{"cmd":"getAppName"},)";
    shell.bridge->on_message(
        MAIN,
        webview::PostedText(body + R"("__KOVRA_INVOKE_KEY__":"forged","__KOVRA_INVOKE_KEY__":")" +
                            shell.key + "\"}"));
    shell.bridge->on_message(MAIN,
                             webview::PostedText(body + R"("__KOVRA_INVOKE_KEY__":")" + shell.key +
                                                 R"(","__KOVRA_INVOKE_KEY__":"forged"})"));
    shell.host->run_until_idle();
    // Written by hand without a document's token: answered for no document.
    EXPECT_EQ(shell.host->scripts_in(MAIN), std::vector{success("Zelvarion", "")});
    EXPECT_EQ(shell.host->stderr_lines, std::vector{wrong_key_line("forged")});
}

TEST(BridgeDispatch, ClassifiesByTheUrlWhenTheRequestIsHandled) {
    Shell shell;
    // Address and committed document are changed together, as after a finished navigation. Were
    // only one of them changed, both requests would be refused.
    shell.host->windows[MAIN].url = std::string(TIMING_URL);
    shell.bridge->on_document_committed(MAIN, TIMING_URL);
    shell.send(MAIN, module_request("App", {{"cmd", "getAppName"}}));
    shell.host->windows[MAIN].url = std::string(OWN_URL);
    shell.bridge->on_document_committed(MAIN, OWN_URL);
    shell.send(MAIN, module_request("App", {{"cmd", "getAppName"}}));
    shell.host->run_until_idle();
    // The same request is refused from the first page and answered from the second. The refusal
    // was given while the first message was handled, so the later navigation did not turn it into
    // a success.
    EXPECT_EQ(shell.host->scripts_in(MAIN),
              (std::vector{failure(scope_refusal("main", TIMING_URL)), success("Zelvarion")}));
}

// Both the committed document and the address shown must be own. Either one alone is not enough,
// since the two disagree while a navigation is under way.
TEST(BridgeDispatch, OnlyAnOwnCommittedDocumentShowingAnOwnAddressIsOwn) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> committed;
        std::string_view url_now;
        bool own;
    };
    const Case cases[] = {
        {"own page", OWN_URL, OWN_URL, true},
        // A foreign page that has started a navigation to an own page still sends from the
        // foreign document, and the other way round.
        {"navigating to an own page", TIMING_URL, OWN_URL, false},
        {"navigating away from an own page", OWN_URL, TIMING_URL, false},
        {"nothing committed yet", std::nullopt, OWN_URL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto shell = std::make_unique<Shell>(OWN_URL);
        FakeHost* host = shell->host.get();
        if (c.committed) {
            shell->bridge->on_document_committed(MAIN, *c.committed);
        } else {
            // The constructor of Shell has already committed a document in MAIN, so a window
            // without one has to be a new one.
            shell->host->windows[SECOND] = {std::string(c.url_now), "second"};
        }
        const WindowId window = c.committed ? MAIN : SECOND;
        // Set after the commit, so that the two can differ: in the first navigation case the
        // document is the timing page and the address is already the own page.
        host->windows[window].url = std::string(c.url_now);
        shell->send(window, module_request("App", {{"cmd", "getAppName"}}));
        host->run_until_idle();
        const std::string label = window == MAIN ? "main" : "second";
        // The refusal names the address shown now, not the committed document. A foreign page on
        // its way to an own page is therefore refused with the own address in the text.
        EXPECT_EQ(
            host->scripts_in(window),
            std::vector{c.own ? success("Zelvarion") : failure(scope_refusal(label, c.url_now))});
    }
}

TEST(BridgeDispatch, ANamedSenderMustBeAnOwnPageToo) {
    // Messages are not ordered with navigations: a foreign page's request may arrive when the
    // window has committed an own page already. Where the web view names the sender, it counts;
    // large texts, read on a worker, are judged the same way.
    struct Case {
        std::string_view name;
        std::optional<std::string_view> sender;
        std::size_t padding;
        bool own;
    };
    const Case cases[] = {
        {"own sender", OWN_URL, 0, true},
        {"unnamed sender", std::nullopt, 0, true},
        {"foreign sender", TIMING_URL, 0, false},
        {"foreign sender of a large text", TIMING_URL, Bridge::READ_IN_BACKGROUND_FROM, false},
        {"own sender of a large text", OWN_URL, Bridge::READ_IN_BACKGROUND_FROM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Shell shell;
        json request = module_request("App", {{"cmd", "getAppName"}});
        if (c.padding != 0) request["padding"] = std::string(c.padding, 'x');
        request["callback"] = CALLBACK_ID;
        request["error"] = ERROR_ID;
        request["__KOVRA_INVOKE_KEY__"] = shell.key;
        request["__KOVRA_DOCUMENT__"] = PAGE_TOKEN;
        webview::PostedText text(request.dump());
        if (c.sender) text.set_sender(std::string(*c.sender));
        shell.bridge->on_message(MAIN, std::move(text));
        shell.host->run_until_idle();
        EXPECT_EQ(
            shell.host->scripts_in(MAIN),
            std::vector{c.own ? success("Zelvarion") : failure(scope_refusal("main", OWN_URL))});
    }
}

TEST(BridgeDispatch, APagesDragStepsReachTheWindowAndOnlyFilesSentAlongAreDropped) {
    // Any page of the window reports them (the timing page too): the web view's own drop target
    // took the drag. The paths come only with the File objects the listener sent along.
    using Kind = webview::WindowEventKind;
    const std::vector<std::string> paths = {"C:\\Rennen\\start.csv"};
    struct Case {
        std::string_view step;
        std::vector<std::string> files;
        std::vector<FakeHost::DragStep> seen;
    };
    const Case cases[] = {
        {"hover", {}, {{MAIN, Kind::FileDropHovered, {}}}},
        {"cancel", {}, {{MAIN, Kind::FileDropCancelled, {}}}},
        {"drop", paths, {{MAIN, Kind::FileDropped, paths}}},
        {"drop", {}, {}},
        {"hover", paths, {{MAIN, Kind::FileDropHovered, {}}}},
        {"something", paths, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.files.empty() ? "" : " with files"));
        Shell shell(TIMING_URL);
        json notice = {{"cmd", "__fileDrop"},
                       {"step", c.step},
                       {"callback", 0},
                       {"error", 0},
                       {"__KOVRA_INVOKE_KEY__", shell.key}};
        webview::PostedText text(notice.dump());
        text.set_sender(std::string(TIMING_URL));
        text.set_files(c.files);
        shell.bridge->on_message(MAIN, std::move(text));
        shell.host->run_until_idle();
        EXPECT_EQ(shell.host->drag_steps, c.seen);
        EXPECT_TRUE(shell.host->scripts.empty()) << "never answered";
    }
}

// A large text holds back the later texts of its own window, even small ones, but not those of
// other windows. The two requests ask for different values, so the order of the answers shows the
// order of handling.
TEST(BridgeDispatch, LargeTextsAreReadInTheBackgroundAndTheWindowsOrderIsKept) {
    Shell shell;
    shell.host->windows[SECOND] = {std::string(OWN_URL), "second"};
    shell.bridge->on_document_committed(SECOND, OWN_URL);
    json large = module_request("App", {{"cmd", "getAppName"}});
    // Makes the text long enough for the worker; the module that reads the message does not see
    // this field, which lies beside it.
    large["padding"] = std::string(Bridge::READ_IN_BACKGROUND_FROM, 'x');
    json small = module_request("App", {{"cmd", "getAppVersion"}});
    shell.send(MAIN, large);
    shell.send(MAIN, small);
    shell.send(SECOND, small);  // another window does not wait for it
    EXPECT_TRUE(shell.host->scripts.empty());
    // MAIN's small request is in neither queue yet: it waits inside the bridge until the large one
    // has been read. If it were handed on at once it could be answered first.
    ASSERT_EQ(shell.host->background.size(), 1U) << "the read of the large text";
    ASSERT_EQ(shell.host->loop_work.size(), 1U) << "SECOND's command, handed on after the turn";
    shell.host->run_until_idle();
    EXPECT_EQ(shell.host->scripts_in(MAIN), (std::vector{success("Zelvarion"), success("2.2.0")}));
    EXPECT_EQ(shell.host->scripts_in(SECOND), std::vector{success("2.2.0")});
    // One large text was read, so memory is released once; the two small texts do not cause a
    // release.
    EXPECT_EQ(shell.host->memory_releases, 1) << "after the large text's value was freed";
}

TEST(BridgeDispatch, ALargeTextWithoutKeyIsRefusedOnTheWorker) {
    Shell shell;
    json large = module_request("App", {{"cmd", "getAppName"}});
    large["padding"] = std::string(Bridge::READ_IN_BACKGROUND_FROM, 'x');
    large["callback"] = CALLBACK_ID;
    large["error"] = ERROR_ID;
    // Posted without send, which would have added the key.
    shell.bridge->on_message(MAIN, webview::PostedText(large.dump()));
    ASSERT_EQ(shell.host->background.size(), 1U);
    shell.host->run_until_idle();  // the worker alone, before the loop takes anything back
    EXPECT_EQ(shell.host->stderr_lines, std::vector<std::string>{std::string(MISSING_KEY_LINE)});
    // Memory is released for a refused text too, since its value was just as large.
    EXPECT_EQ(shell.host->memory_releases, 1);
    shell.host->run_until_idle();
    EXPECT_TRUE(shell.host->scripts.empty());
}

// Two texts are under way when the window goes: one whose read is still queued and one waiting
// behind it. Neither may be answered, even when the read finishes later.
TEST(BridgeDispatch, TextsOfAWindowClosedWhileOneIsReadAreDropped) {
    Shell shell;
    json large = module_request("App", {{"cmd", "getAppName"}});
    large["padding"] = std::string(Bridge::READ_IN_BACKGROUND_FROM, 'x');
    shell.send(MAIN, large);
    shell.send(MAIN, module_request("App", {{"cmd", "getAppVersion"}}));
    // The fake host still has the window in its map and would record a script for it. An empty
    // list therefore shows that the bridge itself dropped the requests.
    shell.bridge->on_window_destroyed(MAIN);
    shell.host->run_until_idle();
    EXPECT_TRUE(shell.host->scripts.empty());
}

TEST(BridgeDispatch, ATextAboveTheLimitIsDroppedUnreadWithAConsoleError) {
    Shell shell;
    // One byte over the limit, 67108864 + 1 = 67108865. The text is all blanks, so had it been
    // parsed, the error would speak of malformed JSON and not of the size.
    const std::string text(Bridge::POSTED_TEXT_LIMIT + 1, ' ');
    shell.bridge->on_message(MAIN, webview::PostedText(text));
    shell.host->run_until_idle();
    EXPECT_EQ(shell.host->scripts_in(MAIN),
              std::vector{console_error_script(
                  "[KOVRA] request of 67108865 bytes dropped: larger than the limit of 67108864 "
                  "bytes")});
    EXPECT_TRUE(shell.host->stderr_lines.empty());
}

// A reader set for one of the bridge's modules takes the place of the answer that the module is
// not available yet. It splits the work in two: reading the message, then a command that runs
// later.
TEST(BridgeDispatch, PluggedInModulesReplaceTheStandIns) {
    Shell shell;
    RequestContext seen;
    ASSERT_TRUE(shell.bridge->set_module_reader(
        "Shell", [&](const json& message, const RequestContext& context) -> Read<Command> {
            // Copied out of the reference, because the test looks at it after the reader has
            // returned.
            seen = context;
            // The command runs later, in run_until_idle, so it carries its own copy of the program
            // name and no reference to the message.
            return [program = message.value("program", "")]() -> CommandResult {
                return json(program + " started");
            };
        }));
    // The result is false for a name that is not among the bridge's modules, so a reader cannot
    // open up a new module.
    EXPECT_FALSE(shell.bridge->set_module_reader("Fs", [](const json&, const RequestContext&) {
        return Read<Command>(std::unexpected(ReadFailure{"x", std::nullopt}));
    }));
    shell.send(MAIN, module_request("Shell", {{"cmd", "execute"}, {"program", "node"}}));
    shell.host->run_until_idle();
    EXPECT_EQ(shell.host->scripts_in(MAIN), std::vector{success("node started")});
    EXPECT_EQ(seen.window, MAIN);
    EXPECT_EQ(seen.window_label, "main");
}

// Quick commands are gathered until the loop's turn ends and go out as one task. Shell commands
// are handed over at once, each by itself, because they may hold up whatever shares their worker.
TEST(BridgeDispatch, QuickCommandsOfOneTurnGoToOneWorkerTaskThoseThatMayWaitEachToTheirOwnPlace) {
    Shell shell;
    for (const auto module : {"App", "Event", "Window", "Process", "Notification", "Shell"}) {
        ASSERT_TRUE(shell.bridge->set_module_reader(
            module, [module](const json&, const RequestContext&) -> Read<Command> {
                // The module name is held by value: the loop variable is gone by the time the
                // command runs, while the string literal it points to stays.
                return [module]() -> CommandResult { return json(module); };
            }));
    }
    const std::vector<std::string> quick = {"App", "Event", "Window", "Process", "Notification"};
    for (const auto& module : quick) shell.send(MAIN, module_request(module, {{"cmd", "any"}}));
    // The two Shell commands take different ways: this one gets a thread of its own, the next goes
    // to the pool.
    shell.send(MAIN, module_request("Shell", {{"cmd", "executeAndReturn"}}));
    shell.send(MAIN, module_request("Shell", {{"cmd", "execute"}}));
    EXPECT_EQ(shell.host->quick_tasks, 0) << "handed on at the end of the loop's turn";
    EXPECT_EQ(shell.host->waiting_tasks, 1);
    EXPECT_EQ(shell.host->own_threads, 1) << "executeAndReturn lasts as long as its program";
    shell.host->run_until_idle();
    EXPECT_EQ(shell.host->quick_tasks, 1);
    // Here the two that may wait ran first; the quick ones keep their order in their task.
    std::vector<std::string> answers = {success("Shell"), success("Shell")};
    // The Shell answers come first although they were sent last. Their tasks entered the worker
    // queue straight away, while the quick ones first had to pass through the loop's queue.
    for (const auto& module : quick) answers.push_back(success(module));
    EXPECT_EQ(shell.host->scripts_in(MAIN), answers);

    // The next turn's commands are another task.
    shell.send(MAIN, module_request("App", {{"cmd", "any"}}));
    shell.host->run_until_idle();
    // The counter runs on from the first turn, so 2 means exactly one further task.
    EXPECT_EQ(shell.host->quick_tasks, 2);
}

TEST(BridgeDispatch, ACommandThatThrowsStillAnswers) {
    Shell shell;
    shell.bridge->set_module_reader(
        "Process", [](const json&, const RequestContext&) -> Read<Command> {
            // An exception must not leave the page waiting or end the worker. The answer goes to
            // the error id with the text of what() behind a fixed prefix.
            return []() -> CommandResult { throw std::runtime_error("boom"); };
        });
    shell.send(MAIN, module_request("Process", {{"cmd", "exit"}}));
    shell.host->run_until_idle();
    EXPECT_EQ(shell.host->scripts_in(MAIN), std::vector{failure("command failed: boom")});
}

TEST(BridgeScripts, CarryTheRunsValues) {
    Shell shell;
    const std::vector<std::string> labels = {"main", "second"};
    // The second argument is the label of the window that the script is for; the list names all
    // windows, in the order given.
    const std::string script = shell.bridge->initialization_script(labels, "second");
    EXPECT_NE(script.find(shell.key), std::string::npos);
    EXPECT_NE(script.find(R"("__currentWindow":{"label":"second"})"), std::string::npos);
    EXPECT_NE(script.find(R"("__windows":[{"label":"main"},{"label":"second"}])"),
              std::string::npos);
    // settings() chose webkit, so the script must use that way of posting and contain nothing of
    // the other web view's.
    EXPECT_NE(script.find("window.webkit"), std::string::npos);
    EXPECT_EQ(script.find("chrome.webview"), std::string::npos);
    // Drawn once per run: every window and every reload gets the same text.
    EXPECT_EQ(shell.bridge->initialization_script(labels, "second"), script);
}

// Events: the shell remembers who listens and hands events only to those windows.
struct EventShell : Shell {
    // The base has already set up MAIN. The second window also gets a committed own page, since
    // its requests would be refused otherwise.
    EventShell() {
        host->windows[SECOND] = {std::string(OWN_URL), "second"};
        bridge->on_document_committed(SECOND, OWN_URL);
    }

    void listen(WindowId window, std::string_view event, std::optional<std::string> label) {
        send(window, module_request("Event", {{"cmd", "listen"},
                                              {"event", event},
                                              {"windowLabel", label ? json(*label) : json(nullptr)},
                                              {"handler", 77}}));
        host->run_until_idle();
    }
    void emit(WindowId window, std::string_view event, std::optional<std::string> label,
              const json& payload) {
        json message = {{"cmd", "emit"}, {"event", event}, {"payload", payload}};
        if (label) {
            message["windowLabel"] = *label;
        }
        send(window, module_request("Event", message));
        host->run_until_idle();
    }
    // Deliveries of the event seen by each window since the last call.
    std::map<WindowId, std::vector<std::string>> take_deliveries(std::string_view event) {
        std::map<WindowId, std::vector<std::string>> found;
        const std::string marker = "deliver({ event: " + json_text(std::string(event));
        for (const auto& [window, script] : host->scripts) {
            if (script.find(marker) != std::string::npos) {
                found[window].push_back(script);
            }
        }
        host->scripts.clear();
        return found;
    }
    // The listener id that the last listen answered.
    std::uint64_t last_listener_id() {
        for (auto at = host->scripts.rbegin(); at != host->scripts.rend(); ++at) {
            std::string prefix = "if (";
            append_stamp_test(prefix, stamp(token.value_or("")));
            prefix += " && window[\"_" + std::to_string(CALLBACK_ID) + "\"]) { window[\"_" +
                      std::to_string(CALLBACK_ID) + "\"](";
            if (at->second.starts_with(prefix)) {
                return std::stoull(at->second.substr(prefix.size()));
            }
        }
        ADD_FAILURE() << "no listen answer";
        return 0;
    }
};

TEST(BridgeEvents, ListenRegistersInThePageAndAnswersTheId) {
    EventShell shell;
    shell.listen(MAIN, "ping", std::nullopt);
    const auto scripts = shell.host->scripts_in(MAIN);
    ASSERT_FALSE(scripts.empty());
    const std::uint64_t id = shell.last_listener_id();
    // Registered before the page learns the id, so an event can never beat its listener.
    EXPECT_NE(scripts.front().find("listeners.push({ id: " + std::to_string(id) +
                                   ", windowLabel: null, handler: window[\"_77\"] })"),
              std::string::npos)
        << scripts.front();
    // The answer with the id is the last script, behind the one that registers the handler.
    EXPECT_EQ(scripts.back(), success(id));
}

TEST(BridgeEvents, EmitReachesOnlyListeningWindows) {
    EventShell shell;
    shell.listen(MAIN, "ping", std::nullopt);
    shell.listen(SECOND, "pong", std::nullopt);
    // Called only to clear away the registration scripts and answers.
    shell.take_deliveries("ping");

    // Keys arrive in the order the page wrote them.
    const json payload = {{"n", 1}, {"a", 2}};
    // The sending window gets nothing back, since it listens only to "pong"; an event is not
    // echoed to its sender as such.
    shell.emit(SECOND, "ping", std::nullopt, payload);
    auto deliveries = shell.take_deliveries("ping");
    EXPECT_TRUE(deliveries.contains(MAIN));
    EXPECT_FALSE(deliveries.contains(SECOND));

    // The label of a page's emit picks one window. MAIN listens to "ping" without a label and
    // still gets nothing, because the event is meant for the other window.
    shell.emit(MAIN, "ping", "second",
               payload);  // labelled: only that window, which does not listen
    EXPECT_TRUE(shell.take_deliveries("ping").empty());
    shell.emit(SECOND, "ping", "main", payload);
    deliveries = shell.take_deliveries("ping");
    EXPECT_TRUE(deliveries.contains(MAIN));
    // Besides the label, this checks that the keys stay in the order n, a; sorting them would put
    // a first.
    EXPECT_NE(deliveries[MAIN].at(0).find("windowLabel: \"main\", payload: {\"n\":1,\"a\":2}"),
              std::string::npos)
        << deliveries[MAIN].at(0);

    shell.emit(MAIN, "nobody", std::nullopt, payload);
    EXPECT_TRUE(shell.take_deliveries("nobody").empty());
}

// One window may hold several listeners of one event. Deliveries to it stop when the last of them
// is gone, or when the window is.
TEST(BridgeEvents, UnlistenAndDestroyedWindowsStopDeliveries) {
    EventShell shell;
    shell.listen(MAIN, "ping", std::nullopt);
    const std::uint64_t first = shell.last_listener_id();
    // A second listener in the same window, this time with a label. It must get an id of its own,
    // or unlisten could not tell the two apart.
    shell.listen(MAIN, "ping", "main");
    const std::uint64_t second = shell.last_listener_id();
    shell.listen(SECOND, "ping", std::nullopt);
    EXPECT_NE(first, second);

    // Cleared so that the first script found below comes from the unlisten.
    shell.host->scripts.clear();
    shell.send(MAIN, module_request("Event",
                                    {{"cmd", "unlisten"}, {"event", "ping"}, {"eventId", first}}));
    shell.host->run_until_idle();
    EXPECT_NE(
        shell.host->scripts_in(MAIN).front().find("listeners[at].id === " + std::to_string(first)),
        std::string::npos);
    shell.take_deliveries("ping");
    // Sent by the shell itself and not by a page; it needs no key and is delivered without running
    // the queues.
    shell.bridge->emit_event("ping", std::nullopt, nullptr);
    EXPECT_TRUE(shell.take_deliveries("ping").contains(MAIN)) << "one listener is left";

    shell.send(MAIN, module_request("Event",
                                    {{"cmd", "unlisten"}, {"event", "ping"}, {"eventId", second}}));
    shell.host->run_until_idle();
    shell.bridge->emit_event("ping", std::nullopt, nullptr);
    // Covers the scripts since the last call. The answer to the unlisten is among them but does
    // not match the marker.
    auto deliveries = shell.take_deliveries("ping");
    EXPECT_FALSE(deliveries.contains(MAIN));
    EXPECT_TRUE(deliveries.contains(SECOND));

    // SECOND never sent an unlisten. Destroying the window must remove its listener, as no page is
    // left that could do so.
    shell.bridge->on_window_destroyed(SECOND);
    shell.bridge->emit_event("ping", std::nullopt, nullptr);
    EXPECT_TRUE(shell.take_deliveries("ping").empty());
}

TEST(BridgeEvents, ADocumentOfAnotherOriginInheritsNoListeners) {
    EventShell shell;
    // Only the committed document matters for these steps; the address in the host stays OWN_URL
    // for the whole test.
    shell.bridge->on_document_committed(MAIN, "kovra://localhost/drop.html");
    shell.listen(MAIN, "kovra://file-drop", std::nullopt);
    shell.take_deliveries("kovra://file-drop");

    // A reload or another own page keeps what the window listened to.
    shell.bridge->on_document_committed(MAIN, "kovra://localhost/drop.html#again");
    shell.bridge->emit_event("kovra://file-drop", "main", Json::array({"/tmp/Ergebnis.csv"}));
    EXPECT_TRUE(shell.take_deliveries("kovra://file-drop").contains(MAIN));

    // The timing server's page, or any other origin, never gets the own page's events.
    shell.bridge->on_document_committed(MAIN, "http://localhost:8787/");
    shell.bridge->emit_event("kovra://file-drop", "main", Json::array({"/tmp/Ergebnis.csv"}));
    EXPECT_TRUE(shell.take_deliveries("kovra://file-drop").empty());
    // Coming back to the own page does not bring the listener back. Its handler lived in the
    // document that was left, so the page has to listen again.
    shell.bridge->on_document_committed(MAIN, "kovra://localhost/drop.html");
    shell.bridge->emit_event("kovra://file-drop", "main", Json::array({"/tmp/Ergebnis.csv"}));
    EXPECT_TRUE(shell.take_deliveries("kovra://file-drop").empty()) << "forgotten, not hidden";
}

// A listen is read on the event loop and runs later on the pool; by then the page that sent it
// may be gone.
TEST(BridgeEvents, AListenThatRunsAfterItsPageLeftRegistersNothing) {
    EventShell shell;
    // Only posts the request. Unlike EventShell::listen it does not run the queues, which leaves
    // room for a navigation between reading the listen and running it.
    const auto send_listen = [&](WindowId window) {
        shell.send(window, module_request("Event", {{"cmd", "listen"},
                                                    {"event", "kovra://file-drop"},
                                                    {"windowLabel", nullptr},
                                                    {"handler", 77}}));
    };
    // Sends the event and returns only what came of it; taking the deliveries also clears the
    // scripts for the next step.
    const auto drop = [&] {
        shell.bridge->emit_event("kovra://file-drop", "main", Json::array({"/tmp/Ergebnis.csv"}));
        return shell.take_deliveries("kovra://file-drop");
    };

    // Another own page in between: the listen still counts.
    send_listen(MAIN);
    // The new page has the same origin, so the listen that is still waiting keeps its right to
    // register.
    shell.bridge->on_document_committed(MAIN, "kovra://localhost/drop.html");
    shell.host->run_until_idle();
    EXPECT_TRUE(drop().contains(MAIN));

    // A page of another origin in between: it must never get the own page's events.
    shell.bridge->on_document_committed(MAIN, OWN_URL);
    send_listen(MAIN);
    // Changed together with the committed document, so that the window is completely on the
    // foreign page when the listen runs.
    shell.host->windows[MAIN].url = std::string(TIMING_URL);
    shell.bridge->on_document_committed(MAIN, TIMING_URL);
    // Cleared after the navigation, so that the check below sees only what the late listen caused.
    shell.host->scripts.clear();
    shell.host->run_until_idle();
    // The late listen is still answered, with a failure, and this is the only script: the handler
    // was not registered in the foreign page.
    EXPECT_EQ(shell.host->scripts_in(MAIN), std::vector<std::string>{failure(LISTENING_PAGE_GONE)});
    EXPECT_TRUE(drop().empty());

    // A window destroyed in between keeps no listener either.
    send_listen(SECOND);
    // Destroyed while the listen waits in the queue. If it registered all the same, the entry
    // would belong to a window that no longer exists.
    shell.bridge->on_window_destroyed(SECOND);
    shell.host->run_until_idle();
    EXPECT_TRUE(drop().empty());
}

TEST(BridgeEvents, ShellEventsNameTheWindowTheyConcern) {
    EventShell shell;
    shell.listen(MAIN, "kovra://resize", "main");
    shell.listen(SECOND, "kovra://resize", "second");
    shell.take_deliveries("kovra://resize");
    const json size = {{"width", 800}, {"height", 600}};
    // Here the label says which window the event is about and does not choose the receiver. In a
    // page's emit the same label limits the delivery to that one window.
    shell.bridge->emit_event("kovra://resize", "main", size);
    const auto deliveries = shell.take_deliveries("kovra://resize");
    // Both listen, so both get it; the page's delivery function filters by label.
    for (const auto window : {MAIN, SECOND}) {
        ASSERT_TRUE(deliveries.contains(window));
        EXPECT_NE(deliveries.at(window).at(0).find(
                      "windowLabel: \"main\", payload: {\"width\":800,\"height\":600}"),
                  std::string::npos);
    }
}

// A listener belongs to the document that listened: a window keeps its listeners across its
// own pages, but each delivery does its work only in the document it is stamped for.
TEST(BridgeEvents, EachDeliveryIsStampedForTheDocumentThatListened) {
    EventShell shell;
    shell.listen(MAIN, "ping", std::nullopt);
    EXPECT_NE(shell.host->scripts_in(MAIN).front().find(
                  "if (!(window[" + json_text(stamp().property) + "] === \"" +
                  std::string(PAGE_TOKEN) + "\")) { return; }"),
              std::string::npos)
        << "the registration is stamped too";
    shell.bridge->on_document_committed(MAIN, "kovra://localhost/next.html");
    shell.token = std::string(NEXT_TOKEN);
    shell.listen(MAIN, "ping", std::nullopt);
    shell.listen(MAIN, "ping", "main");  // the same document twice: one delivery for it
    shell.take_deliveries("ping");

    shell.bridge->emit_event("ping", std::nullopt, "x");
    const auto deliveries = shell.take_deliveries("ping");
    ASSERT_TRUE(deliveries.contains(MAIN));
    std::vector<std::string> expected;
    for (const std::string_view token : {PAGE_TOKEN, NEXT_TOKEN}) {
        expected.push_back(event_delivery_script(stamp(token), "", "ping", std::nullopt, "x"));
    }
    std::vector<std::string> seen = deliveries.at(MAIN);
    // The delivery function's name is the bridge's; what matters is whom each is stamped for.
    for (std::string* script : {&seen.at(0), &seen.at(1)}) {
        const std::size_t name = script->find("var deliver = window[\"") + 22;
        script->erase(name, script->find('"', name) - name);
    }
    EXPECT_EQ(seen, expected);
}

TEST(BridgeDispatch, AnswersGoToTheDocumentThatAsked) {
    struct Case {
        std::string_view name;
        std::string_view url;
        std::optional<std::string> token;
        std::string expected;
    };
    const std::string scope = scope_refusal("main", "http://localhost:8787/");
    const Case cases[] = {
        {"this document", OWN_URL, std::string(PAGE_TOKEN), success("Zelvarion")},
        {"another document", OWN_URL, std::string(NEXT_TOKEN), success("Zelvarion", NEXT_TOKEN)},
        // No document has these: the answer does nothing anywhere.
        {"no token", OWN_URL, std::nullopt, success("Zelvarion", "")},
        {"a token the script never draws", OWN_URL, std::string("\"] || true || [\""),
         success("Zelvarion", "")},
        // The stamp admits nothing: a page of another origin is refused whatever it carries.
        {"refusal for another origin", TIMING_URL, std::string(PAGE_TOKEN), failure(scope)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Shell shell(c.url);
        shell.token = c.token;
        shell.send(MAIN, module_request("App", {{"cmd", "getAppName"}}));
        shell.host->run_until_idle();
        EXPECT_EQ(shell.host->scripts_in(MAIN), std::vector<std::string>{c.expected});
    }
}

// A program that runs as long as it likes must not take a worker that other commands need.
TEST(CommandLanes, OnlyACommandThatWaitsForAProgramsEndGetsAThreadOfItsOwn) {
    // Wraps the message as it lies in a request, because command_lane is given the whole request
    // and finds the command inside.
    const auto lane = [](std::string_view module, const json& message) {
        return command_lane(module, json{{"message", message}});
    };
    // This command ends only when its program does, which may take any length of time, so it must
    // not occupy a worker of the pool.
    EXPECT_EQ(lane("Shell", {{"cmd", "executeAndReturn"}}), CommandLane::own_thread);
    for (const char* cmd : {"execute", "stdinWrite", "killChild", "open"}) {
        EXPECT_EQ(lane("Shell", {{"cmd", cmd}}), CommandLane::waiting) << cmd;
    }
    // What the module's reader will refuse gets no thread of its own either.
    EXPECT_EQ(lane("Shell", {{"cmd", 5}}), CommandLane::waiting);
    EXPECT_EQ(lane("Shell", "executeAndReturn"), CommandLane::waiting);
    // The lane is chosen before the module's reader has checked anything, so a request that is not
    // even an object must still get a lane and not an exception.
    EXPECT_EQ(command_lane("Shell", json::array()), CommandLane::waiting);
    // The command's name matters only for Shell. The same "executeAndReturn" sent to another
    // module stays on the quick lane.
    for (const char* module : {"App", "Process", "Window", "Event", "Notification"}) {
        EXPECT_EQ(lane(module, {{"cmd", "executeAndReturn"}}), CommandLane::quick) << module;
    }
}

}  // namespace
}  // namespace zelvarion::bridge
