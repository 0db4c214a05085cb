#include "platform/gtk/gtk_downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/download_body.h"
#include "downloads/download_folder.h"
#include "downloads/download_name.h"
#include "downloads/download_placement.h"
#include "downloads/response_kind.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_sound_policy.h"

namespace zelvarion::webview::gtk {
namespace {

using downloads::DownloadFailure;

constexpr const char* LINK_WORLD = "zelvarion-links";
constexpr const char* PROBES_KEY = "zelvarion-link-probes";
// Links asked about but never started as downloads are forgotten beyond this many.
constexpr std::size_t PROBES_KEPT = 16;
// WebKit writes a download to its destination with this appended, and renames it when done.
constexpr std::string_view ENGINE_PARTIAL_SUFFIX = ".wkdownload";

// The addresses of the view's links that are being fetched as downloads first.
std::vector<std::string>& probes_of(WebKitWebView* view) {
    auto* probes =
        static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(view), PROBES_KEY));
    if (probes == nullptr) {
        probes = new std::vector<std::string>;
        g_object_set_data_full(G_OBJECT(view), PROBES_KEY, probes, [](gpointer held) {
            delete static_cast<std::vector<std::string>*>(held);
        });
    }
    return *probes;
}

bool take_probe(WebKitWebView* view, const std::string& uri) {
    auto& probes = probes_of(view);
    for (auto it = probes.begin(); it != probes.end(); ++it) {
        if (*it == uri) {
            probes.erase(it);
            return true;
        }
    }
    return false;
}

DownloadFailure failure_of_errno(int error) {
    return error == ENOSPC || error == EDQUOT ? DownloadFailure::DiskFull
                                              : DownloadFailure::FolderNotWritable;
}

// WebKit names a failed write only as a destination error, in the words of the system's error
// ("Error writing to file: No space left on device"); the partial file is gone by then, so the
// folder's free space may not tell.
DownloadFailure destination_failure(const GError* error, const std::string& folder) {
    for (const int full : {ENOSPC, EDQUOT}) {
        if (std::strstr(error->message, g_strerror(full)) != nullptr)
            return DownloadFailure::DiskFull;
    }
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0)
        return DownloadFailure::DiskFull;
    return DownloadFailure::FolderNotWritable;
}

// The download goes to the file at path, which was made for it, so WebKit may write over it.
void write_download_to(WebKitDownload* download, const char* path) {
    const GObjectPtr<GFile> file(g_file_new_for_path(path));
    const GCharPtr uri(g_file_get_uri(file.get()));
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
}

// A followed link's answer that is a page: its body is kept aside and shown from there, so
// the link is requested once, as it would have been had the engine followed it.
struct PageAnswer {
    std::string file;  // where the body is written, outside the download folder
    std::string uri;   // the answer's own address, after any redirect
    std::string media_type;
    std::optional<std::string> charset;
};

struct Download {
    const DownloadEnded* ended = nullptr;
    WebKitWebView* view = nullptr;   // weak: cleared when the view goes
    bool probe = false;              // a link fetched as a download first
    bool shown_as_page = false;      // ... that turned out to be a page, or never answered,
                                     // now loaded as a page
    std::optional<PageAnswer> page;  // ... whose body is on its way, to be shown when complete
    bool answered = false;           // the destination was asked for: a response came
    std::string folder;
    std::string name;
    std::string temporary;  // the file being written, once made
    std::optional<DownloadFailure> failure;
    int status = 0;
};

// Cancels the download for the reason given; its "failed" is then the cancel's echo.
gboolean give_up(WebKitDownload* download, Download& job, DownloadFailure failure) {
    job.failure = failure;
    webkit_download_cancel(download);
    return TRUE;
}

// Writes a page's answer to a private temporary file, to be shown once it is whole. An answer
// that carries a Content-Security-Policy is left to the engine, which alone can apply it.
bool keep_page_answer(WebKitDownload* download, Download& job, WebKitURIResponse* response,
                      SoupMessageHeaders* headers) {
    if (headers == nullptr ||
        soup_message_headers_get_one(headers, "Content-Security-Policy") != nullptr) {
        return false;
    }
    GHashTable* given = nullptr;
    const char* type = soup_message_headers_get_content_type(headers, &given);
    const Owned<GHashTable, g_hash_table_destroy> parameters(given);
    const char* charset =
        parameters != nullptr
            ? static_cast<const char*>(g_hash_table_lookup(parameters.get(), "charset"))
            : nullptr;
    PageAnswer page{
        .file = {},
        .uri = webkit_uri_response_get_uri(response),
        .media_type = type != nullptr ? type : "text/html",
        .charset = charset != nullptr ? std::optional<std::string>(charset) : std::nullopt};
    char* made = nullptr;
    const int fd = g_file_open_tmp("zelvarion-page-XXXXXX", &made, nullptr);
    const GCharPtr path(made);
    if (fd < 0) return false;
    ::close(fd);
    page.file = path.get();
    write_download_to(download, path.get());
    job.page = std::move(page);
    return true;
}

