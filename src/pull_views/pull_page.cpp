/*
 * Draws the page of one pull request and keeps its inputs and lists in step with the views behind
 * it. Typed text goes from the inputs into PullView or FindingsView, and observers bring changes
 * made there back into the inputs. The follow methods compare remembered counters and values with
 * the view's to decide whether list rows are reset, spliced or only measured again. They have to
 * run before a list is drawn, because its item count must agree with file_items or timeline;
 * render therefore calls follow_load itself when the page is behind. It then puts the body of the
 * tab in front under the header.
 */
#include "pull_views/pull_page.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <QUrl>

#include "base/log.h"
#include "base/text.h"
#include "github/checks.h"
#include "gui/list_element.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "pull_views/github_notices.h"
#include "pull_views/pull_keys.h"
#include "pull_views/pull_page_parts.h"
#include "repo_views/file_parts.h"

namespace pull_views {

using namespace page;

namespace {

// Any state not named here counts as not running; whether it is a failure is decided apart, by
// checks::is_failing.
bool is_running(std::string_view state) { return state == "queued" || state == "in_progress" || state == "pending"; }

gui::Element centred(gui::Element child) {
    return gui::div().flex_1().flex_col().items_center().justify_center().gap(gui::rem(0.5)).child(std::move(child));
}

}  // namespace

namespace page {

// An empty address or a missing desktop service ends this silently; a failed opening is only
// logged, and the user sees nothing of it.
void open_page(App& app, const std::string& url) {
    const auto& desktop = gui::services(app).desktop;
    if (!desktop || url.empty()) return;
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(url))); !opened)
        QM_WARN("opening {} failed: {}", url, opened.error().with_causes());
}

std::size_t failing_checks(const LoadedPull& loaded) {
    return static_cast<std::size_t>(std::count_if(loaded.checks.begin(), loaded.checks.end(),
                                                  [](const github::Check& c) { return checks::is_failing(c.state); }));
}

bool any_running(const LoadedPull& loaded) {
    return std::any_of(loaded.checks.begin(), loaded.checks.end(),
                       [](const github::Check& c) { return is_running(c.state); });
}

}  // namespace page

// Frames the dated items with fixed ones: the description first, then checks, merge and comment
// box last. Each dated item stores an index into its own vector of loaded, so the result has
// meaning only beside that same load. Comments at 10:00 and 12:00 with a review at 11:00 give
// Comment 0, Review 0, Comment 1. With nothing dated, an open pull request still has four rows and
// a merged one three.
std::vector<TimelineItem> conversation_timeline(const LoadedPull& loaded) {
    using Kind = TimelineItem::Kind;
    // The conversation, the reviews and the line threads in time order;
    // GitHub's timestamps sort as text.
    std::vector<std::pair<std::string_view, TimelineItem>> dated;
    for (std::size_t i = 0; i < loaded.comments.size(); ++i)
        dated.push_back({loaded.comments[i].created_at, {Kind::Comment, i}});
    for (std::size_t i = 0; i < loaded.reviews.size(); ++i) {
        const github::Review& review = loaded.reviews[i];
        // Such a review has no words of its own to show; its line comments come in as threads
        // below. An approval without a body stays, since its state is the message.
        if (review.state == "COMMENTED" && !review.body) continue;
        // A review with no submission time gets an empty key, which sorts before every timestamp,
        // so it lands right after the description.
        dated.push_back(
            {review.submitted_at ? std::string_view(*review.submitted_at) : std::string_view(), {Kind::Review, i}});
    }
    // Only the comment that starts a thread gets a row; replies would otherwise show up as threads
    // of their own.
    for (std::size_t i = 0; i < loaded.line_comments.size(); ++i)
        if (!loaded.line_comments[i].in_reply_to_id)
            dated.push_back({loaded.line_comments[i].created_at, {Kind::Thread, i}});
    // Stable, so items with the same timestamp keep the order in which they were added: comments,
    // then reviews, then threads. A review thus stands before a thread of the same second.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TimelineItem> items{{Kind::Description, 0}};
    for (const auto& [at, item] : dated) items.push_back(item);
    items.push_back({Kind::Checks, 0});
    if (loaded.pull.state == "open" && !loaded.pull.merged) items.push_back({Kind::Merge, 0});
    items.push_back({Kind::CommentBox, 0});
    return items;
}

