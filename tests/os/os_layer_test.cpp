// The operating-system layer through os.h alone, so the same tests run against the Linux layer
// and, under Wine, against the Windows one: children with pipes, arguments, environment and
// working folder; ending a child, and the code a child ends with; paths, the environment, random
// bytes and error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace os = zelvarion::os;

std::string child_program() {
    const std::string self = os::executable_path().value_or("");
    const std::size_t separator = self.find_last_of("/\\");
    return self.substr(0, separator + 1) + "os_test_child" + std::string(os::executable_suffix);
}

struct Finished {
    std::string output;
    std::string errors;
    os::ChildExit exit;
};

// Starts the test child with the mode and arguments, closes its input and collects everything.
Finished run_child(std::vector<std::string> arguments, os::ChildLaunch launch = {}) {
    launch.program = child_program();
    launch.arguments = std::move(arguments);
    if (launch.environment.empty()) launch.environment = os::environment_entries();
    auto child = os::spawn_child(launch);
    EXPECT_TRUE(child.has_value()) << child.error();
    if (!child) return {};
    child->input.reset();
    auto contents = os::read_both_to_end(child->output, child->errors);
    EXPECT_TRUE(contents.has_value());
    auto exit = os::wait_for_child(child->process);
    EXPECT_TRUE(exit.has_value());
    os::reap_child(child->process);
    return {contents ? contents->output : "", contents ? contents->errors : "",
            exit.value_or(os::ChildExit{})};
}

TEST(OsChild, CarriesInputOutputErrorsAndTheExitCode) {
    const os::ChildLaunch launch{.program = child_program(),
                                 .arguments = {"echo"},
                                 .working_folder = {},
                                 .environment = os::environment_entries()};
    auto child = os::spawn_child(launch);
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_GT(child->pid, 0);
    ASSERT_TRUE(os::write_all(child->input, "hello").has_value());
    child->input.reset();  // the child sees the end of its input
    auto contents = os::read_both_to_end(child->output, child->errors);
    ASSERT_TRUE(contents.has_value()) << contents.error();
    EXPECT_EQ(contents->output, "hello");
    EXPECT_EQ(contents->errors, "err");
    auto exit = os::wait_for_child(child->process);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 3);
    os::reap_child(child->process);

    // Piece by piece, as a stream is read, up to the end that the child's exit makes.
    auto again = os::spawn_child(launch);
    ASSERT_TRUE(again.has_value()) << again.error();
    ASSERT_TRUE(os::write_all(again->input, "abc").has_value());
    again->input.reset();
    std::string output;
    std::vector<char> buffer(2);
    while (true) {
        auto got = os::read_some(again->output, buffer);
        ASSERT_TRUE(got.has_value()) << got.error();
        if (*got == 0) break;
        output.append(buffer.data(), *got);
    }
    EXPECT_EQ(output, "abc");
    ASSERT_TRUE(os::wait_for_child(again->process).has_value());
    os::reap_child(again->process);
}

TEST(OsChild, ArgumentsArriveAsGiven) {
    const std::vector<std::string> arguments = {
        "plain",           "with space",        "",
        "tab\there",       "quote\"inside",     "trailing\\",
        "back\\\\slashes", "both \\\" kinds\\", "a\\b c\\\\"};
    std::vector<std::string> given = {"args"};
    given.insert(given.end(), arguments.begin(), arguments.end());
    const Finished finished = run_child(given);
    std::string expected;
    for (const auto& argument : arguments) expected += argument + '\0';
    EXPECT_EQ(finished.output, expected);
    EXPECT_EQ(finished.exit.code, 0);
}

TEST(OsChild, TheProgramReadsEveryCharacterOfItsArguments) {
    // Beyond any ANSI code page, so that a relaunch passes them on whole.
    const std::vector<std::string> arguments = {"Zürich Läufe", "Ωμέγα", "名前", "😀 x"};
    std::vector<std::string> given = {"program-args"};
    given.insert(given.end(), arguments.begin(), arguments.end());
    std::string expected;
    for (const auto& argument : given) expected += argument + '\0';  // the mode is one too
    EXPECT_EQ(run_child(given).output, expected);
}

TEST(OsChild, GetsTheEnvironmentAndWorkingFolderItIsGiven) {
    std::vector<std::string> environment = os::environment_entries();
    environment.push_back("ZELVARION_OS_TEST=given value");
    const Finished with_variable = run_child(
        {"env", "ZELVARION_OS_TEST"},
        os::ChildLaunch{
            .program = {}, .arguments = {}, .working_folder = {}, .environment = environment});
    EXPECT_EQ(with_variable.output, "given value");

    const std::filesystem::path folder =
        std::filesystem::canonical(std::filesystem::temp_directory_path());
    const Finished in_folder = run_child(
        {"cwd"},
        os::ChildLaunch{
            .program = {}, .arguments = {}, .working_folder = folder.string(), .environment = {}});
    EXPECT_EQ(std::filesystem::path(in_folder.output), folder);
}

