#include "pulls/templates_page.h"

#include <algorithm>

#include "store/kept_typing.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;

bool is_shipped(std::string_view id) {
    const std::vector<review::Template> shipped = review::builtin_templates();
    return std::any_of(shipped.begin(), shipped.end(), [&](const review::Template& t) { return t.id == id; });
}

TemplateOrigin template_origin(const store::StoreHandle& store, std::string_view id) {
    if (!is_shipped(id)) return TemplateOrigin::Yours;
    return review::template_edited(store, id) ? TemplateOrigin::Edited : TemplateOrigin::Shipped;
}

std::string origin_label(review::TemplateKind kind, TemplateOrigin origin) {
    std::string label = kind == review::TemplateKind::Review ? "Review \u00b7 " : "Answer \u00b7 ";
    switch (origin) {
        case TemplateOrigin::Yours:
            return label + "yours";
        case TemplateOrigin::Shipped:
            return label + "shipped";
        case TemplateOrigin::Edited:
            break;
    }
    return label + "edited";
}

std::vector<review::Template> hidden_shipped(const store::StoreHandle& store) {
    const std::vector<review::Template> listed = review::load_templates(store);
    std::vector<review::Template> hidden;
    for (review::Template& shipped : review::builtin_templates())
        if (std::none_of(listed.begin(), listed.end(), [&](const review::Template& t) { return t.id == shipped.id; }))
            hidden.push_back(std::move(shipped));
    return hidden;
}

Entity<TemplatesPage> TemplatesPage::create(App& app, store::StoreHandle store) {
    return app.new_entity<TemplatesPage>([&](Context<TemplatesPage>&) { return TemplatesPage(std::move(store)); });
}

namespace {

// "review.templates.unsent.{id}", or ".new" for a template not saved yet.
std::string unsent_key(const std::optional<std::string>& id) {
    return "review.templates.unsent." + (id ? *id : std::string("new"));
}

}  // namespace

void TemplatesPage::keep_form() const {
    if (!editing) return;
    store::keep_typed(
        store, unsent_key(editing->id),
        {{"name", editing->name}, {"description", editing->description}, {"instructions", editing->instructions}});
}

void TemplatesPage::open(Context<TemplatesPage>& cx, TemplateForm form) {
    // What the user typed and did not save comes back over the stored texts.
    const store::TypedFields kept = store::kept_typed(store, unsent_key(form.id));
    const auto back = [&](const char* name, std::string& field) {
        if (auto found = kept.find(name); found != kept.end()) field = found->second;
    };
    back("name", form.name);
    back("description", form.description);
    back("instructions", form.instructions);
    form.revision = editing ? editing->revision + 1 : 1;
    editing = std::move(form);
    error.reset();
    cx.notify();
}

void TemplatesPage::edit(Context<TemplatesPage>& cx, const review::Template& shown) {
    open(cx, TemplateForm{.id = shown.id,
                          .name = shown.name,
                          .description = shown.description,
                          .instructions = shown.instructions,
                          .kind = shown.kind});
}

void TemplatesPage::new_template(Context<TemplatesPage>& cx) { open(cx, TemplateForm{}); }

void TemplatesPage::close_form(Context<TemplatesPage>& cx) {
    editing.reset();
    error.reset();
    cx.notify();
}

void TemplatesPage::set_kind(Context<TemplatesPage>& cx, review::TemplateKind kind) {
    // A shipped template keeps the kind its instructions were written for.
    if (!editing || (editing->id && is_shipped(*editing->id))) return;
    editing->kind = kind;
    cx.notify();
}

void TemplatesPage::save(Context<TemplatesPage>& cx) {
    if (!editing) return;
    review::Template saved{.id = editing->id.value_or(std::string()),
                           .name = editing->name,
                           .description = editing->description,
                           .kind = editing->kind,
                           .instructions = editing->instructions};
    if (saved.id.empty()) saved.id = review::new_template_id(store, saved.name);
    if (auto written = review::save_template(store, saved); !written) {
        error = written.error().with_causes();
        cx.notify();
        return;
    }
    store::forget_typed(store, unsent_key(editing->id));
    // A message from an earlier failure stays under the list.
    editing.reset();
    cx.notify();
}

void TemplatesPage::remove(Context<TemplatesPage>& cx, std::string id) {
    if (auto removed = review::remove_template(store, id); !removed) error = removed.error().with_causes();
    cx.notify();
}

void TemplatesPage::restore(Context<TemplatesPage>& cx, std::string id) {
    if (auto restored = review::restore_template(store, id); !restored) {
        error = restored.error().with_causes();
    } else {
        store::forget_typed(store, unsent_key(id));
        editing.reset();
    }
    cx.notify();
}

}  // namespace pulls
