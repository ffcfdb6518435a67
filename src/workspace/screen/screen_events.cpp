/*
 * Turns what the tool pages, the command-line form and the chat report into actions on the
 * workspace screen. Tool events come in through tool_event_sink and are sorted by variant type in
 * on_tool_event, which passes them to one handler per kind of page or deals with run events
 * itself. Handlers that give text to the chat unfold its column as well, so the user sees where it
 * went. The remaining methods route reviews and keep the notes, test recordings and pull request
 * lists of this workspace up to date. Callbacks that outlive a call hold the screen weakly and do
 * nothing once it is gone.
 */
#include "workspace/screen/screen_events.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "gui/window.h"
#include "kit/notification.h"
#include "platform/paths.h"
#include "store/reviews.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "terminal/terminal_hub.h"
#include "workspace/app/screen_requests.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/panel_requests.h"
#include "workspace/screen/screen_seams.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using Cx = WorkspaceScreen::Cx;

// Text of nothing but blanks gives an empty string. Otherwise the second search is bound to
// succeed, since the first found a character to keep.
std::string trim(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

std::optional<std::uint32_t> zero_based(std::optional<std::uint32_t> line) {
    if (!line) return std::nullopt;
    return *line == 0 ? 0 : *line - 1;
}

// The chat the panel shows: its stored chat, else that of its running thread.
std::optional<std::int64_t> shown_chat(const WorkspaceScreen& screen, const runtime::App& app) {
    return screen.panel_chat_id(app);
}

// Only finds a page that has been made already: null means the tool has no page yet or its page is
// of another type. Callers that need the page call ensure_tool_page first.
template <class Page>
std::shared_ptr<Page> page_of(WorkspaceScreen& screen, ContextTab tool) {
    auto it = screen.tool_pages.find(tool);
    if (it == screen.tool_pages.end()) return nullptr;
    return std::dynamic_pointer_cast<Page>(it->second);
}

void on_tests_event(WorkspaceScreen& s, const TestsEvent& event, gui::Window& window, Cx& cx) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, tests_event::AskAgent>) {
                // The column unfolds before the panel is checked, so it opens even when there is
                // no panel to take the text.
                s.chat_folded = false;
                s.layout_changed(cx);
                if (!s.chat_panel) return;
                panel_requests::start_with_text(s.chat_panel.downgrade(), {.label = e.label, .text = e.text}, cx.app());
                if (cx.app().has_global<UiTestRecordings>()) {
                    const auto chat = shown_chat(s, cx);
                    cx.app().update_global<UiTestRecordings>([&](UiTestRecordings& r) {
                        // Ties the current recording to the chat that was asked, which
                        // show_test_recording compares with the chat on screen. A chat without an
                        // id yet is noted as none, and the recording is then not limited to one
                        // chat.
                        if (r.current) r.current->chat_id = chat;
                    });
                }
            } else if constexpr (std::is_same_v<E, tests_event::OpenFile>) {
                const std::filesystem::path main = s.project.path;
                const std::filesystem::path given(e.path);
                // A relative path is taken from the project's main folder: with main at /w/app,
                // src/a.cpp becomes /w/app/src/a.cpp and is then cut back to src/a.cpp for
                // opening. When no path below the main folder comes out, nothing opens.
                const std::filesystem::path full = given.is_absolute() ? given : main / given;
                const auto relative = platform::lexically_below(main, full);
                if (!relative || relative->empty()) return;
                std::string shown = relative->generic_string();
                // Where the platform does not treat a backslash as a separator, generic_string
                // leaves it in place, so any left over are turned into slashes here.
                std::ranges::replace(shown, '\\', '/');
                s.open_file_at(std::move(shown), zero_based(e.line), std::nullopt, window, cx);
            } else if constexpr (std::is_same_v<E, tests_event::ShowRuns>) {
                s.show_tool(ContextTab::Runs, window, cx);
            } else {
                // This branch takes whatever event type is left, so a type added to the variant
                // lands here and compiles only if it has a device field.
                s.show_tool(e.device ? ContextTab::Devices : ContextTab::Browser, window, cx);
            }
        },
        event);
}

