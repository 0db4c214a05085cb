#include "server/launch_plan.h"

#include "console/console_lines.h"
#include "console/quoted_path.h"
#include "platform/os.h"

namespace zelvarion {

std::expected<ServerLaunchPlan, std::string> plan_server_launch(const std::string& folder,
                                                                const ExistenceTest& exists) {
    ServerLaunchPlan plan;
    plan.working_folder = folder;
    const std::string beside = join_path(folder, SERVER_SCRIPT_NAME);
    const std::string above = join_path(parent_folder_or_self(folder), SERVER_SCRIPT_NAME);
    if (exists(beside)) {
        plan.script = beside;
    } else if (exists(above)) {
        plan.script = above;
    } else {
        return std::unexpected(console_lines::script_not_found(quoted_path(folder)));
    }

    const std::string runtime_file = std::string(RUNTIME_NAME) + std::string(os::executable_suffix);
    const std::string portable =
        join_path(join_path(folder, PORTABLE_RUNTIME_FOLDER), runtime_file);
    if (exists(portable)) {
        plan.runtime = portable;
    } else {
        plan.runtime = std::string(RUNTIME_NAME);
        plan.runtime_is_bare_name = true;
    }
    return plan;
}

}  // namespace zelvarion
