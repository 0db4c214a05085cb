// The pure rules of module Shell: the line rule, the preparing steps and their texts, the open
// pattern, the programs for "with", the child's environment and where a command is found.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/answer_script.h"
#include "bridge/shell/line_splitter.h"
#include "bridge/shell/shell_scope.h"
#include "platform/os.h"
#include "programs/program_search.h"

namespace zelvarion::bridge {
namespace {

std::vector<std::string> split(const std::vector<std::string>& reads) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const std::string& read : reads) {
        splitter.feed(read, [&](std::string line) { lines.push_back(std::move(line)); });
    }
    if (auto rest = splitter.finish()) lines.push_back("<end>" + *rest);
    return lines;
}

TEST(LineRule, SplitsEachReadAtLineFeedElseCarriageReturn) {
    const std::string block(8191, 'a');
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> lines;  // "<end>" marks the rest at the end of the stream
    };
    const std::vector<Case> cases = {
        {"one line with its terminator", {"hallo\n"}, {"hallo\n"}},
        {"CR, letter, LF in one burst is one line", {"\rA\n"}, {"\rA\n"}},
        {"letter and CR, then a pause", {"A\r", "B\n"}, {"A\r", "B\n"}},
        {"CR LF in one read stays together", {"a\r\nb\r\n"}, {"a\r\n", "b\r\n"}},
        {"CR LF split across reads", {"a\r", "\nb\n"}, {"a\r", "\n", "b\n"}},
        {"an LF anywhere in the read wins over an earlier CR", {"x\ry\nz\r"}, {"x\ry\n", "z\r"}},
        {"rest without terminator waits for the next read", {"ab", "c\nd"}, {"abc\n", "<end>d"}},
        {"empty lines", {"\n\n\r"}, {"\n", "\n", "\r"}},
        {"nothing at all", {}, {}},
        // An 8,192-byte read that ends in the CR of a CR LF pair: the LF comes with the next.
        {"8,192-byte boundary inside CR LF", {block + "\r", "\n"}, {block + "\r", "\n"}},
        {"a line longer than one read",
         {std::string(8192, 'b'), std::string(8192, 'b'), "\n"},
         {std::string(16384, 'b') + "\n"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.reads), c.lines) << c.what;
    }
}

ShellScope test_scope() {
    return ShellScope{
        .programs = {{"node", "node"},
                     {"portable-node", "portable-node/node"},
                     {"cscript", "cscript"}},
        .sidecars = {},
        .open_pattern =
            OpenPattern::compile(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)").value(),
    };
}

TEST(PreparingACommand, RefusesInTheOrderOfItsSteps) {
    const ShellScope scope = test_scope();
    struct Case {
        CommandRequest request;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"portable-node/node.exe", {}, {}},
         "program not allowed on the configured shell scope: portable-node/node.exe"},
        {{"Node", {}, {}}, "program not allowed on the configured shell scope: Node"},
        // A sidecar is looked up before the scope, so even a scope name fails as one.
        {{"node", {}, {.sidecar = true, .cwd = {}, .env = {}, .encoding = {}}},
         "sidecar not configured under `kovra.conf.json > kovra > bundle > externalBin`: node"},
        {{"x.exe", {}, {.sidecar = true, .cwd = {}, .env = {}, .encoding = "nix"}},
         "sidecar not configured under `kovra.conf.json > kovra > bundle > externalBin`: x.exe"},
        {{"node", {"-v"}, {.sidecar = false, .cwd = {}, .env = {}, .encoding = "utf-9"}},
         "unknown encoding utf-9"},
        {{"nope", {}, {.sidecar = false, .cwd = {}, .env = {}, .encoding = "utf-9"}},
         "program not allowed on the configured shell scope: nope"},
    };
    for (const Case& c : cases) {
        const auto prepared = prepare_command(c.request, scope);
        ASSERT_FALSE(prepared.has_value()) << c.error;
        EXPECT_EQ(prepared.error(), c.error);
    }
}

TEST(PreparingACommand, CarriesArgumentsFolderEnvironmentAndEncoding) {
    const CommandRequest request{
        "portable-node",
        {"a b", ""},
        {.sidecar = false, .cwd = "/tmp", .env = {{{"A", "1"}}}, .encoding = " Windows-1252\t"}};
    const auto prepared = prepare_command(request, test_scope());
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    EXPECT_EQ(prepared->command, "portable-node/node");
    EXPECT_EQ(prepared->arguments, (std::vector<std::string>{"a b", ""}));
    EXPECT_EQ(prepared->working_folder, "/tmp");
    ASSERT_TRUE(prepared->encoding.has_value());
    EXPECT_EQ(prepared->encoding->name, "windows-1252");
    EXPECT_FALSE(prepare_command({"node", {}, {}}, test_scope())->added_environment.has_value());
}

