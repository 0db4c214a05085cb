// The file name a download is saved under: the name a server or page gave, made safe to use as
// one name in one folder, and the numbered names tried when it is taken.
#pragma once

#include <string>
#include <string_view>

namespace zelvarion::downloads {

// The longest name, in bytes of UTF-8, that the usual file systems take.
inline constexpr std::size_t NAME_BYTES_LIMIT = 255;
// The name of a download whose given name leaves nothing usable.
inline constexpr std::string_view FALLBACK_NAME = "Download";

// The given name as a name that is never a path and never hidden: separators, control and
// direction characters, characters Windows forbids and invalid UTF-8 become "_"; leading dots and
// spaces and trailing dots and spaces go; a Windows device name (CON, NUL, COM1, ...) gets a "_"
// in front; an over-long name is cut before its extension, never inside a character. Nothing
// left: the fallback name.
std::string safe_download_name(std::string_view given);

// The name for the attempt: the name itself for 0, else " (n)" before the extension, as browsers
// number a taken name ("Ergebnis (2).csv", "daten (1).tar.gz"), still within the limit.
std::string numbered_name(const std::string& safe_name, unsigned attempt);

// The pattern of the temporary file a download is written to in its folder, with six "X" that
// the file's creation replaces. It leaves `engine_suffix_bytes` of the name limit free for what
// the web engine appends to the file while it writes it, so no name that fits is refused.
std::string temporary_name_pattern(const std::string& safe_name, std::size_t engine_suffix_bytes);

}  // namespace zelvarion::downloads
