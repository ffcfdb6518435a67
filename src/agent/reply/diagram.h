#pragma once

// One Mermaid diagram of a reply: drawn once, off the UI thread's way, into
// a picture that its card shows (the renderer's bitmap, else its SVG). A changed source is a new diagram, so
// a diagram never draws again; streaming text past it costs it nothing.
//
//   auto diagram = agent::Diagram::create(app, "graph TD\n  a --> b\n");
//   ... gui::view(diagram) ...   // "Drawing the diagram…", then the card
//
// The renderer is the application's `DiagramRenderer` global (the web
// engine page of `mermaid_page.h` in the program, a fake in tests); a
// diagram made while none is installed fails with a message that says so.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <QByteArray>

#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "runtime/task.h"
#include "ui/images_safe/picture.h"

namespace gui {
class Window;
}

namespace agent {

// What a Mermaid renderer gave for one source.
struct MermaidSvg {
    std::string svg;
    // The same drawing as a PNG at a finer scale than its natural size; what
    // is shown when present, since the SVG renderer here leaves edges out.
    QByteArray png = {};
};
struct MermaidError {
    // The renderer's own error text, as it wrote it.
    std::string message;
};
// The renderer ended without an answer of its own (it crashed, or its page went).
struct MermaidAbnormalEnd {};
using MermaidOutcome = std::variant<MermaidSvg, MermaidError, MermaidAbnormalEnd>;

// Mermaid text to SVG text with the dark or the default preset. Called on
// the UI thread; the drawing itself happens elsewhere and the task ends on
// the UI thread. Dropping the task abandons the drawing.
class MermaidRenderer {
public:
    virtual ~MermaidRenderer() = default;
    virtual runtime::Task<MermaidOutcome> render(std::string source, bool dark, runtime::App& app) = 0;
};

// The application's renderer; absent until the program or a test installs it.
struct DiagramRenderer {
    std::shared_ptr<MermaidRenderer> renderer;
};
QM_HOOK(agent, DiagramRenderer);

struct DiagramDrawing {};
struct DiagramDrawn {
    // The bitmap as a PNG picture, else the SVG text as an SVG picture.
    std::shared_ptr<const ui::EncodedPicture> picture;
    // The picture's natural size in px.
    float width = 0;
    float height = 0;
};
struct DiagramFailed {
    std::string message;
};
using DiagramState = std::variant<DiagramDrawing, DiagramDrawn, DiagramFailed>;

inline constexpr std::string_view diagram_abnormal_end_message = "the diagram could not be drawn";
inline constexpr float default_diagram_width = 680;

class Diagram {
public:
    using Cx = runtime::Context<Diagram>;

    // Reads the theme's mode now and starts drawing at once.
    Diagram(std::string source, Cx& cx);
    static runtime::Entity<Diagram> create(runtime::App& app, std::string source);

    const std::string& source() const { return m_source; }
    const DiagramState& state() const { return m_state; }
    // Whether it was (or is being) drawn with the dark preset.
    bool dark() const { return m_dark; }

    // The card: "Drawing the diagram…", the drawn picture, or the source
    // with the failure and a copy button.
    gui::Element render(gui::Window& window, Cx& cx);

private:
    std::string m_source;
    DiagramState m_state;
    bool m_dark = false;
    runtime::Task<void> m_task;
};

// The drawing's outcome as a diagram holds it: the picture with the size read
// from the SVG, or the failure's message.
DiagramState diagram_state_of(MermaidOutcome outcome);

// The natural size written in an SVG's opening tag: its width and height,
// else its viewBox, else 680 × 408.
std::pair<float, float> svg_natural_size(std::string_view svg);
// The value of ` name="…"` in a tag; only double-quoted values after a space.
std::optional<std::string_view> svg_attribute(std::string_view tag, std::string_view name);
// A length in px ("12", "12px", " 12.5 "); none for percentages, em and the like.
std::optional<float> parse_svg_length(std::string_view value);

}  // namespace agent
