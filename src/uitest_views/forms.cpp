// The two forms of the detail pane: a new UI test, handed to an agent to
// record, and one of the user's own test commands.

#include <fmt/format.h>

#include "base/text.h"
#include "control/registry.h"
#include "kit/button.h"
#include "kit/tabs.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "store/kept_typing.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "uitest_views/parts.h"
#include "uitest_views/tests_panel.h"
#include "workspace/app_state.h"

namespace uitest {

namespace {

using Cx = TestsPanel::Cx;

// The same words that name_placeholder gives for an empty text, so the hint does not change
// between a blank form and one whose checks were cleared.
constexpr const char* name_hint = "Name (from what it checks, when left empty)";

gui::Element field(std::string label, gui::Element input, const runtime::App& app) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.25))
        .child(gui::div()
                   .text_size(gui::rem(0.75))
                   .font_weight(500)
                   .text_color(muted(app))
                   .child(gui::text(std::move(label))))
        .child(std::move(input));
}

// Only shown as a hint and not sent as a value. Both examples have the form that the start check
// accepts for their kind.
std::string start_placeholder(NewTestKind kind) {
    return kind == NewTestKind::Phone ? "com.example.app" : "http://localhost:3000";
}

// Project 7 gives "tests.commands.7". Lists already stored are found only by this exact text, so a
// changed format would leave them behind.
std::string commands_key(std::int64_t project_id) { return fmt::format("tests.commands.{}", project_id); }

// The inputs in open_new_test_form describe this same key in their keeping notes, so the two are
// to be changed together.
std::string new_test_key(std::int64_t project_id) { return fmt::format("tests.new.{}", project_id); }

// Null when the app has no AppState global, and each caller has to handle that. The pointer is
// borrowed from that state and not owned by the caller.
const store::StoreHandle* store_of_app(const runtime::App& app) {
    const auto* state = app.try_global<workspace::AppState>();
    return state ? &state->store() : nullptr;
}

