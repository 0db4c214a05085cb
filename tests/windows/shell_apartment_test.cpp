// The apartment a thread opens links in: a thread in none is in a single-threaded one while it
// opens and in none after; a thread in an apartment already keeps the one it is in.
#include "platform/webview2/shell_apartment.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <optional>
#include <string>
#include <thread>

namespace zelvarion::webview::win32 {
namespace {

// The thread's apartment in words; "none" outside COM.
std::string apartment_of_thread() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT result = ::CoGetApartmentType(&type, &qualifier);
    if (result == CO_E_NOTINITIALIZED) return "none";
    if (FAILED(result)) return "unknown";
    switch (type) {
        case APTTYPE_STA:
        case APTTYPE_MAINSTA:
            return "single-threaded";
        case APTTYPE_MTA:
            return "multithreaded";
        default:
            return "other";
    }
}

struct Seen {
    std::string during;
    std::string after;
};

// On a new thread, first entered into `before` (none: no COM at all), then an apartment for
// opening; what the thread is in while it is held and after it went.
Seen on_new_thread(std::optional<DWORD> before) {
    Seen seen;
    std::thread([&] {
        const bool joined = before && SUCCEEDED(::CoInitializeEx(nullptr, *before));
        {
            const ShellApartment apartment;
            seen.during = apartment_of_thread();
        }
        seen.after = apartment_of_thread();
        if (joined) ::CoUninitialize();
    }).join();
    return seen;
}

TEST(ShellApartment, IsSingleThreadedWhileOpeningAndLeavesTheThreadAsItWas) {
    struct Case {
        const char* thread;
        std::optional<DWORD> before;
        const char* during;
        const char* after;
    };
    const Case cases[] = {
        {"outside COM", std::nullopt, "single-threaded", "none"},
        {"in a single-threaded apartment", COINIT_APARTMENTTHREADED, "single-threaded",
         "single-threaded"},
        {"in the multithreaded apartment", COINIT_MULTITHREADED, "multithreaded", "multithreaded"},
    };
    for (const Case& c : cases) {
        const Seen seen = on_new_thread(c.before);
        EXPECT_EQ(seen.during, c.during) << c.thread;
        EXPECT_EQ(seen.after, c.after) << c.thread;
    }
}

TEST(ShellApartment, AThreadThatOpensAgainAndAgainIsOutsideComAfterEachTime) {
    std::thread([] {
        for (int time = 0; time < 3; ++time) {
            {
                const ShellApartment apartment;
                EXPECT_EQ(apartment_of_thread(), "single-threaded");
            }
            EXPECT_EQ(apartment_of_thread(), "none");
        }
    }).join();
}

}  // namespace
}  // namespace zelvarion::webview::win32