// One failing or running check is enough; a pull request without checks is not held back.
bool checks_hold_back(const LoadedPull& loaded) { return failing_checks(loaded) > 0 || any_running(loaded); }

// The first match wins, so the order is a ranking of reasons. A draft with conflicts is called a
// draft, and a "blocked" pull request with a check still running is told about the check rather
// than about a missing review.
std::string merge_state_text(const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    const std::string& state = pull.mergeable_state;
    if (pull.draft || state == "draft") return "A draft: it is marked ready on GitHub before it is merged.";
    if (state == "dirty") return fmt::format("It conflicts with {}: that is resolved on its branch.", pull.base.ref);
    if (state == "behind") return fmt::format("Its branch is behind {}.", pull.base.ref);
    // The loaded checks are counted as well as GitHub's own state, so a failing check shows here
    // even when that state does not say "unstable".
    if (checks_hold_back(loaded) || state == "unstable") return "Checks are failing or still running.";
    if (state == "blocked") return "A required review or check is missing.";
    // GitHub works out mergeability in the background and leaves it null until then, so an absent
    // value is taken as not yet known whatever the state says.
    if (state == "unknown" || state.empty() || !pull.mergeable.has_value())
        return "GitHub is working out whether it can be merged.";
    return "Ready to merge.";
}