// Nothing reaches the agent until the user sends the message.
void attach_text(WorkspaceScreen& s, const std::string& label, const std::string& text, Cx& cx) {
    // Unlike the AskAgent case above, a missing panel stops this before the column unfolds, so the
    // layout stays as it is.
    if (!s.chat_panel) return;
    s.chat_folded = false;
    s.layout_changed(cx);
    s.chat_panel.update(cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        panel.add_attachment(agent::ComposerAttachment{.attachment = agent::SnippetAttachment{label, text}}, pcx);
    });
}

void on_device_log_event(WorkspaceScreen& s, const DeviceLogEvent& event, gui::Window& window, Cx& cx) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, device_log_event::WrapChanged>) {
                // The toggle reports the state it leaves; a refused write keeps the old one.
                if (s.store)
                    store::write_in_background(cx.app(), *s.store, "keeping the log's wrap choice",
                                               [wrap = !e.wrapped](const store::StoreHandle& st) {
                                                   // The write can run after this handler has returned,
                                                   // so the lambda owns its copy of the flag and uses
                                                   // the store handle it is given.
                                                   return store::set_setting(st, "logcat.wrap", base::Json(wrap));
                                               });
            } else if constexpr (std::is_same_v<E, device_log_event::AppCrashed>) {
                // The runs page hears of the crash only if it exists already; it is not made for
                // this. The notice below is shown either way.
                if (auto runs = page_of<RunsPage>(s, ContextTab::Runs)) runs->app_crashed(e.crash, cx);
                const std::string name = e.app_name.value_or("The app");
                // The message and title are composed now and stored in the action, so a later
                // click sends this crash whatever the log shows by then. With no app name, the
                // title reads "The app crashed".
                kit::NotificationAction send{
                    .id = "crash-to-chat",
                    .label = "Send to chat",
                    .on_click =
                        [weak = cx.weak_entity(), text = crash_chat_text(name, e.crash),
                         title = fmt::format("{} crashed", name)](gui::Window&, runtime::App& app) {
                            (void)weak.update(app, [&](WorkspaceScreen& screen, Cx& scx) {
                                // Tested at click time, as the notice can be clicked long after it
                                // was raised and the screen's state may differ by then.
                                if (!screen.chat_panel) return;
                                screen.chat_folded = false;
                                screen.layout_changed(scx);
                                screen.chat_panel.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                                    panel.send_handed({.text = text, .title = title}, pcx);
                                });
                            });
                        },
                };
                kit::notify(window, kit::Notification{.id = "crash",
                                                      .title = fmt::format("{} crashed", name),
                                                      .message = crash_summary(e.crash),
                                                      .kind = gui::NotificationKind::Error,
                                                      .actions = {std::move(send)},
                                                      .auto_hide = std::nullopt});
            } else if constexpr (std::is_same_v<E, device_log_event::SendToChat>) {
                attach_text(s, e.label, e.text, cx);
            } else {
                // The line is raised to at least 1 before the cast, because a negative value would
                // turn into a huge unsigned one: -2 would become 4294967294, but is passed as 1.
                s.open_frame_source(e.file_name, e.class_name, static_cast<std::uint32_t>(std::max(e.line, 1)), window,
                                    cx);
            }
        },
        event);
}

