// The side panel: the options of the chosen tool or of the selected mark.
// It is built anew at every render from the editor and the document, and
// every control that changes the picture is one step of the document.

#include <fmt/format.h>

#include <cmath>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/color_picker.h"
#include "kit/popover.h"
#include "kit/slider.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "studio_views/image_editor.h"
#include "ui/tip.h"

namespace studio {

namespace {

using Cx = ImageEditor::Cx;

// The colours offered for marks.
constexpr Color swatches[] = {
    {255, 59, 48, 255}, {255, 149, 0, 255},  {255, 204, 0, 255}, {52, 199, 89, 255},
    {0, 122, 255, 255}, {175, 82, 222, 255}, {0, 0, 0, 255},     {255, 255, 255, 255},
};

QColor qcolour(Color c) { return QColor(c.r, c.g, c.b, c.a); }

gui::Element hint(std::string text, const runtime::App& app) {
    return gui::div().text_sm().text_color(kit::color(app, "muted.foreground")).child(gui::text(std::move(text)));
}

gui::Element section_title(std::string text) {
    return gui::div().text_sm().font_semibold().child(gui::text(std::move(text)));
}

// A swatch has one flat colour, so a gradient is represented by the colour it starts from.
QColor paint_colour(const Paint& paint) {
    if (const auto* solid = std::get_if<Solid>(&paint)) return qcolour(solid->color);
    return qcolour(std::get<Gradient>(paint).from);
}

// The plus sign marks values above zero: 12 becomes "+12", -5 becomes "-5" and 0 stays "0".
// Decimals are rounded away.
std::string signed_text(float v) { return v > 0 ? fmt::format("+{:.0f}", v) : fmt::format("{:.0f}", v); }

// The test for a color member is made at compile time for each kind of mark. A kind without one
// yields nullopt, and add_mark_options then leaves out the colour row.
std::optional<Color> mark_colour(const MarkKind& kind) {
    return std::visit(
        [](const auto& m) -> std::optional<Color> {
            if constexpr (requires { m.color; }) return m.color;
            return std::nullopt;
        },
        kind.shape);
}

}  // namespace

// Builds the name, value and slider for one knob. The caller formats the value because units
// differ from knob to knob, while range and step come from the knob table. The element ids are
// made from the enum's number, so slider 3 gives "studio-knob-3", "studio-knob-3-row" and
// "studio-knob-3-value"; one panel must therefore not show the same slider twice.
gui::Element ImageEditor::knob_row(SideSlider slider, std::string value_text, gui::Window& window, Cx& cx) {
    const Knob& k = knob(slider);
    // Every handler in this panel holds the editor weakly: a control that fires after the editor
    // is gone does nothing, and the controls do not keep it alive.
    const auto weak = cx.weak_entity();
    // Where the knob has no value at the moment, the slider rests at its minimum.
    const float value = knob_value(slider, cx.app()).value_or(k.min);
    const std::string id = fmt::format("studio-knob-{}", static_cast<int>(slider));
    return gui::div()
        .id(id + "-row")
        .flex_col()
        .gap(gui::rem(0.25f))
        .child(gui::div()
                   .flex_row()
                   .justify_between()
                   .text_sm()
                   .child(gui::text(std::string(k.name)))
                   .child(gui::text(std::move(value_text))
                              .id(id + "-value")
                              .text_color(kit::color(cx.app(), "muted.foreground"))))
        .child(kit::slider(window, id)
                   .range(k.min, k.max)
                   .step(k.step)
                   .value(value)
                   .on_change([weak, slider](float v, gui::Window&, runtime::App& app) {
                       // Each movement passes its value on at once, so a single drag calls
                       // apply_slider many times. The release is reported separately below, which
                       // is how the editor learns that the drag is over.
                       weak.update_if_live(app, [&](ImageEditor& e, Cx& cx) { e.apply_slider(slider, v, cx); });
                   })
                   .on_release([weak](float, gui::Window&, runtime::App& app) {
                       weak.update_if_live(app, [](ImageEditor& e, Cx& cx) { e.slider_released(cx); });
                   }));
}

// Turns an operation on the picture's steps into a checkbox handler. The handler passes the new
// state of the box, not a request to flip it, and hands the operation's bool back to step. For
// "Bold", ticking the box ends in s.bold(id, true). The operation is stored by value, so whatever
// it captures must stay valid after the render.
ImageEditor::CheckChange ImageEditor::step_toggle(runtime::WeakEntity<ImageEditor> weak,
                                                  std::function<bool(PictureSteps&, bool)> fn) {
    return [weak = std::move(weak), fn = std::move(fn)](bool on, gui::Window&, runtime::App& app) {
        weak.update_if_live(
            app, [&](ImageEditor& e, Cx& cx) { e.step(cx.app(), [&](PictureSteps& s) { return fn(s, on); }); });
    };
}

// One row serves two callers. With marks_too set, a click goes to pick_mark_colour, as
// add_mark_options needs for a selected mark; otherwise it goes to pick_colour, used while a
// drawing tool is active and no mark is being edited.
gui::Element ImageEditor::colour_row(Color shown, bool marks_too, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    // The swatches are opaque, so the shown colour is made opaque before it is compared: {255, 59,
    // 48, 128} becomes {255, 59, 48, 255} and matches the first one. The parameter is a copy, so
    // the mark itself keeps its alpha.
    shown.a = 255;
    auto row = gui::div().id("studio-colors").flex_row().flex_wrap().gap(gui::rem(0.25f));
    for (std::size_t i = 0; i < std::size(swatches); ++i) {
        const Color c = swatches[i];
        // A colour chosen in the picker may equal none of the swatches; then none gets the thick
        // border.
        const bool current = c == shown;
        row.child(gui::div()
                      .id(fmt::format("studio-color-{}", i))
                      .size(gui::rem(1.25f))
                      .rounded_full()
                      .bg(qcolour(c))
                      .border(current ? 2.0f : 1.0f)
                      .border_color(current ? kit::color(app, "primary.background") : kit::color(app, "border"))
                      .cursor_pointer()
                      .tooltip(color_text(c))
                      .on_click(gui::on_entity(weak, [c, marks_too](ImageEditor& e, Cx& cx) {
                          if (marks_too)
                              e.pick_mark_colour(c, cx);
                          else
                              e.pick_colour(c, cx);
                      })));
    }
    // Any other colour, from the kit's picker.
    const theme::Hsla value = theme::rgb_to_hsl({shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f, 1.0f});
    // The last circle opens the picker. The colour was scaled from 0..255 to 0..1 and turned into
    // HSL above, the form the picker takes.
    row.child(kit::Popover{
        .id = "studio-color-more",
        .trigger = gui::div()
                       .id("studio-color-custom")
                       .size(gui::rem(1.25f))
                       .rounded_full()
                       .border()
                       .border_color(kit::color(app, "border"))
                       .flex()
                       .items_center()
                       .justify_center()
                       .cursor_pointer()
                       .tooltip("Another color")
                       .child(gui::svg("icons/plus.svg").size(gui::rem(0.75f))),
        .anchor = kit::Anchor::TopRight,
        .content = [weak, value, marks_too](kit::PopoverState&, gui::Window& window,
                                            runtime::Context<kit::PopoverState>& cx) {
            // The content is built later than this row, so it works from captured copies of the
            // colour and the flag rather than from this call's locals.
            return kit::ColorPicker{.id = "studio-color-picker",
                                    .value = value,
                                    .on_change =
                                        [weak, marks_too](const theme::Hsla& picked, gui::Window&, runtime::App& app) {
                                            const theme::Rgba rgb = theme::hsl_to_rgb(picked);
                                            // Rounding instead of cutting off keeps a byte stable
                                            // through the trip to HSL and back: a channel that
                                            // returns as 58.99 is 59 again, not 58. A channel of
                                            // 0.5 gives 127.5 and so 128. Alpha is fixed at 255,
                                            // since the picker is shown without an alpha control.
                                            const Color c{std::uint8_t(std::lround(rgb.r * 255)),
                                                          std::uint8_t(std::lround(rgb.g * 255)),
                                                          std::uint8_t(std::lround(rgb.b * 255)), 255};
                                            weak.update_if_live(app, [&](ImageEditor& e, Cx& cx) {
                                                if (marks_too)
                                                    e.pick_mark_colour(c, cx);
                                                else
                                                    e.pick_colour(c, cx);
                                            });
                                        },
                                    .alpha = false}
                .render(window, cx.app());
        }}.render(window, app));
    return row;
}

// Adds the controls that only text marks have. The mark is borrowed from the document for this
// render, while the handlers run later, so they capture its id and copied values and never the
// reference m.
void ImageEditor::add_text_mark_options(gui::Element& panel, std::uint32_t id, const MarkKind::Text& m,
                                        gui::Window& window, Cx& cx) {
    const auto weak = cx.weak_entity();
    // The field's state belongs to the editor and not to this element, so the text being typed
    // outlasts the rebuilding of the panel.
    panel.child(kit::text_area(window, "studio-mark-text", m_text_field));
    panel.child(knob_row(SideSlider::TextSize, fmt::format("{:.0f} px", m.size), window, cx));
    // Copied for the box handler below, which works out the box's colour from the text's colour at
    // the time of this render.
    const Color text_colour = m.color;
    panel.child(kit::checkbox(window, "studio-text-bold")
                    .label("Bold")
                    .checked(m.bold)
                    .on_change(step_toggle(weak, [id](PictureSteps& s, bool on) { return s.bold(id, on); })));
    panel.child(gui::div()
                    .tooltip(ui::wrap_tip_text("A box behind the text, so it reads on anything"))
                    .child(kit::checkbox(window, "studio-text-box")
                               .label("Box")
                               .checked(m.background.has_value())
                               .on_change(step_toggle(weak, [id, text_colour](PictureSteps& s, bool on) {
                                   // Ticking the box sends a colour derived from the text colour;
                                   // unticking sends nullopt, which stands for no box.
                                   return s.text_box(
                                       id, on ? std::optional<Color>(text_box_color(text_colour)) : std::nullopt);
                               }))));
    // The position in this table is cast to TextAlign below, so the entries must stay in the order
    // of that enum. The label also becomes part of the button's id, so the labels must differ.
    static constexpr std::pair<std::string_view, const char*> aligns[] = {{"Left", "icons/text-align-start.svg"},
                                                                          {"Centered", "icons/text-align-center.svg"},
                                                                          {"Right", "icons/text-align-end.svg"}};
    auto row = gui::div().id("studio-text-align").flex_row().gap(gui::rem(0.25f));
    // The bound is written out and must follow the table if an entry is added or removed.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto align = static_cast<TextAlign>(i);
        auto b = kit::icon_button(window, fmt::format("text-align-{}", aligns[i].first), aligns[i].second)
                     .tooltip(std::string(aligns[i].first))
                     .on_click(gui::on_entity(weak, [id, align](ImageEditor& e, Cx& cx) {
                         e.step(cx.app(), [&](PictureSteps& s) { return s.align(id, align); });
                     }));
        // The button of the alignment in force is the highlighted one; it moves at the next
        // render, after the step has changed the mark.
        if (m.align == align) b.primary();
        row.child(std::move(b));
    }
    panel.child(std::move(row));
}

