#pragma once

// The line the settings show about the program's own updates: what the
// updater is doing, told in one sentence, and the one button that fits it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace workspace {

struct UpdateState {
    enum class Kind : std::uint8_t { Idle, Checking, UpToDate, Available, Downloading, Ready, Manual, Failed };
    Kind kind = Kind::Idle;
    // The new version (Available, Downloading, Manual), the staged one
    // (Ready), or the message (Failed).
    std::string text;
    // While downloading: bytes done and bytes in all, when the updater keeps them.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;
    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// What a press of the line's button asks for.
enum class UpdateClick : std::uint8_t { None, Check, Download, Restart, OpenRelease };

// How the button is drawn: the kit's plain button, its primary one (the
// step the user is invited to take), or its loading state while the
// updater works, which takes no clicks.
enum class UpdateButtonLook : std::uint8_t { Plain, Primary, Loading };

struct UpdateLine {
    std::string text;
    std::string button;
    // The button's element id.
    std::string id;
    UpdateButtonLook look = UpdateButtonLook::Plain;
    UpdateClick click = UpdateClick::None;
    // What lies behind a failure's sentence, one cause a line, such as each
    // source's own error; empty for every other state.
    std::string details;
    friend bool operator==(const UpdateLine&, const UpdateLine&) = default;
};

// The line for the updater's state; with no updater at all (none), the
// line of a check not made yet, whose check then finds nothing to ask.
UpdateLine update_line(const std::optional<UpdateState>& state, std::string_view running_version);

}  // namespace workspace
