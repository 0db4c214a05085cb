/*
 * Works out the address a window opens at by resolving its url against a base address. Both texts
 * are split into components, the reference's parts are combined with those of the base, and the
 * result is joined again. The components are views into the two texts, so these must outlive them;
 * only the path is built as a new string. A url that is already absolute skips the resolving.
 */
#include "config/page_source.h"

#include <optional>

#include "config/app_config.h"
#include "config/app_origin.h"

namespace zelvarion::config {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An absent component differs from an empty one: "a?" has an empty query and "a" has none, and
// recompose writes the "?" back only for the first.
struct Reference {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// The component split of RFC 3986 appendix B.
Reference split(std::string_view text) {
    Reference ref;
    // The fragment is cut off first because it may contain a question mark: "a#b?c" has the
    // fragment "b?c" and no query. The query goes next, so a colon or slashes in it cannot be read
    // as scheme or authority.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        ref.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        ref.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    if (is_absolute_address(text)) {
        const auto colon = text.find(':');
        ref.scheme = text.substr(0, colon);
        text = text.substr(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        ref.authority = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    ref.path = text;
    return ref;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    // Each round shortens the input or ends it. "/a/b/../c" moves "/a" and "/b" to the output,
    // then "/../" drops "/b", and "/c" follows, giving "/a/c".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            // Keeps the closing slash, so "/a/." becomes "/a/".
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto last = output.rfind('/');
            // With nothing left to drop the output just stays empty, so "/../x" gives "/x" and
            // cannot climb above the root.
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts at 1 so that a leading slash stays with its segment; a segment is
            // thus never empty and the loop advances.
            const auto next = input.find('/', 1);
            const auto segment = input.substr(0, next);
            output.append(segment);
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string merge(const Reference& base, std::string_view path) {
    // A base with a host but no path needs the slash added, or the new path would run into the
    // host name. Otherwise the last segment of the base is replaced: "/a/b" with "c" gives "/a/c".
    if (base.authority && base.path.empty()) return std::string("/").append(path);
    const auto last = base.path.rfind('/');
    if (last == std::string_view::npos) return std::string(path);
    return std::string(base.path.substr(0, last + 1)).append(path);
}

// RFC 3986 section 5.3.
std::string recompose(const Reference& ref, std::string_view path) {
    std::string out;
    if (ref.scheme) out.append(*ref.scheme).append(":");
    if (ref.authority) out.append("//").append(*ref.authority);
    out.append(path);
    if (ref.query) out.append("?").append(*ref.query);
    if (ref.fragment) out.append("#").append(*ref.fragment);
    return out;
}

}  // namespace

// Looks for a scheme: a letter, then letters, digits, "+", "-" or ".", up to a colon. "index.html"
// has no colon, and in "a/b:c" the slash comes first, so both are relative.
bool is_absolute_address(std::string_view text) {
    if (text.empty() || !is_alpha(text.front())) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string page_base_address(std::string_view page_folder) {
    if (is_absolute_address(page_folder)) return std::string(page_folder);
    return app_origin_root();
}

std::string resolve_address(std::string_view base_text, std::string_view reference) {
    const Reference base = split(base_text);
    const Reference ref = split(reference);
    Reference target;
    std::string path;
    // The fragment comes from the reference in every case; that of the base is dropped.
    target.fragment = ref.fragment;
    if (ref.scheme) {
        target.scheme = ref.scheme;
        target.authority = ref.authority;
        target.query = ref.query;
        path = remove_dot_segments(ref.path);
    } else {
        target.scheme = base.scheme;
        if (ref.authority) {
            target.authority = ref.authority;
            target.query = ref.query;
            path = remove_dot_segments(ref.path);
        } else {
            target.authority = base.authority;
            if (ref.path.empty()) {
                path = std::string(base.path);
                // The base's query survives only when the reference has neither path nor query of
                // its own.
                target.query = ref.query ? ref.query : base.query;
            } else {
                // With the base path "/a/b", "../c" is merged to "/a/../c" and reduced to "/c"; a
                // path with a leading slash ignores the base path.
                path = remove_dot_segments(ref.path.starts_with('/') ? std::string(ref.path)
                                                                     : merge(base, ref.path));
                target.query = ref.query;
            }
        }
    }
    return recompose(target, path);
}

std::string window_start_address(std::string_view base, std::string_view url) {
    // Exactly this name opens the base itself, without the file name in the address; "/index.html"
    // is resolved like any other path.
    if (url == "index.html") return std::string(base);
    if (is_absolute_address(url)) return std::string(url);
    return resolve_address(base, url);
}

// The configured "./dist" has no scheme, so the base here is the root of the app origin.
std::string window_start_address(std::string_view url) {
    return window_start_address(page_base_address(app_config().page_source.page_folder), url);
}

}  // namespace zelvarion::config