void on_changes_event(WorkspaceScreen& s, const ChangesEvent& event, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // Finds the changes page of the active folder without making one; the result is null when that
    // folder has none.
    const auto changes_page = [&]() -> std::shared_ptr<ChangesPage> {
        auto it = s.changes_panels.find(s.active_folder);
        return it == s.changes_panels.end() ? nullptr : it->second;
    };
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, changes_event::OpenFile>) {
                std::optional<std::string> shown;
                // The event's path is relative to the active folder, so it is joined to that
                // folder and turned into the path the workspace displays. If there is no active
                // folder or no display path, the event's own path is used.
                if (auto folder = active_work_folder(s))
                    shown = workspace_display_path(*folder / e.path, s.folder_list());
                s.open_file_at(shown.value_or(e.path), e.line, std::nullopt, window, cx);
            } else if constexpr (std::is_same_v<E, changes_event::ReviewNotes>) {
                s.chat_folded = false;
                s.layout_changed(cx);
                if (s.chat_panel) {
                    panel_requests::send_review_notes(s.chat_panel.downgrade(), e.text, e.taken, app);
                } else {
                    kit::notify(window, kit::Notification{
                                            .message = "Open a chat to send the notes to: they are kept until then."});
                }
                cx.notify();
            } else if constexpr (std::is_same_v<E, changes_event::ReviewMyChanges>) {
                s.review_own_changes(window, cx);
            } else if constexpr (std::is_same_v<E, changes_event::Explain>) {
                s.explain(std::nullopt, false, window, cx);
            } else if constexpr (std::is_same_v<E, changes_event::CommitExplanation>) {
                s.set_commit_explanation(e.view, window, cx);
            } else if constexpr (std::is_same_v<E, changes_event::UseDefaultAgent>) {
                // The map can hold a null view for a folder, so finding the entry is not enough.
                // Both the explanation and the changes page depend on the agent choice and are
                // refreshed separately.
                if (auto it = s.explanation_views.find(s.active_folder); it != s.explanation_views.end() && it->second)
                    it->second->reload(app);
                // The page reads the default agent again.
                if (auto page = changes_page()) page->refresh(app);
            }
        },
        event);
}

}  // namespace

std::string crash_summary(const AppCrash& crash) {
    constexpr std::string_view tag = "AndroidRuntime: ";
    for (const std::string& line : crash.lines) {
        const auto at = line.find(tag);
        // Lines without the tag are passed over, so other log output mixed into the crash does not
        // end the search.
        if (at == std::string::npos) continue;
        const std::string_view rest = std::string_view(line).substr(at + tag.size());
        const std::string text = trim(rest);
        // These two are the headings of an Android crash report. For a report of "FATAL EXCEPTION:
        // main", "Process: a.b, PID: 7" and "java.lang.IllegalStateException: x", the search goes
        // past the first two and stops at the third.
        if (text.starts_with("FATAL EXCEPTION") || text.starts_with("Process: ")) continue;
        return trim(line);
    }
    // Reached when the crash has no lines, no tagged ones, or only the headings skipped above.
    return "The app crashed";
}

// Wraps the log in a Markdown code fence. Each line gets its own newline, so the closing fence
// starts a fresh line, even when the crash has no lines at all.
std::string crash_chat_text(std::string_view app_name, const AppCrash& crash) {
    std::string text = fmt::format("{} crashed on the device:\n```\n", app_name);
    for (const std::string& line : crash.lines) {
        text += line;
        text += '\n';
    }
    text += "```";
    return text;
}

// The outer visit picks the page the event came from. Its last branch holds the run events,
// themselves a variant, which need the second visit; in there, the final branch attaches the
// event's label and text to the chat.
void WorkspaceScreen::on_tool_event(const ToolEvent& event, gui::Window& window, Cx& cx) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, TestsEvent>)
                on_tests_event(*this, e, window, cx);
            else if constexpr (std::is_same_v<E, DeviceLogEvent>)
                on_device_log_event(*this, e, window, cx);
            else if constexpr (std::is_same_v<E, ChangesEvent>)
                on_changes_event(*this, e, window, cx);
            else
                std::visit(
                    [&]<class R>(const R& r) {
                        if constexpr (std::is_same_v<R, runs_event::OpenTerminal>) {
                            run_in_terminal(r.title, r.command, window, cx, r.focus);
                        } else if constexpr (std::is_same_v<R, runs_event::Run>) {
                            // The terminal page may not be available, in which case the command is
                            // not run. Here the focus always goes to the terminal, while
                            // OpenTerminal lets the event decide.
                            if (auto page = terminal_page(window, cx))
                                page->run_command(r.name, r.command, r.cwd, TerminalFocus::Take, window, cx);
                        } else if constexpr (std::is_same_v<R, runs_event::OpenUrl>) {
                            // The page is obtained before the tab changes, so the view stays where
                            // it is when there is no browser page to take the address.
                            if (auto page = browser_page(window, cx)) {
                                show_tool(ContextTab::Browser, window, cx);
                                page->open_url(r.address, window, cx);
                            }
                        } else {
                            attach_text(*this, r.label, r.text, cx);
                        }
                    },
                    e);
        },
        event);
}

