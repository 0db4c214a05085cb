// The single-threaded COM apartment a thread is in while it asks the shell to open something:
// a handler may be started through COM (a mail program for "mailto:", a Store app), and the
// shell asks its callers for such an apartment.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace zelvarion::webview::win32 {

// Enters the apartment for the owner's life and leaves it after; a thread already in one stays
// there, the entry only counted, and a thread in the multithreaded apartment keeps that one.
class ShellApartment {
  public:
    ShellApartment()
        : entered_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ShellApartment() {
        if (SUCCEEDED(entered_)) ::CoUninitialize();
    }
    ShellApartment(const ShellApartment&) = delete;
    ShellApartment& operator=(const ShellApartment&) = delete;

  private:
    HRESULT entered_;
};

}  // namespace zelvarion::webview::win32
