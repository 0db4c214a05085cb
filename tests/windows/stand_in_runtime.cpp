// A stand-in for node.exe, built for Windows: it writes what it was given (arguments, command
// line, working folder, standard handles, console) to report.json beside itself, then, as
// mode.txt beside it says, listens on 127.0.0.1 at the port of its second argument
// ("listen") or only waits ("silent"). It ends on its own after two minutes.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string utf8_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string handle_kind(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_DISK:
            return "disk";
        case FILE_TYPE_PIPE:
            return "pipe";
        default:
            return "unknown";
    }
}

std::wstring own_folder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\'));
}

void listen_on(int port) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    if (listen(listener, 16) != 0) return;
    const ULONGLONG end = GetTickCount64() + 120000;
    while (GetTickCount64() < end) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval second{1, 0};
        if (select(0, &readable, nullptr, nullptr, &second) > 0) {
            const SOCKET peer = accept(listener, nullptr, nullptr);
            if (peer != INVALID_SOCKET) closesocket(peer);
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring folder = own_folder();
    std::wstring current(32768, L'\0');
    current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));

    std::string report = "{\"arguments\": [";
    for (int at = 1; at < argc; ++at) {
        if (at > 1) report += ", ";
        report += json_text(utf8_of(argv[at]));
    }
    report += "], \"command_line\": " + json_text(utf8_of(GetCommandLineW()));
    report += ", \"working_folder\": " + json_text(utf8_of(current));
    report += ", \"input\": " + json_text(handle_kind(STD_INPUT_HANDLE));
    report += ", \"output\": " + json_text(handle_kind(STD_OUTPUT_HANDLE));
    report += ", \"errors\": " + json_text(handle_kind(STD_ERROR_HANDLE));
    report += std::string(", \"console\": ") + (GetConsoleWindow() != nullptr ? "true" : "false");
    report += ", \"pid\": " + std::to_string(GetCurrentProcessId()) + "}\n";
    // Written whole, then renamed, so a reader never sees half a report.
    const std::wstring partial = folder + L"\\report.partial";
    {
        std::ofstream out(std::filesystem::path(partial), std::ios::binary);
        out << report;
    }
    MoveFileExW(partial.c_str(), (folder + L"\\report.json").c_str(), MOVEFILE_REPLACE_EXISTING);

    std::string mode;
    std::ifstream(std::filesystem::path(folder + L"\\mode.txt")) >> mode;
    if (mode == "listen" && argc >= 3) {
        listen_on(_wtoi(argv[2]));
    } else {
        Sleep(120000);
    }
    return 0;
}
