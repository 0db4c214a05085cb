// The six modules of the bridge, the names each one accepts, and the readers of the modules that
// are complete. A reader turns a module's command object into a command that runs later on the
// background pool; refusals happen while reading.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/bridge_host.h"
#include "bridge/document_stamp.h"
#include "bridge/json.h"
#include "bridge/reading.h"

namespace zelvarion::bridge {

// What a command answers, and work that may start only once the answer is on its way to the
// page (the output of a started program must not overtake the answer that names it).
struct Answer {
    Answer(Json answer_value) : value(std::move(answer_value)) {}  // NOLINT: a plain answer
    Answer(Json answer_value, std::function<void()> after)
        : value(std::move(answer_value)), then(std::move(after)) {}
    Json value;
    std::function<void()> then;
};

// Result of a command: its answer, or the text of its failure.
using CommandResult = std::expected<Answer, std::string>;
using Command = std::function<CommandResult()>;

// The requesting window, as seen on the event-loop thread when the request arrived, and the
// document in it that asked: what the command sends to the page later is meant for that one.
struct RequestContext {
    WindowId window;
    std::string window_label;
    DocumentStamp document;
};

// Reads the command object ("message") of one module request on the event-loop thread. The
// message is the reader's to take from: a value it keeps need not be copied.
using ModuleReader = std::function<Read<Command>(Json& message, const RequestContext& context)>;

inline constexpr std::array<std::string_view, 6> MODULE_NAMES = {
    "App", "Process", "Window", "Shell", "Event", "Notification"};

inline constexpr std::array<std::string_view, 5> APP_COMMANDS = {"getAppVersion", "getAppName",
                                                                 "getKovraVersion", "show", "hide"};
inline constexpr std::array<std::string_view, 2> PROCESS_COMMANDS = {"relaunch", "exit"};
inline constexpr std::array<std::string_view, 2> WINDOW_COMMANDS = {"createWebview", "manage"};
inline constexpr std::array<std::string_view, 5> SHELL_COMMANDS = {
    "executeAndReturn", "execute", "stdinWrite", "killChild", "open"};
inline constexpr std::array<std::string_view, 3> EVENT_COMMANDS = {"listen", "unlisten", "emit"};
inline constexpr std::array<std::string_view, 3> NOTIFICATION_COMMANDS = {
    "notification", "requestNotificationPermission", "isNotificationPermissionGranted"};

// What App reports about the application.
struct AppIdentity {
    std::string product_name;      // "Zelvarion"
    std::string version;           // "2.2.0"
    std::string platform_version;  // "1.8.3"
};

Read<Command> read_app_command(const Json& message, const AppIdentity& identity);
Read<Command> read_notification_command(const Json& message);

// Where a Window request goes: the command and, for "manage", the type and the optional label.
struct WindowRoute {
    std::string command;
    std::string manage_type;                  // empty unless command is "manage"
    std::optional<std::string> target_label;  // "manage" only; nullopt or empty: the requester
    const Json* data = nullptr;               // the "data" object, owned by the message
};
Read<WindowRoute> read_window_route(const Json& message);

// Reader of a module that is routed but not built yet: it reads the command name (and for
// Window the manage type) so the refusals apply, and answers that the module is not available.
ModuleReader unavailable_module_reader(std::string_view module);
std::string module_unavailable(std::string_view module);

// Where a command runs. Most answer at once or after the event loop's turn (quick). Those that
// may wait for a child's pipe or the desktop's handler of a link get a worker of their own
// (waiting). One that waits for a child program to end runs on a thread of its own: a child's
// life must never take a place that other commands need.
enum class CommandLane { quick, waiting, own_thread };
// arguments: the request's argument object, with "message" holding the module's "cmd".
CommandLane command_lane(std::string_view module, const Json& arguments);

// Module dispatch up to the start of the command: adds "module" to the argument object, reads
// the module request and turns reading failures into the answer texts. reader_for yields the
// reader of a module name among MODULE_NAMES.
std::expected<Command, std::string> read_module_request(
    std::string_view module, Json arguments, const RequestContext& context,
    const std::function<const ModuleReader&(std::string_view)>& reader_for);

}  // namespace zelvarion::bridge
