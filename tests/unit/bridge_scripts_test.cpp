// Runs the injected page scripts under node (bridge_scripts_test.js) with the values the shell
// writes into them. Each scenario is one test; node's output is shown when one fails.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer_script.h"
#include "bridge/embedded_scripts.h"
#include "bridge/event_hub.h"
#include "bridge/invoke_key.h"
#include "bridge/json.h"
#include "bridge/json_reader.h"
#include "bridge/page_scripts.h"

namespace zelvarion::bridge {
namespace {

namespace fs = std::filesystem;
using json = Json;

const fs::path HARNESS = fs::path(__FILE__).parent_path() / "bridge_scripts_test.js";

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A JSON object of exactly the given size, with quotes and backslashes in its text.
std::string object_of_size(std::size_t size) {
    const std::string head = R"({"text":"it's a \\ \"quoted\" )";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

json values_for_node() {
    std::array<std::uint8_t, INVOKE_KEY_BYTES> key_bytes{};
    std::random_device device;
    for (auto& byte : key_bytes) {
        byte = static_cast<std::uint8_t>(device());
    }
    const std::string key = InvokeKey::from_bytes(key_bytes).text();
    const std::string registry =
        uuid_v4_text({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const std::string delivery =
        uuid_v4_text({16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    const std::string property = uuid_v4_text({9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6});
    // The harness's pages draw the words 1, 2, 3, 4 for their token.
    const DocumentStamp here{property, "00000001000000020000000300000004"};
    const DocumentStamp elsewhere{property, "0000000100000002000000030000000a"};
    PageScriptValues page{
        .web_view = WebViewKind::webkit,
        .invoke_key = key,
        .app_origin = "kovra://localhost",
        .event_registry_name = registry,
        .event_delivery_name = delivery,
        .document_property = property,
        .window_labels = {"main", "second"},
        .current_label = "main",
    };
    json values;
    values["key"] = key;
    values["deliveryName"] = delivery;
    values["document"] = {{"property", property}, {"token", here.token}};
    values["script"] = initialization_script(page);
    page.web_view = WebViewKind::webview2;
    page.app_origin = "https://kovra.localhost";
    values["scriptWebView2"] = initialization_script(page);
    page.file_drop = true;
    values["scriptWebView2Drops"] = initialization_script(page);

    const std::vector<std::string> answer_texts = {
        R"({"a":[1,2,{"b":null}]})",
        json("it's \"quoted\"\n\\ \u00e4 \u2028").dump(),
        "null",
        "-12.5",
        object_of_size(LITERAL_ANSWER_LIMIT),
        object_of_size(LITERAL_ANSWER_LIMIT + 1),
        "[" + object_of_size(LITERAL_ANSWER_LIMIT) + "]",
    };
    values["answers"] = json::array();
    std::uint64_t callback = 4000000000ULL;
    for (const auto& text : answer_texts) {
        values["answers"].push_back({{"callback", callback},
                                     {"script", answer_script(here, callback, json::parse(text))},
                                     {"json", text}});
        ++callback;
    }
    // A batch with a value above the 10,240 bytes written as a literal, whose "__proto__" key
    // a literal would take for the object's prototype where JSON.parse makes it a property.
    const std::string own_proto =
        R"({"__proto__":{"polluted":true},"fill":")" + std::string(10300, 'x') + "\"}";
    const std::vector<std::string> batch_texts = {"1", own_proto, R"("zwei")"};
    values["batches"] =
        json::array({{{"callback", 4100000000ULL},
                      {"script", answer_batch_script(here, 4100000000ULL, batch_texts)},
                      {"json", batch_texts}}});
    values["missingCallback"] = {
        {"script", answer_script(here, 999999, json("late"))},
        {"warning",
         "[KOVRA] Couldn't find callback id 999999 in window. This happens when the "
         "page was reloaded while the shell was still working on an asynchronous "
         "operation."}};
    values["consoleError"] = console_error_script("JSON error: it's \"bad\"");
    const std::vector<std::string> batch = {"1", "2"};
    const std::vector<std::string> one_after_another = {
        answer_script(here, 601, json("first")),
        "throw new Error(\"thrown\") // a script may end in a comment",
        answer_batch_script(here, 602, batch),
        answer_batch_script(here, 602, batch),
        answer_script(here, 603, json("last")),
    };
    values["joined"] = joined_scripts(one_after_another);
    values["windowListScript"] = window_list_script(std::vector<std::string>{"main"});
    values["linkFollow"] = std::string(scripts::link_follow_webkit);

    const std::string large = object_of_size(LITERAL_ANSWER_LIMIT + 50);
    values["events"] = {
        {"listen",
         {listen_script(here, registry, "ev", 1, std::nullopt, 501),
          listen_script(here, registry, "ev", 2, "second", 502),
          listen_script(here, registry, "ev", 3, "main", 503),
          listen_script(here, registry, "__proto__", 4, std::nullopt, 504)}},
        {"deliverUnlabelled",
         event_delivery_script(here, delivery, "ev", std::nullopt, {{"n", 1}})},
        {"deliverToSecond",
         event_delivery_script(here, delivery, "ev", "second", json::array({1}))},
        {"unlistenFirst", unlisten_script(here, registry, "ev", 1)},
        {"deliverProto", event_delivery_script(here, delivery, "__proto__", std::nullopt, "p")},
        {"deliverLarge",
         event_delivery_script(here, delivery, "__proto__", std::nullopt, json::parse(large))},
        {"largePayload", large},
        {"deliverNobody", event_delivery_script(here, delivery, "none", std::nullopt, 1)},
    };
    // What the shell sends another document of the window, or a request that carried no token.
    values["elsewhere"] = {
        {"answer", answer_script(elsewhere, 701, json::parse(large))},
        {"batch", answer_batch_script(elsewhere, 702, std::vector<std::string>{large, "2"})},
        {"listen", listen_script(elsewhere, registry, "ev", 9, std::nullopt, 709)},
        {"deliver", event_delivery_script(elsewhere, delivery, "ev", std::nullopt, {{"n", 2}})},
        {"deliverLarge",
         event_delivery_script(elsewhere, delivery, "ev", std::nullopt, json::parse(large))},
        {"unlisten", unlisten_script(elsewhere, registry, "ev", 3)},
        {"withoutToken", answer_script(stamp_for(property, ""), 703, json("x"))},
        {"here", answer_script(here, 704, json("mine"))},
    };
    // A large payload passed on as the page spaced it: line breaks, quotes, backslashes.
    const std::string spaced =
        "{\n \"it's\" :\r\n \"a \\\\ b \\\" c '\\u2028'\",\n \"list\" : [ 1 ,\n 2.5 ],"
        " \"fill\": \"" +
        std::string(LITERAL_ANSWER_LIMIT, 'x') + "\" }";
    const std::array<std::string_view, 2> passed_on = {"message", "payload"};
    const json request = read_json(R"({"message":{"payload":)" + spaced + "}}", passed_on).value();
    values["events"]["deliverKept"] =
        event_delivery_script(here, delivery, "ev", std::nullopt, request["message"]["payload"]);
    values["events"]["keptPayload"] = spaced;
    return values;
}

class PageScripts : public ::testing::TestWithParam<std::string_view> {
  protected:
    static void SetUpTestSuite() {
        node_available_ = std::system("node --version > /dev/null 2>&1") == 0;
        std::random_device device;
        folder_ = fs::temp_directory_path() / ("zelvarion-bridge-scripts-" +
                                               std::to_string(device()) + std::to_string(device()));
        fs::create_directories(folder_);
        std::ofstream(folder_ / "values.json") << values_for_node().dump();
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static inline bool node_available_ = false;
    static inline fs::path folder_;
};

TEST_P(PageScripts, HoldUnderNode) {
    if (!node_available_) {
        GTEST_SKIP() << "node is not installed";
    }
    const fs::path output =
        folder_ / ("output-" + std::to_string(std::hash<std::string_view>{}(GetParam())));
    const std::string command = "node " + shell_quoted(HARNESS.string()) + " " +
                                shell_quoted((folder_ / "values.json").string()) + " " +
                                shell_quoted(std::string(GetParam())) + " > " +
                                shell_quoted(output.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream printed;
    printed << std::ifstream(output).rdbuf();
    EXPECT_EQ(status, 0) << printed.str();
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, PageScripts,
    ::testing::Values(
        "page load sends the notification and the permission query with the key",
        "no public function shows the key in its source",
        "built-ins replaced by the page never see the key",
        "the page's message object never receives the key",
        "a key field sent by the page is overridden", "the fixed globals cannot be replaced",
        "frames get the channel but no keyed request", "invoke settles through one-shot callbacks",
        "transformCallback keeps repeating callbacks",
        "transformCallback never takes the identifier of a callback still waiting",
        "answer scripts hand over values unchanged or warn",
        "scripts for another document do nothing there",
        "requests carry the document's token, which the page cannot change",
        "post message writes maps as objects", "metadata names the windows",
        "events reach matching listeners, last registered first",
        "events need no registry before the first listen",
        "joined scripts run as evaluations of their own would",
        "notification permission follows the shell",
        "drops on a WebView2 window go to the shell with their files",
        "alert, confirm and prompt stay the engine's own",
        "links that leave an own page go to the shell",
        "links of other pages are left to the engine",
        "drag regions ask the window to move or toggle", "asset URLs follow the web view",
        "the link watch answers a plain link's click once"),
    [](const ::testing::TestParamInfo<std::string_view>& info) {
        std::string name;
        bool upper = true;
        for (const char c : info.param) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                upper = false;
            } else {
                upper = true;
            }
        }
        return name;
    });

}  // namespace
}  // namespace zelvarion::bridge
