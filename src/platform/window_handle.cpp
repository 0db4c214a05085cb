#include "platform/webview.h"

namespace zelvarion::webview {

WindowHandle::WindowHandle(std::shared_ptr<EventLoop> loop, WindowId id, std::string label)
    : loop_(std::move(loop)), id_(id), label_(std::move(label)) {}

bool WindowHandle::maximize() const {
    return loop_->request(id_, {WindowRequest::Kind::Maximize, {}});
}

bool WindowHandle::set_focus() const {
    return loop_->request(id_, {WindowRequest::Kind::Focus, {}});
}

bool WindowHandle::close() const {
    return loop_->request(id_, {WindowRequest::Kind::Close, {}});
}

bool WindowHandle::evaluate_script(std::string script) const {
    return loop_->request(id_, {WindowRequest::Kind::EvaluateScript, std::move(script)});
}

bool WindowHandle::load(std::string url) const {
    return loop_->request(id_, {WindowRequest::Kind::Load, std::move(url)});
}

bool WindowHandle::reload() const {
    return loop_->request(id_, {WindowRequest::Kind::Reload, {}});
}

}  // namespace zelvarion::webview
