#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bridge/answer_script.h"
#include "bridge/json.h"
#include "bridge/name_rules.h"
#include "bridge/reading.h"
#include "bridge/texts.h"
#include "bridge/url_origin.h"

namespace zelvarion::bridge {
namespace {

using json = Json;

TEST(RefusalTexts, AreBuiltFromTheirPieces) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string allowlist_reference = "(" + std::string(ALLOWLIST_DOCUMENTATION) + ")";
    const Case cases[] = {
        {scope_refusal("main", "http://localhost:8787/"),
         "Scope not defined for window `main` and URL `http://localhost:8787/`. See " +
             std::string(REMOTE_ACCESS_DOCUMENTATION) +
             " to let pages of other origins use the bridge."},
        {module_not_enabled("Fs"),
         "The `Fs` module is not enabled. You must enable one of its APIs in the allowlist."},
        {module_not_enabled("Dialog"),
         "The `Dialog` module is not enabled. You must enable one of its APIs in the allowlist."},
        {allowlist_refusal("devtools"), "'devtools' not in the allowlist " + allowlist_reference},
        {allowlist_refusal("app > show"),
         "'app > show' not in the allowlist " + allowlist_reference},
        {plugin_refusal("fs"), "plugin fs not found"},
        {malformed_request("expected value"), "JSON error: expected value"},
        {std::string(APPLICATION_COMMAND_REFUSAL), "not implemented"},
        {std::string(MISSING_KEY_LINE), "received ipc message without a __KOVRA_INVOKE_KEY__"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
}

TEST(RefusalTexts, PluginNameEndsAtTheFirstBar) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plugin:fs|read", "fs"}, {"plugin:store", "store"}, {"plugin:a|b|c", "a"},
        {"plugin:|x", ""},        {"plugin:", ""},           {"greet", ""},
    };
    for (const auto& [cmd, name] : cases) {
        EXPECT_EQ(plugin_name(cmd), name) << cmd;
    }
}

TEST(RefusalTexts, WindowAllowlistNames) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"center", "window > center"},
        {"setTitle", "window > setTitle"},
        {"maximize", "window > maximize"},
        {"unmaximize", "window > unmaximize"},
        {"setIgnoreCursorEvents", "window > setIgnoreCursorEvents"},
        {"startDragging", "window > startDragging"},
        {"print", "window > print"},
        {"toggleMaximize", "window > maximize and window > unmaximize"},
        {"__toggleMaximize", "window > maximize and window > unmaximize"},
        {"__toggleDevtools", "devtools"},
        {"setFocus", "window"},
        {"isMaximized", "window"},
        {"createWebview", "window"},
        {"nonsense", "window"},
        {"", "window"},
    };
    for (const auto& [name, allowlist] : cases) {
        EXPECT_EQ(window_allowlist_name(name), allowlist) << name;
    }
}

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int at = 0; at < times; ++at) {
        text.append(piece);
    }
    return text;
}

