// The Windows layers' conversions between the core's UTF-8 and the system's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace zelvarion::os::win32 {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view wide);

}  // namespace zelvarion::os::win32
