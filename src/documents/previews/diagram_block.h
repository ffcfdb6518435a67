#pragma once

// Mermaid code blocks in rendered Markdown, drawn as diagram cards. The
// drawing runs through the program's renderer (never on the UI thread) and
// lands in the process's diagram cache, which the block looks up at every
// render; a block shown in several windows starts one drawing, and every
// window that showed it is drawn again when it ends.
//
//   hooks.custom_block = &documents::mermaid_block;

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "documents/previews/mermaid_preview.h"
#include "gui/element.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

inline constexpr float diagram_card_width = 756;

// The cached result for the text, or the renderer's once drawn and stored.
// The renderer gets the text trimmed; the cache keeps it as given.
runtime::Task<DiagramResult> draw_diagram(std::string source, bool dark, runtime::App& app);

// Starts drawing unless the same text and theme are already being drawn;
// `window` is drawn again when the drawing ends.
void start_drawing(std::string source, bool dark, gui::Window& window, runtime::App& app);

// Hands the pictures the cache let go back to the windows' caches.
void release_evicted_pictures(runtime::App& app);

// What a `mermaid` code block becomes: "Drawing the diagram…" until its
// drawing is cached, then its card or its failure with the code.
gui::Element diagram_element(const std::string& code, bool dark, gui::Window& window, runtime::App& app);
// "mermaid-<hash of the code>", the same for the same code everywhere.
std::string diagram_element_id(std::string_view code);

// The Markdown views' hook: a block whose language is exactly "mermaid".
std::optional<gui::Element> mermaid_block(const kit::markdown::CodeBlock& block, gui::Window& window,
                                          runtime::App& app);

}  // namespace documents
