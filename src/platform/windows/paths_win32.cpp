#include <windows.h>
#include <shellapi.h>

#include <cwctype>

#include "platform/os.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::os {
namespace {

// Calls a Win32 function that fills a buffer of a given size and tells the size it needs.
template <typename Fill>
std::optional<std::wstring> filled_by(Fill fill) {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 1));
    }
}

}  // namespace

std::optional<std::string> executable_path() {
    const auto path = filled_by([](wchar_t* buffer, DWORD size) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer, size);
        // A cut-off path reports the whole buffer; asking again with a larger one finds the end.
        return length == size ? size : length;
    });
    if (!path) return std::nullopt;
    return win32::utf8_of(*path);
}

std::optional<std::string> current_directory() {
    const auto path =
        filled_by([](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
    if (!path) return std::nullopt;
    return win32::utf8_of(*path);
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = win32::wide_of(name);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    if (length >= needed) return std::nullopt;  // changed in between
    value.resize(length);
    return win32::utf8_of(value);
}

std::vector<std::string> system_program_folders() {
    std::vector<std::string> folders;
    if (const auto system = filled_by([](wchar_t* buffer, DWORD size) {
            return static_cast<DWORD>(::GetSystemDirectoryW(buffer, size));
        })) {
        folders.push_back(win32::utf8_of(*system));
    }
    if (const auto windows = filled_by([](wchar_t* buffer, DWORD size) {
            return static_cast<DWORD>(::GetWindowsDirectoryW(buffer, size));
        })) {
        folders.push_back(win32::utf8_of(*windows));
    }
    return folders;
}

bool path_exists(const std::string& path) {
    // Opening without access rights reads the entry's attributes through any link; the backup
    // flag lets folders be opened too.
    const HANDLE entry = ::CreateFileW(win32::wide_of(path).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(entry);
    return true;
}

bool is_executable_file(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::wide_of(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0';) {
        const std::wstring_view text(entry);
        // Entries such as "=C:=C:\work" carry the current folder of each drive, not variables.
        if (text.front() != L'=') entries.push_back(win32::utf8_of(text));
        entry += text.size() + 1;
    }
    ::FreeEnvironmentStringsW(block);
    return entries;
}

EnvironmentNameOrder environment_name_order() {
    // The system's own upper-case table, as its variable lookup uses; no locale.
    return [](std::string_view first, std::string_view second) {
        const std::wstring wide_first = win32::wide_of(first);
        const std::wstring wide_second = win32::wide_of(second);
        return ::CompareStringOrdinal(wide_first.data(), static_cast<int>(wide_first.size()),
                                      wide_second.data(), static_cast<int>(wide_second.size()),
                                      TRUE) -
               CSTR_EQUAL;
    };
}

std::string os_error_text(int code) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text =
        length > 0 && message != nullptr ? std::wstring(message, length) : L"Unknown error";
    if (message != nullptr) ::LocalFree(message);
    while (!text.empty() && std::iswspace(text.back())) text.pop_back();
    return win32::utf8_of(text) + " (os error " + std::to_string(code) + ")";
}

std::vector<std::string> program_arguments(int, char**) {
    // The command line as the system keeps it, split by the C runtime's rules: every character
    // kept, where main's copy has only those of the ANSI code page.
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (split == nullptr) return {};
    std::vector<std::string> arguments;
    for (int at = 1; at < count; ++at) arguments.push_back(win32::utf8_of(split[at]));
    ::LocalFree(split);
    return arguments;
}

}  // namespace zelvarion::os
