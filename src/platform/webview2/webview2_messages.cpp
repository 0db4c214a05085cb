// The texts a web view's pages post: the top document's and, where the runtime lets the program
// hear them, its frames', each with the document that sent it and the files it sent along.
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posted_text.h"
#include "platform/web_message_text.h"
#include "platform/webview2/webview2_view_state.h"

namespace zelvarion::webview::win32 {
namespace {

// The runtime hands texts over as UTF-16; the core reads UTF-8. The JSON form keeps the whole
// text, where the plain string form ends at its first NUL.
std::optional<PostedText> posted_text_of(LPCWSTR json) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    auto text = text_of_json_string(
        std::u16string_view(reinterpret_cast<const char16_t*>(json), std::wcslen(json)));
    if (!text) return std::nullopt;
    auto* owned = new std::string(std::move(*text));
    return PostedText(owned->data(), owned->size(), owned,
                      [](void* given) { delete static_cast<std::string*>(given); });
}

void deliver_message(WebView2View::State& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&json)) || json == nullptr) return;
    // Only texts are requests; anything else a page posts is not read.
    std::optional<PostedText> posted = posted_text_of(json);
    ::CoTaskMemFree(json);
    if (!posted) return;
    // The document that posted it: messages are not ordered with navigations, so the window's
    // committed document alone does not say who sent it.
    LPWSTR sender = nullptr;
    if (FAILED(args->get_Source(&sender)) || sender == nullptr) return;
    posted->set_sender(taken_text(sender));
    posted->set_files(files_sent_along(args));
    if (state.events.message) state.events.message(std::move(*posted));
}

// A frame's page may post too, where the runtime lets the program hear frames; its texts go
// the same way as the top document's, and the core admits them as it does on Linux, where
// frames post on the same channel: a frame never holds the key.
void listen_to_frames(WebView2View::State& state) {
    ICoreWebView2_4* fourth = nullptr;
    if (FAILED(
            state.view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&fourth)))) {
        return;
    }
    ComReference<ICoreWebView2_4> held(fourth);
    std::weak_ptr<WebView2View::State> weak = state.self;
    using Created =
        EventHandler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2FrameCreatedEventArgs>;
    ComReference<Created> created(Created::make(
        IID_ICoreWebView2FrameCreatedEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
            ICoreWebView2Frame* frame = nullptr;
            if (args == nullptr || FAILED(args->get_Frame(&frame)) || frame == nullptr) return S_OK;
            ComReference<ICoreWebView2Frame> held_frame(frame);
            ICoreWebView2Frame2* second = nullptr;
            if (FAILED(frame->QueryInterface(IID_ICoreWebView2Frame2,
                                             reinterpret_cast<void**>(&second)))) {
                return S_OK;
            }
            ComReference<ICoreWebView2Frame2> held_second(second);
            using Posted =
                ComHandler<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
                           ICoreWebView2WebMessageReceivedEventArgs*>;
            ComReference<Posted> posted(Posted::make(
                IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                [weak](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* message) {
                    if (auto alive = weak.lock(); alive && message != nullptr) {
                        deliver_message(*alive, message);
                    }
                    return S_OK;
                }));
            EventRegistrationToken token{};
            second->add_WebMessageReceived(posted.get(), &token);
            return S_OK;
        }));
    EventRegistrationToken token{};
    held->add_FrameCreated(created.get(), &token);
}

}  // namespace

void listen_to_messages(WebView2View::State& state) {
    listen<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
        state, IID_ICoreWebView2WebMessageReceivedEventHandler,
        &ICoreWebView2::add_WebMessageReceived, deliver_message);
    listen_to_frames(state);
}

}  // namespace zelvarion::webview::win32