// Fills the panel for one selected mark: its title, a colour row if the kind has a colour, the
// knobs of that kind and a delete button. The handlers that change the mark from here address it
// by id, because the reference may no longer be valid when they run.
void ImageEditor::add_mark_options(gui::Element& panel, const Mark& mark, gui::Window& window, Cx& cx) {
    const auto weak = cx.weak_entity();
    const MarkKind& kind = mark.kind;
    const std::uint32_t id = mark.id;
    // The kind's number indexes mark_kind_names, so the names must stand in the same order as the
    // kinds.
    panel.child(section_title(std::string(mark_kind_names[kind.number()])).id("studio-mark-title"));
    if (auto colour = mark_colour(kind)) panel.child(colour_row(*colour, true, window, cx));
    // The branches are picked at compile time, which is needed because m.stroke, m.size and the
    // like exist only in some kinds. A kind that matches no branch still gets its title, any
    // colour row and the delete button.
    std::visit(
        [&](const auto& m) {
            using K = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<K, MarkKind::Rect> || std::is_same_v<K, MarkKind::Ellipse>) {
                panel.child(knob_row(SideSlider::LineWidth, fmt::format("{:.1f} px", m.stroke), window, cx));
                // A new fill starts in the colour of the outline as it was at this render.
                // Unticking passes nullopt, which takes the fill away.
                const Color base = m.color;
                panel.child(kit::checkbox(window, "studio-mark-fill")
                                .label("Filled")
                                .checked(m.fill.has_value())
                                .on_change(step_toggle(weak, [id, base](PictureSteps& s, bool on) {
                                    return s.fill(id, on ? std::optional<Color>(base) : std::nullopt);
                                })));
            } else if constexpr (std::is_same_v<K, MarkKind::Arrow> || std::is_same_v<K, MarkKind::Line> ||
                                 std::is_same_v<K, MarkKind::Pen>) {
                // These kinds share the line width knob with rectangles and ellipses but have no
                // inside to fill, so they get no checkbox.
                panel.child(knob_row(SideSlider::LineWidth, fmt::format("{:.1f} px", m.stroke), window, cx));
            } else if constexpr (std::is_same_v<K, MarkKind::Text>) {
                add_text_mark_options(panel, id, m, window, cx);
            } else if constexpr (std::is_same_v<K, MarkKind::Step>) {
                panel.child(knob_row(SideSlider::StepSize, fmt::format("{:.0f} px", m.size), window, cx));
            } else if constexpr (std::is_same_v<K, MarkKind::Blur>) {
                panel.child(knob_row(SideSlider::Strength, fmt::format("{:.0f}", m.strength), window, cx));
            } else if constexpr (std::is_same_v<K, MarkKind::Pixelate>) {
                panel.child(knob_row(SideSlider::SquareSize, fmt::format("{:.0f} px", m.size), window, cx));
            } else if constexpr (std::is_same_v<K, MarkKind::Spotlight>) {
                panel.child(knob_row(SideSlider::Dim, fmt::format("{}%", m.dim), window, cx));
            }
        },
        kind.shape);
    // Unlike the controls above, this one captures no id: it acts on whichever mark is selected at
    // the moment of the click.
    panel.child(kit::icon_button(window, "studio-delete-mark", "icons/trash.svg")
                    .tooltip("Delete (\u232b)")
                    .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.delete_selected_mark(cx); })));
}

