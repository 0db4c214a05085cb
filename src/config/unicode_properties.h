// Unicode properties of single code points, from tables made at build time out of the build
// machine's ICU: the same answers on every platform, with no Unicode library at run time.
#pragma once

#include <unicode/uchar.h>

namespace zelvarion::config {

// Code points past U+10FFFF are unassigned.
UCharCategory general_category(char32_t c);
bool is_grapheme_extend(char32_t c);
bool is_alphabetic(char32_t c);

}  // namespace zelvarion::config
