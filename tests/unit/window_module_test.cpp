#include "bridge/window/window_module.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "bridge/texts.h"

namespace zelvarion::bridge {
namespace {

using webview::ManageType;

Json manage(std::string_view type, Json payload) {
    Json object = {{"type", type}};
    if (!payload.is_discarded()) object["payload"] = std::move(payload);
    return object;
}

TEST(WindowOperations, PayloadsAreReadIntoTypedOperations) {
    auto read = [](std::string_view type, Json payload) {
        auto operation = read_window_operation(type, manage(type, std::move(payload)));
        EXPECT_TRUE(operation) << type << ": " << operation.error().text;
        return operation.value_or(webview::WindowOperation{});
    };
    EXPECT_EQ(read("isMaximized", nullptr).type, ManageType::IsMaximized);
    EXPECT_EQ(read("__toggleMaximize", nullptr).type, ManageType::ToggleMaximizeIfResizable);
    EXPECT_TRUE(read("setAlwaysOnTop", true).flag);
    EXPECT_EQ(read("setTitle", "Zeitnahme – Ziel").text, "Zeitnahme – Ziel");
    for (const auto& [given, css] :
         std::vector<std::pair<std::string, std::string>>{{"notAllowed", "not-allowed"},
                                                          {"eResize", "e-resize"},
                                                          {"hand", "pointer"},
                                                          {"arrow", "default"},
                                                          {"crosshair", "crosshair"}}) {
        EXPECT_EQ(read("setCursorIcon", given).text, css);
    }
    const auto size =
        read("setSize", {{"type", "Logical"}, {"data", {{"width", 640}, {"height", 480.5}}}});
    ASSERT_TRUE(size.dimensions);
    EXPECT_TRUE(size.dimensions->logical);
    EXPECT_EQ(size.dimensions->first, 640);
    EXPECT_EQ(size.dimensions->second, 480.5);
    const auto position =
        read("setPosition", {{"type", "Physical"}, {"data", {{"x", -5}, {"y", 7}}}});
    ASSERT_TRUE(position.dimensions);
    EXPECT_FALSE(position.dimensions->logical);
    EXPECT_EQ(position.dimensions->first, -5);
    EXPECT_FALSE(read("setMaxSize", nullptr).dimensions) << "null lifts the limit";
    EXPECT_EQ(read("requestUserAttention", nullptr).attention, webview::Attention::None);
    EXPECT_EQ(read("requestUserAttention", {{"type", "Critical"}}).attention,
              webview::Attention::Critical);
    const auto rgba = read(
        "setIcon", {{"icon", {{"rgba", Json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}}}});
    EXPECT_EQ(rgba.icon.kind, webview::IconImage::Kind::Rgba);
    EXPECT_EQ(rgba.icon.bytes, (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(read("setIcon", {{"icon", "/usr/share/icons/zelvarion.png"}}).icon.path,
              "/usr/share/icons/zelvarion.png");
    EXPECT_EQ(read("setIcon", {{"icon", Json::array({137, 80})}}).icon.kind,
              webview::IconImage::Kind::FileBytes);
}

TEST(WindowOperations, BadPayloadsAreRefusedWithTheReadersWords) {
    const struct {
        std::string_view type;
        Json payload;
        std::string_view error;
    } cases[] = {
        {"setResizable", "yes",
         "invalid type: string \"yes\", expected a boolean for field `payload`"},
        {"setResizable", Json(Json::value_t::discarded),
         "invalid type: null, expected a boolean for field `payload`"},
        {"setTitle", 5, "invalid type: integer `5`, expected a string for field `payload`"},
        {"setSize",
         {{"type", "Metric"}, {"data", {{"width", 1}, {"height", 1}}}},
         "unknown variant `Metric`, expected one of `Logical`, `Physical`"},
        {"setSize", {{"type", "Logical"}, {"data", {{"width", 1}}}}, "missing field `height`"},
        {"setSize", nullptr, "invalid type: null, expected a size or position"},
        {"setPosition",
         {{"type", "Logical"}, {"data", {{"x", "1"}, {"y", 1}}}},
         "invalid type: string \"1\", expected a number for field `x`"},
        {"requestUserAttention",
         {{"type", "Loud"}},
         "unknown variant `Loud`, expected one of `Critical`, `Informational`"},
        {"setIcon",
         {{"icon", Json::array({256})}},
         "invalid type: integer `256`, expected a byte (0 to 255) for field `icon`"},
        {"setIcon",
         {{"icon", {{"rgba", Json::array({1, 2, 3})}, {"width", 1}, {"height", 1}}}},
         "invalid icon: the RGBA data must hold width × height × 4 bytes, with each side from 1 to "
         "4096"},
    };
    for (const auto& c : cases) {
        const auto operation = read_window_operation(c.type, manage(c.type, c.payload));
        ASSERT_FALSE(operation) << c.type << " " << c.payload;
        EXPECT_EQ(operation.error().text, c.error) << c.type;
    }
}

TEST(WindowOperations, AnswersAsJson) {
    using webview::WindowAnswer;
    const webview::MonitorInfo monitor{"HDMI-1", {1920, 1080}, {-1920, 0}, 1.5};
    const struct {
        WindowAnswer answer;
        Json json;
    } cases[] = {
        {std::monostate{}, nullptr},
        {true, true},
        {2.0, 2.0},
        {std::string("Zelvarion"), "Zelvarion"},
        {webview::PhysicalPoint{-8, 30}, {{"x", -8}, {"y", 30}}},
        {webview::PhysicalExtent{1600, 1000}, {{"width", 1600}, {"height", 1000}}},
        {std::optional<webview::MonitorInfo>{}, nullptr},
        {std::vector<webview::MonitorInfo>{monitor},
         Json::array({{{"name", "HDMI-1"},
                       {"size", {{"width", 1920}, {"height", 1080}}},
                       {"position", {{"x", -1920}, {"y", 0}}},
                       {"scaleFactor", 1.5}}})},
        {webview::ThemeName::Dark, "dark"},
    };
    for (const auto& c : cases) EXPECT_EQ(window_answer_json(c.answer), c.json) << c.json;
}

// Records the operations the module hands over.
class ManageHost : public BridgeHost {
  public:
    std::optional<std::string> window_url(WindowId) override { return "kovra://localhost/"; }
    std::optional<std::string> window_label(WindowId) override { return "main"; }
    bool evaluate_script(WindowId, std::string) override { return true; }
    void run_on_own_thread(std::function<void()> work) override { work(); }
    void run_in_background(std::function<void()> task) override { task(); }
    bool run_on_loop(std::function<void()> work) override {
        work();
        return true;
    }
    void write_stderr_line(std::string_view) override {}
    std::expected<webview::WindowAnswer, std::string> manage_window(
        WindowId requester, const std::optional<std::string>& label,
        const webview::WindowOperation& operation) override {
        calls.push_back({requester.value, label, operation.type});
        if (label == "nope")
            return std::unexpected(
                std::string("webview not found: invalid label or it was closed"));
        return webview::WindowAnswer{true};
    }
    struct Call {
        std::uint64_t requester;
        std::optional<std::string> label;
        ManageType type;
    };
    std::vector<Call> calls;
};

TEST(WindowModule, ManageActsOnTheNamedWindowOrTheRequester) {
    auto host = std::make_shared<ManageHost>();
    const ModuleReader reader = window_module_reader(host, nullptr);
    const auto run = [&](const Json& data) -> CommandResult {
        Json message = {{"cmd", "manage"}, {"data", data}};
        auto command = reader(message, RequestContext{WindowId{4}, "main", {}});
        if (!command) return std::unexpected(command.error().text);
        return (*command)();
    };
    const Json is_maximized = {{"type", "isMaximized"}};
    EXPECT_EQ(run({{"cmd", is_maximized}})->value, true);
    EXPECT_EQ(run({{"label", ""}, {"cmd", is_maximized}})->value, true);
    EXPECT_EQ(run({{"label", "main"}, {"cmd", is_maximized}})->value, true);
    EXPECT_EQ(run({{"label", "nope"}, {"cmd", is_maximized}}).error(),
              "webview not found: invalid label or it was closed");
    ASSERT_EQ(host->calls.size(), 4u);
    EXPECT_EQ(host->calls[0].label, std::nullopt);
    EXPECT_EQ(host->calls[1].label, std::nullopt) << "an empty label is the requester";
    EXPECT_EQ(host->calls[2].label, "main");
    EXPECT_EQ(host->calls[0].requester, 4u);
    // A bad payload is refused before anything is carried out.
    EXPECT_FALSE(run({{"cmd", {{"type", "setTitle"}, {"payload", 1}}}}));
    EXPECT_EQ(host->calls.size(), 4u);
}

TEST(WindowModule, CreateWebviewReadsTheRecordAndChecksTheLabel) {
    std::vector<config::WindowRecord> made;
    const ModuleReader reader = window_module_reader(
        std::make_shared<ManageHost>(),
        [&made](config::WindowRecord record) -> std::expected<void, std::string> {
            if (record.label == "main") return std::unexpected(window_label_taken(record.label));
            made.push_back(std::move(record));
            return {};
        });
    const auto run = [&](const Json& data) -> CommandResult {
        Json message = {{"cmd", "createWebview"}, {"data", data}};
        auto command = reader(message, RequestContext{WindowId{1}, "main", {}});
        if (!command) return std::unexpected(command.error().text);
        return (*command)();
    };
    const auto created =
        run({{"options", {{"label", "zweites"}, {"url", "own-colour.html"}, {"width", 400}}}});
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->value, nullptr);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].label, "zweites");
    EXPECT_EQ(made[0].url, "own-colour.html");
    EXPECT_EQ(made[0].width, 400);

    EXPECT_EQ(run({{"options", {{"label", "main"}}}}).error(),
              "a window with label `main` already exists");
    EXPECT_EQ(run({{"options", {{"label", "a b"}}}}).error(),
              "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, "
              "`:` and `_`.");
    EXPECT_EQ(run(Json::object()).error(), "missing field `options`");
    EXPECT_FALSE(run({{"options", {{"width", 400}}}})) << "a record needs its label";
    EXPECT_EQ(made.size(), 1u);
}

}  // namespace
}  // namespace zelvarion::bridge
