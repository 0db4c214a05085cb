// Links and folders opened with the desktop's default handler, through GIO.
#include <gio/gio.h>

#include "platform/webview.h"

namespace zelvarion::webview {

std::expected<void, std::string> open_with_default_handler(const std::string& link) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error)) return {};
    std::string description = error != nullptr ? error->message : "the link cannot be opened";
    g_clear_error(&error);
    return std::unexpected(std::move(description));
}

std::expected<void, std::string> open_folder(const std::string& folder) {
    // GIO makes the file URI, escapes and all, from the path's bytes.
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    auto opened = open_with_default_handler(uri);
    g_free(uri);
    return opened;
}

std::optional<std::expected<void, std::string>> open_with_named_program(std::string_view,
                                                                        const std::string&) {
    return std::nullopt;
}

}  // namespace zelvarion::webview