// The screen owns its pages and the pages keep this function, so a strong handle to the screen in
// it would make a cycle that keeps both alive.
std::function<void(const ToolEvent&, gui::Window&, runtime::App&)> WorkspaceScreen::tool_event_sink(Cx& cx) {
    return [weak = cx.weak_entity()](const ToolEvent& event, gui::Window& window, runtime::App& app) {
        (void)weak.update(app, [&](WorkspaceScreen& s, Cx& scx) { s.on_tool_event(event, window, scx); });
    };
}

// Handles only a review of this workspace's own changes, that is one of kind "self" with this
// project's id. Any other review, or one that cannot be read, goes out as a screen event for a
// listener to open. The findings flag picks the notes over the review itself on both routes.
void WorkspaceScreen::open_review_from_chat(std::int64_t review_id, bool findings, gui::Window& window, Cx& cx) {
    std::optional<store::PrReview> review;
    if (store) {
        // A failed read is passed up like a review of another workspace.
        if (auto read = store::get_review(*store, review_id)) review = std::move(*read);
    }
    if (review && review->kind == "self" && review->project_id == project.id) {
        if (!findings) {
            review_own_changes(window, cx);
            return;
        }
        show_review_notes(review_id, window, cx);
        show_tool(ContextTab::Changes, window, cx);
        return;
    }
    if (findings)
        cx.emit(ScreenEvent{screen_event::OpenReviewFindings{review_id}});
    else
        cx.emit(ScreenEvent{screen_event::OpenReview{review_id}});
}

void WorkspaceScreen::show_test_recording(gui::Window& window, Cx& cx) {
    const auto* recordings = cx.app().try_global<UiTestRecordings>();
    if (!recordings || !recordings->current) return;
    // The reference leads into the app global, so it is used only for the checks below and not
    // after calls that might change that global.
    const UiTestRecording& recording = *recordings->current;
    if (recording.project_id != project.id) return;
    // A recording with no chat id passes whichever chat is shown; one with an id must match the
    // chat in the panel.
    if (recording.chat_id && recording.chat_id != panel_chat_id(cx)) return;
    // The page has to be made first, since page_of only looks up existing ones.
    ensure_tool_page(ContextTab::Tests, window, cx);
    if (auto tests = page_of<TestsPage>(*this, ContextTab::Tests)) tests->show_recording(cx);
}

// Signs the current chat panel up for the pull requests of the active folder. It needs a user
// folder, a chat panel and a pull request page, and without any one of them no watcher is added.
void WorkspaceScreen::offer_pull_requests(gui::Window& window, Cx& cx) {
    if (project.user_folders().empty() || !chat_panel) return;
    ensure_tool_page(ContextTab::Pulls, window, cx);
    auto page = pulls_panels.find(active_folder);
    if (page == pulls_panels.end() || !page->second) return;
    pull_request_watchers.push_back(chat_panel.downgrade());
    // A list that is already filled is reused without a new read. The copy that follows hands over
    // whatever the page holds at that moment, which may still be nothing.
    if (page->second->pull_requests(cx).empty()) page->second->refresh(cx);
    copy_pull_requests(cx);
}

// Gives every watching panel the open pull requests of the active folder. The summaries are built
// once and shared by all watchers; with no page for that folder, the panels keep the list they
// had.
void WorkspaceScreen::copy_pull_requests(Cx& cx) {
    if (pull_request_watchers.empty()) return;
    auto page = pulls_panels.find(active_folder);
    if (page == pulls_panels.end() || !page->second) return;
    const auto pulls = open_pull_summaries(page->second->pull_requests(cx));
    for (const auto& watcher : pull_request_watchers) {
        // A panel that is gone is skipped.
        (void)watcher.update(
            cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.set_pull_requests(pulls, pcx); });
    }
}