TEST(OsChild, EndingAChildEndsItAndEndingItAgainIsNoFailure) {
    auto child = os::spawn_child(os::ChildLaunch{.program = child_program(),
                                                 .arguments = {"sleep"},
                                                 .working_folder = {},
                                                 .environment = os::environment_entries()});
    ASSERT_TRUE(child.has_value()) << child.error();
    ASSERT_TRUE(os::kill_child(child->process, child->pid).has_value());
    auto exit = os::wait_for_child(child->process);
    ASSERT_TRUE(exit.has_value());
#ifdef _WIN32
    EXPECT_EQ(exit->code, 1);
#else
    EXPECT_EQ(exit->signal, 9);
#endif
    EXPECT_TRUE(os::kill_child(child->process, child->pid).has_value());
    os::reap_child(child->process);
}

// Whether the process with the id is gone within a few seconds; a process that has ended but
// waits to be reaped by its new parent counts as gone.
bool ends_soon(long pid) {
    for (int tries = 0; tries < 100; ++tries) {
#ifdef _WIN32
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        if (process == nullptr) return true;
        const bool ended = ::WaitForSingleObject(process, 100) == WAIT_OBJECT_0;
        ::CloseHandle(process);
        if (ended) return true;
#else
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto state = line.find(") ");
        if (state != std::string::npos && line.substr(state + 2, 1) == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
#endif
    }
    return false;
}

TEST(OsChild, EndingAChildEndsWhatItStartedInTurn) {
    auto child = os::spawn_child(os::ChildLaunch{.program = child_program(),
                                                 .arguments = {"family"},
                                                 .working_folder = {},
                                                 .environment = os::environment_entries()});
    ASSERT_TRUE(child.has_value()) << child.error();
    std::string said;
    std::array<char, 64> buffer{};
    while (said.find('\n') == std::string::npos) {
        const auto got = os::read_some(child->output, buffer);
        ASSERT_TRUE(got.has_value() && *got > 0);
        said.append(buffer.data(), *got);
    }
    const long grandchild = std::stol(said);
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(os::kill_child(child->process, child->pid).has_value());
    ASSERT_TRUE(os::wait_for_child(child->process).has_value());
    os::reap_child(child->process);
    EXPECT_TRUE(ends_soon(grandchild));
}

TEST(OsChild, EndingWithACodeNeverTurnsAFailureIntoSuccess) {
    struct Case {
        int given;
        int reported_posix;  // the system keeps 8 bits
        int reported_windows;
    };
    for (const Case& c : {Case{3, 3, 3}, Case{256, 1, 256}, Case{-1, 255, -1}}) {
        const Finished finished = run_child({"exit", std::to_string(c.given)});
#ifdef _WIN32
        EXPECT_EQ(finished.exit.code, c.reported_windows) << c.given;
#else
        EXPECT_EQ(finished.exit.code, c.reported_posix) << c.given;
#endif
        EXPECT_EQ(finished.exit.signal, std::nullopt) << c.given;
    }
}

TEST(OsChild, AMissingProgramFailsWithTheSystemsError) {
    auto child = os::spawn_child(os::ChildLaunch{.program = child_program() + ".missing",
                                                 .arguments = {},
                                                 .working_folder = {},
                                                 .environment = {}});
    ASSERT_FALSE(child.has_value());
    EXPECT_NE(child.error().find(" (os error "), std::string::npos) << child.error();
    EXPECT_EQ(child.error().back(), ')');
}

TEST(OsSystem, EnvironmentNamesCompareAsTheSystemDoes) {
    const os::EnvironmentNameOrder order = os::environment_name_order();
#ifdef _WIN32
    ASSERT_NE(order, nullptr);
    struct Case {
        const char* first;
        const char* second;
        int sign;
    };
    // Upper-case forms compared by code: "_" (0x5F) comes after "A" (0x41), though before "a".
    const Case cases[] = {
        {"Path", "PATH", 0},      {"path", "PATH", 0}, {"\xc3\xa4rger", "\xc3\x84RGER", 0},
        {"a", "_x", -1},          {"_x", "A", 1},      {"PATH", "PATHEXT", -1},
        {"windir", "ComSpec", 1}, {"Path", "Pat", 1},  {"TEMP", "TMP", -1},
    };
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(order(c.first, c.second)), c.sign) << c.first << " " << c.second;
    }
#else
    // Names are exact here: the environment keeps the order it is given in.
    EXPECT_EQ(order, nullptr);
#endif
}

TEST(OsSystem, PathsEnvironmentRandomBytesAndErrorTexts) {
    const auto self = os::executable_path();
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(os::path_exists(*self));
    EXPECT_TRUE(os::is_executable_file(*self));
    const std::string folder = self->substr(0, self->find_last_of("/\\"));
    EXPECT_TRUE(os::path_exists(folder));  // a folder passes
    EXPECT_FALSE(os::is_executable_file(folder));
    EXPECT_FALSE(os::path_exists(folder + os::path_separator + "no such entry"));
    EXPECT_TRUE(os::current_directory().has_value());

    const auto entries = os::environment_entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const std::string& entry) {
        return entry.size() > 5 && (entry.starts_with("PATH=") || entry.starts_with("Path="));
    }));
    EXPECT_FALSE(os::environment_variable("ZELVARION_SURELY_UNSET").has_value());

    std::vector<std::uint8_t> first(32), second(32);
    ASSERT_TRUE(os::random_bytes(first));
    ASSERT_TRUE(os::random_bytes(second));
    EXPECT_NE(first, second);

    const std::string text = os::os_error_text(2);
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    EXPECT_GT(text.size(), std::string(" (os error 2)").size());
    EXPECT_NE(text[text.size() - std::string(" (os error 2)").size() - 1], ' ');
}

}  // namespace