// Shows a page's answer from its kept body, as the document at the answer's address; what
// arrived of a body cut short is shown, as the engine shows a page that broke off.
void show_page_answer(WebKitWebView* view, const PageAnswer& page) {
    gchar* read_into = nullptr;
    gsize length = 0;
    const bool read = g_file_get_contents(page.file.c_str(), &read_into, &length, nullptr);
    GCharPtr contents(read_into);
    g_unlink(page.file.c_str());
    // The engine writes to its own partial name and may leave it when the answer broke off.
    g_unlink((page.file + std::string(ENGINE_PARTIAL_SUFFIX)).c_str());
    if (view == nullptr) return;
    if (!read) {
        webkit_web_view_load_uri(view, page.uri.c_str());
        return;
    }
    const GBytesPtr body(g_bytes_new_take(contents.release(), length));
    webkit_web_view_load_bytes(view, body.get(), page.media_type.c_str(),
                               page.charset ? page.charset->c_str() : nullptr, page.uri.c_str());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& job = *static_cast<Download*>(data);
    job.answered = true;
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (job.probe && response != nullptr) {
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* disposition = headers != nullptr
                                      ? soup_message_headers_get_one(headers, "Content-Disposition")
                                      : nullptr;
        const char* type = webkit_uri_response_get_mime_type(response);
        const bool shows = type != nullptr && downloads::engine_shows_type(type);
        if (!downloads::save_answer(
                disposition != nullptr && downloads::asks_to_be_saved(disposition), shows)) {
            if (!keep_page_answer(download, job, response, headers)) {
                // Shown by the engine itself after all: it asks the server again.
                job.shown_as_page = true;
                webkit_download_cancel(download);
                if (job.view != nullptr)
                    webkit_web_view_load_request(job.view, webkit_download_get_request(download));
            }
            return TRUE;
        }
    }
    job.name = downloads::safe_download_name(suggested != nullptr ? suggested : "");
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const auto folder =
        downloads::download_folder(xdg != nullptr ? std::optional<std::string>(xdg) : std::nullopt,
                                   std::string(g_get_home_dir()));
    if (folder) job.folder = *folder;
    const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    if (status >= 400) {
        job.status = static_cast<int>(status);
        return give_up(download, job, DownloadFailure::ServerError);
    }
    if (!folder) return give_up(download, job, DownloadFailure::FolderNotWritable);
    if (g_mkdir_with_parents(folder->c_str(), 0777) != 0)
        return give_up(download, job, failure_of_errno(errno));
    std::string path =
        *folder + "/" + downloads::temporary_name_pattern(job.name, ENGINE_PARTIAL_SUFFIX.size());
    const int fd = g_mkstemp_full(path.data(), O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return give_up(download, job, failure_of_errno(errno));
    ::close(fd);
    job.temporary = path;
    write_download_to(download, path.c_str());
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
    auto& job = *static_cast<Download*>(data);
    if (job.failure || job.shown_as_page || job.page) return;
    // A followed link whose server never answered is the page's failure to load, as it would
    // have been without the detour; the engine and the shell's watch of the server take it.
    if (job.probe && !job.answered) {
        job.shown_as_page = true;
        if (job.view != nullptr) {
            webkit_web_view_load_request(job.view, webkit_download_get_request(download));
        }
        return;
    }
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        job.failure = DownloadFailure::Cancelled;
    } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
        job.failure = destination_failure(error, job.folder);
    } else {
        job.failure = DownloadFailure::ConnectionLost;
    }
}

downloads::RenameResult rename_without_replacing(const std::string& from, const std::string& to,
                                                 int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return downloads::RenameResult::Done;
    }
    error = errno;
    if (error == EEXIST) return downloads::RenameResult::Taken;
    if (error != EINVAL && error != ENOSYS) return downloads::RenameResult::Failed;
    // A file system without that rename: a link is never made over a file either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return error == EEXIST ? downloads::RenameResult::Taken : downloads::RenameResult::Failed;
    }
    ::unlink(from.c_str());
    return downloads::RenameResult::Done;
}

void on_finished(WebKitDownload* download, gpointer data);

