/*
 * Takes one Mermaid source from text to a card on screen. Constructing a diagram starts a task
 * that asks the application's renderer for a drawing; the outcome is turned into one of three
 * states, and rendering picks its content from that state alone. Beyond the initial state, only
 * the finished task and the release hook write it. The text helpers work out the size at which a
 * picture is shown by reading the SVG's opening tag, without a full XML parse.
 */
#include "agent/reply/diagram.h"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "gui/window.h"
#include "kit/looks.h"
#include "kit/theme.h"
#include "ui/copy_button.h"
#include "ui/diagram/card.h"
#include "ui/images_safe/sources.h"

namespace agent {
namespace {

constexpr float card_width_limit = 680;

}  // namespace

Diagram::Diagram(std::string source, Cx& cx) : m_source(std::move(source)) {
    // Read once, before the task copies it, so a later change of theme leaves this drawing as it
    // is.
    m_dark = kit::active_theme(cx.app()).mode == theme::Mode::Dark;
    cx.on_release([](Diagram& diagram, runtime::App& app) {
        // The state is swapped out first, so the diagram itself no longer holds the picture when
        // it is handed over for release. A diagram still drawing, or failed, has nothing to give
        // back.
        DiagramState state = std::exchange(diagram.m_state, DiagramDrawing{});
        if (auto* drawn = std::get_if<DiagramDrawn>(&state); drawn && drawn->picture)
            ui::release_picture(std::move(drawn->picture), app);
    });
    // The task works on its own copies of the source and mode and reaches the diagram only through
    // the weak handle, because the drawing may finish after the diagram is gone.
    m_task = cx.spawn([source = m_source, dark = m_dark](runtime::WeakEntity<Diagram> weak,
                                                         runtime::App& app) -> runtime::Task<void> {
        // This error stands when the global is absent and also when it is there but holds a null
        // renderer.
        MermaidOutcome outcome = MermaidError{"no diagram renderer is installed"};
        if (const auto* installed = app.try_global<DiagramRenderer>(); installed && installed->renderer) {
            // A shared copy lives in the coroutine across the `co_await`, so the renderer outlasts
            // its drawing even if the global is replaced meanwhile.
            std::shared_ptr<MermaidRenderer> renderer = installed->renderer;
            auto drawing = renderer->render(source, dark, app);
            outcome = co_await std::move(drawing);
        }
        // A diagram released meanwhile stores nothing.
        (void)weak.update(app, [&](Diagram& diagram, Cx& dcx) {
            diagram.m_state = diagram_state_of(std::move(outcome));
            dcx.notify();
        });
    });
}

runtime::Entity<Diagram> Diagram::create(runtime::App& app, std::string source) {
    return app.new_entity<Diagram>([&](Cx& cx) { return Diagram(std::move(source), cx); });
}

DiagramState diagram_state_of(MermaidOutcome outcome) {
    if (auto* error = std::get_if<MermaidError>(&outcome)) return DiagramFailed{std::move(error->message)};
    if (std::holds_alternative<MermaidAbnormalEnd>(outcome))
        return DiagramFailed{std::string(diagram_abnormal_end_message)};
    // The two other alternatives have returned by now, so this `get` cannot throw.
    MermaidSvg& drawn = std::get<MermaidSvg>(outcome);
    // The size is read from the SVG even when the PNG is shown, because the bitmap has more pixels
    // than its natural size: an SVG of 300 × 200 drawn at scale 2 is a PNG of 600 × 400, still
    // shown as 300 × 200.
    const auto [width, height] = svg_natural_size(drawn.svg);
    auto picture = std::make_shared<ui::EncodedPicture>();
    if (drawn.png.isEmpty()) {
        picture->kind = ui::PictureKind::Svg;
        // This constructor copies the bytes, which is needed because the SVG string ends with this
        // function.
        picture->bytes = QByteArray(drawn.svg.data(), qsizetype(drawn.svg.size()));
    } else {
        picture->kind = ui::PictureKind::Png;
        picture->bytes = std::move(drawn.png);
    }
    picture->id = ui::next_picture_id();
    return DiagramDrawn{std::move(picture), width, height};
}

// The result is a view into `tag` and lives no longer than its text. In `<svg width="12px"` the
// needle is found at 4 and is 8 long, so the value runs from 12 up to the quote at 16: `12px`.
std::optional<std::string_view> svg_attribute(std::string_view tag, std::string_view name) {
    // The leading space keeps `width` from matching the end of a longer name such as
    // `stroke-width`.
    const std::string needle = fmt::format(" {}=\"", name);
    const std::size_t at = tag.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + needle.size();
    const std::size_t end = tag.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(start, end - start);
}

std::optional<float> parse_svg_length(std::string_view value) {
    while (value.ends_with("px")) value.remove_suffix(2);
    value = base::trim_unicode_space(value);
    if (value.empty()) return std::nullopt;
    float number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole text must be used up: "100%" parses as 100 but stops at the percent sign, so it
    // gives none.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

std::pair<float, float> svg_natural_size(std::string_view svg) {
    const std::pair<float, float> fallback{default_diagram_width, default_diagram_width * 0.6f};
    const std::size_t open = svg.find("<svg");
    if (open == std::string_view::npos) return fallback;
    const std::size_t close = svg.find('>', open);
    if (close == std::string_view::npos) return fallback;
    // Only the opening tag is searched, so the width of a shape inside the drawing is never taken
    // for the diagram's.
    const std::string_view tag = svg.substr(open, close - open);
    const auto width = svg_attribute(tag, "width");
    const auto height = svg_attribute(tag, "height");
    // Both lengths must parse; with a width of "100%" the viewBox decides instead, whatever the
    // height says.
    if (width && height) {
        const auto w = parse_svg_length(*width);
        const auto h = parse_svg_length(*height);
        if (w && h) return {*w, *h};
    }
    const auto box = svg_attribute(tag, "viewBox");
    if (!box) return fallback;
    std::vector<float> numbers;
    std::size_t at = 0;
    // Splits at each comma or space, skipping the empty pieces that ", " leaves. After a trailing
    // separator `at` equals the size, where `substr` still gives an empty piece.
    while (at <= box->size()) {
        std::size_t cut = box->find_first_of(", ", at);
        if (cut == std::string_view::npos) cut = box->size();
        const std::string_view piece = box->substr(at, cut - at);
        float number = 0;
        if (!piece.empty()) {
            const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
            // A piece that is not wholly a number is dropped, which leaves the count short of four
            // and leads to the fallback.
            if (error == std::errc() && end == piece.data() + piece.size()) numbers.push_back(number);
        }
        at = cut + 1;
    }
    if (numbers.size() != 4) return fallback;
    // The first two numbers are the origin, which does not affect the size: "-8 -8 300 200" gives
    // 300 × 200.
    return {numbers[2], numbers[3]};
}

gui::Element Diagram::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    // The entity's id goes into the element ids, so that several diagrams in one reply do not
    // share any.
    const auto id = std::uint64_t(cx.entity_id());
    gui::Element card = gui::div()
                            .id(fmt::format("diagram-{}", id))
                            .group("diagram")
                            .relative()
                            .w_full()
                            .flex_col()
                            .p(gui::rem(0.5))
                            .gap(gui::rem(0.25))
                            .set(kit::card_look(app))
                            .bg(kit::color(app, "background"));
    if (std::holds_alternative<DiagramDrawing>(m_state)) {
        return card.child(gui::div()
                              .id(fmt::format("diagram-drawing-{}", id))
                              .text_size(gui::rem(0.75))
                              .text_color(kit::color(app, "muted.foreground"))
                              .child("Drawing the diagram\u2026"));
    }
    if (const auto* drawn = std::get_if<DiagramDrawn>(&m_state)) {
        ui::diagram::DiagramCard shown = ui::diagram::DiagramCard::make(
            fmt::format("diagram-card-{}", id), drawn->picture, drawn->width, drawn->height, m_source);
        shown.max_width = card_width_limit;
        shown.large = false;
        return card.child(shown.render(window, app));
    }
    const auto& failed = std::get<DiagramFailed>(m_state);
    // Applied to the copy button while the group named "diagram" is hovered; the name must match
    // the one given to the card above, or the button stays invisible.
    gui::PaintStyle shown;
    shown.visibility = gui::Visibility::Visible;
    ui::CopyButton copy;
    copy.id = fmt::format("copy-diagram-{}", id);
    copy.tooltip = "Copy the diagram's source";
    // The callback owns a copy of the source, so it does not need the diagram to exist when it is
    // called.
    copy.value = [source = m_source](gui::Window&, runtime::App&) { return source; };
    return card
        .child(gui::div()
                   .id(fmt::format("diagram-source-{}", id))
                   .font_family(kit::active_theme(app).mono_font_family)
                   .text_size(gui::rem(0.75))
                   .whitespace_normal()
                   .child(m_source))
        .child(gui::div()
                   .id(fmt::format("diagram-failure-{}", id))
                   .text_size(gui::rem(0.75))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child("Not drawn: " + failed.message))
        .child(gui::div()
                   .absolute()
                   .top(gui::rem(0.25))
                   .right(gui::rem(0.25))
                   .invisible()
                   .group_hover("diagram", shown)
                   .child(copy.render(window, app)));
}

}  // namespace agent
