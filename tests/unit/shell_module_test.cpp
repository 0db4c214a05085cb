// Module Shell against real child programs (/bin/sh and friends) and a fake window: what the
// page's callback receives, in which order, and what is left running afterwards.
#include "bridge/shell/shell_module.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bridge/bridge_host.h"
#include "bridge/task_pool.h"
#include "bridge/texts.h"
#include "platform/os.h"

namespace zelvarion::bridge {
namespace {

using namespace std::chrono_literals;
// Only a guard against a hanging test, never a measurement.
constexpr auto GUARD = 30s;

// Takes the values back out of the scripts the module evaluates for a callback.
std::vector<Json> values_of_script(const std::string& script) {
    const std::string batch_start = "{ const values = [";
    if (const std::size_t start = script.find(batch_start); start != std::string::npos) {
        const std::size_t from = start + batch_start.size() - 1;
        const std::size_t end = script.find("]; for (let at = 0;");
        return Json::parse(script.substr(from, end + 1 - from));
    }
    const std::size_t open = script.find("](") + 2;
    const std::size_t close = script.rfind(") } else {");
    return {Json::parse(script.substr(open, close - open))};
}

class FakeWindowHost : public BridgeHost {
  public:
    std::optional<std::string> window_url(WindowId) override { return "kovra://localhost/"; }
    std::optional<std::string> window_label(WindowId) override { return "main"; }
    bool evaluate_script(WindowId, std::string) override { return true; }
    bool evaluate_script_and_wait(WindowId, std::string script) override {
        const std::lock_guard lock(mutex_);
        ++evaluations_;
        if (!window_open_) return false;
        scripts_.push_back(script);
        for (Json& value : values_of_script(script)) events_.push_back(std::move(value));
        changed_.notify_all();
        return true;
    }
    void run_on_own_thread(std::function<void()> work) override {
        std::thread(std::move(work)).detach();
    }
    // How the module's background tasks (the forwarding of events) run: each on a thread of
    // its own, as the pool would; at once on the thread that submits it, so an event let go
    // reaches the page before the submitter goes on; or held until release_held().
    enum class Tasks { Detached, Inline, Held };
    void run_tasks(Tasks mode) {
        const std::lock_guard lock(mutex_);
        tasks_ = mode;
    }
    void run_in_background(std::function<void()> task) override {
        std::unique_lock lock(mutex_);
        if (tasks_ == Tasks::Held) {
            held_.push_back(std::move(task));
            return;
        }
        const Tasks mode = tasks_;
        lock.unlock();
        if (mode == Tasks::Inline) {
            task();
        } else {
            std::thread(std::move(task)).detach();
        }
    }
    // Runs what was held, and later tasks as they come.
    void release_held() {
        std::vector<std::function<void()>> held;
        {
            const std::lock_guard lock(mutex_);
            tasks_ = Tasks::Detached;
            held.swap(held_);
        }
        for (auto& task : held) task();
    }
    // The module never hands work back to the loop; the caller stands in for it.
    bool run_on_loop(std::function<void()> work) override {
        work();
        return true;
    }
    void write_stderr_line(std::string_view) override {}

