#pragma once

// The workflows the user recorded in Chrome: one record and one stored list
// (the settings key "chrome.workflows"), read and written here only, so that
// the link, the agents' methods, the settings page and the workspace's
// hand-off all see the same thing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/handle.h"

namespace browser {

inline constexpr std::string_view workflows_key = "chrome.workflows";
inline constexpr std::size_t max_workflows = 200;
inline constexpr std::size_t max_workflow_steps = 500;
inline constexpr std::size_t max_workflow_name_chars = 80;
inline constexpr std::size_t max_start_url_chars = 2000;
// The stored list is refused beyond this depth, so that a damaged value
// cannot make the reader recurse without end.
inline constexpr int max_workflow_nesting = 127;

struct Workflow {
    std::uint64_t id = 0;
    std::string name = {};
    std::string start_url = {};
    // Each step exactly as the extension recorded it; only the runner and
    // the descriptions read into them.
    std::vector<base::Json> steps = {};
    std::int64_t recorded_at = 0;

    bool operator==(const Workflow&) const = default;
};

// The stored text: a compact array, members in their fixed order.
std::string workflows_text(const std::vector<Workflow>& list);
// Anything but a whole, well-formed list reads as no workflows.
std::vector<Workflow> read_workflows(std::string_view text);

std::vector<Workflow> load_workflows(const store::StoreHandle& store);
[[nodiscard]] base::Result<void> save_workflows(const store::StoreHandle& store, const std::vector<Workflow>& list);

// Saves a recording as the newest workflow: the name trimmed, cut and made
// unique, the next id, the list kept to its 200 newest.
[[nodiscard]] base::Result<Workflow> add_recorded_workflow(const store::StoreHandle& store, std::string_view name,
                                                           std::string_view start_url, std::vector<base::Json> steps,
                                                           std::int64_t now_ms);
[[nodiscard]] base::Result<void> rename_workflow(const store::StoreHandle& store, std::uint64_t id,
                                                 std::string_view new_name);
[[nodiscard]] base::Result<void> delete_workflow(const store::StoreHandle& store, std::uint64_t id);

// By id written in decimal first, then by name ignoring ASCII case.
std::optional<Workflow> find_workflow(const std::vector<Workflow>& list, std::string_view given);

// One step as a line of words, and the steps numbered from 1.
std::string describe_step(const base::Json& step);
// The same at the end of `out`, for texts that list many steps.
void append_step_description(std::string& out, const base::Json& step);
std::string numbered_steps(const Workflow& workflow);

// The answer of chrome.workflows: the list, or one workflow's steps.
[[nodiscard]] base::Result<base::Json> workflows_answer(const std::vector<Workflow>& list,
                                                        const std::optional<std::string>& name);

}  // namespace browser
