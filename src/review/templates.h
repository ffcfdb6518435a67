#pragma once

// The review templates: the four the program ships and the user's changes
// to them, kept whole under the setting "review.templates". A shipped
// template the user never saved is built afresh on every call, so a newer
// shipped text reaches everyone who did not edit it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace review
