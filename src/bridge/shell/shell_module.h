// Module Shell: run a program of the shell scope with its output collected or streamed to the
// page, write to its standard input, end it, and open a link.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge_host.h"
#include "bridge/modules.h"
#include "bridge/shell/child_input.h"
#include "bridge/shell/page_processes.h"
#include "bridge/shell/shell_scope.h"
#include "platform/os.h"

namespace zelvarion::bridge {

// What the module asks of the system beyond processes and pipes.
struct ShellSystem {
    // Opens the link with the desktop's default handler; fails with the system's words.
    std::function<std::expected<void, std::string>(const std::string& link)> open_with_default;
    // Opens the link with the program for "with" where the desktop finds programs itself;
    // unset, or answering nothing, the program is searched for and started detached.
    std::function<std::optional<std::expected<void, std::string>>(std::string_view program,
                                                                  const std::string& link)>
        open_with_program;
    // Starts a program that belongs to nobody (the program for "with").
    std::function<std::expected<long, std::string>(const os::DetachedLaunch&)> spawn_detached;
    // Where programs are searched for and relative commands resolved.
    std::function<std::optional<std::string>()> executable_folder;
    std::function<std::optional<std::string>()> current_folder;
    std::function<std::optional<std::string>()> path_variable;
    std::function<std::vector<std::string>()> system_folders;
    std::function<bool(const std::string&)> is_executable;
    std::function<std::vector<std::string>()> environment;
    // How the system tells environment names apart; null: exact.
    os::EnvironmentNameOrder environment_name_order = nullptr;

    // The real system; open_with_default must still be given.
    static ShellSystem native(
        std::function<std::expected<void, std::string>(const std::string&)> open_with_default);
};

class ShellModule : public std::enable_shared_from_this<ShellModule> {
  public:
    static std::shared_ptr<ShellModule> create(std::shared_ptr<BridgeHost> host, ShellScope scope,
                                               std::shared_ptr<PageProcesses> processes,
                                               ShellSystem system);

    // Reads one command of the module on the event-loop thread.
    Read<Command> read(const Json& message, const RequestContext& context);

  private:
    ShellModule(std::shared_ptr<BridgeHost> host, ShellScope scope,
                std::shared_ptr<PageProcesses> processes, ShellSystem system);
    ProgramSearch program_search() const;

    struct Started {
        os::SpawnedChild child;
        PreparedCommand prepared;
    };
    std::expected<Started, std::string> start(const CommandRequest& request);

    CommandResult execute(const CommandRequest& request, WindowId window,
                          const DocumentStamp& document, std::uint64_t callback);
    CommandResult execute_and_return(const CommandRequest& request);
    CommandResult write_stdin(long pid, const std::shared_ptr<ChildInput::Turn>& turn,
                              const std::string& bytes);
    CommandResult kill(long pid);
    CommandResult open(const std::string& path, const std::optional<std::string>& with);

    // A child started by "execute", by process id, until its end is delivered or it is killed.
    struct Registered {
        std::shared_ptr<RunningChild> child;
        std::shared_ptr<ChildInput> input;
    };
    std::optional<Registered> registered(long pid);
    void unregister(const std::shared_ptr<RunningChild>& child);

    const std::shared_ptr<BridgeHost> host_;
    const ShellScope scope_;
    const std::shared_ptr<PageProcesses> processes_;
    const ShellSystem system_;
    std::mutex mutex_;
    std::map<long, Registered> children_;
};

// The reader the bridge calls for module Shell.
ModuleReader shell_module_reader(std::shared_ptr<ShellModule> module);

}  // namespace zelvarion::bridge