// A setting that is absent, does not parse or is not an array reads as an empty list. One item
// that is not a string discards the whole list rather than just itself.
std::vector<std::string> read_extra_commands(const store::StoreHandle& store, std::int64_t project_id) {
    auto text = store::get_setting(store, commands_key(project_id));
    if (!text) return {};
    auto parsed = base::parse_json(*text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> out;
    for (const base::Json& item : *parsed) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

// On the store's writer lane, the list read and written there in one go, so
// that two changes asked one after the other never write over each other.
runtime::Task<base::Result<void>> change_extra_commands(runtime::App& app, const store::StoreHandle& store,
                                                        std::int64_t project_id,
                                                        std::function<void(std::vector<std::string>&)> change) {
    // Runs later, so it owns the id and the change, and uses the store handed to it rather than
    // the caller's reference. What set_setting returns becomes the result the caller awaits.
    return store::write_later(app, store, [project_id, change = std::move(change)](const store::StoreHandle& s) {
        std::vector<std::string> commands = read_extra_commands(s, project_id);
        change(commands);
        base::Json list = base::Json::array();
        for (const std::string& command : commands) list.push_back(command);
        return store::set_setting(s, commands_key(project_id), list);
    });
}

// The new test's fields as the user typed them; a start the panel suggested
// is not the user's and is suggested again.
store::TypedFields typed_fields(const NewTestInputs& inputs) {
    store::TypedFields fields{{"checks", inputs.checks.text()}, {"name", inputs.name.text()}};
    if (inputs.start.text() != inputs.form.last_suggestion) fields.emplace("start", inputs.start.text());
    return fields;
}

}  // namespace

// Without a store there is nothing to keep typing in. Callers then skip the keeping and the form
// works all the same.
std::optional<store::TypedKeep> TestsPanel::new_test_keep(const runtime::App& app) const {
    const store::StoreHandle* store = store_of_app(app);
    if (!store) return std::nullopt;
    return store::TypedKeep{.store = *store, .key = new_test_key(m_project_id)};
}

// Reads the setting afresh on each call, so a change finished on the writer lane is seen without a
// cache to refresh.
std::vector<std::string> TestsPanel::extra_commands(const runtime::App& app) const {
    const store::StoreHandle* store = store_of_app(app);
    if (!store) return {};
    return read_extra_commands(*store, m_project_id);
}

// Builds the inputs as a local value, fills in what was kept, attaches the handlers and only then
// makes it the panel's form. The suggested start comes last, because prefill_start works on
// m_new_test.
void TestsPanel::open_new_test_form(gui::Window& window, Cx& cx) {
    NewTestInputs inputs{
        .form = {},
        .checks = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                  .placeholder = "Sign in as demo@example.com, add a coffee to the cart, and the cart "
                                                 "says Coffee.",
                                  .rows = {3, 6},
                                  .enter = gui::EnterKey::NewLine,
                                  .keeping = gui::kept_under("tests.new.{workspace id}")}),
        .start = gui::TextInput({.placeholder = start_placeholder(NewTestKind::Browser),
                                 .keeping = gui::kept_under("tests.new.{workspace id}")}),
        .name = gui::TextInput({.placeholder = name_hint, .keeping = gui::kept_under("tests.new.{workspace id}")}),
    };
    // What the last form kept comes back into this blank one.
    if (const auto keep = new_test_keep(cx.app())) {
        const store::TypedFields kept = keep->kept();
        const auto back = [&](const char* field, gui::TextInput& input) {
            // A field that was not kept, such as a start that was only suggested, stays blank and
            // can be suggested again.
            if (auto found = kept.find(field); found != kept.end()) input.model().set_text(found->second);
        };
        back("checks", inputs.checks);
        back("start", inputs.start);
        back("name", inputs.name);
        // The handler that proposes a name while typing is attached further down, so restored text
        // gets its proposal here.
        const std::string proposed = name_placeholder(inputs.checks.text());
        if (!proposed.empty()) inputs.name.model().set_placeholder(proposed);
    }
    // The input that owns this handler belongs to the panel, so the handler holds the panel weakly
    // and does not keep it alive through itself.
    const auto keep_typed = [weak = cx.weak_entity()](gui::TextInputEvent event, const std::string&, gui::Window&,
                                                      runtime::App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        weak.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
            if (!p.m_new_test) return;
            // All the fields are written whichever one changed, so the kept set matches the form
            // as a whole.
            if (const auto keep = p.new_test_keep(pcx.app())) keep->keep(typed_fields(*p.m_new_test));
        });
    };
    // An input gets one handler here, so this one calls keep_typed itself before proposing a name.
    // The event test is repeated because keep_typed returns only from its own body.
    inputs.checks.on_event([weak = cx.weak_entity(), keep_typed](gui::TextInputEvent event, const std::string& text,
                                                                 gui::Window& w, runtime::App& app) {
        keep_typed(event, text, w, app);
        if (event != gui::TextInputEvent::Changed) return;
        weak.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
            if (!p.m_new_test) return;
            const std::string proposed = name_placeholder(text);
            // Only the placeholder follows the checks text. A name the user typed is the input's
            // text and stays.
            p.m_new_test->name.model().set_placeholder(proposed.empty() ? name_hint : proposed);
            pcx.notify();
        });
    });
    inputs.start.on_event(keep_typed);
    inputs.name.on_event(keep_typed);
    // Has to come before the move below, which leaves the local inputs empty.
    window.focus(inputs.checks.focus_handle());
    m_new_test = std::move(inputs);
    // The detail pane shows one form at a time; open_command_form closes this one in the same way.
    m_command_form.reset();
    m_detail_in_front = true;
    m_notice.reset();
    prefill_start(cx);
    cx.notify();
}

void TestsPanel::set_new_test_kind(NewTestKind kind, Cx& cx) {
    if (!m_new_test) return;
    // Set before prefill_start, which reads the kind to decide what to ask for. A start the user
    // typed survives the switch, and one that was only suggested may be replaced.
    m_new_test->form.kind = kind;
    m_new_test->start.model().set_placeholder(start_placeholder(kind));
    prefill_start(cx);
    cx.notify();
}

