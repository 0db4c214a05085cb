// The window classes of the stand-in's own windows (the web view's child, the script dialog, the
// driver link's receiver), registered in the stand-in's module rather than the program's.
#pragma once

#include <windows.h>

namespace stand_in {

HINSTANCE stand_in_module();

// Registers the class once; true where it is registered (by this call or an earlier one).
bool register_window_class(const wchar_t* name, WNDPROC procedure, HCURSOR cursor = nullptr,
                           HBRUSH background = nullptr);

}  // namespace stand_in
