/*
 * Drives the page that lists, edits, removes and restores review and answer templates. `edit` and
 * `new_template` both go through `open`, which lays unsaved typing from the store over the form's
 * texts; `keep_form` puts that typing there. `save`, `remove` and `restore` queue their writes
 * with `store::write_later`, and a detached task then applies the outcome to the page. A
 * successful save or restore forgets the kept typing.
 */
#include "pulls/templates_page.h"

#include <algorithm>

#include "store/kept_typing.h"
#include "store/writer_lane.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

bool is_shipped(std::string_view id) {
    const std::vector<review::Template> shipped = review::builtin_templates();
    return std::any_of(shipped.begin(), shipped.end(), [&](const review::Template& t) { return t.id == id; });
}

// Only a shipped id can be `Edited`, so the store isn't asked about the user's own templates.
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

// Compares by id alone, so a shipped template with edited texts still counts as listed. With
// shipped ids a, b, c and a, c listed, the result is b. The result keeps the shipped order.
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
    // All unsaved new templates share the one ".new" key, since they have no id to tell them
    // apart.
    return "review.templates.unsent." + (id ? *id : std::string("new"));
}

}  // namespace

// Does nothing without an open form. The kind isn't among the kept fields, so an unsaved change of
// kind is not brought back by `open`.
void TemplatesPage::keep_form() const {
    if (!editing) return;
    store::keep_typed(
        store, unsent_key(editing->id),
        {{"name", editing->name}, {"description", editing->description}, {"instructions", editing->instructions}});
}

void TemplatesPage::open(Context<TemplatesPage>& cx, TemplateForm form) {
    // What the user typed and did not save comes back over the stored texts.
    const store::TypedFields kept = store::kept_typed(store, unsent_key(form.id));
    // A field missing from the kept typing leaves the form's text as it is, while one kept as an
    // empty text does replace it.
    const auto back = [&](const char* name, std::string& field) {
        if (auto found = kept.find(name); found != kept.end()) field = found->second;
    };
    back("name", form.name);
    back("description", form.description);
    back("instructions", form.instructions);
    // Reads the form about to be replaced, so it has to come before the move below: a form at
    // revision 3 is followed by 4, and with no form open the count starts at 1.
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

// The store isn't touched, so typing put there by `keep_form` comes back when the same template is
// opened again.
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
    // One save at a time: a second click on a new template would make two.
    if (!editing || saving) return;
    // An empty id marks a template that has none yet; the write below gives it one.
    review::Template saved{.id = editing->id.value_or(std::string()),
                           .name = editing->name,
                           .description = editing->description,
                           .kind = editing->kind,
                           .instructions = editing->instructions};
    // Set before the write is queued and cleared when its result is applied, on failure too, or no
    // later save could start.
    saving = true;
    // On the store's writer lane; the form stays open with what was typed
    // until the store has it.
    auto writing = store::write_later(cx.app(), store, [saved](const store::StoreHandle& s) mutable {
        // The id is made inside the queued write, from the store as it is then, and directly
        // before the template is saved under it.
        if (saved.id.empty()) saved.id = review::new_template_id(s, saved.name);
        return review::save_template(s, saved);
    });
    // Revision and key are copied now because the form may be closed or replaced while the write
    // runs. The page is held weakly, so a pending save doesn't keep it alive.
    cx.spawn([writing = std::move(writing), revision = editing->revision, key = unsent_key(editing->id)](
                 WeakEntity<TemplatesPage> self, App& app) mutable -> Task<void> {
          const base::Result<void> written = co_await std::move(writing);
          (void)self.update(app, [&](TemplatesPage& page, Context<TemplatesPage>& pcx) {
              page.saving = false;
              if (!written) {
                  // The form and its kept typing both stay, so the user can try again without
                  // retyping.
                  page.error = written.error().with_causes();
              } else {
                  store::forget_typed(page.store, key);
                  // A message from an earlier failure stays under the list;
                  // a form opened since stays open.
                  if (page.editing && page.editing->revision == revision) page.editing.reset();
              }
              pcx.notify();
          });
      }).detach();
}

// Shared by `remove` and `restore`. An `id` that isn't empty asks for the kept typing of that
// template to be dropped and the form closed once the write succeeds; an empty one leaves both
// alone. On failure `refused` opens the message and the causes follow after a colon.
void TemplatesPage::change(Context<TemplatesPage>& cx, std::string refused, Change write, std::string id) {
    auto writing = store::write_later(cx.app(), store, std::move(write));
    cx.spawn([writing = std::move(writing), refused = std::move(refused), id = std::move(id)](
                 WeakEntity<TemplatesPage> self, App& app) mutable -> Task<void> {
          const base::Result<void> written = co_await std::move(writing);
          (void)self.update(app, [&](TemplatesPage& page, Context<TemplatesPage>& pcx) {
              if (!written) {
                  page.error = refused + ": " + written.error().with_causes();
              } else if (!id.empty()) {
                  store::forget_typed(page.store, unsent_key(id));
                  page.editing.reset();
              }
              pcx.notify();
          });
      }).detach();
}

void TemplatesPage::remove(Context<TemplatesPage>& cx, std::string id) {
    // The lambda holds its own copy of the id, as the write runs later. The empty last argument
    // leaves the form and the kept typing as they are.
    change(cx, "Could not remove the template",
           [id](const store::StoreHandle& s) { return review::remove_template(s, id); }, {});
}

void TemplatesPage::restore(Context<TemplatesPage>& cx, std::string id) {
    // The id is passed on here, unlike in `remove`: typing kept for this template would otherwise
    // be laid over the restored texts the next time it is opened.
    change(
        cx, "Could not bring the template back",
        [id](const store::StoreHandle& s) { return review::restore_template(s, id); }, id);
}

}  // namespace pulls