    // Waits until the page got a Terminated event; yields every event so far.
    std::vector<Json> events_until_terminated(std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        const bool ended =
            changed_.wait_for(lock, GUARD, [&] { return terminated(events_) >= count; });
        EXPECT_TRUE(ended) << "no Terminated event; events so far: " << Json(events_).dump();
        return events_;
    }
    std::vector<Json> events_until_now() {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    void close_window() {
        const std::lock_guard lock(mutex_);
        window_open_ = false;
    }
    int evaluations() {
        const std::lock_guard lock(mutex_);
        return evaluations_;
    }
    std::vector<std::string> scripts() {
        const std::lock_guard lock(mutex_);
        return scripts_;
    }
    static std::size_t terminated(const std::vector<Json>& events) {
        return static_cast<std::size_t>(std::ranges::count_if(
            events, [](const Json& event) { return event["event"] == "Terminated"; }));
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Json> events_;
    std::vector<std::string> scripts_;
    bool window_open_ = true;
    int evaluations_ = 0;
    Tasks tasks_ = Tasks::Detached;
    std::vector<std::function<void()>> held_;
};

// What the faked ways of opening a link were given. Nothing is opened or launched for them.
struct OpenCalls {
    std::vector<std::string> default_handler;
    std::vector<os::DetachedLaunch> detached;
};

class ShellModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shell ignores SIGPIPE from its first line on; so does this process.
        os::guard_standard_streams();
        // Children run by execute and executeAndReturn stay real; only the default handler, the
        // detached start and the PATH are replaced.
        ShellSystem system = ShellSystem::native(
            [this](const std::string& link) -> std::expected<void, std::string> {
                calls.default_handler.push_back(link);
                // This link passes the scope's pattern and fails only here, which gives the tests
                // an error from the system behind a valid link.
                if (link.starts_with("mailto:"))
                    return std::unexpected(std::string("no handler for mailto"));
                return {};
            });
        system.spawn_detached =
            [this](const os::DetachedLaunch& launch) -> std::expected<long, std::string> {
            calls.detached.push_back(launch);
            return 4242;
        };
        system.path_variable = [] { return std::optional<std::string>("/usr/bin:/bin"); };
        // The page uses the name on the left, and the program on the right is run. A name missing
        // here, such as bash, is refused; "local" is allowed but points to a file that does not
        // exist, so it fails only when started.
        ShellScope scope{
            .programs = {{"sh", "sh"},
                         {"cat", "cat"},
                         {"sleep", "sleep"},
                         {"node", "node"},
                         {"local", "local-tools/run"}},
            .sidecars = {},
            .open_pattern =
                OpenPattern::compile(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)").value()};
        module = ShellModule::create(host, std::move(scope), processes, std::move(system));
    }

    // The document that sends the commands.
    const DocumentStamp document{"p", "0123456789abcdef0123456789abcdef"};

    CommandResult run(const Json& message) {
        auto command = module->read(message, RequestContext{WindowId{1}, "main", document});
        if (!command) return std::unexpected(command.error().text);
        auto result = (*command)();
        if (result && result->then) result->then();
        return result;
    }
    // Waits until every child started so far has ended and been reaped, its pipes closed.
    bool all_ended() {
        for (int i = 0; i < 3000 && processes->count() > 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return processes->count() == 0;
    }
    Json execute(const Json& args, const Json& options = nullptr) {
        Json message = {{"cmd", "execute"}, {"program", "sh"}, {"args", args}, {"onEventFn", 7}};
        if (!options.is_null()) message["options"] = options;
        auto result = run(message);
        EXPECT_TRUE(result.has_value()) << result.error();
        return result ? result->value : Json();
    }

    std::shared_ptr<FakeWindowHost> host = std::make_shared<FakeWindowHost>();
    std::shared_ptr<PageProcesses> processes = std::make_shared<PageProcesses>();
    std::shared_ptr<ShellModule> module;
    OpenCalls calls;
};

Json event(const char* kind, const Json& payload) {
    return Json{{"event", kind}, {"payload", payload}};
}

// The output goes to the document that started the program: after a reload or another page, the
// window's next document gets none of it.
TEST_F(ShellModuleTest, OutputIsStampedForTheDocumentThatStartedTheProgram) {
    execute(Json::array({"-c", "echo eins; echo zwei >&2"}));
    host->events_until_terminated();
    const std::vector<std::string> scripts = host->scripts();
    ASSERT_FALSE(scripts.empty());
    for (const std::string& script : scripts) {
        EXPECT_TRUE(script.starts_with(R"(if (window["p"] === "0123456789abcdef0123456789abcdef")"))
            << script;
    }
}
Json terminated(const Json& code, const Json& signal = nullptr) {
    return event("Terminated", Json{{"code", code}, {"signal", signal}});
}

TEST_F(ShellModuleTest, ExecuteDeliversEveryLineThenTheEnd) {
    // Covers the line endings LF, CR LF and a lone CR; each stays part of its line. The pause
    // makes the lone CR the last byte written for a while, and "vier", without an ending, has to
    // come out when the stream closes.
    const Json pid =
        execute({"-c", "printf 'eins\\nzwei\\r\\ndrei\\r'; sleep 0.2; printf 'vier'; exit 3"});
    ASSERT_TRUE(pid.is_number_integer());
    const auto events = host->events_until_terminated();
    EXPECT_EQ(Json(events),
              Json({event("Stdout", "eins\n"), event("Stdout", "zwei\r\n"),
                    event("Stdout", "drei\r"), event("Stdout", "vier"), terminated(3)}));
    // Looked at right after the event, so the child must have left the registry before the page
    // hears of its end.
    EXPECT_EQ(processes->count(), 0u);
}

TEST_F(ShellModuleTest, ExecuteTakesOneWriteOfUpTo8192BytesInOneRead) {
    // 6003 bytes in one write (dd's, whatever printf does): a carriage return early and the only
    // line feed at the end. Read whole, the line ends at the line feed; read in pieces of 4096
    // bytes, the first piece would end at the carriage return.
    execute({"-c", "printf 'a\\r%06000d\\n' 0 | dd bs=6003 count=1 iflag=fullblock status=none"});
    const auto events = host->events_until_terminated();
    const std::string line = "a\r" + std::string(6000, '0') + "\n";
    ASSERT_EQ(line.size(), 6003u);
    EXPECT_EQ(Json(events), Json({event("Stdout", line), terminated(0)}));
}

TEST_F(ShellModuleTest, ExecuteKeepsEachStreamInOrderAndEndsLast) {
    execute({"-c", "for i in 1 2 3 4 5; do echo out$i; echo err$i >&2; done"});
    const auto events = host->events_until_terminated();
    // Stdout and stderr are two pipes, so how their lines mix is not fixed. Each stream is
    // compared by itself, and only the end has a fixed place, after both.
    std::vector<std::string> out, err;
    for (const Json& e : events) {
        if (e["event"] == "Stdout") out.push_back(e["payload"]);
        if (e["event"] == "Stderr") err.push_back(e["payload"]);
    }
    EXPECT_EQ(out, (std::vector<std::string>{"out1\n", "out2\n", "out3\n", "out4\n", "out5\n"}));
    EXPECT_EQ(err, (std::vector<std::string>{"err1\n", "err2\n", "err3\n", "err4\n", "err5\n"}));
    EXPECT_EQ(events.back(), terminated(0));
}

TEST_F(ShellModuleTest, DecodesWithTheEncodingOrReportsInvalidUtf8) {
    // Octal 200 and 344 are the bytes 0x80 and 0xE4, the euro sign and "ä" in windows-1252.
    execute({"-c", "printf '\\200 \\344\\n'"}, {{"encoding", "windows-1252"}});
    // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. Only its own line may turn into an
    // Error event; the line after it must still arrive.
    execute({"-c", "printf 'gut\\n\\377kaputt\\nwieder gut\\n'"});
    const auto events = host->events_until_terminated(2);
    // Two children run at once and their events mix, so the expected ones are searched for instead
    // of taken by index.
    EXPECT_NE(std::ranges::find(events, event("Stdout", "€ ä\n")), events.end()) << Json(events);
    EXPECT_NE(std::ranges::find(events, event("Stdout", "wieder gut\n")), events.end());
    const auto error =
        std::ranges::find_if(events, [](const Json& e) { return e["event"] == "Error"; });
    ASSERT_NE(error, events.end()) << Json(events);
    EXPECT_TRUE(error->at("payload").get<std::string>().starts_with("invalid utf-8")) << *error;
}

TEST_F(ShellModuleTest, EmptyEnvironmentUnlessEnvIsGivenAndCwdIsUsed) {
    ::setenv("ZELVARION_TEST_INHERITED", "ja", 1);
    // The expansion yields nothing for an unset variable, so "[]" proves that the child did not
    // inherit it.
    execute({"-c", "echo \"[${ZELVARION_TEST_INHERITED:-}]\"; pwd"}, {{"cwd", "/tmp"}});
    auto events = host->events_until_terminated();
    EXPECT_EQ(events[0], event("Stdout", "[]\n"));
    EXPECT_EQ(events[1], event("Stdout", "/tmp\n"));
    // Once env is given, the child gets this process's environment with the entries added: "ja" is
    // inherited and "dazu" is new.
    execute({"-c", "echo \"$ZELVARION_TEST_INHERITED $EXTRA\""}, {{"env", {{"EXTRA", "dazu"}}}});
    events = host->events_until_terminated(2);
    EXPECT_NE(std::ranges::find(events, event("Stdout", "ja dazu\n")), events.end())
        << Json(events);
}

TEST_F(ShellModuleTest, StdinRoundTripAndKillChildEndsWithCodeOne) {
    const Json pid =
        run({{"cmd", "execute"}, {"program", "cat"}, {"args", nullptr}, {"onEventFn", 7}})->value;
    ASSERT_TRUE(run({{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", "Zeile ü\n"}}).has_value());
    // The buffer may also be an array of byte values: 90 and 10 are "Z" and a line feed. The
    // string above goes out as UTF-8.
    ASSERT_TRUE(run({{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", {90, 10}}}).has_value());
    // Wait until cat echoed both, then end it.
    for (int i = 0; i < 300 && host->evaluations() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(run({{"cmd", "killChild"}, {"pid", pid}})->value, Json(nullptr));
    const auto events = host->events_until_terminated();
    EXPECT_EQ(Json(events),
              Json({event("Stdout", "Zeile ü\n"), event("Stdout", "Z\n"), terminated(1)}));
    // Gone from the registry: both commands ignore the id now.
    EXPECT_EQ(run({{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", "x"}})->value, Json(nullptr));
    EXPECT_EQ(run({{"cmd", "killChild"}, {"pid", pid}})->value, Json(nullptr));
}

TEST_F(ShellModuleTest, ThePageLearnsTheProcessIdBeforeAnyOutput) {
    // Events run to the page at once, so one let go before the answer would arrive first.
    host->run_tasks(FakeWindowHost::Tasks::Inline);
    auto command = module->read(
        {{"cmd", "execute"}, {"program", "sh"}, {"args", {"-c", "echo eins"}}, {"onEventFn", 7}},
        RequestContext{WindowId{1}, "main", {}});
    ASSERT_TRUE(command.has_value()) << command.error().text;
    auto answer = (*command)();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The program has written and ended, and the answer is not on its way yet.
    ASSERT_TRUE(all_ended());
    EXPECT_EQ(Json(host->events_until_now()), Json::array())
        << "output reached the page before the process id " << answer->value;
    // As the bridge does once it has sent the answer.
    if (answer->then) answer->then();
    EXPECT_EQ(Json(host->events_until_terminated()),
              Json({event("Stdout", "eins\n"), terminated(0)}));
}

TEST_F(ShellModuleTest, KillChildForgetsTheIdBeforeItsEndIsDelivered) {
    // The end stays undelivered, so only killChild itself can have forgotten the child.
    host->run_tasks(FakeWindowHost::Tasks::Held);
    const Json pid =
        run({{"cmd", "execute"}, {"program", "cat"}, {"args", nullptr}, {"onEventFn", 7}})->value;
    EXPECT_EQ(run({{"cmd", "killChild"}, {"pid", pid}})->value, Json(nullptr));
    // Dead and reaped: a write to its input would break the pipe now.
    ASSERT_TRUE(all_ended());
    // A write that reached the dead child would fail with a broken pipe. A null answer therefore
    // shows that the id was no longer known.
    const auto written = run({{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", "x"}});
    EXPECT_TRUE(written && written->value.is_null())
        << (written ? written->value.dump() : written.error());
    // The end was only delayed, not lost; cat wrote nothing, so it is the one event.
    host->release_held();
    EXPECT_EQ(Json(host->events_until_terminated()), Json({terminated(1)}));
}

TEST_F(ShellModuleTest, UnknownIdsAndBadBuffersAndClosedInput) {
    // An id that belongs to no child is no error: both commands answer null, as they do for a
    // child that has ended.
    EXPECT_EQ(run({{"cmd", "stdinWrite"}, {"pid", 999999999}, {"buffer", "x"}})->value,
              Json(nullptr));
    EXPECT_EQ(run({{"cmd", "killChild"}, {"pid", 999999999}})->value, Json(nullptr));
    // The bad buffers are a bare number, byte values above 255 and below 0, an object and null. Id
    // 1 is no child of the module and would give null by itself, so the refusal shows that the
    // buffer is checked before the id.
    for (const Json& bad :
         {Json(5), Json({1, 256}), Json({1, -1}), Json({{"a", 1}}), Json(nullptr)}) {
        EXPECT_EQ(run({{"cmd", "stdinWrite"}, {"pid", 1}, {"buffer", bad}}).error(), BUFFER_REFUSAL)
            << bad;
    }
    // A child that closed its input: the write fails with the system's words, nothing else.
    const Json pid = execute({"-c", "exec 0<&-; sleep 5"});
    // Gives the shell time to close its input. Should it be slower, 70000 bytes are still more
    // than the 65536 a Linux pipe holds by default, so the write cannot finish into the buffer and
    // has to meet the closed end.
    std::this_thread::sleep_for(200ms);
    const auto written =
        run({{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", std::string(70000, 'x')}});
    ASSERT_FALSE(written.has_value());
    // Error 32 is EPIPE. It can come back as an error because SIGPIPE is ignored since SetUp();
    // otherwise the signal would end the test program.
    EXPECT_NE(written.error().find("(os error 32)"), std::string::npos) << written.error();
    run({{"cmd", "killChild"}, {"pid", pid}});
    EXPECT_EQ(host->events_until_terminated().back(), terminated(1));
}

TEST_F(ShellModuleTest, ChildGetsThreePipesAndNothingElse) {
    // Built-ins only while looking: a pipeline would have the shell hold a pipe of its own.
    execute({"-c",
             "i=3; while [ $i -lt 256 ]; do [ -e /proc/$$/fd/$i ] && echo \"open $i\"; "
             "i=$((i+1)); done; echo checked; "
             "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | cut -c1-5"});
    const auto events = host->events_until_terminated();
    // "checked", three link targets and the end. Any descriptor from 3 to 255 left open in the
    // child would add an "open" line before them.
    ASSERT_EQ(events.size(), 5u) << Json(events);
    EXPECT_EQ(events[0], event("Stdout", "checked\n"));
    // Each target reads like "pipe:[123]", cut to its first five characters. Within the pipeline
    // $$ is still the id of the main shell, so its descriptors are shown and not those of
    // readlink.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(events[i], event("Stdout", "pipe:\n"));
}

TEST_F(ShellModuleTest, KillChildAlsoEndsWhatTheChildStarted) {
    // The shell prints the id of the sleep it put in the background, and wait keeps the shell
    // itself alive until it is killed.
    const Json pid = execute({"-c", "sleep 30 & echo $!; wait"});
    long grandchild = 0;
    for (int i = 0; i < 3000 && grandchild == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        // The id is the only output before the kill, so the first event holds it; stol stops at
        // the line feed.
        if (host->evaluations() > 0)
            grandchild = std::stol(host->events_until_now().at(0)["payload"].get<std::string>());
    }
    ASSERT_GT(grandchild, 0);
    run({{"cmd", "killChild"}, {"pid", pid}});
    EXPECT_EQ(host->events_until_terminated().back(), terminated(1));
    // Gone, or a zombie that its new parent has not reaped yet.
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string line;
        // A missing stat file means the process is gone. Otherwise the state follows the name in
        // brackets, and Z is a zombie.
        ended = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended) << "sleep " << grandchild << " still runs";
}

TEST_F(ShellModuleTest, ASignalFromElsewhereIsReportedAsSignal) {
    execute({"-c", "kill -TERM $$"});
    // Unlike killChild, a signal the module did not send is passed on as it is: no code, and
    // SIGTERM as the signal.
    EXPECT_EQ(host->events_until_terminated().back(), terminated(nullptr, SIGTERM));
}

TEST_F(ShellModuleTest, ExecuteAndReturnCollectsBothOutputs) {
    const Json message = {
        {"cmd", "executeAndReturn"},
        {"program", "sh"},
        {"args", {"-c", "read x; echo \"[$x]\"; printf 'fehler\\r\\n' >&2; exit 4"}}};
    // `read x` meets the end of its input at once and leaves x empty, hence "[]"; a child that
    // waited for input would hang here. The outputs come back as they are, with "\r\n" kept.
    const auto result = run(message);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Comparing the dumped text also fixes the order of the fields.
    EXPECT_EQ(result->value.dump(),
              R"({"code":4,"signal":null,"stdout":"[]\n","stderr":"fehler\r\n"})");

    // Both outputs are far larger than a pipe holds, and stderr is filled while stdout is still
    // open. Reading one stream to its end before the other would block both sides: the child on
    // its full stderr, the reader on a stdout that never closes.
    const auto big = run(
        {{"cmd", "executeAndReturn"},
         {"program", "sh"},
         {"args", {"-c", "head -c 3000000 /dev/zero | tr '\\0' a; head -c 200000 /dev/zero >&2"}}});
    ASSERT_TRUE(big.has_value()) << big.error();
    EXPECT_EQ(big->value["stdout"].get<std::string>().size(), 3000000u);
    EXPECT_EQ(big->value["stderr"].get<std::string>().size(), 200000u);

    // With no events to carry it, one invalid byte fails the whole call, and the valid "a" before
    // it is not returned.
    const auto invalid =
        run({{"cmd", "executeAndReturn"}, {"program", "sh"}, {"args", {"-c", "printf 'a\\377'"}}});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().starts_with("invalid utf-8")) << invalid.error();
    // The bytes FF FE are the byte order mark of little-endian UTF-16, followed by 41 00 for "A".
    // The mark must not show in the text.
    const auto decoded = run({{"cmd", "executeAndReturn"},
                              {"program", "sh"},
                              {"args", {"-c", "printf '\\377\\376A\\000'"}},
                              {"options", {{"encoding", "utf-16"}}}});
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->value["stdout"], "A");
    EXPECT_EQ(processes->count(), 0u);  // never entered into the registry
}

TEST_F(ShellModuleTest, RefusalsComeBeforeAnyStart) {
    struct Case {
        Json message;
        std::string error;
    };
    // The cases fail one rule each: scope, encoding, sidecar, argument type, missing fields, NUL
    // bytes, variable names. The last one passes them all and fails at the start of the program
    // itself. The string with the NUL needs its length of 3, or it would end after "b".
    const std::vector<Case> cases = {
        {{{"cmd", "execute"}, {"program", "bash"}, {"args", nullptr}, {"onEventFn", 1}},
         "program not allowed on the configured shell scope: bash"},
        {{{"cmd", "executeAndReturn"},
          {"program", "sh"},
          {"args", nullptr},
          {"options", {{"encoding", "klingon"}}}},
         "unknown encoding klingon"},
        {{{"cmd", "executeAndReturn"},
          {"program", "sh"},
          {"args", nullptr},
          {"options", {{"sidecar", true}}}},
         "sidecar not configured under `kovra.conf.json > kovra > bundle > externalBin`: sh"},
        {{{"cmd", "executeAndReturn"}, {"program", "sh"}, {"args", {"-c", 1}}},
         std::string(ARGUMENTS_REFUSAL)},
        {{{"cmd", "executeAndReturn"}, {"program", "sh"}}, "missing field `args`"},
        {{{"cmd", "execute"}, {"program", "sh"}, {"args", nullptr}}, "missing field `onEventFn`"},
        {{{"cmd", "executeAndReturn"}, {"program", "sh"}, {"args", {"a", std::string("b\0c", 3)}}},
         nul_byte_refusal("argument")},
        {{{"cmd", "executeAndReturn"},
          {"program", "sh"},
          {"args", nullptr},
          {"options", {{"env", {{"A=B", "x"}}}}}},
         invalid_variable_name("A=B")},
        {{{"cmd", "executeAndReturn"}, {"program", "local"}, {"args", nullptr}},
         "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        const auto result = run(c.message);
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_EQ(result.error(), c.error) << c.message;
    }
    EXPECT_EQ(processes->count(), 0u);
}

TEST_F(ShellModuleTest, EndAllEndsEveryRunningChild) {
    for (int i = 0; i < 50; ++i) {
        // A plain string as args is a single argument, so this is `sleep 30`.
        run({{"cmd", "execute"}, {"program", "sleep"}, {"args", "30"}, {"onEventFn", 7}});
    }
    EXPECT_EQ(processes->count(), 50u);
    processes->end_all();
    const auto events = host->events_until_terminated(50);
    EXPECT_EQ(FakeWindowHost::terminated(events), 50u);
    // sleep prints nothing, so there may be no event besides the ends, each with the code of a
    // child ended on purpose.
    for (const Json& e : events) EXPECT_EQ(e, terminated(1));
    EXPECT_EQ(processes->count(), 0u);
}

TEST_F(ShellModuleTest, AWindowThatIsGoneGetsNothingMoreAndTheChildIsStillEnded) {
    host->close_window();
    // The loop lasts at least 200 times 5 ms, a full second, so lines are still being printed
    // during the wait below.
    execute({"-c", "for i in $(seq 1 200); do echo $i; sleep 0.005; done"});
    std::this_thread::sleep_for(300ms);
    const int tried = host->evaluations();
    EXPECT_EQ(tried, 1);  // the first refusal ends the delivery
    processes->end_all();
    for (int i = 0; i < 300 && processes->count() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(processes->count(), 0u);
    // The end of the child is not offered to the window either, else the count would be 2.
    EXPECT_EQ(host->evaluations(), 1);
}

TEST_F(ShellModuleTest, OpenChecksWithThenPatternThenHandsTheLinkOn) {
    // The pattern asks for more text after the word characters: here \w+ takes "example" and the
    // last .+ takes ".org".
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "https://example.org"}})->value, Json(nullptr));
    EXPECT_EQ(calls.default_handler, std::vector<std::string>{"https://example.org"});

    // No alternative of the pattern starts with "file:", so the link is refused before the handler
    // sees it.
    const auto refused = run({{"cmd", "open"}, {"path", "file:///etc/passwd"}});
    EXPECT_EQ(refused.error(),
              "shell error: failed to open: Scoped command argument at position 0 was found, but "
              "failed regex "
              "validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    // "with" is looked at first, so an unknown program wins over a bad link.
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "file:x"}, {"with", "Edge"}}).error(),
              "unknown program name: Edge");
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "mailto:x@y"}}).error(),
              "shell error: failed to open: Scoped shell IO error: no handler for mailto");
    // A NUL would cut the link short on its way to the system, past the pattern's check.
    const std::size_t handed_on = calls.default_handler.size();
    EXPECT_EQ(
        run({{"cmd", "open"}, {"path", std::string("https://example.org\0.evil", 25)}}).error(),
        "nul byte found in provided data: path");
    EXPECT_EQ(calls.default_handler.size(), handed_on);

    // "with": the program found along PATH gets the link as its one argument. cat stands in for
    // a browser that this machine may lack; "safari" is found nowhere.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zelvarion-open-" + std::to_string(::getpid()));
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "firefox") << "#!/bin/sh\n";
    // Marked as executable, so that the file can count as a program in the search.
    std::filesystem::permissions(folder / "firefox", std::filesystem::perms::owner_all);
    module.reset();
    ShellSystem system = ShellSystem::native(
        [](const std::string&) -> std::expected<void, std::string> { return {}; });
    system.spawn_detached =
        [this](const os::DetachedLaunch& launch) -> std::expected<long, std::string> {
        calls.detached.push_back(launch);
        return 4242;
    };
    system.path_variable = [folder] { return std::optional<std::string>(folder.string()); };
    // The pattern "." matches any of the links used from here on, so only "with" decides what
    // happens.
    module = ShellModule::create(host, ShellScope{{}, {}, OpenPattern::compile(".").value()},
                                 processes, system);
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "https://x.org"}, {"with", "Firefox"}})->value,
              Json(nullptr));
    ASSERT_EQ(calls.detached.size(), 1u);
    // "Firefox" from the page was looked up as "firefox", and the launch gets the full path, not
    // the bare name.
    EXPECT_EQ(calls.detached[0].program, (folder / "firefox").string());
    EXPECT_EQ(calls.detached[0].arguments, std::vector<std::string>{"https://x.org"});
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "https://x.org"}, {"with", "safari"}}).error(),
              "shell error: failed to open: Scoped shell IO error: program not found");

