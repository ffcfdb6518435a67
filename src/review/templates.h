#pragma once

// The review templates: the four the program ships and the user's changes
// to them, kept whole under the setting "review.templates". A shipped
// template the user never saved is built afresh on every call, so a newer
// shipped text reaches everyone who did not edit it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace review {

enum class TemplateKind : std::uint8_t {
    // A reviewing guide: the agent answers with the findings block.
    Review,
    // A request answered in Markdown.
    Prompt,
};

struct Template {
    std::string id = {};
    std::string name = {};
    std::string description = {};
    TemplateKind kind = TemplateKind::Review;
    std::string instructions = {};
    friend bool operator==(const Template&, const Template&) = default;
};

// What the user changed: edited shipped templates and their own, in saving
// order, and the shipped ids taken out of the list.
struct Saved {
    std::vector<Template> templates = {};
    std::vector<std::string> hidden = {};
    friend bool operator==(const Saved&, const Saved&) = default;
};

inline constexpr std::string_view templates_key = "review.templates";

// review, security, explain, test-plan.
std::vector<Template> builtin_templates();
// Empty when the setting is absent or cannot be read.
Saved read_saved_templates(const store::StoreHandle& store);
// The shipped positions first (less the hidden ones, each in the user's
// version where one is saved), then the user's own.
std::vector<Template> load_templates(const store::StoreHandle& store);
std::optional<Template> template_by_id(const store::StoreHandle& store, std::string_view id);
// "review" as the user has it, else the first of kind review, else the
// shipped "review" even though it is hidden.
Template review_template(const store::StoreHandle& store);

// The whole value, compact, members and fields in their order.
[[nodiscard]] base::Result<void> write_saved_templates(const store::StoreHandle& store, const Saved& saved);
// "custom-" and a slug of the name, numbered on while it is taken.
std::string new_template_id(const store::StoreHandle& store, std::string_view name);
// Fails with "A template needs a name." or "A template needs its
// instructions." before anything is written.
[[nodiscard]] base::Result<void> save_template(const store::StoreHandle& store, const Template& saved);
// A shipped template is taken out of the list; one of the user's own is deleted.
[[nodiscard]] base::Result<void> remove_template(const store::StoreHandle& store, std::string_view id);
// A shipped template returns to its shipped text and place.
[[nodiscard]] base::Result<void> restore_template(const store::StoreHandle& store, std::string_view id);
bool template_edited(const store::StoreHandle& store, std::string_view id);

}  // namespace review