// Builds the inputs, fills them from the model, and only then attaches the handlers and observers,
// so the first filling finds no handler to write it back. The page holds the model itself, while
// the input handlers hold it weakly.
Entity<PullPage> PullPage::create(App& app, Entity<PullView> model) {
    return app.new_entity<PullPage>([&](Context<PullPage>& cx) {
        const gui::TypedKeeping unsent = gui::kept_under("pulls.unsent.{pull request}");
        PullPage page{
            .model = model,
            .comment = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                       .placeholder = "Leave a comment (Markdown)",
                                       .rows = {3, 10},
                                       .enter = gui::EnterKey::NewLine,
                                       .keeping = unsent}),
            .reply = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                     .placeholder = "Reply",
                                     .rows = {2, 8},
                                     .enter = gui::EnterKey::NewLine,
                                     .keeping = unsent}),
            .line_comment = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                            .placeholder = "Comment on these lines, or ask about them (Markdown)",
                                            .rows = {2, 12},
                                            .enter = gui::EnterKey::NewLine,
                                            .keeping = unsent}),
            .finding_reply = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                             .placeholder = "Reply",
                                             .rows = {2, 8},
                                             .enter = gui::EnterKey::NewLine,
                                             .keeping = gui::kept_under("review.findings.unsent.{pull request}")}),
            .drawn = {},
            .model_observation = {},
            .findings_observation = {}};
        // Unsent text lives in the model, so a page made anew shows what was typed into an earlier
        // one.
        page.comment.model().set_text(model.read(app).comment_text);
        page.reply.model().set_text(model.read(app).reply_text);
        page.line_comment.model().set_text(model.read(app).composer_text);
        page.comment.on_event(
            [weak = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                // The text is stored without a notify: the box already shows it, and nothing else
                // on the page has to change for each letter.
                weak.update_if_live(a, [&](PullView& v, auto&) {
                    v.comment_text = text;
                    v.keep_unsent();
                });
            });
        page.reply.on_event(
            [weak = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(a, [&](PullView& v, auto&) {
                    v.reply_text = text;
                    v.keep_unsent();
                });
            });
        page.line_comment.on_event(
            [weak = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(a, [&](PullView& v, auto& vcx) {
                    // Its buttons wake when the box stops being blank, and sleep again.
                    const bool was_blank = base::trim_unicode_space(v.composer_text).empty();
                    // was_blank has to be worked out before this line overwrites the old text.
                    // From "" to "a" the two answers differ and the page is notified; from "a" to
                    // "ab", or from one space to two, they agree and it is not.
                    v.composer_text = text;
                    v.keep_unsent();
                    if (was_blank != base::trim_unicode_space(text).empty()) vcx.notify();
                });
            });
        // This wiring is made once, for the findings view the model holds at this moment; without
        // one, the finding inputs get no handlers.
        if (const auto& findings = model.read(app).findings) {
            page.findings_observation = cx.observe(*findings, [](PullPage& self, Context<PullPage>& pcx) {
                const PullView& v = self.model.read(pcx.app());
                if (v.findings) {
                    const pulls::FindingsView& f = v.findings->read(pcx.app());
                    // The comparison ends the circle between box and view: typing writes
                    // reply_text and notifies, this observer runs, finds both texts equal and
                    // leaves the box alone. Only a change made elsewhere, such as a reply that was
                    // cleared, is put into the box.
                    if (self.finding_reply.text() != f.reply_text) self.finding_reply.model().set_text(f.reply_text);
                    self.follow_findings(f);
                    // The title is refilled only when the form's revision has moved on, that is,
                    // for another form. Each letter typed into it also brings the observer here,
                    // and the revision then stands still.
                    if (self.forms_of != f.form_revision) {
                        self.forms_of = f.form_revision;
                        self.finding_title.model().set_text(f.edit_title);
                        // An editor that opens is typed into at once.
                        if (f.ask)
                            if (gui::Window* window = self.drawn.window())
                                window->focus(self.finding_reply.focus_handle());
                    }
                }
                pcx.notify();
            });
            page.findings_notices = cx.template subscribe<repo::Notice>(
                *findings, [](PullPage& self, const repo::Notice& notice, Context<PullPage>&) {
                    if (gui::Window* window = self.drawn.window()) show_github_notice(*window, notice);
                });
            // Makes a handler that stores typed text in the field it is given. The inner lambda
            // copies the weak handle and the member pointer, so it can outlive this helper.
            auto write = [weak = findings->downgrade()](std::string pulls::FindingsView::*field) {
                return [weak, field](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                    if (event != gui::TextInputEvent::Changed) return;
                    // Notified, so that the card of a growing box is measured again.
                    weak.update_if_live(a, [&](pulls::FindingsView& v, auto& fcx) {
                        v.*field = text;
                        fcx.notify();
                    });
                };
            };
            page.finding_title.on_event(write(&pulls::FindingsView::edit_title));
            page.finding_reply.on_event([weak = findings->downgrade()](gui::TextInputEvent event,
                                                                       const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(a, [&](pulls::FindingsView& v, auto& fcx) {
                    v.reply_text = text;
                    fcx.notify();
                });
            });
            // The observer runs only from the next change on, so the rows for the findings already
            // there are set up here.
            page.follow_findings(findings->read(app));
        }
        if (const auto& walkthrough = model.read(app).walkthrough)
            page.walkthrough_observation =
                cx.observe(*walkthrough, [](PullPage&, Context<PullPage>& pcx) { pcx.notify(); });
        page.model_observation = cx.observe(model, [](PullPage& self, Context<PullPage>& pcx) {
            // A posted comment empties the model's text; the inputs follow.
            const PullView& v = self.model.read(pcx.app());
            if (self.comment.text() != v.comment_text) self.comment.model().set_text(v.comment_text);
            if (self.reply.text() != v.reply_text) self.reply.model().set_text(v.reply_text);
            if (self.line_comment.text() != v.composer_text) self.line_comment.model().set_text(v.composer_text);
            // Has to come before the jump below: first_item reads file_items, which this call
            // brings up to date, and an older layout would scroll to the wrong row.
            self.follow_load(v);
            // jumps is compared as a counter, so a second jump to the same file scrolls again.
            // While there is no current file the jump is not marked as done and is taken up by a
            // later notification that has one.
            if (self.jumps_of != v.jumps && v.current_file) {
                self.jumps_of = v.jumps;
                // The item is the file's header. With item counts 1, 4 and 1, file 2 starts at
                // item 5.
                self.files.scroll_to_item(self.file_items.first_item(*v.current_file),
                                          v.jump_scroll == PullView::JumpScroll::ToTop ? gui::ScrollStrategy::Top
                                                                                       : gui::ScrollStrategy::Nearest);
            }
            pcx.notify();
        });
        // The pull request's own notices reach the window through its panel,
        // which passes them on also once the list is back in front.
        return page;
    });
}