// Lists the turns and flips first, then the ratios, the resulting size and the closing buttons.
// Picking a ratio goes through pick_aspect, while turning and clearing are passed to step
// directly.
void ImageEditor::add_crop_options(gui::Element& panel, const ImageDocument& doc, gui::Window& window, Cx& cx) {
    const ImageEdit& edit = doc.edit();
    const auto weak = cx.weak_entity();
    struct TurnButton {
        const char* id;
        const char* icon;
        const char* tip;
        Transform transform;
    };
    // Each entry pairs a button with the transform it sends, so a further turn or flip needs only
    // another line here.
    static constexpr TurnButton turns[] = {
        {"studio-rotate-left", "icons/rotate-ccw.svg", "Turn left", Transform::RotateLeft},
        {"studio-rotate-right", "icons/rotate-cw.svg", "Turn right", Transform::RotateRight},
        {"studio-flip-h", "icons/flip-horizontal-2.svg", "Flip left to right", Transform::FlipHorizontal},
        {"studio-flip-v", "icons/flip-vertical-2.svg", "Flip upside down", Transform::FlipVertical},
    };
    auto row = gui::div().flex_row().gap(gui::rem(0.25f));
    for (const TurnButton& t : turns) {
        const Transform transform = t.transform;
        row.child(kit::icon_button(window, t.id, t.icon)
                      .tooltip(t.tip)
                      .on_click(gui::on_entity(weak, [transform](ImageEditor& e, Cx& cx) {
                          e.step(cx.app(), [&](PictureSteps& s) { return s.turn(transform); });
                      })));
    }
    panel.child(std::move(row));
    auto ratios = gui::div().id("studio-aspects").flex_row().flex_wrap().gap(gui::rem(0.25f));
    for (std::size_t i = 0; i < crop_ratios.size(); ++i) {
        const CropRatio& r = crop_ratios[i];
        // An entry without a ratio stands for free cropping and is highlighted while the editor
        // holds no ratio. An entry with 1.5 is highlighted only while m_crop_ratio holds 1.5 as
        // well.
        const bool chosen = r.ratio ? m_crop_ratio == r.ratio : !m_crop_ratio;
        auto b = kit::button(window, fmt::format("studio-aspect-{}", i))
                     .label(std::string(r.label))
                     .small()
                     .on_click(
                         gui::on_entity(weak, [ratio = r.ratio](ImageEditor& e, Cx& cx) { e.pick_aspect(ratio, cx); }));
        if (chosen)
            b.primary();
        else
            b.ghost();
        ratios.child(std::move(b));
    }
    panel.child(std::move(ratios));
    // The size is worked out from the edit and the picture's own width and height at each render.
    // It may have fractions, which the text rounds: 799.6 by 450.2 is shown as 800 × 450.
    const Rect shown = visible_rect(edit, doc.width, doc.height);
    panel.child(gui::div()
                    .id("studio-crop-size")
                    .text_sm()
                    .child(gui::text(fmt::format("{:.0f} \u00d7 {:.0f}", shown.width, shown.height))));
    auto buttons = gui::div().flex_row().gap(gui::rem(0.25f));
    // Without a crop there is nothing to remove, so the button is left out.
    if (edit.crop)
        buttons.child(kit::button(window, "studio-crop-clear")
                          .label("Clear")
                          .ghost()
                          .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) {
                              e.step(cx.app(), [](PictureSteps& s) { return s.remove_crop(); });
                          })));
    // Done only goes back to the select tool. It does not touch the crop, which is already part of
    // the edit.
    buttons.child(kit::button(window, "studio-crop-done")
                      .label("Done")
                      .primary()
                      .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.set_tool(tool_select, cx); })));
    panel.child(std::move(buttons));
}