TEST(OpenPattern, AdmitsMailTelAndWebLinksOnly) {
    const ShellScope scope = test_scope();
    struct Case {
        const char* link;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://example.org", true},
        {"http://localhost:8787/", true},
        {"https://x.", true},
        {"https://xy", true},
        {"https://x", false},  // the pattern wants one character after the word
        {"mailto:ziel@verein.de", true},
        {"tel:0123456", true},
        {"https://ü.example", true},  // \w is Unicode's word class
        {"https://-x", false},
        {"file:///etc/passwd", false},
        {"HTTPS://example.org", false},
        {" https://example.org", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scope.open_pattern.matches(c.link), c.opens) << c.link;
    }
    EXPECT_EQ(scope.open_pattern.text(), R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
}

TEST(OpenPattern, ADeferredPatternCompilesOnFirstUseAndABrokenOneOpensNothing) {
    const OpenPattern deferred =
        OpenPattern::deferred(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    EXPECT_TRUE(deferred.matches("https://example.org"));
    EXPECT_FALSE(deferred.matches("file:///etc/passwd"));

    EXPECT_FALSE(OpenPattern::compile("(unclosed").has_value());
    const OpenPattern broken = OpenPattern::deferred("(unclosed");
    EXPECT_FALSE(broken.matches("(unclosed"));
    EXPECT_FALSE(broken.matches("https://example.org"));
    EXPECT_EQ(broken.text(), "(unclosed");
}

TEST(OpenPrograms, AreMatchedAfterLowerCasing) {
    struct Case {
        const char* with;
        std::string program;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"Firefox", "firefox"},
        {"CHROME", "google-chrome"},
        {"Google Chrome", "google-chrome"},
        {"chromium", "chromium"},
        {"xdg-open", "xdg-open"},
        {"\u212Ade-open", "kde-open"},  // KELVIN SIGN lowers to k
        {"edge", ""},
        {" firefox", ""},
        {"google-chrome", ""},
    };
    for (const Case& c : cases) {
        const auto found = open_program_for(c.with);
        if (c.program.empty()) {
            ASSERT_FALSE(found.has_value()) << c.with;
            EXPECT_EQ(found.error(), std::string("unknown program name: ") + c.with);
        } else {
            ASSERT_TRUE(found.has_value()) << c.with;
            EXPECT_EQ(*found, c.program);
        }
    }
}

TEST(ChildEnvironment, IsEmptyWithoutEnvAndTheShellsOwnWithIt) {
    const std::vector<std::string> shell = {"PATH=/bin", "HOME=/root", "LANG=C"};
    EXPECT_TRUE(child_environment(std::nullopt, shell, nullptr).empty());
    const auto same =
        child_environment(std::vector<std::pair<std::string, std::string>>{}, shell, nullptr);
    EXPECT_EQ(same, shell);
    const auto changed = child_environment(
        std::vector<std::pair<std::string, std::string>>{{"HOME", "/tmp"}, {"NEU", "a=b"}}, shell,
        nullptr);
    EXPECT_EQ(std::set<std::string>(changed.begin(), changed.end()),
              (std::set<std::string>{"PATH=/bin", "LANG=C", "HOME=/tmp", "NEU=a=b"}));
}

// Windows' order of names for ASCII: each character's upper-case form compared by its code, so
// "_" (0x5F) follows every letter.
int upper_case_order(std::string_view first, std::string_view second) {
    const auto upper = [](char c) {
        return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    };
    for (std::size_t at = 0; at < first.size() && at < second.size(); ++at) {
        if (upper(first[at]) != upper(second[at])) return upper(first[at]) - upper(second[at]);
    }
    return static_cast<int>(first.size()) - static_cast<int>(second.size());
}

TEST(ChildEnvironment, NamesAreOneVariableWhateverTheirCaseWhereTheSystemSaysSo) {
    using Added = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::vector<std::string> shell;
        Added added;
        os::EnvironmentNameOrder order;
        std::vector<std::string> child;
    };
    const std::vector<Case> cases = {
        {"the page's PATH replaces the inherited Path",
         {"ComSpec=C:\\cmd.exe", "Path=C:\\Windows", "windir=C:\\Windows"},
         {{"PATH", "C:\\tools"}},
         upper_case_order,
         {"ComSpec=C:\\cmd.exe", "PATH=C:\\tools", "windir=C:\\Windows"}},
        {"sorted by upper case, so _ follows the letters and a prefix comes first",
         {"_X=1", "b=2", "PATHEXT=.EXE", "a=3", "PATH=p"},
         {},
         upper_case_order,
         {"a=3", "b=2", "PATH=p", "PATHEXT=.EXE", "_X=1"}},
        {"added names sorted in among the inherited ones",
         {"ALPHA=1", "ZULU=2"},
         {{"mike", "3"}, {"Bravo", "4"}},
         upper_case_order,
         {"ALPHA=1", "Bravo=4", "mike=3", "ZULU=2"}},
        {"a name given twice in two cases: the last holds",
         {"Temp=old"},
         {{"TEMP", "first"}, {"temp", "last"}},
         upper_case_order,
         {"temp=last"}},
        {"exact names: Path and PATH stay two, in the shell's order, the added last",
         {"Path=/inherited", "HOME=/root"},
         {{"PATH", "/page"}},
         nullptr,
         {"Path=/inherited", "HOME=/root", "PATH=/page"}},
        {"exact names: the same name is replaced",
         {"PATH=/inherited", "HOME=/root"},
         {{"PATH", "/page"}},
         nullptr,
         {"HOME=/root", "PATH=/page"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(child_environment(c.added, c.shell, c.order), c.child) << c.what;
    }
}

TEST(LocatingACommand, SearchesBareNamesAndResolvesPathsAgainstTheCurrentFolder) {
    const std::set<std::string> executables = {"/opt/app/node", "/usr/bin/node",
                                               "/usr/bin/cscript"};
    const auto is_executable = [&](const std::string& path) { return executables.contains(path); };
    const auto search = [](std::optional<std::string> executable_folder,
                           std::optional<std::string> path_variable) {
        return ProgramSearch{.executable_folder = std::move(executable_folder),
                             .system_folders = {},
                             .path_variable = std::move(path_variable)};
    };
    EXPECT_EQ(locate_command("node", search("/opt/app", "/usr/bin"), "/home", is_executable),
              "/opt/app/node");
    EXPECT_EQ(
        locate_command("node", search("/elsewhere", ":/nix:/usr/bin"), "/home", is_executable),
        "/usr/bin/node");
    EXPECT_EQ(locate_command("cscript", search(std::nullopt, std::nullopt), "/home", is_executable)
                  .error(),
              "program not found");
    // A path is not searched; whether it runs is the system's to say.
    EXPECT_EQ(locate_command("portable-node/node", search("/opt/app", "/usr/bin"), "/home/lauf",
                             is_executable),
              "/home/lauf/portable-node/node");
}

TEST(FindingAProgram, LooksInTheExecutablesFolderThenTheSystemsFoldersThenAlongPath) {
    struct Case {
        std::set<std::string> present;
        std::string found;  // empty: not found
    };
    const ProgramSearch where{.executable_folder = "/zeit",
                              .system_folders = {"/win/system32", "", "/win"},
                              .path_variable = "/a::/b"};
    const std::string name = "node" + std::string(os::executable_suffix);
    for (const Case& c : std::initializer_list<Case>{
             {{"/zeit/" + name, "/win/system32/" + name, "/a/" + name}, "/zeit/" + name},
             {{"/win/system32/" + name, "/win/" + name, "/a/" + name}, "/win/system32/" + name},
             {{"/win/" + name, "/a/" + name}, "/win/" + name},
             {{"/b/" + name}, "/b/" + name},
             // The current folder and an empty entry are never searched.
             {{name, "/" + name}, ""},
         }) {
        const auto found = find_program(
            "node", where, [&](const std::string& path) { return c.present.contains(path); });
        if (c.found.empty()) {
            EXPECT_EQ(found.error(), "program not found");
        } else {
            EXPECT_EQ(found.value(), c.found);
        }
    }
}

TEST(AnswerBatchScript, OneValueIsThePlainAnswerScript) {
    const DocumentStamp to{"p", "0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(answer_batch_script(to, 7, std::vector<std::string>{R"({"event":"Stdout"})"}),
              answer_script(to, 7, Json::parse(R"({"event":"Stdout"})")));
    const std::string batch = answer_batch_script(to, 7, std::vector<std::string>{"1", "\"zwei\""});
    EXPECT_TRUE(batch.starts_with(R"(if (window["p"] === "0123456789abcdef0123456789abcdef") )"
                                  R"({ const values = [1,"zwei"];)"))
        << batch;
    EXPECT_NE(batch.find("catch (error)"), std::string::npos);
}

}  // namespace
}  // namespace zelvarion::bridge