// WebKit finishes a download whose connection closed before its Content-Length arrived as if it
// were whole.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (response == nullptr) return false;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    return downloads::body_cut_short({
        .received = webkit_download_get_received_data_length(download),
        .announced_length = webkit_uri_response_get_content_length(response),
        .content_coded = coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0,
    });
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* job = new Download;
    job->ended = static_cast<const DownloadEnded*>(data);
    job->view = webkit_download_get_web_view(download);
    if (job->view != nullptr) {
        g_object_add_weak_pointer(G_OBJECT(job->view), reinterpret_cast<gpointer*>(&job->view));
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        job->probe = uri != nullptr && take_probe(job->view, uri);
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), job);
}

void on_finished(WebKitDownload* download, gpointer data) {
    std::unique_ptr<Download> job(static_cast<Download*>(data));
    g_signal_handlers_disconnect_by_data(download, job.get());
    if (job->view != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(job->view), reinterpret_cast<gpointer*>(&job->view));
    }
    if (job->shown_as_page) return;
    if (job->page) {
        show_page_answer(job->view, *job->page);
        return;
    }
    downloads::DownloadOutcome outcome{.name = job->name, .folder = job->folder};
    // Ended before its name was known.
    if (outcome.name.empty()) outcome.name = downloads::safe_download_name("");
    if (!job->failure && !job->temporary.empty() && cut_short(download)) {
        job->failure = DownloadFailure::ConnectionLost;
    }
    if (!job->failure && !job->temporary.empty()) {
        int error = 0;
        const auto placed =
            downloads::place_download(job->temporary, job->folder, job->name,
                                      [&error](const std::string& from, const std::string& to) {
                                          return rename_without_replacing(from, to, error);
                                      });
        if (placed) {
            outcome.saved = true;
            outcome.name = *placed;
        } else {
            job->failure =
                placed.error() ? DownloadFailure::FolderNotWritable : failure_of_errno(error);
        }
    }
    if (!outcome.saved) {
        // Nothing of a failed download stays behind, under any name.
        if (!job->temporary.empty()) g_unlink(job->temporary.c_str());
        outcome.failure = job->failure.value_or(DownloadFailure::Cancelled);
        outcome.status = job->status;
    }
    if (job->view != nullptr) (*job->ended)(job->view, outcome);
}

struct HeldDecision {
    GObjectPtr<WebKitPolicyDecision> decision;
    std::string uri;
};

void on_link_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HeldDecision> held(static_cast<HeldDecision*>(data));
    auto* view = WEBKIT_WEB_VIEW(source);
    const GObjectPtr<JSCValue> answer(
        webkit_web_view_call_async_javascript_function_finish(view, result, nullptr));
    const bool follow = answer != nullptr && jsc_value_is_boolean(answer.get()) &&
                        jsc_value_to_boolean(answer.get());
    if (follow) {
        auto& probes = probes_of(view);
        if (probes.size() >= PROBES_KEPT) probes.erase(probes.begin());
        probes.push_back(held->uri);
        // Decided as a download, the navigation never begins, and the page's loads go on.
        webkit_policy_decision_download(held->decision.get());
    } else {
        accept_navigation(view, held->decision.get());
    }
}

bool is_http(const char* uri) {
    return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://");
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        webkit_navigation_action_get_frame_name(action) != nullptr) {
        return FALSE;
    }
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* method = webkit_uri_request_get_http_method(request);
    const char* uri = webkit_uri_request_get_uri(request);
    const char* page = webkit_web_view_get_uri(view);
    if (method == nullptr || std::strcmp(method, "GET") != 0 || uri == nullptr || page == nullptr ||
        !is_http(uri) || !is_http(page)) {
        return FALSE;
    }
    // Only the watch in the top-level document knows whether this is one of its plain links.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "url", "s", uri);
    constexpr std::string_view ask = "return globalThis.zelvarionFollowsLink?.(url) === true;";
    webkit_web_view_call_async_javascript_function(
        view, ask.data(), static_cast<gssize>(ask.size()), g_variant_dict_end(&arguments),
        LINK_WORLD, nullptr, nullptr, on_link_answer,
        new HeldDecision{another_reference(decision), uri});
    return TRUE;
}

}  // namespace

void take_downloads(WebKitWebContext* context, DownloadEnded ended) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_started),
                     new DownloadEnded(std::move(ended)));
}

void add_link_watch(WebKitUserContentManager* content, const std::string& source) {
    const Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, LINK_WORLD, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

void follow_links_as_downloads_first(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace zelvarion::webview::gtk
