#pragma once

// The control methods with which an agent reads, previews, saves and
// switches the program's themes while the user watches every window follow.
// Each answers {"text": ...}; the texts name the agent's tools, and a bad
// argument is named in backticks.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "control/registry.h"
#include "runtime/app.h"
#include "theme/theme_file.h"

namespace workspace {

// theme.get, theme.preview, theme.save, theme.discard, theme.list,
// theme.use, theme.delete and theme.import, in this order.
void register_theme_methods(runtime::App& app);

// The method's body, for the registry and for tests that call it in-process;
// a method that chooses a theme answers once the writer lane has stored it.
[[nodiscard]] control::MethodReply call_theme_method(std::string_view method, const base::Json& params,
                                                     runtime::App& app);

// The trimmed, non-blank string under `name`.
[[nodiscard]] base::Result<std::string> theme_name_argument(const base::Json& params);

// Where both are objects the change's members go into the target's of the
// same name (new ones at the end); anything else replaces the target whole.
void merge_json(base::Json& target, const base::Json& change);
// The dotted paths of `change` that `theme` has no place for, in walk order;
// the fields inside a syntax entry are not compared.
void find_missing_tokens(const base::Json& change, const base::Json& theme, const std::string& prefix,
                         std::vector<std::string>& missing);
// Leaves: a value that is not an object counts one.
std::size_t count_changed_values(const base::Json& value);
// The base with a partial theme laid over it, checked strictly; `changes`
// holds no "terminal".
[[nodiscard]] base::Result<theme::ThemeEntry> merge_theme_changes(const theme::ThemeEntry& base,
                                                                  const base::Json& changes);

// Where the program takes its colours from, as theme.get explains it.
extern const std::string_view theme_color_guide;

}  // namespace workspace