// Finds a start to suggest in two steps: the target of a listed test of the same kind as fallback,
// then the answer to a control call, which wins when usable. The answer comes later, so the form
// is looked up again at that point.
void TestsPanel::prefill_start(Cx& cx) {
    if (!m_new_test) return;
    const NewTestKind kind = m_new_test->form.kind;
    std::string fallback;
    for (const ListedTest& test : m_loaded.tests) {
        // Android targets pair with Phone and all other targets with Browser, so the two
        // comparisons must agree. The first match in the list is taken.
        if ((test.test.target.kind == TargetKind::Android) == (kind == NewTestKind::Phone)) {
            fallback = test.test.target.text;
            break;
        }
    }
    base::Json params = base::Json::object();
    if (kind == NewTestKind::Browser) params["project_id"] = m_project_id;
    control::CallOutcome call = control::call_method(kind == NewTestKind::Phone ? "device.front" : "browser.where",
                                                     std::move(params), cx.app());
    // Kind and fallback are copied, since this call has returned by the time the reply arrives.
    // The task is kept in m_prefill, where the next call puts its own.
    m_prefill = cx.spawn([kind, fallback, reply = std::move(call.reply)](
                             runtime::WeakEntity<TestsPanel> self, runtime::App& app) mutable -> runtime::Task<void> {
        base::Result<base::Json> answer = co_await std::move(reply);
        // A failed call, an answer that is no object or a value of the wrong type all leave the
        // fallback standing, which may itself be empty.
        std::string start = fallback;
        if (answer && answer->is_object()) {
            const char* key = kind == NewTestKind::Phone ? "package" : "url";
            if (answer->contains(key) && (*answer)[key].is_string()) {
                const std::string text = (*answer)[key].get<std::string>();
                // A browser showing about:blank has a url that is no web address, so it is not
                // suggested.
                const bool usable = kind == NewTestKind::Phone ? !text.empty()
                                                               : text.size() > 6 && (text.starts_with("http://") ||
                                                                                     text.starts_with("https://"));
                if (usable) start = text;
            }
        }
        self.update_if_live(app, [&](TestsPanel& p, Cx& pcx) {
            // The form may have been cancelled or submitted while the reply was awaited.
            if (!p.m_new_test) return;
            NewTestForm& form = p.m_new_test->form;
            // Typing changes the input and not form.start, so the current text is copied over
            // first. With an old value there, text typed during the wait would be taken for the
            // last suggestion and overwritten.
            form.start = p.m_new_test->start.text();
            const std::string before = form.start;
            apply_suggested_start(form, start, kind);
            // The input is written only when the suggestion was taken, which leaves a start the
            // user typed untouched.
            if (form.start != before) p.m_new_test->start.model().set_text(form.start);
            pcx.notify();
        });
    });
}

// Turns the form into a test file, then shows it as the selected row and passes it on to be
// recorded. Until the file exists nothing is given up: the form and its kept text stay as they
// are.
void TestsPanel::create_test(Cx& cx) {
    if (!m_new_test) return;
    NewTestForm& form = m_new_test->form;
    // The inputs hold what the user sees, and create_from_form reads only the form, so the three
    // texts are copied across first.
    form.checks = m_new_test->checks.text();
    form.start = m_new_test->start.text();
    form.name = m_new_test->name.text();
    std::optional<std::filesystem::path> path = create_from_form(form, m_project_folder);
    // create_from_form has put the reason in form.message, and the next render shows it under the
    // fields.
    if (!path) {
        cx.notify();
        return;
    }
    // Read back from disk, so the row shows what the file holds. If that fails the row is left out
    // here, but the test is still selected and recorded.
    auto made = read_test_file(*path);
    // Only now, with the file written, is the typed text dropped; otherwise it would come back in
    // the next new form.
    if (const auto keep = new_test_keep(cx.app())) keep->forget();
    // Ends the life of what the form reference points to, so it must not be used below this line.
    m_new_test.reset();
    m_notice.reset();
    if (made) {
        m_loaded.tests.push_back({*path, *made});
        // The same order that list_tests results follow. Being stable, it puts the new test after
        // those with an equal lowered name.
        std::ranges::stable_sort(m_loaded.tests, test_name_order);
    }
    m_selection = selection::UiTest{*path};
    m_detail_in_front = true;
    refresh_rows();
    record_test(*path, cx);
    reload(cx);
    cx.notify();
}