// The values shown come from the edit itself, so they follow each change at the next render.
// Brightness, contrast and saturation carry a sign because they can go either way from zero; blur
// keeps one decimal.
void ImageEditor::add_adjust_options(gui::Element& panel, const ImageEdit& edit, gui::Window& window, Cx& cx) {
    const auto weak = cx.weak_entity();
    panel.child(knob_row(SideSlider::Brightness, signed_text(edit.adjust.brightness), window, cx));
    panel.child(knob_row(SideSlider::Contrast, signed_text(edit.adjust.contrast), window, cx));
    panel.child(knob_row(SideSlider::Saturation, signed_text(edit.adjust.saturation), window, cx));
    panel.child(knob_row(SideSlider::Blur, fmt::format("{:.1f}", edit.adjust.blur), window, cx));
    panel.child(knob_row(SideSlider::Sharpen, fmt::format("{:.0f}", edit.adjust.sharpen), window, cx));
    // A braced list in a range-for needs elements of a single type. Both tuples deduce to the same
    // one, with the literals as const char*, and a new row must do so too.
    for (const auto& [id, label, flag, on] :
         {std::tuple{"studio-grayscale", "Grayscale", AdjustToggle::Grayscale, edit.adjust.grayscale},
          std::tuple{"studio-invert", "Invert", AdjustToggle::Invert, edit.adjust.invert}}) {
        // A plain local is captured by the handler, since not every compiler accepts a structured
        // binding in a lambda's capture.
        const AdjustToggle which = flag;
        panel.child(kit::checkbox(window, id)
                        .label(label)
                        .checked(on)
                        .on_change(step_toggle(
                            weak, [which](PictureSteps& s, bool checked) { return s.toggle(which, checked); })));
    }
    // Reset is offered only while something differs from a default Adjust, so it disappears again
    // after it has been used.
    if (!(edit.adjust == Adjust{}))
        panel.child(kit::button(window, "studio-adjust-reset")
                        .label("Reset")
                        .ghost()
                        .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) {
                            e.step(cx.app(), [](PictureSteps& s) { return s.reset_adjustments(); });
                        })));
}

