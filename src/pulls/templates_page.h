#pragma once

// The review templates page's model: the list or the form that edits one
// template, and the last failure. It keeps no copy of the templates: every
// drawing reads them from the store, and every change is written at once.
// Headless: the drawing is `pull_views::TemplatesView`.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "review/templates.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace pulls {

// The form's texts are written by the drawing on every edit; `revision`
// bumps when the model fills them, so the drawing fills its inputs again.
struct TemplateForm {
    // None for a new template.
    std::optional<std::string> id;
    std::string name;
    std::string description;
    std::string instructions;
    review::TemplateKind kind = review::TemplateKind::Prompt;
    std::uint64_t revision = 0;
};

// How a template came to be, as its row says it.
enum class TemplateOrigin : std::uint8_t { Yours, Shipped, Edited };
TemplateOrigin template_origin(const store::StoreHandle& store, std::string_view id);
bool is_shipped(std::string_view id);
// "Review · shipped", "Answer · yours" and so on.
std::string origin_label(review::TemplateKind kind, TemplateOrigin origin);
// The shipped templates the user took out of the list, in shipped order.
std::vector<review::Template> hidden_shipped(const store::StoreHandle& store);

struct TemplatesPage {
    explicit TemplatesPage(store::StoreHandle handle) : store(std::move(handle)) {}
    static runtime::Entity<TemplatesPage> create(runtime::App& app, store::StoreHandle store);

    store::StoreHandle store;
    std::optional<TemplateForm> editing;
    // Set by a failed change; cleared when a form opens or is left.
    std::optional<std::string> error;
    // A save is on its way to the store.
    bool saving = false;

    void edit(runtime::Context<TemplatesPage>& cx, const review::Template& shown);
    void new_template(runtime::Context<TemplatesPage>& cx);
    void close_form(runtime::Context<TemplatesPage>& cx);
    void set_kind(runtime::Context<TemplatesPage>& cx, review::TemplateKind kind);
    // Writes the form's texts over whatever the template holds now.
    void save(runtime::Context<TemplatesPage>& cx);
    void remove(runtime::Context<TemplatesPage>& cx, std::string id);
    // Brings a shipped template back as shipped; an open form closes.
    void restore(runtime::Context<TemplatesPage>& cx, std::string id);
    // Keeps the open form's texts as typed, under the template they edit,
    // until a save takes them; the form opened again on it takes them back.
    void keep_form() const;

private:
    void open(runtime::Context<TemplatesPage>& cx, TemplateForm form);
    // A change of the list on the store's writer lane; a refusal is kept in
    // `error` as `refused` with the store's words. Once stored, a change
    // naming a template `id` forgets that template's unsent texts and
    // closes the form.
    using Change = std::function<base::Result<void>(const store::StoreHandle&)>;
    void change(runtime::Context<TemplatesPage>& cx, std::string refused, Change write, std::string id);
};

}  // namespace pulls