    // Where the desktop finds programs itself, it gets the table's name and the link; where
    // it answers nothing, the search above is made.
    std::vector<std::pair<std::string, std::string>> named;
    // Covers the three possible answers: nullopt leaves the program to the search along PATH, an
    // error is final and reaches the page, and a plain value means the desktop has opened the
    // link.
    system.open_with_program =
        [&named](std::string_view program,
                 const std::string& link) -> std::optional<std::expected<void, std::string>> {
        named.emplace_back(program, link);
        if (program == "chromium") return std::nullopt;
        if (program == "safari") return std::unexpected(std::string("Zugriff verweigert"));
        return std::expected<void, std::string>{};
    };
    module = ShellModule::create(host, ShellScope{{}, {}, OpenPattern::compile(".").value()},
                                 processes, system);
    // "Chrome" becomes "google-chrome" on the way to the desktop, and the space in the link is
    // neither escaped nor split.
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "https://x.org/a b"}, {"with", "Chrome"}})->value,
              Json(nullptr));
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "https://x.org"}, {"with", "safari"}}).error(),
              "shell error: failed to open: Scoped shell IO error: Zugriff verweigert");
    // The desktop gives no answer for chromium, and the one folder on PATH holds only firefox, so
    // the search ends with "program not found".
    EXPECT_EQ(run({{"cmd", "open"}, {"path", "https://x.org"}, {"with", "chromium"}}).error(),
              "shell error: failed to open: Scoped shell IO error: program not found");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"google-chrome", "https://x.org/a b"},
        {"safari", "https://x.org"},
        {"chromium", "https://x.org"}};
    EXPECT_EQ(named, expected);
    EXPECT_EQ(calls.detached.size(), 1u);  // no program started past the desktop's answer
    std::filesystem::remove_all(folder);
}