// The width and height fields keep their state in the editor, so a number half typed is not lost
// when the panel is rebuilt. The lock's icon and tip show the present state, not what a click
// would bring.
void ImageEditor::add_resize_options(gui::Element& panel, const ImageEdit& edit, gui::Window& window, Cx& cx) {
    const auto weak = cx.weak_entity();
    panel.child(gui::div()
                    .flex_row()
                    .items_center()
                    .gap(gui::rem(0.25f))
                    .child(gui::div().flex_1().child(kit::text_field(window, "studio-width", m_width_field).small()))
                    .child(kit::icon_button(window, "studio-size-lock",
                                            m_keep_proportions ? "icons/link.svg" : "icons/unlink.svg")
                               .tooltip(m_keep_proportions ? "Proportions kept" : "Proportions free")
                               .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.flip_proportions(cx); })))
                    .child(gui::div().flex_1().child(kit::text_field(window, "studio-height", m_height_field).small()))
                    .child(gui::text("px").text_sm()));
    auto row = gui::div().flex_row().flex_wrap().gap(gui::rem(0.25f));
    // Each share is both label and argument: 50 gives a button reading "50%" that calls
    // size_percent(50). The loop's bound of 3 must follow the length of this list.
    const std::uint32_t shares[] = {25, 50, 75};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t p = shares[i];
        row.child(kit::button(window, fmt::format("studio-percent-{}", i))
                      .label(fmt::format("{}%", p))
                      .small()
                      .ghost()
                      .on_click(gui::on_entity(weak, [p](ImageEditor& e, Cx& cx) {
                          e.step(cx.app(), [&](PictureSteps& s) { return s.size_percent(p); });
                      })));
    }
    // Shown only while the edit holds a size of its own; removing that size also removes this
    // button at the next render.
    if (edit.resize)
        row.child(kit::button(window, "studio-size-clear")
                      .label("Original size")
                      .small()
                      .ghost()
                      .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) {
                          e.step(cx.app(), [](PictureSteps& s) { return s.remove_size(); });
                      })));
    panel.child(std::move(row));
}

