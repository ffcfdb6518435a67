#pragma once

// The companion character's choices as one record, stored as compact JSON
// under the setting "companion", and the one path by which a choice of its
// settings page changes them: applied to the running companion, saved, and
// followed by its window.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"

namespace workspace {

inline constexpr std::string_view companion_key = "companion";
// The companion's own log target, which users filter its messages by.
inline constexpr std::string_view companion_log_target = "qm_companion";

struct CompanionSettings {
    bool on = true;
    // 0 dog, 1 duck, 2 cat, 3 ninja, 4 knight, 5 robot.
    std::uint8_t character = 0;
    // 0 small, 1 medium, 2 large.
    std::uint8_t size = 1;
    // 0 bottom right, 1 bottom left.
    std::uint8_t corner = 0;
    // False: grey while nothing happens; true: always in colour.
    bool colour_at_rest = false;
    // The display it stands on; empty for the main one.
    std::string screen;
    // Members of the stored record that this version does not know, in the
    // order read, so that writing the record back keeps them.
    base::Json further = base::Json::object();
    friend bool operator==(const CompanionSettings&, const CompanionSettings&) = default;
};

// The running companion character, a global it installs when it is made.
struct CompanionHost {
    std::function<CompanionSettings(const runtime::App&)> current;
    // Runs the edit on the record the companion holds, inside its update.
    std::function<void(const std::function<void(CompanionSettings&)>&, runtime::App&)> edit;
    // Brings the companion in line with its record (with `on` false its
    // window closes) and draws it again.
    std::function<void(runtime::App&)> follow;
};
QM_HOOK(workspace, CompanionHost);

namespace companion {

// The record as stored: compact, the six known members first in their
// order, then the further ones.
std::string settings_text(const CompanionSettings& settings);
// The stored text read strictly; any fault gives the default record.
CompanionSettings read_settings(std::string_view text);
CompanionSettings load_settings(const store::StoreHandle& store);
// The read cache gives the new text only once the write succeeded.
[[nodiscard]] base::Result<void> save_settings(const store::StoreHandle& store, const CompanionSettings& settings);
// For a holder that keeps the settings itself and reads them from there:
// on the store's writer lane, tried again while the database is locked, a
// later save replacing an earlier one still waiting.
void save_settings_in_background(runtime::App& app, const store::StoreHandle& store, const CompanionSettings& settings);

// The running companion's settings, or the defaults before it was made.
CompanionSettings current_settings(const runtime::App& app);

// Saves the record with one choice changed on the store's writer lane; once
// the store took it the running companion takes it and follows. A refused
// write changes nothing and reaches `saved`, as every write's answer does.
// Without a companion it does nothing at all.
void change_setting(const std::function<void(CompanionSettings&)>& change,
                    std::function<void(const base::Result<void>&, runtime::App&)> saved, runtime::App& app);

}  // namespace companion

}  // namespace workspace
