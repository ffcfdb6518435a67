#pragma once

// The displays the companion character can stand on, as the companion and
// the settings dialog's companion page offer them. X11 gives a display no
// UUID of its own, so its key is a name-based UUID of its monitor's
// identity (maker, model, serial), or of its connector when the monitor
// tells none; the stored text keeps the 36-character form either way.

#include <string>
#include <vector>

#include <QRectF>

namespace workspace::companion {

struct Display {
    // The framework's name of the display, which identifies it while connected.
    std::string id = {};
    // The display's key as `screen` stores it; empty when it cannot be had.
    std::string uuid = {};
    QRectF bounds = {};
    // The bounds without panels and docks.
    QRectF work_area = {};
    bool main = false;
    friend bool operator==(const Display&, const Display&) = default;
};

// The displays connected now, in the framework's order.
std::vector<Display> connected_displays();

struct ScreenChoice {
    // What choosing it stores in `screen`: empty for the main display.
    std::string key = {};
    // "Screen 1 (main) · 1920 × 1080"
    std::string label = {};
    friend bool operator==(const ScreenChoice&, const ScreenChoice&) = default;
};

// The main display first, the others in the order given.
std::vector<ScreenChoice> screen_choices(const std::vector<Display>& displays);

}  // namespace workspace::companion
