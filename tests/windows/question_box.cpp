// Shows the close question through the Win32 layer, as the close confirmation does, and
// prints the answer: Yes, No or NotShown.
#include <cstdio>
#include <string>

#include "console/close_question.h"
#include "platform/webview.h"

int main() {
    using namespace zelvarion;
    const auto answer = webview::ask_question(nullptr, std::string(close_question::CAPTION),
                                              std::string(close_question::MESSAGE));
    std::fputs(answer == webview::QuestionAnswer::Yes  ? "Yes"
               : answer == webview::QuestionAnswer::No ? "No"
                                                       : "NotShown",
               stdout);
    return 0;
}
