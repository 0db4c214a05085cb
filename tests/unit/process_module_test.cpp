#include "bridge/window/process_module.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvarion::bridge {
namespace {

// Records what the module asks of the system, in order; ending the process is only noted.
struct Recorder {
    std::vector<std::string> steps;
    std::optional<std::string> executable = "/opt/zelvarion/zelvarion";
    std::expected<long, std::string> start_result = 4242L;

    ModuleReader reader() {
        return process_module_reader(ProcessSystem{
            .end_page_processes = [this] { steps.emplace_back("end page processes"); },
            .executable_path = [this] { return executable; },
            .arguments = {"--eins", "zwei drei"},
            .start_again =
                [this](const std::string& program, const std::vector<std::string>& arguments) {
                    std::string step = "start " + program;
                    for (const auto& argument : arguments) step += " [" + argument + "]";
                    steps.push_back(step);
                    return start_result;
                },
            .write_stderr_line = [this](std::string_view line) { steps.emplace_back(line); },
            .end_process =
                [this](std::int32_t code) { steps.push_back("exit " + std::to_string(code)); },
        });
    }

    std::expected<void, std::string> run(Json message) {
        auto command = reader()(message, RequestContext{WindowId{1}, "main", {}});
        if (!command) return std::unexpected(command.error().text);
        (void)(*command)();
        return {};
    }
};

TEST(ProcessModule, ExitEndsPageProcessesFirstThenTheShellWithTheCode) {
    for (const std::int64_t code : {3LL, 0LL, -1LL, 2147483647LL, -2147483648LL}) {
        Recorder recorder;
        ASSERT_TRUE(recorder.run({{"cmd", "exit"}, {"exitCode", code}}));
        EXPECT_EQ(recorder.steps,
                  (std::vector<std::string>{"end page processes", "exit " + std::to_string(code)}));
    }
}

TEST(ProcessModule, ExitCodeMustBeASigned32BitInteger) {
    const struct {
        Json message;
        std::string_view error;
    } cases[] = {
        {{{"cmd", "exit"}}, "missing field `exitCode`"},
        {{{"cmd", "exit"}, {"exitCode", "3"}},
         "invalid type: string \"3\", expected i32 for field `exitCode`"},
        {{{"cmd", "exit"}, {"exitCode", 3.5}},
         "invalid type: floating point `3.5`, expected i32 for field `exitCode`"},
        {{{"cmd", "exit"}, {"exitCode", 2147483648LL}},
         "invalid value: integer `2147483648`, expected i32 for field `exitCode`"},
        {{{"cmd", "exit"}, {"exitCode", -2147483649LL}},
         "invalid value: integer `-2147483649`, expected i32 for field `exitCode`"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        const auto result = recorder.run(c.message);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(recorder.steps.empty()) << "nothing ends on a refusal";
    }
}

TEST(ProcessModule, RelaunchStartsTheProgramAgainWithThisRunsArgumentsThenExitsWithZero) {
    Recorder started;
    ASSERT_TRUE(started.run({{"cmd", "relaunch"}}));
    EXPECT_EQ(started.steps, (std::vector<std::string>{
                                 "end page processes",
                                 "start /opt/zelvarion/zelvarion [--eins] [zwei drei]", "exit 0"}));

    Recorder failing;
    failing.start_result = std::unexpected("Permission denied (os error 13)");
    ASSERT_TRUE(failing.run({{"cmd", "relaunch"}}));
    EXPECT_EQ(failing.steps.back(), "exit 0");
    EXPECT_EQ(failing.steps.at(2),
              "relaunch: the new instance did not start: Permission denied (os error 13)");

    Recorder unknown_path;
    unknown_path.executable.reset();
    ASSERT_TRUE(unknown_path.run({{"cmd", "relaunch"}}));
    EXPECT_EQ(unknown_path.steps,
              (std::vector<std::string>{"end page processes",
                                        "relaunch: the path of the running program is unknown",
                                        "exit 0"}));
}

}  // namespace
}  // namespace zelvarion::bridge
