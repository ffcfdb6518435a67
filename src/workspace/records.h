#pragma once

// The appearance choices and app-wide settings as the store keeps them: one
// JSON text per settings key. Readers of a choice never fail: a missing or
// unreadable record is the default, and its text stays until the next save.
// Every write refreshes the settings read cache, so a read right after sees it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "theme/preferences.h"
#include "theme/themes.h"

namespace workspace {

inline constexpr std::string_view preferences_key = "appearance.preferences";
inline constexpr std::string_view appearance_key = "appearance";
inline constexpr std::string_view shell_key = "terminal.shell";
inline constexpr std::string_view stream_quality_key = "devices.stream_quality";
inline constexpr std::string_view front_view_key = "workspace.front_view";
inline constexpr std::string_view quick_chat_shortcut_key = "quick_chat.shortcut";
inline constexpr std::string_view mirror_key = "devices.mirror";
inline constexpr std::string_view features_key = "features.disabled";

// ----- The appearance preferences

// The stored text: compact, every key in its fixed order, then the kept keys.
std::string preferences_text(const theme::Preferences& preferences);
[[nodiscard]] base::Result<void> save_preferences(const store::StoreHandle& store,
                                                  const theme::Preferences& preferences);
// The stored text read back; a missing key takes its default (a missing
// "sizes_version" is 0), an unknown top-level key is kept in `extra`. A known
// key of the wrong type, an unknown value name or a known key given twice
// makes the whole record unreadable.
[[nodiscard]] base::Result<theme::Preferences> parse_preferences(std::string_view text);

// ----- The theme choice

using Appearance = theme::AppearanceChoice;

std::string appearance_text(const Appearance& appearance);
// The stored text read back; none when it is not one of the four forms.
std::optional<Appearance> parse_appearance(std::string_view text);
// The stored choice; system when there is none or it does not read.
Appearance load_appearance(const store::StoreHandle& store);
[[nodiscard]] base::Result<void> save_appearance(const store::StoreHandle& store, const Appearance& appearance);

// ----- App-wide settings

// Stores the text as a JSON string (quotes included).
[[nodiscard]] base::Result<void> save_setting_string(const store::StoreHandle& store, std::string_view key,
                                                     std::string_view text);
// An optional integer (a workspace or chat id) as a JSON number or null.
[[nodiscard]] base::Result<void> save_setting_id(const store::StoreHandle& store, std::string_view key,
                                                 std::optional<std::int64_t> id);
using MirrorMap = std::unordered_map<std::string, bool>;
// Per device whether its screen is shown live; empty when the record is
// missing or anything in it is not a flag.
MirrorMap load_mirror_map(const store::StoreHandle& store);
[[nodiscard]] base::Result<void> save_mirror_map(const store::StoreHandle& store, const MirrorMap& map);

// ----- From the UI thread
//
// The save_* forms above wait on the database and belong to the start, the
// lane's own jobs and the tests' set-up. A window's setting goes through
// keep_setting: the read cache takes the value at once, so that a read right
// after sees it, and the store takes it on the writer lane, tried again while
// the database is locked; a later value of the key replaces one still
// waiting, so an older retry never puts back an older value.
void keep_setting(runtime::App& app, const store::StoreHandle& store, std::string_view key, const base::Json& value);
void keep_setting_string(runtime::App& app, const store::StoreHandle& store, std::string_view key,
                         std::string_view text);
void keep_setting_id(runtime::App& app, const store::StoreHandle& store, std::string_view key,
                     std::optional<std::int64_t> id);

// The answer of a control method that answers with a sentence.
base::Json text_reply(std::string_view sentence);

}  // namespace workspace