TEST(WrongKeyLine, NamesTheReceivedValueButNeverAWholeKey) {
    const std::string key = "HelloWorldHelloWorld";
    struct Case {
        std::string received;
        std::string expected;
    };
    const std::string prefix = "received ipc message with a wrong __KOVRA_INVOKE_KEY__ value ";
    const Case cases[] = {
        {"guess", prefix + "\"guess\""},
        {"", prefix + "\"\""},
        {"q\"b\\", prefix + "\"q\\\"b\\\\\""},
        {"ln\nfd", prefix + "\"ln\\nfd\""},
        {"\xC3\xA4\xC3\xB6", prefix + "\"\\u00e4\\u00f6\""},
        {key + "x", prefix + "\"HelloWor\" (cut; 21 bytes received)"},
        {std::string(300, 'z'),
         prefix + "\"" + std::string(8, 'z') + "\" (cut; 300 bytes received)"},
        // Eight two-byte characters are shown whole, never split.
        {repeat("\xC3\xA4", 17),
         prefix + "\"" + repeat("\\u00e4", 8) + "\" (cut; 34 bytes received)"},
    };
    for (const auto& [received, expected] : cases) {
        const std::string line = wrong_key_line(received);
        EXPECT_EQ(line, expected);
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
}

TEST(UrlOrigin, ReadsSchemeHostAndPort) {
    struct Case {
        std::string_view url;
        std::optional<UrlOrigin> origin;
    };
    const Case cases[] = {
        {"kovra://localhost", UrlOrigin{"kovra", "localhost", std::nullopt}},
        {"kovra://localhost/index.html?x=1#top", UrlOrigin{"kovra", "localhost", std::nullopt}},
        {"KOVRA://LocalHost/", UrlOrigin{"kovra", "localhost", std::nullopt}},
        {"http://localhost:8787/", UrlOrigin{"http", "localhost", 8787}},
        {"http://localhost:80/", UrlOrigin{"http", "localhost", std::nullopt}},
        {"https://kovra.localhost/", UrlOrigin{"https", "kovra.localhost", std::nullopt}},
        {"https://user:pw@kovra.localhost:443/a",
         UrlOrigin{"https", "kovra.localhost", std::nullopt}},
        {"http://[::1]:8787/", UrlOrigin{"http", "[::1]", 8787}},
        {"http://[::1]/", UrlOrigin{"http", "[::1]", std::nullopt}},
        {"about:blank", UrlOrigin{"about", "", std::nullopt}},
        {"http://localhost:99999/", std::nullopt},
        {"http://localhost:8x/", std::nullopt},
        {"localhost:8787", UrlOrigin{"localhost", "", std::nullopt}},
        {"/index.html", std::nullopt},
        {"", std::nullopt},
        {"1http://x/", std::nullopt},
    };
    for (const auto& [url, origin] : cases) {
        EXPECT_EQ(parse_origin(url), origin) << url;
    }
}

TEST(UrlOrigin, OwnPagesShareSchemeHostAndPort) {
    const UrlOrigin app{"kovra", "localhost", std::nullopt};
    const std::pair<std::string_view, bool> cases[] = {
        {"kovra://localhost/", true},
        {"kovra://localhost/index.html", true},
        {"kovra://LOCALHOST/deep/page?q#f", true},
        {"kovra://localhost:1234/", false},
        {"kovra://localhost.evil/", false},
        {"kovra://evil.localhost/", false},
        {"https://localhost/", false},
        {"http://localhost:8787/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [url, own] : cases) {
        EXPECT_EQ(is_same_origin(url, app), own) << url;
    }
}

TEST(UrlOrigin, NormalisesAsABrowserWritesBack) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"http://localhost:8787/", "http://localhost:8787/"},
        {"HTTP://LocalHost:8787", "http://localhost:8787/"},
        {"http://localhost:80/x?y#z", "http://localhost/x?y#z"},
        {"http://localhost:8787?q=1", "http://localhost:8787/?q=1"},
        {"kovra://localhost", "kovra://localhost/"},
        {"about:blank", "about:blank"},
        {"not a url", "not a url"},
    };
    for (const auto& [url, normalised] : cases) {
        EXPECT_EQ(normalise_url(url), normalised) << url;
    }
}

TEST(EventNames, AllowLettersDigitsAndFourMarks) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"a-b/c:d_e", true},
        {"\xC3\xA4"
         "1",
         true},  // ä1
        {"kovra://window-created", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本
        {"\xD9\xA3", true},                  // Arabic-Indic digit three
        {"\xE2\x85\xAB", true},              // Roman numeral twelve, a letter number
        {"a b", false},
        {"a.b", false},
        {"a\tb", false},
        {"tick!", false},
        {"flag\xF0\x9F\x8F\x81", false},  // emoji
        {"bad\xFF", false},               // not UTF-8
        {"cut\xC3", false},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(is_valid_event_name(name), valid) << name;
    }
}

const DocumentStamp STAMP{"p-1", "0123456789abcdef0123456789abcdef"};