// Call it only while m_new_test is set, since it is read without a check. The handlers take the
// panel weakly, as they can fire after this element was built.
gui::Element TestsPanel::render_new_test_form(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const NewTestInputs& inputs = *m_new_test;
    auto form =
        gui::div()
            .id("new-ui-test")
            .flex_col()
            .w_full()
            .p(gui::rem(1))
            .gap(gui::rem(0.75))
            .child(gui::div().text_size(gui::rem(1)).font_weight(600).child(gui::text("New UI test")))
            .child(field("What should it check?", kit::text_area(window, "test-checks", inputs.checks), app))
            .child(field("Where it starts",
                         gui::div()
                             .flex_col()
                             .gap(gui::rem(0.375))
                             .child(kit::segmented_buttons(
                                        "new-test-kind",
                                        {{.id = "new-test-kind-browser", .label = "Browser"},
                                         {.id = "new-test-kind-phone", .label = "Phone"}},
                                        inputs.form.kind == NewTestKind::Phone ? 1 : 0,
                                        [weak](std::size_t index, gui::Window&, runtime::App& a) {
                                            // The index follows the order of the two buttons
                                            // listed above, Browser 0 and Phone 1, which the
                                            // selected index also relies on.
                                            weak.update_if_live(a, [&](TestsPanel& p, Cx& pcx) {
                                                p.set_new_test_kind(
                                                    index == 1 ? NewTestKind::Phone : NewTestKind::Browser, pcx);
                                            });
                                        },
                                        kit::Size::small())
                                        .render(window, app))
                             .child(kit::text_field(window, "test-start", inputs.start)),
                         app))
            .child(field("Name", kit::text_field(window, "test-name", inputs.name), app))
            .child(small_text("An agent does it once, in the browser or on the phone. What it does becomes the "
                              "steps, which run again after that without AI.",
                              0.75f, muted(app)));
    // Added after the chain because it is there only after a failed try. It lands between the
    // explanation and the buttons.
    if (inputs.form.message)
        form.child(small_text(*inputs.form.message, 0.75f, kit::color(app, "danger.background")).id("new-test-error"));
    return form.child(
        gui::div()
            .flex_row()
            .gap(gui::rem(0.5))
            .child(kit::button(window, "test-cancel")
                       .label("Cancel")
                       .ghost()
                       .small()
                       .on_click(on_panel(weak,
                                          [](TestsPanel& p, gui::Window&, Cx& pcx) {
                                              // Closes the form but does not forget the kept
                                              // typing, so the next new-test form starts with the
                                              // same text.
                                              p.m_new_test.reset();
                                              p.m_notice.reset();
                                              pcx.notify();
                                          })))
            .child(kit::button(window, "test-create")
                       .icon("icons/circle.svg")
                       .label("Record with agent")
                       .primary()
                       .small()
                       .on_click(on_panel(weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.create_test(pcx); }))));
}

// Enter in the input and the Add button both end in add_extra_command, so the two ways cannot
// differ.
void TestsPanel::open_command_form(gui::Window& window, Cx& cx) {
    CommandForm form{gui::TextInput({.placeholder = "A command that runs tests, like make check",
                                     .keeping = gui::not_kept("one line, added the moment Enter is pressed")})};
    form.input.on_event(
        [weak = cx.weak_entity()](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
            if (event != gui::TextInputEvent::Submitted) return;
            weak.update_if_live(app, [](TestsPanel& p, Cx& pcx) { p.add_extra_command(pcx); });
        });
    // The focus handle is taken while the local form still owns its input, before the move below.
    window.focus(form.input.focus_handle());
    m_command_form = std::move(form);
    // What was typed for a new test stays kept in the store and returns when that form is opened
    // again.
    m_new_test.reset();
    m_detail_in_front = true;
    cx.notify();
}

// Starts the save and leaves the rest to extra_command_added, which runs once the store has
// answered. Blank input closes the form as Cancel would.
void TestsPanel::add_extra_command(Cx& cx) {
    if (!m_command_form) return;
    // An own copy, because the save and its answer outlive this call and perhaps the form.
    // Trimming makes " make check " the same command as "make check".
    const std::string command(base::trim_unicode_space(m_command_form->input.text()));
    if (command.empty()) {
        m_command_form.reset();
        cx.notify();
        return;
    }
    const store::StoreHandle* store = store_of_app(cx.app());
    if (!store) {
        m_command_form.reset();
        cx.notify();
        return;
    }
    // The form stays as typed until the command is kept.
    auto saving = change_extra_commands(cx.app(), *store, m_project_id, [command](std::vector<std::string>& commands) {
        // Adding "make check" a second time leaves the list as it was and still counts as a
        // success, so the form closes and the suite that is already there gets selected.
        if (std::ranges::find(commands, command) == commands.end()) commands.push_back(command);
    });
    // Detached, so the answer is still handled after this function returns. The panel is held
    // weakly and may be gone by then.
    cx.spawn([saving = std::move(saving), command](runtime::WeakEntity<TestsPanel> self,
                                                   runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> saved = co_await std::move(saving);
          (void)self.update(app, [&](TestsPanel& p, Cx& pcx) { p.extra_command_added(command, saved, pcx); });
      }).detach();
}

