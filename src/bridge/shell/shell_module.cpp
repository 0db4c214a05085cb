#include "bridge/shell/shell_module.h"

#include "bridge/reading.h"
#include "bridge/shell/child_stream.h"
#include "bridge/texts.h"
#include "programs/program_search.h"

namespace zelvarion::bridge {
namespace {

// "args": null for none, a string for one, or an array of strings.
Read<std::vector<std::string>> read_arguments(const Json& message) {
    const Json* args = find_field(message, "args");
    if (args == nullptr) return std::unexpected(missing_field("args"));
    if (args->is_null()) return std::vector<std::string>{};
    if (args->is_string()) return std::vector<std::string>{args->get<std::string>()};
    if (args->is_array()) {
        std::vector<std::string> arguments;
        for (const Json& item : *args) {
            // Stopping at the first item that is not a string leaves the sizes unequal, which
            // leads to the refusal: ["a", 1, "b"] yields 1 of 3. An empty array compares 0 with 0
            // and is accepted.
            if (!item.is_string()) break;
            arguments.push_back(item.get<std::string>());
        }
        if (arguments.size() == args->size()) return arguments;
    }
    return std::unexpected(ReadFailure{std::string(ARGUMENTS_REFUSAL), std::nullopt});
}

Read<CommandOptions> read_options(const Json& message) {
    CommandOptions options;
    const Json* given = find_field(message, "options");
    if (given == nullptr || given->is_null()) return options;
    if (!given->is_object()) return std::unexpected(invalid_type("options", *given, "an object"));
    auto sidecar = read_optional_bool(*given, "sidecar");
    if (!sidecar) return std::unexpected(std::move(sidecar.error()));
    options.sidecar = sidecar->value_or(false);
    auto cwd = read_optional_string(*given, "cwd");
    if (!cwd) return std::unexpected(std::move(cwd.error()));
    options.cwd = std::move(*cwd);
    auto encoding = read_optional_string(*given, "encoding");
    if (!encoding) return std::unexpected(std::move(encoding.error()));
    options.encoding = std::move(*encoding);
    const Json* env = find_field(*given, "env");
    // Absent and null leave options.env untouched, while an empty object assigns an empty list.
    if (env != nullptr && !env->is_null()) {
        if (!env->is_object()) return std::unexpected(invalid_type("env", *env, "a map"));
        std::vector<std::pair<std::string, std::string>> variables;
        for (auto item = env->begin(); item != env->end(); ++item) {
            if (!item.value().is_string()) {
                // The failure names the variable itself as the field, not "env", so the page
                // learns which entry is wrong.
                return std::unexpected(invalid_type(item.key(), item.value(), "a string"));
            }
            variables.emplace_back(item.key(), item.value().get<std::string>());
        }
        options.env = std::move(variables);
    }
    return options;
}

// The reading order decides which failure is reported when several fields are wrong: program
// first, then args, then options.
Read<CommandRequest> read_command_request(const Json& message) {
    CommandRequest request;
    auto program = read_string(message, "program");
    if (!program) return std::unexpected(std::move(program.error()));
    request.program = std::move(*program);
    auto arguments = read_arguments(message);
    if (!arguments) return std::unexpected(std::move(arguments.error()));
    request.arguments = std::move(*arguments);
    auto options = read_options(message);
    if (!options) return std::unexpected(std::move(options.error()));
    request.options = std::move(*options);
    return request;
}

// "buffer": the UTF-8 bytes of a string, or an array of byte values.
Read<std::string> read_buffer(const Json& message) {
    const Json* buffer = find_field(message, "buffer");
    if (buffer == nullptr) return std::unexpected(missing_field("buffer"));
    if (buffer->is_string()) return buffer->get<std::string>();
    if (buffer->is_array()) {
        std::string bytes;
        bytes.reserve(buffer->size());
        for (const Json& item : *buffer) {
            // An item that is no integer or lies outside 0 to 255 stops the loop, and the length
            // check below then refuses the whole buffer. [72, 105] becomes "Hi"; [72, 105, 256]
            // stops with 2 bytes for 3 items.
            if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
                item.get<std::int64_t>() > 255) {
                break;
            }
            bytes.push_back(static_cast<char>(item.get<std::int64_t>()));
        }
        if (bytes.size() == buffer->size()) return bytes;
    }
    return std::unexpected(ReadFailure{std::string(BUFFER_REFUSAL), std::nullopt});
}

// A NUL would cut the text short on its way to the program; a name with "=" would set another
// variable than the page named.
std::optional<std::string> unsafe_part(const PreparedCommand& prepared) {
    const auto has_nul = [](std::string_view text) { return text.find('\0') != text.npos; };
    for (const std::string& argument : prepared.arguments) {
        if (has_nul(argument)) return nul_byte_refusal("argument");
    }
    if (prepared.working_folder && has_nul(*prepared.working_folder)) {
        return nul_byte_refusal("cwd");
    }
    if (prepared.added_environment) {
        for (const auto& [name, value] : *prepared.added_environment) {
            if (has_nul(name) || has_nul(value)) return nul_byte_refusal("env");
            // Only the name is tested for "="; a value such as "b=c" is passed on unchanged.
            if (name.empty() || name.find('=') != std::string::npos) {
                return invalid_variable_name(name);
            }
        }
    }
    return std::nullopt;
}

Json exit_fields(const os::ChildExit& exit) {
    Json value = Json::object();
    value["code"] = exit.code ? Json(*exit.code) : Json(nullptr);
    value["signal"] = exit.signal ? Json(*exit.signal) : Json(nullptr);
    return value;
}

}  // namespace

