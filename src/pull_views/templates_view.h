#pragma once

// The review templates page as drawn: the list of templates with their
// origin and remove buttons, the buttons that bring shipped ones back, and
// the form that edits one. The model (`pulls::TemplatesPage`) keeps the
// state; the templates are read from the store at every drawing. This view
// keeps the form's three inputs. Until the settings dialog exists it opens
// in a plain dialog of the kit.

#include <cstdint>

#include "gui/input.h"
#include "gui/window.h"
#include "pulls/templates_page.h"
#include "runtime/app.h"

namespace pull_views {

struct TemplatesView {
    static runtime::Entity<TemplatesView> create(runtime::App& app, runtime::Entity<pulls::TemplatesPage> page);

    runtime::Entity<pulls::TemplatesPage> page;
    gui::TextInput name;
    gui::TextInput description;
    gui::TextInput instructions;
    std::uint64_t form_revision = 0;
    runtime::Subscription page_observation;

    gui::Element render(gui::Window& window, runtime::Context<TemplatesView>& cx);
};

// The page in a dialog of the window ("review-templates-dialog").
std::uint64_t open_templates_dialog(gui::Window& window, runtime::App& app, const store::StoreHandle& store);

}  // namespace pull_views
