#include "downloads/download_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace zelvarion::downloads {
namespace {

// The next code point of valid UTF-8 at text[at], with its length; nothing for invalid bytes.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

std::optional<CodePoint> decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return CodePoint{first, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, value = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, value = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, value = first & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

// Characters that must not reach a name: they end or split it, hide what it is (the direction
// overrides show "exe.txt" for "txt.exe"), or Windows refuses them.
bool replaced(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return true;
    if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069)) {
        return true;
    }
    constexpr std::string_view forbidden = "/\\<>:\"|?*";
    return c < 0x80 && forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool trimmed(char c) {
    return c == '.' || c == ' ';
}

// The compressions whose files keep the archive's extension too: "daten.tar.gz".
constexpr std::array<std::string_view, 6> COMPRESSIONS = {"gz", "bz2", "xz", "zst", "z", "lz"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20) || x == y;
           });
}

// Where the extension starts (at its dot); the name's size when it has none.
std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name.size();
    const std::string_view last = name.substr(dot + 1);
    const bool compressed = std::ranges::any_of(
        COMPRESSIONS, [&](std::string_view kind) { return equal_ignoring_case(last, kind); });
    if (compressed && dot >= 5 && equal_ignoring_case(name.substr(dot - 4, 4), ".tar")) {
        return dot - 4;
    }
    return dot;
}

// The longest start of text within bytes that ends between two characters; text is valid UTF-8.
std::string_view cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A name as stem + suffix + extension within the limit: the stem gives way first; an extension
// so long that no stem would fit is cut too.
std::string fitted(std::string_view name, std::string_view suffix) {
    std::size_t ext_at = extension_start(name);
    std::string_view stem = name.substr(0, ext_at);
    std::string_view extension = name.substr(ext_at);
    // An "extension" longer than a third of the limit is part of the name.
    if (extension.size() > NAME_BYTES_LIMIT / 3) {
        stem = name;
        extension = {};
    }
    const std::size_t room = NAME_BYTES_LIMIT - suffix.size() - extension.size();
    std::string result(cut(stem, room));
    // A cut may leave a dot or space at the end of the stem, which Windows would drop.
    if (result.size() < stem.size()) {
        while (!result.empty() && trimmed(result.back())) result.pop_back();
    }
    result.append(suffix);
    result.append(extension);
    return result;
}

constexpr std::array<std::string_view, 4> DEVICES = {"CON", "PRN", "AUX", "NUL"};

// Windows takes these for devices, whatever follows the first dot, spaces before it ignored.
bool windows_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (std::ranges::any_of(
            DEVICES, [&](std::string_view device) { return equal_ignoring_case(base, device); })) {
        return true;
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        return equal_ignoring_case(base.substr(0, 3), "COM") ||
               equal_ignoring_case(base.substr(0, 3), "LPT");
    }
    return false;
}

}  // namespace

std::string safe_download_name(std::string_view given) {
    std::string name;
    name.reserve(given.size());
    for (std::size_t at = 0; at < given.size();) {
        const auto point = decode(given, at);
        if (!point) {
            name.push_back('_');
            ++at;
            continue;
        }
        if (replaced(point->value)) {
            name.push_back('_');
        } else {
            name.append(given.substr(at, point->length));
        }
        at += point->length;
    }
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos) return std::string(FALLBACK_NAME);
    name.erase(0, first);
    while (trimmed(name.back())) name.pop_back();
    if (windows_device_name(name)) {
        std::string prefixed(1, '_');
        prefixed.append(name);
        name = std::move(prefixed);
    }
    std::string result = fitted(name, "");
    if (result.empty() || result.front() == '.') {
        return std::string(FALLBACK_NAME);
    }
    return result;
}

std::string numbered_name(const std::string& safe_name, unsigned attempt) {
    if (attempt == 0) return safe_name;
    return fitted(safe_name, " (" + std::to_string(attempt) + ")");
}

std::string temporary_name_pattern(const std::string& safe_name, std::size_t engine_suffix_bytes) {
    constexpr std::string_view suffix = ".XXXXXX.part";
    constexpr std::size_t fixed = 1 + suffix.size();
    // The temporary name is cut, never the final one: the file is renamed once complete.
    const std::size_t room = NAME_BYTES_LIMIT > fixed + engine_suffix_bytes
                                 ? NAME_BYTES_LIMIT - fixed - engine_suffix_bytes
                                 : 1;
    std::string pattern(1, '.');
    pattern.append(cut(safe_name, room));
    pattern.append(suffix);
    return pattern;
}

}  // namespace zelvarion::downloads
