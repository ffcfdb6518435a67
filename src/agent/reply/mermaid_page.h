#pragma once

// The program's Mermaid renderer: the bundled mermaid script run in one
// off-screen web page that every diagram shares. The page is made at the
// first diagram, loads only the script from the program's resources (every
// other request is refused, so a diagram reaches no network), and answers
// each source once: outcomes are kept by the source's hash, preset and
// scale. Each answer carries the SVG and the page's own drawing of it as
// PNG, at twice its natural size or the finest screen's scale.
//
//   app.set_global(agent::DiagramRenderer{agent::make_mermaid_page()});
//
// The web engine is loaded at the first diagram. When it cannot be, or its
// page cannot load, every diagram fails with a message that says the
// renderer could not start; when its process ends, the diagrams waiting
// fail and the next one makes a new page.

#include <memory>

#include "agent/reply/diagram.h"

namespace agent {

std::shared_ptr<MermaidRenderer> make_mermaid_page();

inline constexpr std::string_view mermaid_start_failure = "the diagram renderer could not start";

}  // namespace agent
