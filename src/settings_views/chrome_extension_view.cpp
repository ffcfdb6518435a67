/*
 * Keeps the state of the Chrome extension page and draws its list of recorded workflows. Row
 * buttons reach the view through weak handles, and each state change ends in a notify that asks
 * for a redraw. Renames and deletions are written to the store in the background; on success the
 * shared link's change count goes up, which makes the observing views read the list again. The
 * view therefore does not edit its own list after a write. The page appears in the Settings dialog
 * once install_chrome_extension_page has registered its maker.
 */
#include "settings_views/chrome_extension_view.h"

#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "chrome_link/chrome_extension.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "store/writer_lane.h"
#include "workspace/app/settings_opening.h"

namespace settings_views {

namespace {

using Cx = runtime::Context<ChromeExtensionView>;

// Without a link the count is 0, so callers can compare counts without checking for the link
// first.
std::uint64_t link_revision(const runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    return chrome ? chrome->read(app).workflows : 0;
}

// A missing link or a missing store gives an empty list, just as a store with no workflows does.
// The page then shows its "None yet" text in all three cases.
std::vector<browser::Workflow> stored_workflows(const runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    if (!chrome || !chrome->read(app).store) return {};
    return browser::load_workflows(*chrome->read(app).store);
}

// The link's count of changes, which every view of the workflows watches to
// read the list again.
void workflows_stored(runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    if (!chrome) return;
    // The count must go up before observers run, because workflows_changed compares it with the
    // count it remembers and skips the read when they are equal.
    chrome->update(app, [](browser::AgentChrome& link, runtime::Context<browser::AgentChrome>& lcx) {
        ++link.workflows;
        lcx.notify();
    });
}

// Wraps a view method as a click handler. The weak handle keeps the button from holding the view
// alive, and a click that comes after the view is gone does nothing.
template <class F>
gui::ClickHandler on_view(runtime::WeakEntity<ChromeExtensionView> self, F fn) {
    return [self, fn](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        self.update_if_live(app, [&](ChromeExtensionView& view, Cx& cx) { fn(view, window, cx); });
    };
}

gui::Element small_text(std::string text, QColor colour) {
    return gui::div().text_size(gui::rem(0.75f)).text_color(colour).child(gui::text(std::move(text)));
}

}  // namespace

std::string address_site(std::string_view address) {
    auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::string(address);
    std::string_view rest = address.substr(scheme + 3);
    return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

// Takes milliseconds since the Unix epoch, negative for earlier times, and ignores the local time
// zone. For example, 0 gives "1 Jan 1970".
std::string utc_date(std::int64_t ms) {
    static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::int64_t day = ms / 86'400'000;
    // Integer division rounds toward zero, so times before 1970 need one day less unless they fall
    // exactly on midnight. For -1 the quotient is 0 and the remainder -1, which makes day -1, or
    // 31 Dec 1969; -86'400'000 already divides to -1 and is left alone.
    if (ms % 86'400'000 != 0 && ms < 0) --day;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    // chrono counts months from 1 and the array from 0, hence the subtraction.
    return fmt::format("{} {} {}", static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                       static_cast<int>(date.year()));
}

std::string workflow_facts(const browser::Workflow& workflow) {
    return fmt::format("{} steps \u00b7 {} \u00b7 recorded {}", workflow.steps.size(), address_site(workflow.start_url),
                       utc_date(workflow.recorded_at));
}

runtime::Entity<ChromeExtensionView> ChromeExtensionView::make(gui::Window&, runtime::App& app) {
    auto written = browser::write_chrome_extension();
    // A failed write is only logged. The page still opens, with the folder and host status as they
    // are.
    if (!written) QM_WARN("writing Quillmarch's Chrome extension: {}", written.error().with_causes());
    return app.new_entity<ChromeExtensionView>([&](Cx& cx) {
        ChromeExtensionView view;
        view.folder = browser::extension_folder();
        view.host_status = browser::native_host_status();
        view.workflows = stored_workflows(app);
        // Remembers the count that belongs to the list just read, so that a later notification
        // with the same count causes no second read.
        view.workflows_revision = link_revision(app);
        // With no link at this point there is nothing to observe, and the view keeps the list it
        // was made with.
        if (auto chrome = browser::agent_chrome(app)) {
            view.watching_link = app.observe(*chrome, [self = cx.weak_entity()](runtime::App& app) {
                self.update_if_live(app, [](ChromeExtensionView& view, Cx& cx) { view.workflows_changed(cx); });
            });
        }
        return view;
    });
}

// Failing to get the context and failing to install both end up as a failed result passed to
// set_up_notice, so the user gets a notice either way.
void ChromeExtensionView::set_up_native_host(Cx& cx) {
    auto context = browser::native_host_context();
    host_notice = context ? browser::set_up_notice(browser::install_native_host(*context))
                          : browser::set_up_notice(base::fail(std::move(context).error()));
    // The status is asked for again instead of being assumed from the result, so the page shows
    // what is registered now even after a failed attempt.
    host_status = browser::native_host_status();
    cx.notify();
}

// Mirrors set_up_native_host: a missing context or a failed removal becomes the notice, and the
// status is read afresh afterwards.
void ChromeExtensionView::remove_native_host(Cx& cx) {
    auto context = browser::native_host_context();
    host_notice = context ? browser::removal_notice(browser::remove_native_host(*context))
                          : browser::removal_notice(base::fail(std::move(context).error()));
    host_status = browser::native_host_status();
    cx.notify();
}

void ChromeExtensionView::toggle_setup_steps(bool shown, Cx& cx) {
    // The argument is what the page shows at the moment of the click, so the opposite is stored:
    // true becomes a choice of false. Until the first click steps_choice stays empty, which tells
    // "no choice made" apart from "hidden".
    steps_choice = !shown;
    cx.notify();
}

void ChromeExtensionView::toggle_steps(std::uint64_t id, Cx& cx) {
    // erase returns how many ids it removed, 0 or 1. A 0 means the steps were hidden, so the id is
    // added; otherwise the erase itself has hidden them.
    if (!shown_steps.erase(id)) shown_steps.insert(id);
    cx.notify();
}

// Opens the name field on one row. There is a single renaming slot, so starting on another row
// drops whatever was typed in the first.
void ChromeExtensionView::start_rename(std::uint64_t id, gui::Window& window, Cx& cx) {
    WorkflowRename rename{.id = id, .input = gui::TextInput(gui::TextInputOptions{.placeholder = "Workflow name"})};
    // The field starts with the name from the list as last read. If the id is no longer in it, the
    // field stays empty.
    for (const auto& w : workflows)
        if (w.id == id) rename.input.model().set_text(w.name);
    // With the whole name selected, typing replaces it at once.
    rename.input.model().select_all();
    window.focus(rename.input.focus_handle());
    // Pressing Enter takes the same path as the Save button. Other input events are ignored, and
    // the weak handle keeps the field, which the view owns, from owning the view in turn.
    rename.input.on_event(
        [self = cx.weak_entity()](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
            if (event != gui::TextInputEvent::Submitted) return;
            self.update_if_live(app, [](ChromeExtensionView& view, Cx& cx) { view.save_rename(cx); });
        });
    renaming = std::move(rename);
    workflow_error.reset();
    cx.notify();
}

// Stores the typed name in the background and closes the field once that has worked. Without a
// rename in progress or without a link it returns and changes nothing.
void ChromeExtensionView::save_rename(Cx& cx) {
    if (!renaming) return;
    auto chrome = browser::agent_chrome(cx.app());
    if (!chrome) return;
    const std::optional<store::StoreHandle>& store = chrome->read(cx.app()).store;
    if (!store) {
        workflow_error = "Quillmarch keeps no workflows without its store";
        cx.notify();
        return;
    }
    // The field stays as typed, with the reason, until the name is stored.
    const std::uint64_t id = renaming->id;
    // The id and text are copied because the user can go on typing, cancel or start another rename
    // while the write is pending.
    const std::string text = renaming->input.text();
    auto saving = store::write_later(
        cx.app(), *store, [id, text](const store::StoreHandle& s) { return browser::rename_workflow(s, id, text); });
    cx.spawn([saving = std::move(saving), id, text](runtime::WeakEntity<ChromeExtensionView> self,
                                                    runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> renamed = co_await std::move(saving);
          // This runs even if the view has gone, since other views may be watching the same link
          // and need to read the new name.
          if (renamed) workflows_stored(app);
          self.update_if_live(app, [&](ChromeExtensionView& view, Cx& vcx) {
              // The field closes only if it still holds what was saved. If "Login" was sent and
              // the user has since typed "Login 2", the texts differ and the field stays open with
              // the newer text; the same check protects a rename begun on another row.
              const bool asked_here = view.renaming && view.renaming->id == id && view.renaming->input.text() == text;
              if (!renamed) {
                  // A failure is shown whichever row is being renamed by then, and the field is
                  // left as it is.
                  view.workflow_error = renamed.error().with_causes();
              } else if (asked_here) {
                  view.renaming.reset();
              }
              vcx.notify();
          });
      }).detach();
}

// Closes the field without saving. It does not stop a write that save_rename has already started:
// that name is still stored, and the row shows it after the list is read again.
void ChromeExtensionView::cancel_rename(Cx& cx) {
    renaming.reset();
    workflow_error.reset();
    cx.notify();
}

void ChromeExtensionView::ask_delete(std::uint64_t id, Cx& cx) {
    // Holds one id, so asking about a second workflow moves the question there and withdraws it
    // from the first. Nothing is deleted until delete_confirmed.
    confirm_delete = id;
    cx.notify();
}

// Closes the question straight away, before the outcome is known. The row itself stays until the
// deletion has succeeded and the raised count makes the view read the list again.
void ChromeExtensionView::delete_confirmed(std::uint64_t id, Cx& cx) {
    confirm_delete.reset();
    cx.notify();
    auto chrome = browser::agent_chrome(cx.app());
    if (!chrome) return;
    const std::optional<store::StoreHandle>& store = chrome->read(cx.app()).store;
    if (!store) {
        workflow_error = "Quillmarch keeps no workflows without its store";
        return;
    }
    auto deleting = store::write_later(cx.app(), *store,
                                       [id](const store::StoreHandle& s) { return browser::delete_workflow(s, id); });
    cx.spawn([deleting = std::move(deleting)](runtime::WeakEntity<ChromeExtensionView> self,
                                              runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> deleted = co_await std::move(deleting);
          if (deleted) {
              // Success needs no change to this view here: the raised count reaches it through
              // workflows_changed, like any other observer of the link. Only a failure goes on to
              // the code below.
              workflows_stored(app);
              co_return;
          }
          self.update_if_live(app, [&](ChromeExtensionView& view, Cx& vcx) {
              view.workflow_error = deleted.error().with_causes();
              vcx.notify();
          });
      }).detach();
}

void ChromeExtensionView::keep_workflow(Cx& cx) {
    confirm_delete.reset();
    cx.notify();
}

// Passes a workflow to the workspace's hook, with schedule false for a drafted test and true for a
// schedule. It is static because it needs nothing from the view.
void ChromeExtensionView::use_workflow(const browser::Workflow& workflow, bool schedule, gui::Window& window,
                                       runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    if (!chrome) return;
    const auto& hooks = chrome->read(app).hooks;
    // Checked before the dialog is closed, so that without a hook the click leaves the page open.
    if (!hooks || !hooks->workflow) return;
    // The hook is copied out of the link's state, so the call below does not rely on that
    // reference once closing the dialog has run other code.
    auto hook = hooks->workflow;
    window.close_top_dialog();
    hook(workflow, schedule, app);
}

// Called on every notification from the link, including those that have nothing to do with
// workflows. With 4 remembered, a notification at 4 just redraws, while one at 5 or 6 reads the
// store once and remembers the new count.
void ChromeExtensionView::workflows_changed(Cx& cx) {
    const std::uint64_t now = link_revision(cx.app());
    if (now != workflows_revision) {
        workflows_revision = now;
        workflows = stored_workflows(cx.app());
    }
    cx.notify();
}

gui::Element ChromeExtensionView::render(gui::Window& window, Cx& cx) {
    return render_extension_guide(*this, window, cx);
}

// Draws each workflow as a box whose two halves change separately: the left shows the name or the
// rename field, the right the action buttons or the delete question. A row can therefore show the
// field and the question together.
gui::Element ChromeExtensionView::render_workflows(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto self = cx.weak_entity();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element section = gui::div().id("workflows").flex_col().gap(gui::rem(0.25f)).w_full();
    section.child(gui::div().text_size(gui::rem(0.875f)).font_medium().child(gui::text("Workflows")));
    section.child(
        small_text("Steps you recorded in Chrome. Agents can run them in their tab (chrome_run_workflow), "
                   "stopping where a password or a person is needed.",
                   muted));
    gui::Element list = gui::div().id("workflow-list").flex_col().gap(gui::rem(0.5f));
    if (workflows.empty())
        list.child(small_text("None yet. In Chrome, click Quillmarch in the toolbar, then Record \u2192 A workflow; do "
                              "the steps and press Stop and save.",
                              muted)
                       .id("workflows-none"));
    for (const auto& workflow : workflows) {
        const std::string key = std::to_string(workflow.id);
        // Adds the workflow's id so that element ids differ between rows: "workflow-name" becomes
        // "workflow-name-7" for workflow 7. It captures key by reference and is meant for use
        // within this pass of the loop.
        auto id = [&](std::string_view name) { return fmt::format("{}-{}", name, key); };
        // Click handlers capture this number instead of the loop's reference, because the list may
        // have been replaced by the time they run.
        const std::uint64_t wid = workflow.id;
        gui::Element left = gui::div().flex_1().min_w(gui::px(0));
        // The field is bound to the input kept in the view, so the typed text survives redraws.
        if (renaming && renaming->id == wid) {
            left.flex_row()
                .items_center()
                .gap(gui::rem(0.25f))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .child(kit::text_field(window, id("workflow-rename-field"), renaming->input).small()))
                .child(kit::button(window, id("workflow-rename-save"))
                           .label("Save")
                           .primary()
                           .small()
                           .on_click(
                               on_view(self, [](ChromeExtensionView& v, gui::Window&, Cx& cx) { v.save_rename(cx); })))
                .child(kit::button(window, id("workflow-rename-cancel"))
                           .label("Cancel")
                           .ghost()
                           .small()
                           .on_click(on_view(
                               self, [](ChromeExtensionView& v, gui::Window&, Cx& cx) { v.cancel_rename(cx); })));
        } else {
            left.flex_col()
                .child(gui::div()
                           .id(id("workflow-name"))
                           .text_size(gui::rem(0.875f))
                           .font_medium()
                           .truncate()
                           .child(gui::text(workflow.name)))
                .child(small_text(workflow_facts(workflow), muted).id(id("workflow-facts")));
        }
        gui::Element right = gui::div().flex_row().items_center().gap(gui::rem(0.25f)).flex_none();
        // An empty confirm_delete equals no id, not even 0, so without a pending question every
        // row gets its normal buttons.
        if (confirm_delete == wid) {
            right.child(small_text("Delete it?", kit::color(app, "danger.background")))
                .child(kit::button(window, id("workflow-delete-yes"))
                           .label("Delete")
                           .danger()
                           .small()
                           .on_click(on_view(self, [wid](ChromeExtensionView& v, gui::Window&,
                                                         Cx& cx) { v.delete_confirmed(wid, cx); })))
                .child(kit::button(window, id("workflow-delete-no"))
                           .label("Keep")
                           .ghost()
                           .small()
                           .on_click(on_view(
                               self, [](ChromeExtensionView& v, gui::Window&, Cx& cx) { v.keep_workflow(cx); })));
        } else {
            const bool open = shown_steps.contains(wid);
            right
                .child(kit::button(window, id("workflow-steps"))
                           .label(open ? "Hide steps" : "Steps")
                           .ghost()
                           .small()
                           .on_click(on_view(
                               self, [wid](ChromeExtensionView& v, gui::Window&, Cx& cx) { v.toggle_steps(wid, cx); })))
                .child(kit::button(window, id("workflow-test"))
                           .label("Make a test")
                           .outline()
                           .small()
                           .tooltip("A chat drafts a Playwright test of it, for you to send")
                           .on_click([workflow](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                               // The handler carries its own copy of the workflow, so it acts on
                               // what the row showed when it was drawn, even if the list has been
                               // read again since. It skips on_view because no view state is
                               // involved.
                               ChromeExtensionView::use_workflow(workflow, false, window, app);
                           }))
                .child(kit::button(window, id("workflow-schedule"))
                           .label("Schedule")
                           .outline()
                           .small()
                           .tooltip("A schedule runs it with an agent and reports what it saw")
                           .on_click([workflow](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                               ChromeExtensionView::use_workflow(workflow, true, window, app);
                           }))
                .child(kit::button(window, id("workflow-rename"))
                           .label("Rename")
                           .icon("icons/pencil.svg")
                           .ghost()
                           .small()
                           .on_click(on_view(self, [wid](ChromeExtensionView& v, gui::Window& window,
                                                         Cx& cx) { v.start_rename(wid, window, cx); })))
                .child(kit::button(window, id("workflow-delete"))
                           .label("Delete")
                           .icon("icons/trash.svg")
                           .ghost()
                           .small()
                           .on_click(on_view(
                               self, [wid](ChromeExtensionView& v, gui::Window&, Cx& cx) { v.ask_delete(wid, cx); })));
        }
        gui::Element box = gui::div()
                               .id(id("workflow"))
                               .flex_col()
                               .gap(gui::rem(0.25f))
                               .p(gui::rem(0.5f))
                               .border()
                               .border_color(kit::color(app, "border"))
                               .rounded(gui::px(kit::active_theme(app).radius))
                               .child(gui::div()
                                          .flex_row()
                                          .items_center()
                                          .gap(gui::rem(0.5f))
                                          .child(std::move(left))
                                          .child(std::move(right)));
        // The same set decides the button's label above, so "Hide steps" appears exactly when this
        // block is drawn.
        if (shown_steps.contains(wid)) {
            gui::Element steps = gui::div()
                                     .id(id("workflow-steps-text"))
                                     .flex_col()
                                     .text_size(gui::rem(0.75f))
                                     .text_color(muted)
                                     .font_family(kit::active_theme(app).mono_font_family);
            std::string text = fmt::format("Starts at {}\n{}", workflow.start_url, browser::numbered_steps(workflow));
            std::size_t start = 0;
            // Adds one element per line of text. For "a\nb" the first pass finds the break at 1,
            // adds "a" and moves start to 2; the second finds none, so substr runs to the end and
            // adds "b". The break is tested after adding, or the last line would be lost.
            while (true) {
                auto end = text.find('\n', start);
                steps.child(gui::div().child(gui::text(text.substr(start, end - start))));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            box.child(std::move(steps));
        }
        list.child(std::move(box));
    }
    section.child(std::move(list));
    // There is one message for the whole section, shown below the list and not beside the row it
    // concerns.
    if (workflow_error)
        section.child(small_text(*workflow_error, kit::color(app, "danger.background")).id("workflow-error"));
    return section;
}

void install_chrome_extension_page(runtime::App& app) {
    workspace::SettingsDialogs dialogs;
    // Starts from a copy of the makers already registered, because set_global stores the whole
    // struct. Building it from scratch would drop the ones set elsewhere.
    if (const auto* installed = app.try_global<workspace::SettingsDialogs>()) dialogs = *installed;
    dialogs.chrome_extension_view = [](gui::Window& window, runtime::App& app) {
        // A new view is made each time the dialog calls this, so the extension's files are written
        // and the host status read again on each call.
        return gui::AnyView(ChromeExtensionView::make(window, app));
    };
    app.set_global(std::move(dialogs));
}

}  // namespace settings_views
