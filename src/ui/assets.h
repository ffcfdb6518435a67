#pragma once

// Where the framework's icons come from: the program's own icon set first,
// the kit's for every other path, and the agents' logos beside them.

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "base/error.h"

namespace ui {

class Assets {
public:
    // The icon's bytes: the program's own (borrowed, never copied), else the
    // kit's; none for the empty path. A path nobody carries is an error.
    [[nodiscard]] base::Result<std::optional<QByteArray>> load(std::string_view path) const;
    // Every path of both sets that begins with `prefix`, sorted, each once.
    [[nodiscard]] base::Result<std::vector<std::string>> list(std::string_view prefix) const;

    // The own set's paths ("icons/<name>.svg"), as the framework draws them.
    static const std::vector<std::string>& own_paths();
    // Makes the framework's icon set look in the own set before the kit's
    // folders; called at start once the kit has set its own.
    static void install();
    // The resource folder of the own set.
    static QString own_root();
};

// The brand pictures of the supported agents by key ("claude", "codex",
// "gemini", "antigravity", "cline"): the SVG and its picture, 64 pixels
// square (drawn at twice that for sharp screens). None for any other key.
struct AgentLogo {
    QByteArray svg;
    QImage image;
};
// Any thread; waits while the logos are being drawn elsewhere.
const AgentLogo* agent_logo(std::string_view key);
// Draws the logos on a thread of its own, which the caller ends, unless they
// are drawn or being drawn already: the start's first window shows them, and
// its thread then finds them drawn.
std::jthread draw_agent_logos_aside();

}  // namespace ui