// Sets up the key context and the page-wide handlers first, as they serve all tabs, then draws a
// waiting state or the header with one tab's body. Whatever is not findings, walkthrough or files
// falls through to the conversation at the end.
gui::Element PullPage::render(gui::Window& window, Context<PullPage>& cx) {
    drawn.drawn_in(window);
    App& app = cx.app();
    const PullView& view = model.read(app);
    const ViewHandle handle = model.downgrade();
    gui::KeyContext keys{std::string(pull_key_context_name)};
    // The bindings of pull_key_bindings ask for one of these two values. On the other tabs no
    // value is set, so the letters do nothing there.
    if (view.tab == PullTab::Files) keys.set("tab", "files");
    if (view.tab == PullTab::Findings) keys.set("tab", "findings");
    gui::Element root = gui::div()
                            .id("pull-page")
                            .flex_col()
                            .size_full()
                            .track_focus(focus)
                            .key_context(std::move(keys))
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    root.on_action<pulls::NextFile>([handle](const pulls::NextFile&, gui::Window&, App& a) {
            handle.update_if_live(a, [](PullView& v, auto& vcx) { v.step_file(vcx, true); });
        })
        .on_action<pulls::PreviousFile>([handle](const pulls::PreviousFile&, gui::Window&, App& a) {
            handle.update_if_live(a, [](PullView& v, auto& vcx) { v.step_file(vcx, false); });
        })
        .on_action<pulls::ToggleViewedAndNext>([handle](const pulls::ToggleViewedAndNext&, gui::Window&, App& a) {
            handle.update_if_live(a, [](PullView& v, auto& vcx) { v.toggle_viewed_and_next(vcx); });
        });
    // Runs on releases and on buttonless moves alike, so it leaves at once unless a drag is on.
    // The outer optional is empty when the view is gone, the inner one when no lines are being
    // selected.
    const auto end_drag = [handle, box = line_comment.focus_handle()](gui::Window& w, App& a) {
        const auto selecting = handle.read_with(a, [](const PullView& v) { return v.selecting; });
        if (!selecting || !*selecting) return;
        bool open = false;
        handle.update_if_live(a, [&](PullView& v, auto& vcx) {
            v.end_line_drag(vcx);
            // Read after end_line_drag, which may have opened the composer; the focus then moves
            // to its box once the update is over.
            open = v.composer.has_value();
        });
        if (open) w.focus(box);
    };
    // A release anywhere ends a selection of lines, also outside the page:
    // the page took the press, so it hears the release wherever it happens.
    // One that never came (a popup took it, or the window lost the button
    // outside) shows in the next move over the page without the button.
    root.on_mouse_up([end_drag](const gui::MouseUpEvent& event, gui::Window& w, App& a) {
            if (event.button == gui::MouseButton::Left) end_drag(w, a);
        })
        .capture_mouse_move([end_drag](const gui::MouseMoveEvent& event, gui::Window& w, App& a) {
            if (event.pressed != gui::MouseButton::Left) end_drag(w, a);
        })
        .on_mouse_move([handle](const gui::MouseMoveEvent& event, gui::Window& w, App& a) {
            // Off the rows the range holds: the pressed row, which hears the
            // moves too, must not pull it back to its own line.
            if (event.pressed != gui::MouseButton::Left) return;
            const auto selecting = handle.read_with(a, [](const PullView& v) { return v.selecting; });
            if (!selecting || !*selecting) return;
            // Keeps the drag over lines from marking their text as well.
            w.text_selection().clear();
            w.stop_propagation();
        });
    // Without a findings view the two actions have no handler on this page.
    if (view.findings) {
        const FindingsHandle findings = view.findings->downgrade();
        root.on_action<pulls::NextFinding>([findings](const pulls::NextFinding&, gui::Window&, App& a) {
                findings.update_if_live(a, [](pulls::FindingsView& f, auto& fcx) { f.select_adjacent(fcx, true); });
            })
            .on_action<pulls::PreviousFinding>([findings](const pulls::PreviousFinding&, gui::Window&, App& a) {
                findings.update_if_live(a, [](pulls::FindingsView& f, auto& fcx) { f.select_adjacent(fcx, false); });
            });
    }
    // Reached only while no pull request is held. An error beside a pull request that is still
    // held does not replace the page, since load_error is looked at only in this branch.
    if (!view.pull) {
        // A read can take up to the transfer limit, or fail: the way back is there from the start.
        root.child(waiting_header(window, app, handle, view));
        if (!view.load_error)
            return root.child(centred(gui::div()
                                          .id("pull-loading")
                                          .text_sm()
                                          .text_color(kit::color(app, "muted.foreground"))
                                          .child(fmt::format("Loading #{}\u2026", view.number))));
        return root.child(
            centred(gui::div()
                        .flex_col()
                        .items_center()
                        .gap(gui::rem(0.5))
                        .child(gui::div()
                                   .id("pull-load-error")
                                   .text_sm()
                                   .whitespace_normal()
                                   .text_color(kit::color(app, "danger.background"))
                                   .child(*view.load_error))
                        .child(kit::button(window, "pull-retry")
                                   .label("Try again")
                                   .small()
                                   .on_click(on_view(handle, [](PullView& v, auto& cx2) { v.reload(cx2); })))));
    }
    const LoadedPull& loaded = *view.pull;
    root.child(header(window, app, handle, cx.weak_entity(), view, loaded));
    if (view.tab == PullTab::Findings) return root.child(findings_tab(window, app, view, cx.entity()));
    if (view.tab == PullTab::Walkthrough) return root.child(walkthrough_tab(window, app, view));
    if (view.tab == PullTab::Files) {
        // The model may have loaded before this page was made, and create does not call
        // follow_load. The first drawing then catches up here, since the list would otherwise have
        // no rows for the files.
        if (files_of != view.loads || since_of != view.since_revision) follow_load(view);
        root.child(files_toolbar(window, app, handle, view, loaded));
        if (auto cut = files_not_listed(app, loaded)) root.child(std::move(*cut));
        if (auto unplaced = unplaced_drafts(window, app, handle, view)) root.child(std::move(*unplaced));
        return root.child(gui::list(files, [self = cx.entity()](std::size_t row, gui::Window& w,
                                                                App& a) { return file_item(w, a, self, row); })
                              .id("pull-files")
                              .flex_1()
                              .min_h(gui::px(0)));
    }
    // The timeline depends on the load alone, so the since revision that counts for the files is
    // not compared here.
    if (timeline_of != view.loads) follow_load(view);
    return root.child(gui::list(rows, [self = cx.entity()](std::size_t row, gui::Window& w,
                                                           App& a) { return conversation_row(w, a, self, row); })
                          .id("pull-conversation")
                          .flex_1()
                          .min_h(gui::px(0)));
}