// Children of this process that have ended and were never reaped.
std::vector<long> zombie_children() {
    std::vector<long> zombies;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only entries that start with a digit are processes; /proc holds other files too.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then no zombie any more and
        // is passed over.
        if (!std::getline(stat, line)) continue;
        // The name stands in brackets and may itself contain ") ", so the last one counts: in "12
        // (a) b) Z 7" the state is Z and the parent is 7.
        const std::size_t after_name = line.rfind(") ");
        if (after_name == std::string::npos) continue;
        std::istringstream fields(line.substr(after_name + 2));
        char state = 0;
        long parent = 0;
        fields >> state >> parent;
        if (state == 'Z' && parent == ::getpid()) zombies.push_back(std::stol(name));
    }
    return zombies;
}

TEST_F(ShellModuleTest, ExecuteAndReturnLeavesNoZombie) {
    const Json message = {
        {"cmd", "executeAndReturn"}, {"program", "sh"}, {"args", {"-c", "echo $$"}}};
    const auto first = run(message);
    ASSERT_TRUE(first.has_value()) << first.error();
    const std::string pid = first->value["stdout"].get<std::string>();
    // The output ends in a line feed, which is cut off: "4711\n" gives /proc/4711. A zombie still
    // has its folder there, so a missing one proves that the child was reaped before the answer.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.size() - 1)))
        << "the child " << pid << " is still in the process table after the answer";
    // A page that polls a program.
    for (int at = 0; at < 1000; ++at) ASSERT_TRUE(run(message).has_value());
    // The search covers every child of this test program, so one left over by an earlier test in
    // the same run would show here too.
    EXPECT_EQ(zombie_children(), std::vector<long>{});
}

