// UTF-8 text in the forms that Unicode rules need, through ICU's C functions only: Windows
// ships those (icu.dll) without ICU's C++ classes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvarion::config {

// The text as UTF-16; byte sequences that are not UTF-8 become U+FFFD. nullopt when the text is
// too long for ICU (a gigabyte and more).
std::optional<std::u16string> utf16_of(std::string_view utf8);

// Unicode's full lower-casing, language-neutral: names a user types are compared in this form.
// Where the system has no Unicode library, only ASCII letters are lowered.
std::string lower_case(std::string_view utf8);

}  // namespace zelvarion::config
