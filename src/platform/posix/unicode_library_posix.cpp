// The Linux program links ICU, so it is there whenever the program runs.
#include "platform/os.h"

namespace zelvarion::os {

bool unicode_library_available() {
    return true;
}

}  // namespace zelvarion::os