// Compares labels in order. The same labels keep the list and only measure it again; going from A,
// B, C to A, C, or just swapping two, resets it, here to two rows.
void PullPage::follow_findings(const pulls::FindingsView& findings) {
    std::vector<std::string> labels;
    for (const store::PrFinding* f : findings.visible()) labels.push_back(f->label);
    if (labels != finding_labels) {
        finding_labels = std::move(labels);
        finding_rows.reset(finding_labels.size());
    } else if (finding_rows.item_count() > 0) {
        // A judgement, an open box or a new busy label changes cards in place.
        finding_rows.remeasure({0, finding_rows.item_count()});
    }
    // Comes after the rows are brought up to date, because the index counts within the findings
    // now visible. The counter is taken over even when there is no index, so such a reveal is not
    // made up for later.
    if (reveals_of != findings.reveals) {
        reveals_of = findings.reveals;
        if (findings.reveal_index) finding_rows.scroll_to_item(*findings.reveal_index, gui::ScrollStrategy::Nearest);
    }
}

namespace {

// Each file's items: its header alone while it is read, has no diff or
// waits behind its button, else the header and the parts of its diff.
std::vector<std::size_t> file_item_counts(const PullView& view, const std::vector<repo_views::DiffLength>& lengths) {
    const std::vector<github::PullFile>& listed = view.current_files();
    const std::vector<std::optional<git::DiffFile>>& diffs = view.current_diffs();
    std::vector<std::size_t> counts(listed.size(), 1);
    // Stops at the shortest of the three vectors, so a file whose diff or length is not there yet
    // keeps the count of 1, its header.
    for (std::size_t i = 0; i < listed.size() && i < diffs.size() && i < lengths.size(); ++i) {
        if (!diffs[i] || view.is_viewed(listed[i])) continue;
        // The raw length decides, whichever layout is on, and a diff of exactly long_file_lines
        // still opens by itself. Files opened by hand are remembered by index, not by path.
        if (lengths[i].raw > long_file_lines && !view.long_files_shown.contains(i)) continue;
        // The two layouts can differ in length and so in parts. A diff cut into 3 parts gives 4
        // items with its header.
        counts[i] = 1 + repo_views::diff_parts(view.files_split ? lengths[i].split : lengths[i].unified);
    }
    return counts;
}

}  // namespace