TEST(AnswerScript, CallsTheCallbackOrWarns) {
    EXPECT_EQ(answer_script(STAMP, 7, json("x")),
              "if (window[\"p-1\"] === \"0123456789abcdef0123456789abcdef\" && window[\"_7\"]) "
              "{ window[\"_7\"](\"x\") } else { console.warn(\"[KOVRA] "
              "Couldn't find callback id 7 in window. This happens when the page was reloaded "
              "while the shell was still working on an asynchronous operation.\") }");
    const std::pair<json, std::string_view> cases[] = {
        {json(nullptr), "null"},
        {json(false), "false"},
        {json(4294967295U), "4294967295"},
        {json("it's \"quoted\""), "\"it's \\\"quoted\\\"\""},
        {json::object({{"a", json::array({1, 2})}}), "{\"a\":[1,2]}"},
    };
    for (const auto& [value, literal] : cases) {
        const std::string script = answer_script(STAMP, 4294967296ULL, value);
        EXPECT_NE(script.find("window[\"_4294967296\"](" + std::string(literal) + ")"),
                  std::string::npos)
            << script;
        EXPECT_NE(script.find("callback id 4294967296 in window."), std::string::npos);
    }
}

// A JSON object or array whose text has exactly the given number of bytes, with quotes and
// backslashes inside so the escaping is exercised.
std::string json_of_size(std::size_t size, bool array) {
    const std::string head = array ? "[\"it's a \\\\ path \\\"x\\\"" : "{\"k\":\"it's a \\\\ path";
    const std::string tail = array ? "\"]" : "\"}";
    std::string text = head + std::string(size - head.size() - tail.size(), 'v') + tail;
    EXPECT_EQ(json_text(json::parse(text)), text);
    return text;
}

// A document's token is what the injected script draws; anything else a request carries aims
// the answer at no document at all.
TEST(DocumentStamp, TakesOnlyTheDrawnFormOfToken) {
    const std::pair<std::string_view, bool> cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"ffffffffffffffffffffffffffffffff", true},
        {"0123456789abcdef0123456789abcde", false},    // 31 digits
        {"0123456789abcdef0123456789abcdef0", false},  // 33
        {"0123456789ABCDEF0123456789abcdef", false},   // upper case is never drawn
        {"0123456789abcdef0123456789abcdeg", false},
        {"\"] || true || [\"0123456789abcdef0123", false},
        {"", false},
    };
    for (const auto& [token, taken] : cases) {
        EXPECT_EQ(is_document_token(token), taken) << token;
        EXPECT_EQ(stamp_for("p", token).token, taken ? token : "") << token;
    }
    std::string test;
    append_stamp_test(test, DocumentStamp{"a\"b", "0123456789abcdef0123456789abcdef"});
    EXPECT_EQ(test, R"(window["a\"b"] === "0123456789abcdef0123456789abcdef")");
    test.clear();
    append_stamp_test(test, stamp_for("p", "not a token"));
    EXPECT_EQ(test, R"(window["p"] === "")");
}

// The value stands behind the stamp test: another document neither gets it nor evaluates it
// (a large one is read by that document's JSON.parse).
TEST(AnswerScript, TheValueStandsBehindTheStamp) {
    const std::string large = "{\"k\":\"" + std::string(LITERAL_ANSWER_LIMIT, 'v') + "\"}";
    for (const std::string& script :
         {answer_script(STAMP, 9, json::parse(large)),
          answer_batch_script(STAMP, 9, std::vector<std::string>{large, "2"})}) {
        const std::size_t test = script.find("window[\"p-1\"] === \"" + STAMP.token + "\"");
        EXPECT_EQ(test, std::string_view("if (").size()) << script.substr(0, 200);
        EXPECT_GT(script.find("JSON.parse("), test);
    }
}

TEST(AnswerScript, LongObjectsAndArraysGoThroughJsonParse) {
    auto escaped = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c == '\\' || c == '\'') out += '\\';
            out += c;
        }
        return out;
    };
    struct Case {
        std::string json;
        bool parse_form;
    };
    const Case cases[] = {
        {json_of_size(LITERAL_ANSWER_LIMIT, false), false},
        {json_of_size(LITERAL_ANSWER_LIMIT + 1, false), true},
        {json_of_size(LITERAL_ANSWER_LIMIT, true), false},
        {json_of_size(LITERAL_ANSWER_LIMIT + 1, true), true},
        {json_text(json(std::string(LITERAL_ANSWER_LIMIT * 2, 's'))), false},  // scalars stay
        {json_text(json(1)), false},
    };
    for (const auto& [text, parse_form] : cases) {
        const std::string value = script_value(text);
        EXPECT_EQ(value, parse_form ? "JSON.parse('" + escaped(text) + "')" : text) << text.size();
    }
}

