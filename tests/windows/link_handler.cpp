// A stand-in for the program a link is handed to (a browser): writes the arguments it received,
// as the system's command line holds them, each ended by a NUL, to opened.txt beside itself.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os.h"

int main(int argc, char** argv) {
    using namespace zelvarion;
    std::string received;
    for (const std::string& argument : os::program_arguments(argc, argv)) {
        received += argument;
        received.push_back('\0');
    }
    const std::string path = os::executable_path().value_or("");
    const std::filesystem::path folder =
        std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path();
    // Whole or not at all: the test polls for the file.
    const std::filesystem::path part = folder / "opened.txt.part";
    std::ofstream(part, std::ios::binary) << received;
    std::filesystem::rename(part, folder / "opened.txt");
    return 0;
}