void TestsPanel::extra_command_added(const std::string& command, const base::Result<void>& saved, Cx& cx) {
    // A form the user has closed or typed on since asked nothing more.
    const bool asked_here =
        m_command_form && base::trim_unicode_space(m_command_form->input.text()) == std::string_view(command);
    // The reason goes where the user is looking: into the form if it still shows this command,
    // otherwise into a panel notice, since the form may be closed or hold another command.
    if (!saved) {
        if (asked_here)
            m_command_form->message = "Could not keep the command: " + saved.error().with_causes();
        else
            m_notice = PanelNotice{"Could not keep the command: " + saved.error().with_causes(), true};
        cx.notify();
        return;
    }
    // If the user has meanwhile typed "make lint" after sending "make check", that form and the
    // selection are left alone, and only the reload brings in the new suite.
    if (asked_here) {
        m_command_form.reset();
        // own_suite derives the id from command and folder, so the suite can be selected before
        // the reload has listed it.
        m_selection = selection::SuiteItem{own_suite(command, m_project_folder).id};
        m_detail_in_front = true;
    }
    reload(cx);
    cx.notify();
}

// Works only on the user's own suites. One found by its markers has no entry in the stored list
// that could be taken out.
void TestsPanel::remove_extra_command(const std::string& id, Cx& cx) {
    const Suite* suite = find_suite(id);
    if (!suite || !suite->own) return;
    const store::StoreHandle* store = store_of_app(cx.app());
    if (!store) return;
    // The command is copied out of the suite, because the change runs later on the writer lane,
    // when the pointer may no longer hold. Each equal entry is erased, and a command already gone
    // is no error.
    auto removing = change_extra_commands(
        cx.app(), *store, m_project_id,
        [command = suite->command](std::vector<std::string>& commands) { std::erase(commands, command); });
    cx.spawn([removing = std::move(removing)](runtime::WeakEntity<TestsPanel> self,
                                              runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> removed = co_await std::move(removing);
          (void)self.update(app, [&](TestsPanel& p, Cx& pcx) {
              // A failed removal keeps selection and list as they were, since the command is still
              // stored.
              if (!removed) {
                  p.m_notice = PanelNotice{"Could not remove the command: " + removed.error().with_causes(), true};
                  pcx.notify();
                  return;
              }
              // Cleared before the reload, so the selection does not point to the suite just
              // removed.
              p.m_selection = {};
              p.reload(pcx);
              pcx.notify();
          });
      }).detach();
}

// Call it only while m_command_form is set; both the input and the message are read from it
// without a check.
gui::Element TestsPanel::render_command_form(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    return gui::div()
        .id("test-command-form")
        .flex_col()
        .w_full()
        .p(gui::rem(1))
        .gap(gui::rem(0.75))
        .child(gui::div().text_size(gui::rem(1)).font_weight(600).child(gui::text("Add a test command")))
        .child(small_text("For tests that were not found here. It runs in the project folder, and passes when it ends "
                          "without an error.",
                          0.875f, muted(app)))
        .child(kit::text_field(window, "test-command", m_command_form->input))
        .when(m_command_form->message.has_value(),
              [&](gui::Element& e) {
                  e.child(small_text(*m_command_form->message, 0.75f, kit::color(app, "danger.background"))
                              .id("test-command-error"));
              })
        .child(gui::div()
                   .flex_row()
                   .gap(gui::rem(0.5))
                   .child(kit::button(window, "test-command-cancel")
                              .label("Cancel")
                              .ghost()
                              .small()
                              .on_click(on_panel(weak,
                                                 [](TestsPanel& p, gui::Window&, Cx& pcx) {
                                                     // A save already under way is not stopped by this.
                                                     // extra_command_added then finds no form and reloads
                                                     // without moving the selection.
                                                     p.m_command_form.reset();
                                                     pcx.notify();
                                                 })))
                   .child(kit::button(window, "test-command-add")
                              .label("Add")
                              .primary()
                              .small()
                              .on_click(on_panel(
                                  weak, [](TestsPanel& p, gui::Window&, Cx& pcx) { p.add_extra_command(pcx); }))));
}

}  // namespace uitest
