// Posted texts through the whole bridge, against a fake window shell: the envelope, the key check,
// the sender's origin, module dispatch, the background commands and their answers, large texts
// read in the background, events, and windows that navigate away or close in between.
//
// Input: one byte of switches (see Switch), then up to MAX_TEXTS texts separated by NUL bytes
// (JSON text never holds a raw NUL). Every "@KEY@" in a text becomes the bridge's invoke key, so
// mutated requests get past the key check.
//
// Checked besides the sanitizers: no event is ever delivered to a window while it shows a document
// of another origin.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/json_reader.h"
#include "counting_random.h"

namespace {

using namespace zelvarion::bridge;

constexpr WindowId MAIN{1};
constexpr WindowId SECOND{2};
constexpr std::string_view OWN_URL = "kovra://localhost/index.html";
constexpr std::string_view TIMING_URL = "http://localhost:8787/";
constexpr std::string_view REMOTE_URL = "https://example.com/";
constexpr std::string_view KEY_PLACEHOLDER = "@KEY@";
constexpr std::size_t MAX_TEXTS = 8;

enum Switch : std::uint8_t {
    MAIN_SHOWS_TIMING_PAGE = 0x01,  // MAIN's document is of another origin from the start
    MAIN_NAVIGATING = 0x02,         // own document committed, the view already shows another URL
    SECOND_WINDOW = 0x04,           // a second own window sends every other text
    // With QUEUES_RUN_AT_END: the first text is padded so that it is read in the background and
    // the later ones wait behind it. Alone it does nothing: a padded text costs as much as a
    // hundred small ones.
    FIRST_TEXT_LARGE = 0x08,
    QUEUES_RUN_AT_END = 0x10,  // background work waits until all texts are in
    MAIN_CLOSES = 0x20,        // MAIN is destroyed after the first text
    SHELL_EVENT = 0x40,        // the shell emits "ping" after each text
    MAIN_LEAVES = 0x80,        // MAIN commits a page of another origin after the first text
};

using zelvarion::test_support::CountingRandom;

struct BridgeNames {
    std::string key;
    std::string delivery;  // of the page's event delivery function
};

// What Bridge::create draws from a fresh CountingRandom: the key, the registry name, the
// delivery name.
BridgeNames bridge_names() {
    RandomBytes random = CountingRandom{};
    BridgeNames names;
    names.key = InvokeKey::generate(random).value().text();
    (void)random_uuid_v4(random).value();
    names.delivery = random_uuid_v4(random).value();
    return names;
}

struct FakeWindow {
    std::string url;
    std::string label;
    bool foreign_document = false;  // what the harness committed last is of another origin
};

// Single-threaded: background tasks and loop work wait in queues until run_until_idle.
class FakeHost : public BridgeHost {
  public:
    explicit FakeHost(const BridgeNames& names) : names_(names) {}

    std::map<WindowId, FakeWindow> windows;
    std::vector<std::function<void()>> background;
    std::vector<std::function<void()>> loop_work;

    std::optional<std::string> window_url(WindowId window) override {
        const auto found = windows.find(window);
        return found == windows.end() ? std::nullopt : std::optional(found->second.url);
    }
    std::optional<std::string> window_label(WindowId window) override {
        const auto found = windows.find(window);
        return found == windows.end() ? std::nullopt : std::optional(found->second.label);
    }
    bool evaluate_script(WindowId window, std::string script) override {
        const auto found = windows.find(window);
        if (found == windows.end()) return false;
        if (found->second.foreign_document && script.find(names_.delivery) != std::string::npos) {
            __builtin_trap();  // what own pages listen to reached a page of another origin
        }
        return true;
    }
    void run_in_background(std::function<void()> task) override {
        background.push_back(std::move(task));
    }
    void write_stderr_line(std::string_view) override {}
    // No threads here: the work would outlive the input.
    void run_on_own_thread(std::function<void()> work) override {
        background.push_back(std::move(work));
    }
    bool run_on_loop(std::function<void()> work) override {
        loop_work.push_back(std::move(work));
        return true;
    }

    void run_until_idle() {
        while (!background.empty() || !loop_work.empty()) {
            for (auto& task : std::exchange(background, {})) task();
            for (auto& work : std::exchange(loop_work, {})) work();
        }
    }

  private:
    const BridgeNames& names_;
};

std::string with_key(std::string_view text, const std::string& key) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        const auto at = text.find(KEY_PLACEHOLDER);
        if (at == std::string_view::npos) break;
        out.append(text.substr(0, at)).append(key);
        text.remove_prefix(at + KEY_PLACEHOLDER.size());
    }
    return out.append(text);
}

