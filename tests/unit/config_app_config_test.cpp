/*
 * Checks the application configuration that app_config() returns and the helpers that derive
 * something from it, such as version text, the first window's address, browser arguments and
 * program scopes. Expected values are written out as literals, so a deliberate change of the
 * configuration has to be repeated here. The tests depend on no order among themselves, and the
 * one that needs other windows changes a copy of the configuration. Two tests go further than
 * comparing fields: one compiles the link pattern with ICU and runs it over sample targets, the
 * other compares the icon bytes with the PNG in the source tree.
 */
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/app_origin.h"
#include "config/embedded_icon.h"
#include "config/page_source.h"

namespace zelvarion::config {
namespace {

// The rows cover the optional parts in all four combinations. An empty part must take its
// separator with it: {1, 0, 0, "rc.1", ""} gives "1.0.0-rc.1" with no '+' at the end.
TEST(SemanticVersionText, WritesEachPartThatIsPresent) {
    struct Case {
        SemanticVersion version;
        std::string_view expected;
    };
    // The fourth row has 2^64 - 1 as its major number, so the parts need an unsigned type of at
    // least 64 bits and must be printed as unsigned.
    const Case cases[] = {
        {{2, 2, 0, "", ""}, "2.2.0"},
        {{0, 0, 0, "", ""}, "0.0.0"},
        {{10, 20, 30, "", ""}, "10.20.30"},
        {{18446744073709551615u, 1, 2, "", ""}, "18446744073709551615.1.2"},
        {{1, 0, 0, "rc.1", ""}, "1.0.0-rc.1"},
        {{1, 0, 0, "", "20240101"}, "1.0.0+20240101"},
        {{1, 0, 0, "beta", "exp.sha.5114f85"}, "1.0.0-beta+exp.sha.5114f85"},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(to_text(version), expected);
    }
}

TEST(AppIdentity, NameVersionTextsAndIdentifier) {
    const Identity& id = app_config().identity;
    EXPECT_EQ(id.product_name, "Zelvarion");
    EXPECT_EQ(to_text(id.version), "2.2.0");
    EXPECT_TRUE(id.version.pre_release.empty());
    EXPECT_TRUE(id.version.build.empty());
    EXPECT_EQ(id.legal_notice, "Zelvarion");
    EXPECT_EQ(id.description, "Zelvarion - Professional Race Timing Software");
    EXPECT_EQ(id.identifier, "zelvarion.app");
    // The folder name equals the identifier above but is a field of its own, so changing one of
    // them alone fails here.
    EXPECT_EQ(app_config().webview.data_folder_name, "zelvarion.app");
    EXPECT_EQ(app_config().webview.runtime_mode, WebviewRuntimeMode::system_installed);
}

TEST(MainWindow, OpensMaximizedOnTheStartPage) {
    const WindowRecord& main = main_window_record();
    // front() on an empty vector is undefined, so an empty list has to end the test before the
    // next line.
    ASSERT_FALSE(app_config().windows.empty());
    // Compares addresses, not contents: main_window_record() must refer to the element inside
    // app_config(), and app_config() must give the same object on both calls.
    EXPECT_EQ(&main, &app_config().windows.front());
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Zelvarion");
    EXPECT_EQ(main.width, 1400);
    EXPECT_EQ(main.height, 900);
    // Built from two optional fields, minimum width and height; with no maximum configured the
    // matching call yields nullopt instead of a zero size.
    EXPECT_EQ(minimum_size(main), (LogicalSize{1000, 600}));
    EXPECT_EQ(maximum_size(main), std::nullopt);
    EXPECT_EQ(initial_position(main), std::nullopt);
    EXPECT_EQ(main.user_agent, std::nullopt);
    EXPECT_EQ(main.theme, Theme::follow_system);
    EXPECT_EQ(main.additional_browser_args, std::nullopt);

    // A name with a leading '!' goes with a negated field, so one EXPECT_TRUE serves both wanted
    // values and the streamed name tells which flag failed.
    const std::pair<const char*, bool> flags[] = {
        {"fileDropEnabled", main.file_drop_enabled},
        {"center", main.center},
        {"resizable", main.resizable},
        {"maximizable", main.maximizable},
        {"minimizable", main.minimizable},
        {"closable", main.closable},
        {"focus", main.focus},
        {"maximized", main.maximized},
        {"visible", main.visible},
        {"decorations", main.decorations},
        {"!fullscreen", !main.fullscreen},
        {"!transparent", !main.transparent},
        {"!alwaysOnTop", !main.always_on_top},
        {"!contentProtected", !main.content_protected},
        {"!skipTaskbar", !main.skip_taskbar},
    };
    for (const auto& [name, value] : flags) EXPECT_TRUE(value) << name;
}

TEST(MainWindow, FirstAddressIsTheAppOriginRootNotTheServer) {
    // The record's "index.html" stands for the base itself, so the result ends at the slash and
    // carries no file name.
    const std::string first = window_start_address(main_window_record().url);
    EXPECT_EQ(first, app_origin_root());
    EXPECT_NE(first, "http://localhost:8787/");
    EXPECT_EQ(app_config().page_source.page_folder, "./dist");
    EXPECT_EQ(app_config().page_source.development_address, "http://localhost:8787/");
    // "./dist" has no scheme and so counts as a folder, which maps to the app origin; the
    // development address plays no part in it.
    EXPECT_EQ(page_base_address(app_config().page_source.page_folder), app_origin_root());
}

// Absent and empty arguments stay distinct: a first record holding "" gives "", while one holding
// nothing gives nullopt, even if a later record has arguments. An empty window list is valid input
// too and gives nullopt.
TEST(BrowserArguments, AreTheFirstWindowRecordsAlone) {
    // Sets just the two fields that matter here; the rest keep the struct's defaults.
    const auto record = [](std::string label, std::optional<std::string> arguments) {
        WindowRecord made;
        made.label = std::move(label);
        made.additional_browser_args = std::move(arguments);
        return made;
    };
    struct Case {
        std::vector<WindowRecord> windows;
        std::optional<std::string> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{record("main", std::nullopt)}, std::nullopt},
        {{record("main", "--lang=de")}, "--lang=de"},
        {{record("main", "")}, ""},
        {{record("main", "--a --b=1,2"), record("second", "--c")}, "--a --b=1,2"},
        // Later windows share the first one's browser.
        {{record("main", std::nullopt), record("second", "--c")}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Works on a copy, because the other tests read the shared configuration and must not see
        // these windows.
        AppConfig app = app_config();
        app.windows = c.windows;
        EXPECT_EQ(browser_arguments(app), c.expected) << c.windows.size();
    }
    // The shipped record asks for none.
    EXPECT_EQ(browser_arguments(app_config()), std::nullopt);
}

TEST(AppSecurity, NoPolicyNoRemoteAccessNoExtras) {
    const Security& s = app_config().security;
    // An optional holding "" is not equal to nullopt, so this demands that no policy is set, not
    // merely an empty one.
    EXPECT_EQ(s.content_security_policy, std::nullopt);
    EXPECT_EQ(s.development_content_security_policy, std::nullopt);
    EXPECT_TRUE(s.policy_rewriting_disabled_for_all_directives);
    EXPECT_FALSE(s.freeze_prototype);
    EXPECT_TRUE(s.remote_access.empty());
    EXPECT_FALSE(s.plain_http_scheme);
    EXPECT_FALSE(s.global_page_library);
    EXPECT_EQ(s.bridge_pattern, BridgePattern::brownfield);
}

// The look-up takes the whole name and minds letter case: "Node" finds nothing, and neither does
// "portable-node/node", which is a program path and not a scope name.
TEST(ProgramScopes, TheThreeProgramsTakeAnyArgumentsAndNoneIsASidecar) {
#ifdef _WIN32
    // The scope name is the same on both platforms; the program it leads to differs in the file
    // extension.
    constexpr std::string_view portable = "portable-node/node.exe";
#else
    constexpr std::string_view portable = "portable-node/node";
#endif
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"node", "node"},       {"portable-node", portable}, {"cscript", "cscript"},
        {"Node", std::nullopt}, {"python", std::nullopt},    {"portable-node/node", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, program] : cases) {
        const auto scope = find_program_scope(name);
        // Must be an assertion: once presence agrees, *program below can be read whenever scope
        // holds a value.
        ASSERT_EQ(scope.has_value(), program.has_value()) << name;
        // Both sides are absent here, so the row is already settled.
        if (!scope) continue;
        EXPECT_EQ(scope->program, *program) << name;
        EXPECT_TRUE(scope->any_arguments) << name;
        EXPECT_FALSE(scope->sidecar) << name;
    }
}