// The host of the shell, with a real pool whose waiting lane has two workers.
class PooledHost : public FakeWindowHost {
  public:
    // Replaces the whole choice of Tasks: run_tasks() has no effect on this host. A task the pool
    // does not accept fails the test instead of being lost silently.
    void run_in_background(std::function<void()> task) override {
        ASSERT_TRUE(pool_.submit_waiting(std::move(task)).has_value());
    }

  private:
    // Two waiting workers against the five children of the test below: workers held by running
    // children would be used up before the third start.
    TaskPool pool_{{.quick_workers = 1,
                    .waiting_workers = 2,
                    .reading_workers = 1,
                    .idle_lifetime = std::chrono::milliseconds(60000)}};
};

TEST_F(ShellModuleTest, RunningChildrenTakeNoWorkerThatCommandsNeed) {
    auto pooled = std::make_shared<PooledHost>();
    module = ShellModule::create(
        pooled, ShellScope{{{"cat", "cat"}}, {}, OpenPattern::compile(".").value()}, processes,
        ShellSystem::native([](const std::string&) { return std::expected<void, std::string>{}; }));
    // Commands of the module go to the waiting lane, as the bridge sends them.
    const auto answer = [&](const Json& message) -> CommandResult {
        auto command = module->read(message, RequestContext{WindowId{1}, "main", {}});
        if (!command) return std::unexpected(command.error().text);
        auto result = std::make_shared<std::promise<CommandResult>>();
        pooled->run_in_background([command = *command, result] {
            auto value = command();
            if (value && value->then) value->then();
            result->set_value(std::move(value));
        });
        auto future = result->get_future();
        if (future.wait_for(GUARD) != std::future_status::ready) {
            return std::unexpected(std::string("no answer: the pool's workers are taken"));
        }
        return future.get();
    };
    std::vector<Json> pids;
    for (int at = 0; at < 5; ++at) {
        auto started =
            answer({{"cmd", "execute"}, {"program", "cat"}, {"args", nullptr}, {"onEventFn", 7}});
        ASSERT_TRUE(started.has_value()) << started.error();
        pids.push_back(started->value);
    }
    const auto written = answer({{"cmd", "stdinWrite"}, {"pid", pids.back()}, {"buffer", "da\n"}});
    ASSERT_TRUE(written.has_value()) << written.error();
    for (int i = 0; i < 3000 && pooled->events_until_now().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    for (const Json& pid : pids) {
        const auto killed = answer({{"cmd", "killChild"}, {"pid", pid}});
        ASSERT_TRUE(killed.has_value()) << killed.error();
    }
    const auto events = pooled->events_until_terminated(pids.size());
    EXPECT_NE(std::ranges::find(events, event("Stdout", "da\n")), events.end()) << Json(events);
}

TEST_F(ShellModuleTest, WritesToOneChildArriveWholeAndInOrder) {
    const Json pid =
        run({{"cmd", "execute"}, {"program", "cat"}, {"args", nullptr}, {"onEventFn", 7}})->value;
    // 256 KiB each, more than a pipe holds, so each write goes in several parts; in lines of
    // 1 KiB, so the echo comes back in events of that size.
    std::string first;
    std::string second;
    for (int line = 0; line < 256; ++line) {
        first += std::string(1023, 'a') + "\n";
        second += std::string(1023, 'b') + "\n";
    }
    // Read in the order sent, then run the other way round, at once, as two workers may.
    auto write_first = module->read({{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", first}},
                                    RequestContext{WindowId{1}, "main", {}});
    auto write_second = module->read({{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", second}},
                                     RequestContext{WindowId{1}, "main", {}});
    ASSERT_TRUE(write_first && write_second);
    std::thread later([&] { EXPECT_TRUE((*write_second)().has_value()); });
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE((*write_first)().has_value());
    later.join();

    std::string echoed;
    for (int i = 0; i < 3000 && echoed.size() < first.size() + second.size(); ++i) {
        echoed.clear();
        for (const Json& e : host->events_until_now()) {
            if (e["event"] == "Stdout") echoed += e["payload"].get<std::string>();
        }
        std::this_thread::sleep_for(10ms);
    }
    run({{"cmd", "killChild"}, {"pid", pid}});
    EXPECT_TRUE(echoed == first + second)
        << "echoed " << echoed.size() << " bytes; the first 'b' at " << echoed.find('b')
        << ", the last 'a' at " << echoed.rfind('a');
}

}  // namespace
}  // namespace zelvarion::bridge