std::vector<std::string_view> split_texts(std::string_view input) {
    std::vector<std::string_view> texts;
    while (texts.size() + 1 < MAX_TEXTS) {
        const auto nul = input.find('\0');
        if (nul == std::string_view::npos) break;
        texts.push_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    texts.push_back(input);
    return texts;
}

void commit(Bridge& bridge, FakeHost& host, WindowId window, std::string_view url, bool foreign) {
    auto& shown = host.windows[window];
    shown.url = std::string(url);
    shown.foreign_document = foreign;
    bridge.on_document_committed(window, url);
}

// A text read with the emitted payload kept as text reads as it does without that, and the
// kept text reads as the payload would have.
void check_kept_text(std::string_view text, const std::expected<Json, std::string>& plain) {
    static constexpr std::array<std::string_view, 2> PASSED_ON = {"message", "payload"};
    const auto kept = read_json(text, PASSED_ON);
    if (kept.has_value() != plain.has_value()) __builtin_trap();
    if (!kept || !kept->is_object()) return;
    Json rest = *kept;
    Json plain_rest = *plain;
    const auto message = rest.find("message");
    if (message != rest.end() && message->is_object() && message->contains("payload")) {
        if (const auto payload_text = kept_json_text((*message)["payload"])) {
            const auto payload = read_json(*payload_text);
            if (!payload || *payload != plain_rest["message"]["payload"]) __builtin_trap();
            message->erase("payload");
            plain_rest["message"].erase("payload");
        }
    }
    if (rest != plain_rest) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const BridgeNames names = bridge_names();
    const std::uint8_t switches = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    auto host = std::make_shared<FakeHost>(names);
    auto bridge = Bridge::create(host,
                                 BridgeSettings{
                                     .identity = {.product_name = "Zelvarion",
                                                  .version = "2.2.0",
                                                  .platform_version = "1.8.3"},
                                     .app_origin = "kovra://localhost",
                                     .web_view = WebViewKind::webkit,
                                 },
                                 CountingRandom{})
                      .value();

    host->windows[MAIN].label = "main";
    if (switches & MAIN_SHOWS_TIMING_PAGE) {
        commit(*bridge, *host, MAIN, TIMING_URL, true);
    } else {
        commit(*bridge, *host, MAIN, OWN_URL, false);
        // The committed document still decides; the shown address only refuses.
        if (switches & MAIN_NAVIGATING) host->windows[MAIN].url = std::string(REMOTE_URL);
    }
    if (switches & SECOND_WINDOW) {
        host->windows[SECOND].label = "second";
        commit(*bridge, *host, SECOND, OWN_URL, false);
    }

    const auto texts = split_texts(input);
    for (std::size_t at = 0; at < texts.size(); ++at) {
        const WindowId window = (switches & SECOND_WINDOW) && at % 2 == 1 ? SECOND : MAIN;
        if (!host->windows.contains(window)) continue;
        std::string text = with_key(texts[at], names.key);
        // The text itself as the payload of the shell's event when it reads as JSON: any value
        // a shell event could carry.
        std::optional<Json> payload;
        if (switches & SHELL_EVENT) {
            auto read = read_json(text);
            check_kept_text(text, read);
            payload = read ? *std::move(read) : Json(text);
        }
        if (at == 0 && (switches & FIRST_TEXT_LARGE) && (switches & QUEUES_RUN_AT_END) &&
            text.size() < Bridge::READ_IN_BACKGROUND_FROM) {
            text.resize(Bridge::READ_IN_BACKGROUND_FROM, ' ');  // JSON white space
        }
        bridge->on_message(window, zelvarion::webview::PostedText(text));
        if (at == 0 && (switches & MAIN_LEAVES) && host->windows.contains(MAIN)) {
            commit(*bridge, *host, MAIN, TIMING_URL, true);
        }
        if (at == 0 && (switches & MAIN_CLOSES)) {
            bridge->on_window_destroyed(MAIN);
            host->windows.erase(MAIN);
        }
        if (!(switches & QUEUES_RUN_AT_END)) host->run_until_idle();
        if (payload) {
            bridge->emit_event(
                "ping", at % 2 == 0 ? std::optional<std::string>("main") : std::nullopt, *payload);
        }
    }
    host->run_until_idle();
    return 0;
}
