// The controls of the selected mark in the options bar: its kind, colour,
// text settings, its knob, its time span with "Start here" and "End here",
// the fade and the delete.

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/slider.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "studio_video_views/layout.h"
#include "studio_video_views/mark_bar.h"
#include "studio_video_views/video_editor.h"
#include "studio_views/editor_tables.h"

namespace studio {

using Cx = VideoEditor::Cx;

namespace {

// The knob a kind offers, by the editor's slider index.
std::optional<std::size_t> knob_of(const MarkKind& kind) {
    // The numbers are those of MarkKind::number(), the results are indexes into property_sliders.
    // Kinds 0 to 4 share slider 0, and from 8 on the order differs: 8 gives 4, 9 gives 5 and 10
    // gives 3. Kind 7 falls to the default and has no knob, as would a new kind until it is listed
    // here.
    switch (kind.number()) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            return 0;
        case 5:
            return 1;
        case 6:
            return 2;
        case 8:
            return 4;
        case 9:
            return 5;
        case 10:
            return 3;
        default:
            return std::nullopt;
    }
}

// Rests on the order of the kind numbers, not on whether the shape has a colour field. A kind
// added below 8 would be offered swatches, and mark_panel falls back to the editor's colour if its
// shape has none.
bool has_color(const MarkKind& kind) { return kind.number() < 8; }

std::optional<Color> mark_color(const MarkKind& kind) {
    return std::visit(
        [](const auto& k) -> std::optional<Color> {
            // Decided at compile time for each shape, so shapes without a color member still
            // compile and give nullopt, and a new shape that has one is covered without a change
            // here.
            if constexpr (requires { k.color; })
                return k.color;
            else
                return std::nullopt;
        },
        kind.shape);
}

gui::Element muted_text(std::string text, const runtime::App& app) {
    return gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(gui::text(std::move(text)));
}

}  // namespace

// Leaves the meaning of a pick to the caller: the options bar sets the editor's colour with it,
// while mark_panel also recolours a mark. Each swatch's handler holds its own copy of pick and
// runs after this call has returned, so pick must not capture references to the caller's locals.
gui::Element swatch_row(Color current, std::function<void(Color, runtime::App&)> pick) {
    auto row = gui::div().id("studio-swatches").flex_row().items_center().gap(gui::rem(0.375f));
    for (std::size_t i = 0; i < std::size(swatch_colors); ++i) {
        const Color c = swatch_colors[i];
        // The outer border is 2 wide on each swatch and just turns transparent when not current,
        // so moving the ring does not shift the row. The thin dark inner border gives the white
        // swatch an edge on a light background.
        row.child(gui::div()
                      .id(fmt::format("studio-swatch-{}", i))
                      .size(gui::rem(1.375f))
                      .rounded_full()
                      .border(2)
                      .border_color(c == current ? QColor(0x80, 0x80, 0x80) : QColor(Qt::transparent))
                      .cursor_pointer()
                      .on_click([pick, c](const gui::ClickEvent&, gui::Window&, runtime::App& app) { pick(c, app); })
                      .child(gui::div()
                                 .size_full()
                                 .rounded_full()
                                 .bg(QColor(c.r, c.g, c.b, c.a))
                                 .border(1)
                                 .border_color(QColor(0, 0, 0, 40))));
    }
    return row;
}

