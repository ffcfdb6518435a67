/*
 * Draws the tools over a live surface and turns what the user captures into files and a note for
 * the chat. Clicks and menu entries reach the bar through weak handles and either change the tool
 * and marks, which the surface holds, or start a job. `send_screenshot` and the stopping half of
 * `toggle_recording` gather a job's inputs, set `busy`, and run `screenshot_job` or
 * `recording_job` on the background executor. The result comes back through `deliver`, which
 * clears `busy` and emits the event or shows a notice. `width` repeats the layout rules of
 * `render`; change both together.
 */
#include "media/live_tools.h"

#include <fmt/format.h>

#include "base/log.h"
#include "gui/keys/keystroke.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "media/annotate.h"
#include "media/captures.h"
#include "store/paths.h"
#include "ui/shortcut_label.h"
#include "ui/tip.h"

namespace media {

namespace live_tools {

// Hyphens inside the text are not merged: "My Tab (2)" becomes "my-tab--2-" and, once trimmed,
// "my-tab--2".
std::string file_slug(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 'A' && c <= 'Z') {
            out += char(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += char(c);
        } else if (c < 0x80 || (c & 0xC0) == 0xC0) {
            // One hyphen a character: a UTF-8 sequence counts once, at its
            // lead byte.
            out += '-';
        }
    }
    const auto first = out.find_first_not_of('-');
    // Empty text, or text without an ASCII letter or digit, gives an empty slug. Returning here
    // also keeps `npos` out of the arithmetic below.
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of('-');
    return out.substr(first, last - first + 1);
}

std::string running_time(std::chrono::nanoseconds elapsed) {
    // Part seconds are cut off, and a negative span counts as 0. Minutes run on past the hour, so
    // 3700 seconds show as "61:40".
    const auto s = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

JobResult screenshot_job(const ScreenshotJob& job) {
    // Without marks the frame is saved as it came; with marks they are drawn into a picture of
    // their own, since the chat gets a file and not the surface's mark list.
    const SurfaceFrame picture = job.marks.empty() ? job.frame : annotate::burn_marks(job.frame, job.marks);
    auto saved = save_capture(picture, job.prefix);
    if (!saved) return std::unexpected(std::move(saved.error()));
    live_tools_event::Send send;
    // The note speaks of red marks, so it goes only with a picture that has them.
    if (!job.marks.empty()) send.note = std::string(marks_note);
    send.attachments.push_back({job.label, std::move(*saved)});
    return send;
}

// Takes the job by value because finishing consumes the recorder, so one job can run only once. A
// failure to finish or to save any frame ends it with that error, and no partial set is sent.
JobResult recording_job(RecordingJob job) {
    auto finished = Recorder::finish(std::move(job.recorder), 4);
    if (!finished) return std::unexpected(std::move(finished.error()));
    const std::size_t n = finished->frames.size();
    live_tools_event::Send send;
    // Without a frame the file is empty and no GIF: pointing the agent at it
    // would mislead, so nothing goes to the chat.
    if (n == 0) return send;
    // Names and labels count from 1: with label and prefix "device" and 3 frames, the first is
    // saved with the prefix "device-rec1" and labelled "device recording 1/3".
    for (std::size_t i = 0; i < n; ++i) {
        auto saved = save_capture(finished->frames[i], fmt::format("{}-rec{}", job.prefix, i + 1));
        if (!saved) return std::unexpected(std::move(saved.error()));
        send.attachments.push_back({fmt::format("{} recording {}/{}", job.label, i + 1, n), std::move(*saved)});
    }
    // Cut to whole seconds: 12.9 seconds are reported as "12s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(finished->elapsed).count();
    send.note = fmt::format(
        "A {}s screen recording of the {}, as {} frames in order (first to last). The full recording is at {}.",
        seconds, job.label, n, finished->path.string());
    return send;
}

}  // namespace live_tools

namespace {

// The width `width` reckons for each button; it has to match what `tool_button` draws.
constexpr float button_width = 26;

std::string tip(std::string_view text) { return ui::wrap_tip_text(text); }

gui::Element tool_button(gui::Window& window, std::string id, QString icon, std::string_view tooltip,
                         std::string_view name, bool selected, bool disabled, gui::ClickHandler click) {
    gui::Element e = kit::icon_button(window, std::move(id), std::move(icon))
                         .small()
                         .selected(selected)
                         .disabled(disabled)
                         .tooltip(tip(tooltip))
                         .on_click(std::move(click))
                         .build();
    e.label(std::string(name));
    return e;
}

// Wraps an action on the bar as a click handler. The handler holds only a weak handle, so an
// element still on screen does not keep the bar alive, and a click after the bar has gone does
// nothing.
template <class F>
gui::ClickHandler on_bar(runtime::WeakEntity<LiveTools> bar, F f) {
    return [bar, f](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
        bar.update_if_live(app, [&](LiveTools& t, LiveTools::Cx& cx) { f(t, cx); });
    };
}

// Shared by the chevron in the bar and the submenu of `tools_menu`. `current` is the kind at the
// time the menu is built, and its entry gets the check mark.
kit::PopupMenu kinds_menu(kit::PopupMenu menu, runtime::WeakEntity<LiveTools> bar, LiveMarkKind current) {
    for (LiveMarkKind kind : live_mark_kinds) {
        menu.item({.label = std::string(mark_name(kind)),
                   .id = fmt::format("tool-kind-{}", int(kind)),
                   .icon = mark_icon(kind),
                   .checked = kind == current,
                   .on_click = [bar, kind](gui::Window&, runtime::App& app) {
                       bar.update_if_live(app, [&](LiveTools& t, LiveTools::Cx& cx) { t.choose_kind(kind, cx); });
                   }});
    }
    return menu;
}

}  // namespace

LiveTools::LiveTools(std::string label_, runtime::Entity<SurfaceView> surface_, bool can_pick_)
    : label(std::move(label_)), surface(std::move(surface_)), can_pick(can_pick_) {}

// Counts the buttons `render` would show in the same state, without drawing. The caller passes
// `compact_bar` instead of the member being read, so a host can ask for both widths before
// choosing one.
float LiveTools::width(bool compact_bar, const runtime::App& app) const {
    const SurfaceView& s = surface.read(app);
    const float clear = s.mark_count() > 0 || s.has_outline() ? 1 : 0;
    const float undo = s.mark_count() > 0 ? 1 : 0;
    const float rec = recording ? 1 : 0;
    const float active = s.tool().is_none() ? 0 : 1;
    const float pick = can_pick ? 1 : 0;
    // The 98 stands for what a full bar shows in any state: mark, its kind chevron, screenshot and
    // record. Compact has no such fixed part. With picking allowed, one mark and a recording, the
    // full bar is 26 * 3 + 98 + 36 = 212; compact, with a tool active, no marks or outline and a
    // recording, it is 26 * 2 + 36 = 88.
    const float base = compact_bar ? button_width * (active + clear + rec) : button_width * (clear + undo + pick) + 98;
    // 36 is the width `render` gives the running time.
    return base + (recording ? 36 : 0);
}

void LiveTools::push_frame(const SurfaceFrame& frame) {
    if (recording) recording->push(frame);
}

void LiveTools::notice(const std::string& text) {
    auto window = m_window.lock();
    // Before the first draw there is no window, and later it may have closed; the message is then
    // dropped, so callers that need a trace log it first.
    if (!window || !*window) return;
    gui::Notification n;
    n.id = "live-tools";
    n.text = text;
    n.kind = gui::NotificationKind::Error;
    (*window)->notify(std::move(n));
}

void LiveTools::send_screenshot(Cx& cx) {
    runtime::App& app = cx.app();
    const SurfaceView& s = surface.read(app);
    if (!s.current_frame()) return;
    // The job takes its own frame and marks before the surface is reset below; in the other order
    // the reset could change what is sent.
    live_tools::ScreenshotJob job{*s.current_frame(), s.all_marks(), live_tools::file_slug(label),
                                  label + " screenshot"};
    surface.update(app, [](SurfaceView& view, SurfaceView::Cx& scx) { view.reset(scx); });
    // Disables the screenshot and record controls until `deliver` runs, so they do not start a
    // second job meanwhile.
    busy = true;
    cx.notify();
    cx.spawn([job = std::move(job)](runtime::WeakEntity<LiveTools> self, runtime::App& app) -> runtime::Task<void> {
          // Burning marks and writing the file happen off the bar's own thread of work; the
          // coroutine resumes with the result and hands it to the bar only if it still exists.
          auto work = app.background().spawn([job] { return live_tools::screenshot_job(job); });
          live_tools::JobResult result = co_await std::move(work);
          self.update_if_live(app, [&](LiveTools& t, Cx& cx) { t.deliver(std::move(result), cx); });
      }).detach();
}

void LiveTools::toggle_recording(Cx& cx) {
    runtime::App& app = cx.app();
    if (!recording) {
        // On failure `recording` stays null, so the bar remains in its idle state and the next
        // press tries again.
        auto started = Recorder::start(store::data_dir() / "recordings", app.shared_clock());
        if (!started) {
            const std::string text = "starting a recording failed: " + started.error().with_causes();
            QM_WARN("{}", text);
            notice(text);
            return;
        }
        // Puts the picture already on the surface first. `push_frame` sees only later ones, so a
        // screen that does not change would otherwise record nothing.
        if (const auto& frame = surface.read(app).current_frame()) (*started)->push(*frame);
        recording = std::move(*started);
        // Redraws the bar once a second so the running time advances even when no new picture
        // arrives. The loop ends by itself when the bar is gone and the update fails.
        tick = cx.spawn([](runtime::WeakEntity<LiveTools> self, runtime::App& app) -> runtime::Task<void> {
            for (;;) {
                co_await app.timer(std::chrono::seconds(1));
                if (!self.update(app, [](LiveTools&, Cx& cx) { cx.notify(); })) co_return;
            }
        });
        cx.notify();
        return;
    }
    // Moving the recorder into the job leaves `recording` null, so `push_frame` ignores pictures
    // that arrive while the file is being finished.
    live_tools::RecordingJob job{std::move(recording), label, live_tools::file_slug(label)};
    recording.reset();
    tick = {};
    busy = true;
    cx.notify();
    // `RecordingJob` owns its recorder through a `unique_ptr` and cannot be copied; behind a
    // shared pointer both closures can hold it by copy. The background call then moves the content
    // out, so it must run just once.
    auto shared = std::make_shared<live_tools::RecordingJob>(std::move(job));
    cx.spawn([shared](runtime::WeakEntity<LiveTools> self, runtime::App& app) -> runtime::Task<void> {
          auto work = app.background().spawn([shared] { return live_tools::recording_job(std::move(*shared)); });
          live_tools::JobResult result = co_await std::move(work);
          self.update_if_live(app, [&](LiveTools& t, Cx& cx) { t.deliver(std::move(result), cx); });
      }).detach();
}

// Sets the tool instead of toggling it: choosing a kind turns marking on, even when that kind was
// already active. `mark_kind` outlives the tool, so the mark button later brings back the last
// choice.
void LiveTools::choose_kind(LiveMarkKind kind, Cx& cx) {
    mark_kind = kind;
    surface.update(cx.app(),
                   [kind](SurfaceView& s, SurfaceView::Cx& scx) { s.set_tool(SurfaceTool::marking(kind), scx); });
    cx.notify();
}

void LiveTools::deliver(live_tools::JobResult result, Cx& cx) {
    // Cleared before the outcome is looked at, so that a failed job also frees the controls.
    busy = false;
    if (!result) {
        const std::string text = "capture failed: " + result.error().with_causes();
        QM_WARN("{}", text);
        notice(text);
    } else if (result->attachments.empty()) {
        // A recording that finished without a frame is no error of the job, but the user still has
        // to learn why nothing reached the chat.
        notice(std::string(live_tools::nothing_recorded));
    } else {
        cx.emit(LiveToolsEvent(std::move(*result)));
    }
    cx.notify();
}

// The bar's state is read once, when the menu is built: labels, icons and disabled entries do not
// follow later changes while it is open. The entries act on the live bar when clicked.
kit::PopupMenu LiveTools::tools_menu(const runtime::Entity<LiveTools>& bar, kit::PopupMenu menu,
                                     const runtime::App& app) {
    const LiveTools& t = bar.read(app);
    const SurfaceView& s = t.surface.read(app);
    auto weak = bar.downgrade();
    // Does for menu entries what `on_bar` does for buttons, whose handlers have a different
    // signature.
    auto run = [weak](auto f) {
        return [weak, f](gui::Window&, runtime::App& app) {
            weak.update_if_live(app, [&](LiveTools& tools, Cx& cx) { f(tools, cx); });
        };
    };
    // Recording needs a picture and an idle bar just as a screenshot does, so both entries share
    // this test.
    const bool can_send = s.current_frame() && !t.busy;
    if (t.can_pick)
        menu.item({.label = "Pick an element",
                   .id = "tools-menu-pick",
                   .icon = "icons/crosshair.svg",
                   .on_click = run([](LiveTools& tools, Cx& cx) {
                       tools.surface.update(cx.app(), [](SurfaceView& v, SurfaceView::Cx& scx) {
                           v.toggle_tool(SurfaceTool::pick(), scx);
                       });
                   })});
    const LiveMarkKind kind = t.mark_kind;
    menu.submenu(
        "Mark the picture",
        [weak, kind](kit::PopupMenu sub, gui::Window&, auto&) { return kinds_menu(std::move(sub), weak, kind); },
        mark_icon(kind), "tools-menu-mark");
    menu.item({.label = "Send a screenshot to chat",
               .id = "tools-menu-capture",
               .icon = "icons/camera.svg",
               .disabled = !can_send,
               .on_click = run([](LiveTools& tools, Cx& cx) { tools.send_screenshot(cx); })});
    menu.item({.label = t.recording ? "Stop and send the recording" : "Record the screen",
               .id = "tools-menu-record",
               .icon = t.recording ? "icons/circle-stop.svg" : "icons/video.svg",
               .disabled = !can_send,
               .on_click = run([](LiveTools& tools, Cx& cx) { tools.toggle_recording(cx); })});
    return std::move(menu).separator();
}

gui::Element LiveTools::render(gui::Window& window, Cx& cx) {
    // Remembered for `notice`, which is also called from finished jobs, where no window is at
    // hand.
    m_window = window.weak_handle();
    runtime::App& app = cx.app();
    // The tool, the marks and the picture are the surface's.
    window.observe(surface);
    const SurfaceView& s = surface.read(app);
    const SurfaceTool tool = s.tool();
    const bool has_marks = s.mark_count() > 0;
    const bool has_picture = s.current_frame().has_value();
    const bool cannot_send = !has_picture || busy;
    auto weak = cx.weak_entity();

    gui::Element row = gui::div().id("live-tools").flex_row().items_center().gap(gui::px(0)).flex_none();
    // A compact bar shows a tool's button only while that tool is active, which leaves a way to
    // turn it off; starting one is left to `tools_menu`.
    if (can_pick && (!compact || tool.is_pick()))
        row.child(tool_button(window, "tool-pick", "icons/crosshair.svg",
                              tool.is_pick() ? "Stop picking (Esc)"
                                             : "Pick an element: the next click sends what is under it to the chat",
                              "Pick an element", tool.is_pick(), false, on_bar(weak, [](LiveTools& t, Cx& cx) {
                                  t.surface.update(cx.app(), [](SurfaceView& v, SurfaceView::Cx& scx) {
                                      v.toggle_tool(SurfaceTool::pick(), scx);
                                  });
                              })));
    const LiveMarkKind kind = mark_kind;
    if (!compact || tool.is_mark())
        row.child(tool_button(window, "tool-mark", mark_icon(kind),
                              tool.is_mark()
                                  ? std::string("Stop marking (Esc)")
                                  : fmt::format("Mark the picture ({}): marks go with the screenshot", mark_name(kind)),
                              "Mark the picture", tool.is_mark(), false, on_bar(weak, [kind](LiveTools& t, Cx& cx) {
                                  t.surface.update(cx.app(), [kind](SurfaceView& v, SurfaceView::Cx& scx) {
                                      v.toggle_tool(SurfaceTool::marking(kind), scx);
                                  });
                              })));
    if (!compact) {
        gui::Element trigger = kit::icon_button(window, "tool-mark-kind", "icons/chevron-down.svg")
                                   .xsmall()
                                   .tooltip(tip("The kind of mark"))
                                   .build();
        trigger.label("The kind of mark");
        row.child(kit::dropdown_menu(
            "tool-mark-kinds", std::move(trigger),
            [weak, kind](kit::PopupMenu menu, gui::Window&, auto&) { return kinds_menu(std::move(menu), weak, kind); },
            window, app));
    }
    if (!compact && has_marks)
        row.child(tool_button(window, "tool-undo", "icons/undo-2.svg", "Undo the last mark", "Undo the last mark",
                              false, false, on_bar(weak, [](LiveTools& t, Cx& cx) {
                                  t.surface.update(cx.app(), [](SurfaceView& v, SurfaceView::Cx& scx) { v.undo(scx); });
                              })));
    // Shown in compact form too, and for an outline without marks. `width` uses the same condition
    // for its `clear` part.
    if (has_marks || s.has_outline())
        row.child(
            tool_button(window, "tool-clear", "icons/eraser.svg", has_marks ? "Clear all marks" : "Clear the outline",
                        "Clear all marks", false, false, on_bar(weak, [](LiveTools& t, Cx& cx) {
                            t.surface.update(cx.app(), [](SurfaceView& v, SurfaceView::Cx& scx) { v.clear(scx); });
                        })));
    if (!compact)
        row.child(tool_button(window, "tool-capture", "icons/camera.svg",
                              "Send a screenshot to chat (" + ui::shortcut_label(live_tools::capture_key) + ")",
                              "Send a screenshot to chat", false, cannot_send,
                              on_bar(weak, [](LiveTools& t, Cx& cx) { t.send_screenshot(cx); })));
    // While recording, the button stays even in a compact bar, so that the recording can be
    // stopped from there.
    if (!compact || recording) {
        // The time goes before the button: the bar ends where it ended, so
        // the stop button comes where the record button was pressed.
        if (recording)
            row.child(gui::div()
                          .id("tool-record-time")
                          .w(gui::px(36))
                          .text_xs()
                          .text_color(kit::color(app, "danger.background"))
                          .child(live_tools::running_time(app.clock().now() - recording->started())));
        row.child(tool_button(window, "tool-record", recording ? "icons/circle-stop.svg" : "icons/video.svg",
                              recording ? "Stop and send the recording" : "Record the screen", "Record the screen",
                              false, cannot_send, on_bar(weak, [](LiveTools& t, Cx& cx) { t.toggle_recording(cx); })));
    }
    return row;
}

}  // namespace media
