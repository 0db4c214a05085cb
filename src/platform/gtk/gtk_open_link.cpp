// Links and folders opened with the desktop's default handler, through GIO.
#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/webview.h"

namespace zelvarion::webview {

std::expected<void, std::string> open_with_default_handler(const std::string& link) {
    gtk::GErrorSlot error;
    if (g_app_info_launch_default_for_uri(link.c_str(), nullptr, error.out())) return {};
    return std::unexpected(
        std::string(error.get() != nullptr ? error.get()->message : "the link cannot be opened"));
}

std::expected<void, std::string> open_folder(const std::string& folder) {
    // GIO makes the file URI, escapes and all, from the path's bytes.
    const gtk::GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
    const gtk::GCharPtr uri(g_file_get_uri(file.get()));
    return open_with_default_handler(uri.get());
}

std::optional<std::expected<void, std::string>> open_with_named_program(std::string_view,
                                                                        const std::string&) {
    // No named program is tried here; nullopt sets that apart from an attempt that failed.
    return std::nullopt;
}

}  // namespace zelvarion::webview