TEST(AnswerScript, ParseFormMustStayUnderItsBound) {
    const std::string text = json_of_size(LITERAL_ANSWER_LIMIT + 100, false);
    const std::string form = script_value(text);
    ASSERT_TRUE(form.starts_with("JSON.parse('"));
    EXPECT_EQ(script_value(text, form.size() + 1), form);
    EXPECT_EQ(script_value(text, form.size()), text);
    EXPECT_EQ(PARSE_FORM_LIMIT, (std::size_t{1} << 30) - 2);
}

TEST(ConsoleErrorScript, PassesTheTextAsAJsonString) {
    EXPECT_EQ(console_error_script("JSON error: a \"b\"\n"),
              "console.error(\"JSON error: a \\\"b\\\"\\n\")");
}

TEST(RequestReading, DescribesEveryMalformedEnvelope) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"[1]", "invalid type: sequence, expected a request object"},
        {"\"text\"", "invalid type: string \"text\", expected a request object"},
        {"{}", "missing field `cmd`"},
        {R"({"cmd":1,"callback":1,"error":2})",
         "invalid type: integer `1`, expected a string for field `cmd`"},
        {R"({"cmd":"x","error":2})", "missing field `callback`"},
        {R"({"cmd":"x","callback":-1,"error":2})",
         "invalid type: integer `-1`, expected a non-negative integer for field `callback`"},
        {R"({"cmd":"x","callback":1.5,"error":2})",
         "invalid type: floating point `1.5`, expected a non-negative integer for field "
         "`callback`"},
        {R"({"cmd":"x","callback":1})", "missing field `error`"},
        {R"({"cmd":"x","callback":1,"error":"2"})",
         "invalid type: string \"2\", expected a non-negative integer for field `error`"},
        {R"({"cmd":"x","callback":1,"error":2,"__kovraModule":null})",
         "invalid type: null, expected a string for field `__kovraModule`"},
        {R"({"cmd":"x","callback":1,"error":2,"__KOVRA_INVOKE_KEY__":[]})",
         "invalid type: sequence, expected a string for field `__KOVRA_INVOKE_KEY__`"},
        {R"({"cmd":"x","callback":1,"error":2,"__KOVRA_DOCUMENT__":7})",
         "invalid type: integer `7`, expected a string for field `__KOVRA_DOCUMENT__`"},
    };
    for (const auto& [text, description] : cases) {
        const auto request = parse_request(text);
        ASSERT_FALSE(request.has_value()) << text;
        EXPECT_EQ(request.error(), description);
    }
}

TEST(RequestReading, SyntaxErrorsKeepTheReadersDescription) {
    for (const std::string_view text : {"not json", "", "{\"cmd\":", "{} {}", "{\"a\":\"\xFF\"}"}) {
        const auto request = parse_request(text);
        ASSERT_FALSE(request.has_value()) << text;
        EXPECT_FALSE(request.error().empty());
        EXPECT_NE(request.error().find("parse error"), std::string::npos) << request.error();
        EXPECT_FALSE(request.error().starts_with("[json.exception")) << request.error();
    }
}

TEST(RequestReading, SplitsTheEnvelopeFromTheArguments) {
    const auto request =
        parse_request(R"({"cmd":"kovra","callback":4294967295,"error":0,"__kovraModule":"App",)"
                      R"("__KOVRA_INVOKE_KEY__":"k","__KOVRA_DOCUMENT__":"d",)"
                      R"("message":{"cmd":"getAppName"},"extra":[1]})");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->cmd, "kovra");
    EXPECT_EQ(request->callback, 4294967295U);
    EXPECT_EQ(request->error, 0U);
    EXPECT_EQ(request->module, "App");
    EXPECT_EQ(request->invoke_key, "k");
    EXPECT_EQ(request->document, "d");
    EXPECT_EQ(request->arguments, json::parse(R"({"message":{"cmd":"getAppName"},"extra":[1]})"));
}

}  // namespace
}  // namespace zelvarion::bridge