// Shows the mark as it is at this draw. The handlers that edit it capture its id and not the
// overlay, because the reference may no longer hold when the click comes. They make their change
// through step(), with a VideoSteps call that is given the id.
gui::Element VideoEditor::mark_panel(const Overlay& overlay, gui::Window& window, Cx& cx) {
    const runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const std::uint32_t id = overlay.id;
    const MarkKind& kind = overlay.kind;
    // A text mark's controls are wider than a narrow editor: they go on to a
    // second line of the bar rather than out of reach.
    auto panel = gui::div()
                     .id("video-mark-panel")
                     .flex_row()
                     .flex_wrap()
                     .items_center()
                     .gap_x(gui::rem(1))
                     .gap_y(gui::rem(0.25f))
                     .min_w(gui::px(0));
    // The name table is indexed by the kind number, so it must have an entry for each kind, in the
    // same order.
    panel.child(gui::div().text_xs().font_semibold().child(gui::text(std::string(mark_kind_names[kind.number()]))));

    if (has_color(kind)) {
        Color shown = mark_color(kind).value_or(color);
        // The swatches are all opaque, so the mark's own alpha is left out of the comparison: ff
        // cc 00 at alpha 120 still rings the third swatch. This changes a copy, not the mark.
        shown.a = 255;
        panel.child(swatch_row(shown, [weak, id](Color c, runtime::App& app) {
            weak.update_if_live(app, [&](VideoEditor& e, Cx& cx) {
                // The pick also becomes the editor's current colour, the same field that the
                // options bar's swatches set while a mark tool is active.
                e.color = c;
                e.step(cx.app(), [&](VideoSteps& s) { return s.color(id, c); });
                cx.notify();
            });
        }));
    }

    if (const auto* text = std::get_if<MarkKind::Text>(&kind.shape)) {
        // This is the field that render() focuses when focus_text_next is set.
        panel.child(gui::div().w(gui::rem(12)).child(kit::text_area(window, "video-mark-text", text_input).small()));
        static constexpr std::pair<std::string_view, const char*> aligns[] = {
            {"Left", "icons/text-align-start.svg"},
            {"Centered", "icons/text-align-center.svg"},
            {"Right", "icons/text-align-end.svg"}};
        auto row = gui::div().id("video-text-align").flex_row().gap(gui::rem(0.25f));
        for (std::size_t i = 0; i < std::size(aligns); ++i) {
            // The position in the table is cast to the enum, so the rows above must keep the order
            // of TextAlign's values 0, 1 and 2.
            const auto align = static_cast<TextAlign>(i);
            auto b = kit::icon_button(window, fmt::format("video-align-{}", i), aligns[i].second)
                         .xsmall()
                         .ghost()
                         .tooltip(std::string(aligns[i].first))
                         .on_click(gui::on_entity(weak, [id, align](VideoEditor& e, Cx& cx) {
                             e.step(cx.app(), [&](VideoSteps& s) { return s.align(id, align); });
                         }));
            if (text->align == align) b.primary();
            row.child(std::move(b));
        }
        panel.child(std::move(row));
        // Copied because text points into the overlay, which the handler below must not rely on
        // when it runs later.
        const Color letters = text->color;
        panel.child(kit::checkbox(window, "video-text-box")
                        .label("Box")
                        .checked(text->background.has_value())
                        .on_change([weak, id, letters](bool on, gui::Window&, runtime::App& app) {
                            weak.update_if_live(app, [&](VideoEditor& e, Cx& cx) {
                                const std::optional<Color> box =
                                    on ? std::optional(text_box_color(letters)) : std::nullopt;
                                // Ticking derives the box colour anew from the letters' colour at
                                // the last draw; unticking passes nullopt, which means no box.
                                e.step(cx.app(), [&](VideoSteps& s) { return s.text_box(id, box); });
                            });
                        }));
    }

    if (const auto knob = knob_of(kind)) {
        const PropertySlider& slider = property_sliders[*knob];
        // The percent sign is added to the slider's number as it stands, with no factor of 100: a
        // value of 60 reads "60%". The Dim slider therefore has to hold percent and not a
        // fraction.
        const bool percent = slider.property == MarkProperty::Dim;
        const std::size_t index = *knob;
        panel.child(
            gui::div()
                .id("video-knob")
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5f))
                .child(muted_text(std::string(slider.label), app))
                .child(gui::div()
                           .w(gui::rem(7))
                           .child(kit::slider(window, "video-mark-slider")
                                      .range(slider.min, slider.max)
                                      .step(0.5f)
                                      .value(slider.value)
                                      .on_change([weak, id, index](float v, gui::Window&, runtime::App& app) {
                                          weak.update_if_live(app, [&](VideoEditor& e, Cx& cx) {
                                              // Looked up again by index from the live editor,
                                              // since the reference taken while drawing may not
                                              // outlast the draw.
                                              const PropertySlider& s = e.property_sliders[index];
                                              e.step(cx.app(), [&](VideoSteps& steps) {
                                                  return steps.property(id, s.label, s.property, v);
                                              });
                                          });
                                      })
                                      .on_release([weak](float, gui::Window&, runtime::App& app) {
                                          weak.update_if_live(app, [](VideoEditor& e, Cx& cx) {
                                              // A drag can report many values, each made as a
                                              // step, and the history can merge such steps.
                                              // Breaking the merge on release keeps the next drag
                                              // of the same knob from joining this one.
                                              e.document().update(cx.app(),
                                                                  [](VideoDocument& d) { d.history.break_merge(); });
                                          });
                                      })))
                .child(muted_text(percent ? fmt::format("{:.0f}%", slider.value) : fmt::format("{:.0f}", slider.value),
                                  app)));
    }

    panel.child(gui::div()
                    .id("video-mark-span")
                    .text_xs()
                    .text_color(kit::color(app, "muted.foreground"))
                    .child(gui::text(fmt::format("{} \u2192 {}", clock_text(overlay.start), clock_text(overlay.end)))));
    // Makes the handler for both span buttons: true moves the mark's start, false its end.
    auto at_playhead = [weak, id](bool start) {
        return gui::on_entity(weak, [id, start](VideoEditor& e, Cx& cx) {
            // Read at the click and not at the draw, so a playing video gives the position it has
            // reached by then.
            const double t = e.playback.playhead;
            e.step(cx.app(), [&](VideoSteps& s) { return start ? s.mark_start(id, t) : s.mark_end(id, t); });
        });
    };
    panel.child(
        kit::button(window, "video-mark-from-here").ghost().xsmall().label("Start here").on_click(at_playhead(true)));
    panel.child(
        kit::button(window, "video-mark-to-here").ghost().xsmall().label("End here").on_click(at_playhead(false)));
    // The mark stores a fade amount but the box shows a yes or no. Any amount above 0 counts as
    // ticked, and ticking sets 0.3 whatever the amount was before; unticking sets 0.
    panel.child(kit::checkbox(window, "video-mark-fade")
                    .label("Fade")
                    .checked(overlay.fade > 0)
                    .on_change([weak, id](bool on, gui::Window&, runtime::App& app) {
                        weak.update_if_live(app, [&](VideoEditor& e, Cx& cx) {
                            e.step(cx.app(), [&](VideoSteps& s) { return s.fade(id, on ? 0.3f : 0.0f); });
                        });
                    }));
    // Takes no id, unlike the edits above: it deletes what is selected at the time of the click.
    // The options bar shows this panel for the selected mark, so the two match while the panel is
    // up.
    panel.child(kit::button(window, "video-delete-mark")
                    .ghost()
                    .xsmall()
                    .label("Delete (\u232b)")
                    .on_click(gui::on_entity(weak, [](VideoEditor& e, Cx& cx) { e.delete_selection(cx); })));
    return panel;
}

}  // namespace studio