// The checkbox is there in both states, as it is the way to turn the frame on. Everything after it
// needs an existing frame.
void ImageEditor::add_frame_options(gui::Element& panel, const ImageEdit& edit, gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    panel.child(gui::div()
                    .tooltip(ui::wrap_tip_text(
                        "Space, a background, round corners and a shadow: for screenshots in docs and slides"))
                    .child(kit::checkbox(window, "studio-frame")
                               .label("Frame")
                               .checked(edit.frame.has_value())
                               .on_change(step_toggle(weak, [](PictureSteps& s, bool on) { return s.frame_on(on); }))));
    // This return must stay ahead of the code below, which reads through edit.frame without
    // testing it again.
    if (!edit.frame) {
        panel.child(hint("Puts the picture on a background, with space, round corners and a shadow.", app));
        return;
    }
    auto row = gui::div().id("studio-backgrounds").flex_row().flex_wrap().gap(gui::rem(0.25f));
    for (std::size_t i = 0; i < frame_backgrounds.size(); ++i) {
        const FrameBackground& bg = frame_backgrounds[i];
        // The backgrounds are compared by value, so a frame whose background equals none of the
        // offered ones leaves every swatch with the thin border.
        const bool current = bg.paint == edit.frame->background;
        auto swatch = gui::div()
                          .id(fmt::format("studio-background-{}", i))
                          .size(gui::rem(1.5f))
                          .rounded(gui::rem(0.25f))
                          .border(current ? 2.0f : 1.0f)
                          .border_color(current ? kit::color(app, "primary.background") : kit::color(app, "border"))
                          .cursor_pointer()
                          .tooltip(std::string(bg.label))
                          .on_click(gui::on_entity(weak, [paint = bg.paint](ImageEditor& e, Cx& cx) {
                              e.step(cx.app(), [&](PictureSteps& s) { return s.frame_background(paint); });
                          }));
        // An entry without a paint gets no fill and shows just its border.
        if (bg.paint) swatch.bg(paint_colour(*bg.paint));
        row.child(std::move(swatch));
    }
    panel.child(std::move(row));
    panel.child(knob_row(SideSlider::Padding, fmt::format("{} px", edit.frame->padding), window, cx));
    panel.child(knob_row(SideSlider::Corners, fmt::format("{} px", edit.frame->radius), window, cx));
    panel.child(knob_row(SideSlider::Shadow, fmt::format("{}%", edit.frame->shadow), window, cx));
}

