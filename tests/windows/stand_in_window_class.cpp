#include "stand_in_window_class.h"

namespace stand_in {

HINSTANCE stand_in_module() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&stand_in_module), &self);
    return self;
}

bool register_window_class(const wchar_t* name, WNDPROC procedure, HCURSOR cursor,
                           HBRUSH background) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = stand_in_module();
    type.hCursor = cursor;
    type.hbrBackground = background;
    type.lpszClassName = name;
    return ::RegisterClassExW(&type) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace stand_in
