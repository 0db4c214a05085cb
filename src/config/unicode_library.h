// Whether the system's Unicode library (ICU) can be called. On Windows it is icu.dll, which
// Windows 10 before version 1903 does not have; a caller that finds none falls back. Declared
// below the rooms that ask; the operating-system layer (posix/, windows/) answers.
#pragma once

namespace zelvarion::os {

bool unicode_library_available();

}  // namespace zelvarion::os