TEST(OpenPattern, AdmitsMailPhoneAndWebLinksOnly) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string pattern(app_config().open_pattern);
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
    // ICU reports a bad pattern through status and then returns null, so the test must stop before
    // regex is used.
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    const std::pair<std::string_view, bool> cases[] = {
        {"mailto:info@example.org", true},
        {"tel:0301234567", true},
        {"http://example.org", true},
        {"https://zeitnahme.example/ergebnisse", true},
        {"https://\u00fcber.example", true},  // \w covers Unicode letters
        {"mailto:a", false},                  // one word character and nothing after it
        {"https://", false},
        {"https:///etc", false},
        {"ftp://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://example.org", false},
        {"HTTPS://example.org", false},
    };
    for (const auto& [target, expected] : cases) {
        // The matcher refers to its input, so the text must outlive it.
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(std::string(target));
        std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(text, status));
        ASSERT_TRUE(U_SUCCESS(status));
        // find() accepts a match anywhere in the text, so the pattern itself has to tie the scheme
        // to the start; the row with a leading space checks that.
        EXPECT_EQ(static_cast<bool>(matcher->find(status)), expected) << target;
    }
}

// Reads four bytes with the most significant first: 00 00 01 00 gives 256. The caller must ensure
// that at + 3 lies inside the span, as nothing is checked here. Each byte is widened before
// shifting, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t big_endian(std::span<const unsigned char> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

TEST(WindowIcon, IsThe256PixelRgbaPngOfTheResources) {
    const auto png = embedded_icon_png();
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // checksum. The fixed offsets below, up to 25, rely on this.
    ASSERT_GE(png.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    // Bytes 8 to 11 hold the chunk's length, so its type starts at 12 and its data at 16.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(big_endian(png, 16), 256u);  // width
    EXPECT_EQ(big_endian(png, 20), 256u);  // height
    EXPECT_EQ(png[24], 8);                 // bits per channel
    EXPECT_EQ(png[25], 6);                 // colour type RGBA

    // Binary mode keeps Windows from translating line endings, which would change the PNG's bytes.
    std::ifstream file(ZELVARION_SOURCE_DIR "/resources/icon-256.png", std::ios::binary);
    ASSERT_TRUE(file) << "resources/icon-256.png";
    // istreambuf_iterator hands over raw characters; a formatted istream_iterator would skip bytes
    // that look like white space.
    const std::vector<unsigned char> on_disk{std::istreambuf_iterator<char>(file), {}};
    // Ranges of different length are unequal, so a truncated icon fails as well.
    EXPECT_TRUE(std::ranges::equal(png, on_disk));
    EXPECT_TRUE(std::ranges::equal(app_config().window_icon_png, on_disk));
}

}  // namespace
}  // namespace zelvarion::config
