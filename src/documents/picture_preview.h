#pragma once

// The picture of an image file, shown whole in the document: read and
// decoded in the background (turned by its orientation tag), drawn centred
// at the largest size that fits the pane but never above its own, under a
// line of its facts ("1920 × 1080 · PNG · 2.4 MB").

#include <filesystem>
#include <optional>
#include <string>

#include <QImage>
#include <QSizeF>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

class PicturePreview {
public:
    using Cx = runtime::Context<PicturePreview>;

    PicturePreview(Cx& cx, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);

    // Reads the file again; the old picture stays until the new one is in.
    void load(Cx& cx);

    const std::optional<QImage>& picture() const { return m_picture; }
    const std::string& facts() const { return m_facts; }
    const std::optional<std::string>& message() const { return m_message; }

private:
    std::filesystem::path m_path;
    std::optional<QImage> m_picture;
    std::string m_facts;
    std::optional<std::string> m_message;
    std::optional<QSizeF> m_area;
    runtime::Task<void> m_loading;
};

}  // namespace documents
