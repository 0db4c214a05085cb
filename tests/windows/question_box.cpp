// Shows the close question through the Win32 layer, as the close confirmation does, and
// prints the answer: Yes, No or NotShown.
#include <cstdio>
#include <string>

#include "platform/webview.h"
#include "shell/hooks.h"

int main() {
    using namespace zelvarion;
    const auto answer = webview::ask_question(nullptr, std::string(shell::CLOSE_CAPTION),
                                              std::string(shell::CLOSE_MESSAGE));
    std::fputs(answer == webview::QuestionAnswer::Yes  ? "Yes"
               : answer == webview::QuestionAnswer::No ? "No"
                                                       : "NotShown",
               stdout);
    return 0;
}
