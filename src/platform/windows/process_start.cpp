#include "platform/windows/process_start.h"

#include <algorithm>
#include <memory>

#include "platform/windows/wide_text.h"
#include "programs/windows_command_line.h"

namespace zelvarion::os::win32 {
namespace {

std::wstring environment_block(const std::vector<std::string>& entries) {
    std::wstring block;
    for (const auto& entry : entries) {
        block += wide_of(entry);
        block += L'\0';
    }
    // An empty block still needs its two closing NULs.
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

struct AttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
        ::DeleteProcThreadAttributeList(list);
        ::HeapFree(::GetProcessHeap(), 0, list);
    }
};
using AttributeList =
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// A list naming the handles the new process may inherit, so that no other inheritable handle
// of the shell (another child's pipe, made at the same moment) goes along.
std::expected<AttributeList, DWORD> inherit_only(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* memory =
        static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::HeapAlloc(::GetProcessHeap(), 0, size));
    if (memory == nullptr) return std::unexpected(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    if (!::InitializeProcThreadAttributeList(memory, 1, 0, &size)) {
        const DWORD error = ::GetLastError();
        ::HeapFree(::GetProcessHeap(), 0, memory);
        return std::unexpected(error);
    }
    AttributeList list(memory);
    if (!::UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     handles.data(), handles.size() * sizeof(HANDLE), nullptr,
                                     nullptr)) {
        return std::unexpected(::GetLastError());
    }
    return list;
}

}  // namespace

std::expected<PROCESS_INFORMATION, DWORD> start_process(const ProcessStart& start) {
    std::wstring command_line = wide_of(windows_command_line(start.program, start.arguments));
    const std::wstring program = wide_of(start.program);
    const std::wstring folder = start.working_folder ? wide_of(*start.working_folder) : L"";
    std::wstring environment;
    if (start.environment) environment = environment_block(*start.environment);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = start.input;
    startup.StartupInfo.hStdOutput = start.output;
    startup.StartupInfo.hStdError = start.errors;

    std::vector<HANDLE> inherited;
    for (HANDLE handle : {start.input, start.output, start.errors}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
            std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
            inherited.push_back(handle);
        }
    }
    AttributeList list;
    DWORD flags = start.flags | CREATE_UNICODE_ENVIRONMENT;
    if (!inherited.empty()) {
        auto made = inherit_only(inherited);
        if (!made) return std::unexpected(made.error());
        list = std::move(*made);
        startup.lpAttributeList = list.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                          inherited.empty() ? FALSE : TRUE, flags,
                          start.environment ? environment.data() : nullptr,
                          start.working_folder ? folder.c_str() : nullptr, &startup.StartupInfo,
                          &started)) {
        return std::unexpected(::GetLastError());
    }
    return started;
}

OwnedHandle open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE device =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inheritable, OPEN_EXISTING, 0, nullptr);
    return device == INVALID_HANDLE_VALUE ? OwnedHandle()
                                          : OwnedHandle(reinterpret_cast<std::intptr_t>(device));
}

}  // namespace zelvarion::os::win32
