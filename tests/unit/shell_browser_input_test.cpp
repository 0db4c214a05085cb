// The window's keys as the core decides them: which keys are browser keys, the zoom steps, and
// how keys and the wheel move along them per window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/browser_input.h"
#include "shell/browser_keys.h"
#include "shell/window_of_run.h"
#include "shell/zoom_steps.h"

namespace zelvarion::shell {
namespace {

using webview::BrowserAction;
using webview::BrowserInput;

BrowserInput key(std::string name, bool control, bool shift = false) {
    BrowserInput input;
    input.key = std::move(name);
    input.control = control;
    input.shift = shift;
    return input;
}

BrowserInput wheel(double notches, bool control = true) {
    BrowserInput input;
    input.wheel = notches;
    input.control = control;
    return input;
}

TEST(BrowserKeys, TheKeysBrowsersHave) {
    struct Case {
        BrowserInput input;
        std::optional<BrowserKey> key;
    };
    BrowserInput alt_plus = key("+", true);
    alt_plus.alt = true;
    BrowserInput super_r = key("r", true);
    super_r.super = true;
    const std::vector<Case> cases = {
        {key("+", true, true), BrowserKey::ZoomIn},  // Ctrl+Shift+= on a US layout
        {key("+", true), BrowserKey::ZoomIn},        // its own key (German), or the keypad
        {key("=", true), BrowserKey::ZoomIn},
        {key("-", true), BrowserKey::ZoomOut},
        {key("_", true, true), BrowserKey::ZoomOut},
        {key("0", true), BrowserKey::ZoomReset},
        {key("F5", false), BrowserKey::Reload},
        {key("F5", true), BrowserKey::Reload},
        {key("F5", false, true), BrowserKey::Reload},
        {key("r", true), BrowserKey::Reload},
        {key("R", true, true), BrowserKey::Reload},
        {key("p", true), BrowserKey::Print},
        {key("P", true, true), BrowserKey::Print},
        // Not browser keys: without Ctrl, other letters, Alt or Super held, Ctrl+Shift+0 (")").
        {key("+", false), std::nullopt},
        {key("-", false), std::nullopt},
        {key("0", false), std::nullopt},
        {key("0", true, true), std::nullopt},
        {key("r", false), std::nullopt},
        {key("p", false), std::nullopt},
        {key("q", true), std::nullopt},
        {key("F4", false), std::nullopt},
        {key("F12", false), std::nullopt},
        {key("F", true), std::nullopt},
        {key("Control_L", true), std::nullopt},
        {key("rr", true), std::nullopt},
        {alt_plus, std::nullopt},
        {super_r, std::nullopt},
        {wheel(-1), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(browser_key(c.input), c.key)
            << c.input.key << " ctrl=" << c.input.control << " shift=" << c.input.shift;
    }
}

TEST(ZoomSteps, BrowsersStepsFrom25To500Percent) {
    const std::vector<double> steps(zoom_steps().begin(), zoom_steps().end());
    ASSERT_EQ(steps.size(), 17u);
    EXPECT_DOUBLE_EQ(steps.front(), 0.25);
    EXPECT_DOUBLE_EQ(steps.back(), 5.0);
    struct Case {
        double from, in, out;
    };
    const std::vector<Case> cases = {
        {1.0, 1.1, 0.9},
        {1.1, 1.25, 1.0},
        {0.9, 1.0, 0.8},
        {0.5, 2.0 / 3, 1.0 / 3},
        {5.0, 5.0, 4.0},
        {0.25, 1.0 / 3, 0.25},
        // Between two steps, and beyond the ends: to the neighbouring step.
        {1.05, 1.1, 1.0},
        {7.0, 5.0, 5.0},
        {0.1, 0.25, 0.25},
        // A sum of steps that is a hair off its step still counts as that step.
        {1.1 + 1e-9, 1.25, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in) << c.from;
        EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out) << c.from;
    }
}

std::vector<double> zooms(WindowsOfRun& windows, webview::WindowId window,
                          const std::vector<BrowserInput>& sequence) {
    std::vector<double> seen;
    for (const BrowserInput& input : sequence) {
        const auto action = windows.of(window).inputs.take(input);
        if (!action) {
            seen.push_back(-1);  // passed on
        } else if (action->kind == BrowserAction::Kind::SetZoom) {
            seen.push_back(action->zoom);
        } else {
            seen.push_back(0);  // another action
        }
    }
    return seen;
}

TEST(BrowserInputs, KeysAndTheWheelStepTheWindowsOwnZoom) {
    WindowsOfRun windows;
    EXPECT_EQ(zooms(windows, 1,
                    {key("+", true), key("+", true), key("-", true), key("0", true), key("-", true),
                     wheel(-1), wheel(-1), wheel(1), wheel(2)}),
              (std::vector<double>{1.1, 1.25, 1.1, 1.0, 0.9, 1.0, 1.1, 1.0, 0.8}));
    // Another window has a zoom of its own; the first keeps its one through a reload.
    EXPECT_EQ(zooms(windows, 2, {key("+", true)}), std::vector<double>{1.1});
    EXPECT_EQ(zooms(windows, 1, {key("F5", false), key("+", true)}), (std::vector<double>{0, 0.9}));
}

TEST(BrowserInputs, ATouchpadsFractionsMakeAStepPerWholeNotch) {
    WindowsOfRun windows;
    // Each fraction is the window's (the page never sees Ctrl+wheel); a step comes with each
    // whole notch, in either direction.
    EXPECT_EQ(
        zooms(windows, 1,
              {wheel(-0.25), wheel(-0.25), wheel(-0.25), wheel(-0.25), wheel(0.5), wheel(0.5)}),
        (std::vector<double>{1.0, 1.0, 1.0, 1.1, 1.1, 1.0}));
}

TEST(BrowserInputs, WhatIsNotTheWindowsGoesOn) {
    WindowsOfRun windows;
    BrowserInput alt_wheel = wheel(-1);
    alt_wheel.alt = true;
    EXPECT_EQ(
        zooms(windows, 1, {wheel(-1, false), alt_wheel, wheel(0), key("a", true), key("x", false)}),
        (std::vector<double>{-1, -1, -1, -1, -1}));
    const auto reload = windows.of(1).inputs.take(key("r", true));
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->kind, BrowserAction::Kind::Reload);
    const auto print = windows.of(1).inputs.take(key("p", true));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->kind, BrowserAction::Kind::Print);
}

TEST(BrowserInputs, AWindowGoneForgetsItsZoom) {
    WindowsOfRun windows;
    zooms(windows, 7, {key("+", true), key("+", true)});
    windows.drop(7);
    EXPECT_EQ(zooms(windows, 7, {key("+", true)}), std::vector<double>{1.1});
}

}  // namespace
}  // namespace zelvarion::shell
