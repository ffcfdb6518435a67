#pragma once

// A Mermaid file drawn as a picture in the picture view (with its zoom and
// facts), through the program's diagram renderer. A text that does not draw
// keeps the last picture with the reason in a banner over it. Results are
// kept in one cache of the process, so a text drawn before (after undoing
// a broken edit, or in another view) is not drawn again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QSizeF>

#include "base/error.h"
#include "documents/previews/picture_preview.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "runtime/task.h"
#include "ui/images_safe/picture.h"

namespace documents {

// What the renderer gives: the SVG text, and the same drawing as a PNG at
// a finer scale when it could make one. The bitmap is what is shown: the
// SVG renderer here leaves the diagrams' edges out.
struct DrawnDiagram {
    std::string svg;
    QByteArray png = {};
};

// Mermaid text to a drawing, dark or light; the error's message is the
// renderer's own. The drawing runs elsewhere and the task ends on the UI
// thread, so nothing waits on the UI thread for it.
struct DiagramDrawing {
    std::function<runtime::Task<base::Result<DrawnDiagram>>(std::string source, bool dark, runtime::App& app)> draw;
};
QM_HOOK(documents, DiagramDrawing);

inline constexpr std::string_view diagram_not_drawn = "The diagram could not be drawn.";
inline constexpr std::string_view diagram_empty = "The diagram came out empty.";

struct DiagramResult {
    // The SVG text; none when the drawing failed.
    std::shared_ptr<const std::string> svg;
    QSizeF size;
    std::string failure;
    // What the windows draw and cache: the bitmap, else the SVG itself.
    std::shared_ptr<const ui::EncodedPicture> picture = {};
};

// What is kept of drawn diagrams: at most 64 entries whatever their size,
// beyond that only while their pictures' estimate (width × height × 16
// bytes) stays within 128 MiB; the oldest go first, but never one used in
// the last two seconds.
class DiagramCache {
public:
    static constexpr std::size_t free_entries = 64;
    static constexpr std::uint64_t memory_budget = 134'217'728;
    static constexpr std::chrono::seconds protected_for{2};

    static DiagramCache& process();
    std::optional<DiagramResult> find(const std::string& source, bool dark, std::chrono::steady_clock::time_point now);
    void store(const std::string& source, bool dark, DiagramResult result, std::chrono::steady_clock::time_point now);
    std::size_t size() const;
    void clear();
    // The pictures of entries evicted since the last call.
    std::vector<std::shared_ptr<const ui::EncodedPicture>> take_released();

private:
    struct Entry;
    struct State;
    std::shared_ptr<State> m_state = make_state();
    static std::shared_ptr<State> make_state();
};

// The outcome of the renderer as a diagram's result: the picture with the
// size its SVG gives, or the failure's text (its first line).
DiagramResult diagram_result(base::Result<DrawnDiagram> drawn);

class MermaidPreview {
public:
    using Cx = runtime::Context<MermaidPreview>;

    explicit MermaidPreview(Cx& cx);

    void set_source(std::shared_ptr<const std::string> text, Cx& cx);
    void show_result(const DiagramResult& result, Cx& cx);

    const std::optional<std::string>& message() const { return m_message; }
    const runtime::Entity<PicturePreview>& picture() const { return m_picture; }
    gui::Element render(gui::Window& window, Cx& cx);

private:
    runtime::Task<void> m_task;
    std::optional<std::string> m_message;
    runtime::Entity<PicturePreview> m_picture;
};

}  // namespace documents