// Chooses what the panel shows, in a fixed order: nothing for a picture that is not open, then the
// selected mark, then the options of the tool. The document is only read here; changes come later
// from the handlers.
gui::Element ImageEditor::render_side_panel(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const ImageDocument& doc = m_document.read(app);
    const ImageEdit& edit = doc.edit();
    auto panel = gui::div()
                     .id("studio-side-panel")
                     .flex_col()
                     .gap(gui::rem(0.75f))
                     .w(gui::rem(16))
                     .flex_none()
                     .p(gui::rem(0.75f))
                     .overflow_y_scroll()
                     .border_l()
                     .border_color(kit::color(app, "border"));
    // The empty panel still has its width and border, so the layout beside it does not shift once
    // the picture opens.
    if (!picture_open(doc)) return panel;

    // The selection is only an id and may name a mark that the edit no longer has; the null result
    // then leads on to the tool's options. The pointer refers into the edit and is used during
    // this render only.
    const Mark* selected = m_selected ? find_mark(edit, *m_selected) : nullptr;
    // The order of the tool numbers matters here. Tools below tool_adjust, apart from tool_select,
    // keep their own options even while a mark is selected; from tool_adjust upwards the mark
    // comes first.
    if (selected && (m_tool == tool_select || m_tool >= tool_adjust)) {
        add_mark_options(panel, *selected, window, cx);
        return panel;
    }

    if (m_tool == tool_select) {
        panel.child(
            hint("Pick a tool on the left, or describe the edit to the agent. Click a mark to change it.", app));
    } else if (m_tool == tool_crop) {
        add_crop_options(panel, doc, window, cx);
    } else if (m_tool == tool_adjust) {
        add_adjust_options(panel, edit, window, cx);
    } else if (m_tool == tool_resize) {
        add_resize_options(panel, edit, window, cx);
    } else if (m_tool == tool_frame) {
        add_frame_options(panel, edit, window, cx);
    } else {
        // This also relies on the numbering: of the tools that reach this branch, those up to
        // tool_step get a colour row. It sets the editor's colour through pick_colour, so
        // marks_too is false.
        if (m_tool <= tool_step) panel.child(colour_row(m_mark_color, false, window, cx));
        const char* text = "Drag on the picture.";
        if (m_tool == tool_text) text = "Click where the text goes, then type it here.";
        if (m_tool == tool_step) text = "Click to place 1, 2, 3\u2026";
        // The tools are compared by bare number here and in the next line, so renumbering them
        // means changing these tests too. A tool that matches none of the tests keeps the general
        // hint.
        if (m_tool == 8 || m_tool == 9) text = "Drag over what to hide: emails, tokens, names.";
        if (m_tool == 10) text = "Drag around what matters; the rest dims.";
        panel.child(hint(text, app));
    }
    return panel;
}

}  // namespace studio
