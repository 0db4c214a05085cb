// Programs the page starts: CreateProcessW without a window and with three new pipes, each in a
// job object of its own so that ending it, with exit code 1, ends the programs it started in
// turn; and the pipes' reading and writing.
#include <windows.h>

#include <array>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os.h"
#include "platform/windows/process_start.h"

namespace zelvarion::os {
namespace {

using win32::handle_of;

struct Pipe {
    OwnedHandle read_end;
    OwnedHandle write_end;
};

// The end the child gets is inheritable, the shell's own end is not.
std::expected<Pipe, DWORD> make_pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        return std::unexpected(::GetLastError());
    }
    Pipe pipe{OwnedHandle(reinterpret_cast<std::intptr_t>(read_end)),
              OwnedHandle(reinterpret_cast<std::intptr_t>(write_end))};
    const HANDLE own_end = child_reads ? write_end : read_end;
    if (!::SetHandleInformation(own_end, HANDLE_FLAG_INHERIT, 0)) {
        return std::unexpected(::GetLastError());
    }
    return pipe;
}

std::string last_error_text() {
    return os_error_text(static_cast<int>(::GetLastError()));
}

bool has_ended(HANDLE process) {
    return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// Each child's job, by its process handle, from its start until it is reaped. The seam hands
// back only the process; Linux's process group needs nothing more.
struct Jobs {
    std::mutex lock;
    std::map<std::intptr_t, OwnedHandle> by_process;
};

Jobs& jobs() {
    static Jobs* made = new Jobs;  // never destroyed: a worker may still end a child at exit
    return *made;
}

// The child is made suspended and joins its job before it runs, so that nothing it starts can
// escape it. Where the shell itself runs in a job that takes none inside it, the child goes
// without one and ends alone.
void put_in_job(HANDLE process) {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return;
    OwnedHandle owned(reinterpret_cast<std::intptr_t>(job));
    if (!::AssignProcessToJobObject(job, process)) return;
    const std::scoped_lock held(jobs().lock);
    jobs().by_process[reinterpret_cast<std::intptr_t>(process)] = std::move(owned);
}

}  // namespace

void OwnedHandle::reset() {
    if (value_ != invalid) {
        ::CloseHandle(reinterpret_cast<HANDLE>(value_));
        value_ = invalid;
    }
}

std::expected<SpawnedChild, std::string> spawn_child(const ChildLaunch& launch) {
    auto input = make_pipe(true);
    if (!input) return std::unexpected(os_error_text(static_cast<int>(input.error())));
    auto output = make_pipe(false);
    if (!output) return std::unexpected(os_error_text(static_cast<int>(output.error())));
    auto errors = make_pipe(false);
    if (!errors) return std::unexpected(os_error_text(static_cast<int>(errors.error())));

    win32::ProcessStart start{
        .program = launch.program,
        .arguments = launch.arguments,
        .working_folder = launch.working_folder,
        .environment = launch.environment,
        .flags = CREATE_NO_WINDOW | CREATE_SUSPENDED,
        .input = handle_of(input->read_end),
        .output = handle_of(output->write_end),
        .errors = handle_of(errors->write_end),
    };
    auto started = win32::start_process(start);
    if (!started) return std::unexpected(os_error_text(static_cast<int>(started.error())));
    put_in_job(started->hProcess);
    ::ResumeThread(started->hThread);
    ::CloseHandle(started->hThread);

    SpawnedChild child;
    child.pid = static_cast<long>(::GetProcessId(started->hProcess));
    child.process = OwnedHandle(reinterpret_cast<std::intptr_t>(started->hProcess));
    child.input = std::move(input->write_end);
    child.output = std::move(output->read_end);
    child.errors = std::move(errors->read_end);
    // The child's ends close here, so the shell sees the end of its output when the child ends.
    return child;
}

std::expected<std::size_t, std::string> read_some(const OwnedHandle& stream,
                                                  std::span<char> buffer) {
    DWORD got = 0;
    if (!::ReadFile(handle_of(stream), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                    nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        return std::unexpected(os_error_text(static_cast<int>(error)));
    }
    return got;
}

namespace {

// Reads to the end of the stream; the writer going away is the end.
std::expected<std::string, std::string> read_to_end(const OwnedHandle& stream) {
    std::string contents;
    std::array<char, 65536> buffer;
    while (true) {
        auto got = read_some(stream, buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return contents;
        contents.append(buffer.data(), *got);
    }
}

}  // namespace

std::expected<void, std::string> write_all(const OwnedHandle& stream, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!::WriteFile(handle_of(stream), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(last_error_text());
        }
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<StreamContents, std::string> read_both_to_end(const OwnedHandle& output,
                                                            const OwnedHandle& errors) {
    // Anonymous pipes have no waiting on several at once: the error stream gets a thread.
    std::expected<std::string, std::string> error_contents;
    std::thread error_reader;
    try {
        error_reader = std::thread([&] { error_contents = read_to_end(errors); });
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    auto output_contents = read_to_end(output);
    error_reader.join();
    if (!output_contents) return std::unexpected(output_contents.error());
    if (!error_contents) return std::unexpected(error_contents.error());
    return StreamContents{std::move(*output_contents), std::move(*error_contents)};
}

std::expected<ChildExit, std::string> wait_for_child(const OwnedHandle& process) {
    if (::WaitForSingleObject(handle_of(process), INFINITE) == WAIT_FAILED) {
        return std::unexpected(last_error_text());
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(handle_of(process), &code)) return std::unexpected(last_error_text());
    return ChildExit{.code = static_cast<int>(code), .signal = std::nullopt};
}

void reap_child(const OwnedHandle& process) {
    // An ended process leaves nothing to collect; its handle goes with its owner, its job here.
    const std::scoped_lock held(jobs().lock);
    jobs().by_process.erase(process.get());
}

std::expected<void, std::string> kill_child(const OwnedHandle& process, long) {
    {
        const std::scoped_lock held(jobs().lock);
        const auto job = jobs().by_process.find(process.get());
        // Also after the child itself has ended: what it started may still run.
        if (job != jobs().by_process.end() &&
            ::TerminateJobObject(reinterpret_cast<HANDLE>(job->second.get()), 1)) {
            return {};
        }
    }
    if (has_ended(handle_of(process))) return {};
    if (!::TerminateProcess(handle_of(process), 1) && !has_ended(handle_of(process))) {
        return std::unexpected(last_error_text());
    }
    return {};
}

}  // namespace zelvarion::os