// Changes the list only where a file's item count differs, which leaves the other files' items in
// place. When the number of files itself differs, old and new cannot be paired by index, and the
// list is reset.
void PullPage::refit_files(const PullView& view) {
    std::vector<std::size_t> counts = file_item_counts(view, file_lengths);
    const std::vector<std::size_t>& before = file_items.counts();
    if (counts == before) return;
    if (counts.size() != before.size()) {
        file_items.assign(std::move(counts));
        files.reset(file_items.item_count());
        return;
    }
    // From the last file back, so the earlier files' items keep their places.
    for (std::size_t f = counts.size(); f-- > 0;) {
        if (counts[f] == before[f]) continue;
        const std::size_t first = file_items.first_item(f);
        // From 1, 4, 1 to 1, 1, 3: file 2 goes first, items 5 to 6 giving way to three, then file
        // 1, items 1 to 5 giving way to one. Both ranges come from the old counts and still hold,
        // as only later items have changed.
        files.splice({first, first + before[f]}, counts[f]);
    }
    // Only now, since before refers to the counts held in file_items and first_item has to answer
    // for the old layout throughout the loop.
    file_items.assign(std::move(counts));
}

// Gathers what can change the number or height of the files' rows, as copies that follow_files
// compares with the last ones. A new field of the view with such an effect belongs here too, or
// its change goes unnoticed. The typed texts are left out because they touch one file only.
FilesLook FilesLook::of(const PullView& view) {
    return {.composer = view.composer,
            .selecting = view.selecting,
            .drafts = view.drafts,
            .viewed = view.viewed,
            .long_files_shown = view.long_files_shown,
            .split = view.files_split,
            .replying_to = view.replying_to};
}

// Measures the header and diff parts of the first file with this path; a path that is not listed
// changes nothing.
void PullPage::remeasure_file(const PullView& view, std::string_view path) {
    const std::vector<github::PullFile>& listed = view.current_files();
    for (std::size_t f = 0; f < listed.size() && f < file_items.counts().size(); ++f)
        if (listed[f].filename == path) {
            const std::size_t first = file_items.first_item(f);
            files.remeasure({first, first + file_items.counts()[f]});
            return;
        }
}