// The functions query the system each time they are called, so a changed PATH or current folder is
// seen by the next command; only the name order is read once, here. open_with_program stays empty,
// which sends open() to its own program search.
ShellSystem ShellSystem::native(
    std::function<std::expected<void, std::string>(const std::string&)> open_with_default) {
    return ShellSystem{
        .open_with_default = std::move(open_with_default),
        .open_with_program = {},
        .spawn_detached =
            [](const os::DetachedLaunch& launch) { return os::spawn_detached(launch); },
        .executable_folder = []() -> std::optional<std::string> {
            const auto executable = os::executable_path();
            if (!executable) return std::nullopt;
            std::string folder = program_folder(executable, std::nullopt);
            // An empty folder counts as unknown, so the search is never given an empty string as
            // the executable's folder.
            if (folder.empty()) return std::nullopt;
            return folder;
        },
        .current_folder = [] { return os::current_directory(); },
        .path_variable = [] { return os::environment_variable("PATH"); },
        .system_folders = [] { return os::system_program_folders(); },
        .is_executable = [](const std::string& path) { return os::is_executable_file(path); },
        .environment = [] { return os::environment_entries(); },
        .environment_name_order = os::environment_name_order(),
    };
}

std::shared_ptr<ShellModule> ShellModule::create(std::shared_ptr<BridgeHost> host, ShellScope scope,
                                                 std::shared_ptr<PageProcesses> processes,
                                                 ShellSystem system) {
    // The module must be owned by a shared_ptr from the start, because read() and execute() call
    // shared_from_this().
    return std::shared_ptr<ShellModule>(new ShellModule(std::move(host), std::move(scope),
                                                        std::move(processes), std::move(system)));
}

ShellModule::ShellModule(std::shared_ptr<BridgeHost> host, ShellScope scope,
                         std::shared_ptr<PageProcesses> processes, ShellSystem system)
    : host_(std::move(host)),
      scope_(std::move(scope)),
      processes_(std::move(processes)),
      system_(std::move(system)) {}

