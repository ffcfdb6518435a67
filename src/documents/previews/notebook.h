#pragma once

// A Jupyter notebook's saved state read for showing: its cells in order
// with their sources, the code cells' counts and outputs (texts, pictures
// checked by their header before anything is decoded, errors), and the
// language its code is highlighted as. Nothing is run. Blocking and pure.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QSizeF>

#include "base/error.h"
#include "ui/images_safe/picture.h"

namespace documents {

using SharedText = std::shared_ptr<const std::string>;

namespace notebook_output {
struct Text {
    SharedText text;
};
struct Picture {
    QSizeF size;
    // Decoded when first drawn, by the picture cache.
    std::shared_ptr<const ui::EncodedPicture> picture;
};
struct Error {
    SharedText text;
};
}  // namespace notebook_output
using CellOutput = std::variant<notebook_output::Text, notebook_output::Picture, notebook_output::Error>;

enum class CellKind : std::uint8_t { Markdown, Code, Raw };

struct NotebookCell {
    CellKind kind = CellKind::Raw;
    SharedText source;
    std::optional<std::uint64_t> execution_count;
    std::vector<CellOutput> outputs;
};

struct Notebook {
    std::string language;
    std::vector<NotebookCell> cells;
};

inline constexpr std::string_view picture_too_large_text = "(an image too large to show)";

// The error's message is what follows "Not a notebook: ".
base::Result<Notebook> read_notebook(std::string_view text);

// The pictures of a code cell's outputs, in order.
std::vector<std::shared_ptr<const ui::EncodedPicture>> notebook_pictures(const NotebookCell& cell);

}  // namespace documents