void WorkspaceScreen::on_review_round(std::int64_t review_id, gui::Window& window, Cx& cx) {
    // The pages of all folders are refreshed, not just the active one, and for any review, before
    // it is known whose it is. Only the notes further down are limited to this workspace.
    for (auto& [index, page] : pulls_panels)
        if (page) page->refresh(cx);
    if (!store) return;
    auto review = store::get_review(*store, review_id);
    // Two separate misses are covered: the read failed, or it worked and found no such review.
    if (!review || !*review) return;
    if ((*review)->kind == "self" && (*review)->project_id == project.id) show_review_notes(review_id, window, cx);
}

void WorkspaceScreen::make_cli_form(gui::Window& window, Cx& cx) {
    const auto* maker = cx.app().try_global<CliFormMaker>();
    // The form is built around the chat panel, so this must come after the panel is made:
    // build_screen creates it and start_screen then calls this. Without a registered maker the
    // screen simply has no form.
    if (!maker || !maker->make || !chat_panel) return;
    cli_form = maker->make(
        CliFormContext{.panel = chat_panel,
                       .workspace_id = project.id,
                       .workspace_name = project.name,
                       .folder = project.path,
                       .event =
                           [weak = cx.weak_entity()](const CliFormEvent& event, gui::Window& w, runtime::App& app) {
                               (void)weak.update(
                                   app, [&](WorkspaceScreen& s, Cx& scx) { s.on_cli_form_event(event, w, scx); });
                           }},
        window, cx);
}

// Every event, whatever its type, ends by announcing a change and redrawing, so a branch must not
// return early from the method.
void WorkspaceScreen::on_cli_form_event(const CliFormEvent& event, gui::Window& window, Cx& cx) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, cli_form_event::ChatNamed>) {
                if (store) {
                    auto rows = store::sessions_of_project(*store, project.id);
                    // The list is read again before the id is set, so that the newly named chat
                    // can be found in it. A failed read keeps the old list instead of emptying it.
                    if (rows) sessions = std::make_shared<const std::vector<store::Session>>(std::move(*rows));
                }
                session_id = e.chat_id;
                save_ui_state(cx);
            } else if constexpr (std::is_same_v<E, cli_form_event::OpenAddress>) {
                // The built-in browser comes with its tool; its page takes the address then.
                show_tool(ContextTab::Browser, window, cx);
            } else if constexpr (std::is_same_v<E, cli_form_event::OpenPath>) {
                // Joining keeps an absolute path as it is and puts a relative one under the
                // folder. The later normalising works on the text alone: /w/app with ../lib/a.c
                // gives /w/lib/a.c.
                const std::filesystem::path path = e.folder / e.path;
                // The printed line and column count from 1; the files tool's from 0.
                const auto from_zero = [](std::optional<std::uint32_t> n) -> std::optional<std::uint32_t> {
                    if (!n) return std::nullopt;
                    // A printed 0 stays 0, as taking 1 from it would wrap round.
                    return *n == 0 ? 0 : *n - 1;
                };
                open_file_at(path.lexically_normal().string(), from_zero(e.line), from_zero(e.column), window, cx);
            } else if constexpr (std::is_same_v<E, cli_form_event::ShowTerminal>) {
                // The session runs in one of the terminals tool's own terminals: that one comes to the front.
                auto shown = e.terminal.upgrade();
                // The terminal may have closed since the event was made, or the workspace may have
                // no terminals. The tool is still shown then, with its front terminal unchanged.
                if (auto set = terminal::TerminalHub::workspace_terminals(cx.app(), project.id); set && shown)
                    set->update(cx.app(), [&](terminal::WorkspaceTerminals& list, auto& lcx) {
                        // Activates the terminal only if this workspace's list still contains it.
                        if (list.index_of(shown.entity_id())) list.activate(shown.entity_id(), lcx);
                    });
                show_tool(ContextTab::Terminal, window, cx);
            }
        },
        event);
    cx.emit(ScreenEvent{screen_event::Changed{}});
    cx.notify();
}

}  // namespace workspace