Read<Command> ShellModule::read(const Json& message, const RequestContext& context) {
    auto cmd = read_variant(message, "cmd", SHELL_COMMANDS);
    if (!cmd) return std::unexpected(std::move(cmd.error()));
    auto self = shared_from_this();
    if (*cmd == "execute" || *cmd == "executeAndReturn") {
        auto request = read_command_request(message);
        if (!request) return std::unexpected(std::move(request.error()));
        if (*cmd == "executeAndReturn") {
            return
                [self, request = std::move(*request)] { return self->execute_and_return(request); };
        }
        auto callback = read_unsigned(message, "onEventFn");
        if (!callback) return std::unexpected(std::move(callback.error()));
        return [self, request = std::move(*request), window = context.window,
                document = context.document, callback = *callback] {
            return self->execute(request, window, document, callback);
        };
    }
    if (*cmd == "stdinWrite" || *cmd == "killChild") {
        auto pid = read_unsigned(message, "pid");
        if (!pid) return std::unexpected(std::move(pid.error()));
        const long id = static_cast<long>(*pid);
        if (*cmd == "killChild") return [self, id] { return self->kill(id); };
        auto buffer = read_buffer(message);
        if (!buffer) return std::unexpected(std::move(buffer.error()));
        // The turn is taken here, on the event loop, in the order the page sent its writes.
        const auto entry = registered(id);
        std::shared_ptr<ChildInput::Turn> turn = entry ? entry->input->take_turn() : nullptr;
        return [self, id, turn = std::move(turn), bytes = std::move(*buffer)] {
            return self->write_stdin(id, turn, bytes);
        };
    }
    auto path = read_string(message, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    auto with = read_optional_string(message, "with");
    if (!with) return std::unexpected(std::move(with.error()));
    return
        [self, path = std::move(*path), with = std::move(*with)] { return self->open(path, with); };
}

ProgramSearch ShellModule::program_search() const {
    return ProgramSearch{.executable_folder = system_.executable_folder(),
                         .system_folders = system_.system_folders(),
                         .path_variable = system_.path_variable()};
}

// The scope decides before the file system is searched, and every check precedes the spawn, so a
// refused request leaves no process behind.
std::expected<ShellModule::Started, std::string> ShellModule::start(const CommandRequest& request) {
    auto prepared = prepare_command(request, scope_);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (auto unsafe = unsafe_part(*prepared)) return std::unexpected(std::move(*unsafe));
    auto program = locate_command(prepared->command, program_search(), system_.current_folder(),
                                  system_.is_executable);
    if (!program) return std::unexpected(std::move(program.error()));
    const os::ChildLaunch launch{
        .program = std::move(*program),
        .arguments = prepared->arguments,
        .working_folder = prepared->working_folder,
        .environment = child_environment(prepared->added_environment, system_.environment(),
                                         system_.environment_name_order),
    };
    auto child = os::spawn_child(launch);
    if (!child) return std::unexpected(std::move(child.error()));
    return Started{std::move(*child), std::move(*prepared)};
}

CommandResult ShellModule::execute(const CommandRequest& request, WindowId window,
                                   const DocumentStamp& document, std::uint64_t callback) {
    auto started = start(request);
    if (!started) return std::unexpected(std::move(started.error()));
    os::SpawnedChild& spawned = started->child;
    const long pid = spawned.pid;
    auto child = std::make_shared<RunningChild>(pid, std::move(spawned.process));
    {
        const std::lock_guard lock(mutex_);
        children_[pid] = Registered{child, std::make_shared<ChildInput>(std::move(spawned.input))};
    }
    processes_->add(child);

    auto stream = std::make_shared<ChildStream>(host_, window, document, callback,
                                                started->prepared.encoding);
    stream->start_reading(std::move(spawned.output), std::move(spawned.errors), child,
                          [processes = processes_, child] { processes->remove(child); });
    // The events start only once the answer with the process id is on its way.
    return Answer(Json(pid), [self = shared_from_this(), stream, child] {
        stream->start_forwarding([self, child] { self->unregister(child); });
    });
}

// The page gets no process id here, so the child stays local, in neither registry, and this call
// does the waiting itself.
CommandResult ShellModule::execute_and_return(const CommandRequest& request) {
    auto started = start(request);
    if (!started) return std::unexpected(std::move(started.error()));
    os::SpawnedChild& spawned = started->child;
    spawned.input.reset();  // the program reads an empty input
    RunningChild child(spawned.pid, std::move(spawned.process));
    // Both streams are read in one call; draining one to its end first could block a program that
    // has filled the other.
    auto contents = os::read_both_to_end(spawned.output, spawned.errors);
    spawned.output.reset();
    spawned.errors.reset();
    // A program whose output can no longer be read might wait for a reader for ever.
    if (!contents) (void)child.end();
    // Reaped here, whatever happened: nothing else will.
    const auto exit = child.wait();
    // A read failure is reported ahead of a wait failure, since the child was ended because of it
    // and its exit says little.
    if (!contents) return std::unexpected(std::move(contents.error()));
    if (!exit) return std::unexpected(exit.error());

    const auto& encoding = started->prepared.encoding;
    const auto decode = [&](std::string& bytes) -> std::expected<std::string, std::string> {
        if (encoding) return decode_with_encoding(*encoding, bytes);
        // Without an encoding, one invalid byte sequence fails the whole command, whatever the
        // exit code. In execute() the same bytes would cost only their line, which becomes an
        // Error event.
        return decode_strict_utf8(std::move(bytes));
    };
    auto output = decode(contents->output);
    if (!output) return std::unexpected(std::move(output.error()));
    auto errors = decode(contents->errors);
    if (!errors) return std::unexpected(std::move(errors.error()));
    // A program that prints "hi" and a line feed and exits normally gives code 0, signal null,
    // stdout "hi\n" and an empty stderr.
    Json result = exit_fields(*exit);
    result["stdout"] = std::move(*output);
    result["stderr"] = std::move(*errors);
    return result;
}

std::optional<ShellModule::Registered> ShellModule::registered(long pid) {
    const std::lock_guard lock(mutex_);
    const auto found = children_.find(pid);
    if (found == children_.end()) return std::nullopt;
    // Returned as a copy, whose shared pointers keep the child and its input usable after the lock
    // is released, even if the entry is erased meanwhile.
    return found->second;
}

void ShellModule::unregister(const std::shared_ptr<RunningChild>& child) {
    const std::lock_guard lock(mutex_);
    const auto found = children_.find(child->pid());
    // The id alone is not enough: a newer child may hold it by now, and its entry must survive the
    // cleanup of the older one.
    if (found != children_.end() && found->second.child == child) children_.erase(found);
}

CommandResult ShellModule::write_stdin(long pid, const std::shared_ptr<ChildInput::Turn>& turn,
                                       const std::string& bytes) {
    // An id this module does not know, or a child killed since, is ignored.
    if (!turn) return Json(nullptr);
    if (const auto entry = registered(pid); !entry) {
        // Gives the place up at once, so writes queued behind this one need not wait for the
        // closure to be destroyed.
        turn->pass();
        return Json(nullptr);
    }
    // Blocks until the earlier turns are over. write() passes its turn on failure too, so one
    // failed write does not hold up the next.
    if (auto written = turn->write(bytes); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return Json(nullptr);
}

CommandResult ShellModule::kill(long pid) {
    const auto entry = registered(pid);
    if (!entry) return Json(nullptr);
    // Taken out first, so writes and kills that look the id up from now on are answered with null.
    // The stream still delivers its end event, and its own unregister() then finds no entry for
    // this child.
    unregister(entry->child);
    if (auto ended = entry->child->end(); !ended) return std::unexpected(std::move(ended.error()));
    return Json(nullptr);
}

// The program name, the NUL check and the pattern are all settled before anything is opened, and
// the pattern applies to the path whether or not a program was named.
CommandResult ShellModule::open(const std::string& path, const std::optional<std::string>& with) {
    std::optional<std::string_view> program;
    if (with) {
        auto found = open_program_for(*with);
        if (!found) return std::unexpected(std::move(found.error()));
        program = *found;
    }
    // The link would be cut short at a NUL on its way to the system.
    if (path.find('\0') != std::string::npos) return std::unexpected(nul_byte_refusal("path"));
    if (!scope_.open_pattern.matches(path)) {
        return std::unexpected(open_pattern_refusal(scope_.open_pattern.text()));
    }
    if (!program) {
        if (auto opened = system_.open_with_default(path); !opened) {
            return std::unexpected(open_failure(opened.error()));
        }
        return Json(nullptr);
    }
    if (system_.open_with_program) {
        // An empty result means the hook did not take the request, and the search below goes on. A
        // result holding a failure is final and is not tried again another way.
        if (auto opened = system_.open_with_program(*program, path)) {
            if (!*opened) return std::unexpected(open_failure(opened->error()));
            return Json(nullptr);
        }
    }
    auto located = find_program(*program, program_search(), system_.is_executable);
    if (!located) return std::unexpected(open_failure(located.error()));
    const os::DetachedLaunch launch{
        .program = std::move(*located), .arguments = {path}, .working_folder = {}};
    if (auto started = system_.spawn_detached(launch); !started) {
        return std::unexpected(open_failure(started.error()));
    }
    return Json(nullptr);
}

ModuleReader shell_module_reader(std::shared_ptr<ShellModule> module) {
    // The reader shares ownership of the module and so keeps it alive for as long as the reader
    // itself exists.
    return [module = std::move(module)](const Json& message, const RequestContext& context) {
        return module->read(message, context);
    };
}

}  // namespace zelvarion::bridge