// Takes one of three ways: a new load or since revision rebuilds names, lengths and counts; an
// unchanged look measures at most the files being typed in; a changed look refits the counts and
// measures every row.
void PullPage::follow_files(const PullView& view) {
    FilesLook look = FilesLook::of(view);
    if (files_of != view.loads || since_of != view.since_revision) {
        std::vector<std::string> names;
        names.reserve(view.current_files().size());
        for (const github::PullFile& file : view.current_files()) names.push_back(file.filename);
        // Has to be settled before the next lines overwrite since_of and file_names, or it would
        // compare the new values with themselves.
        const bool same_list = since_of == view.since_revision && names == file_names;
        files_of = view.loads;
        since_of = view.since_revision;
        file_names = std::move(names);
        // The look and both texts are taken over with the load, so the next call does not mistake
        // them for a change.
        files_look = std::move(look);
        composer_text_of = view.composer_text;
        reply_text_of = view.reply_text;
        file_rows->clear();
        file_lengths.clear();
        file_lengths.reserve(view.current_diffs().size());
        // A file without a diff gets an empty length rather than none, which keeps the lengths in
        // step with the diffs by index.
        for (const std::optional<git::DiffFile>& diff : view.current_diffs())
            file_lengths.push_back(diff ? repo_views::diff_length(*diff) : repo_views::DiffLength{});
        std::vector<std::size_t> counts = file_item_counts(view, file_lengths);
        // A reload after an action brings the same files, perhaps with other
        // threads: what is on screen stays while they are measured again.
        if (same_list && counts == file_items.counts()) {
            if (files.item_count() > 0) files.remeasure({0, files.item_count()});
            return;
        }
        file_items.assign(std::move(counts));
        files.reset(file_items.item_count());
        return;
    }
    // exchange stores the new text and returns the old one, so the flag is true when the text has
    // changed. Both run before any return below, so a change is noticed once and not reported
    // again by a later call.
    const bool composer_typed = std::exchange(composer_text_of, view.composer_text) != view.composer_text;
    const bool reply_typed = std::exchange(reply_text_of, view.reply_text) != view.reply_text;
    if (look == files_look) {
        if (composer_typed && view.composer) remeasure_file(view, view.composer->path);
        // The reply box hangs on a comment known by id, so its file is found through that comment.
        // The pull request is dereferenced unchecked, relying on follow_load to return early
        // without one.
        if (reply_typed && view.replying_to)
            for (const github::ReviewComment& c : view.pull->line_comments)
                if (c.id == *view.replying_to) {
                    remeasure_file(view, c.path);
                    break;
                }
        return;
    }
    files_look = std::move(look);
    // A read mark folds its file, a long diff opens, the two columns cut
    // their parts anew; the box, a draft or a reply box comes or goes.
    refit_files(view);
    // refit_files touches only files whose item count changed, but a draft or a reply box can make
    // a row taller while the count stays the same.
    if (files.item_count() > 0) files.remeasure({0, files.item_count()});
}

// Runs on each notification of the model, and from render when the page is behind. Before the
// first load there is nothing to follow.
void PullPage::follow_load(const PullView& view) {
    if (!view.pull) return;
    follow_files(view);
    if (timeline_of != view.loads) {
        // The timeline is built once a load; the rows keep their scroll when
        // a reload brings as many.
        timeline_of = view.loads;
        std::vector<TimelineItem> next = conversation_timeline(*view.pull);
        // Taken before the new timeline replaces the old. A posted comment that turns six rows
        // into seven resets the list; a reload that again brings six only measures them.
        const bool same_count = next.size() == timeline.size();
        timeline = std::move(next);
        if (same_count && rows.item_count() == timeline.size()) {
            rows.remeasure({0, timeline.size()});
        } else {
            rows.reset(timeline.size());
        }
        return;
    }
    // Busy, the merge's two clicks and the reply box change rows in place.
    if (rows.item_count() > 0) rows.remeasure({0, rows.item_count()});
}

}  // namespace pull_views
