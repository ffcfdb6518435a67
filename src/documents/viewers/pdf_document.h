#pragma once

// A PDF file opened in the background and its pages drawn into pictures,
// each render on a pool thread of its own (on a network drive's own thread
// for a file there, since a render reads the file); the document is shared
// by the view and every render and never changes after opening.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QSizeF>

#include "base/error.h"
#include "documents/viewers/pdf_module.h"

namespace documents {

class PdfDocument {
public:
    explicit PdfDocument(std::unique_ptr<pdf_module::File> document);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int page_count() const;
    // A page drawn at `scale` pixels a point on opaque white; none when the
    // page is out of range or draws to nothing.
    std::optional<QImage> render_page(int page, float scale) const;

private:
    std::unique_ptr<pdf_module::File> m_document;
};

struct OpenedPdf {
    std::shared_ptr<const PdfDocument> document;
    // In points, in page order, never empty, each side at least 1.
    std::vector<QSizeF> page_sizes;
    std::uint64_t file_size = 0;
};

// The document with its page sizes, or the sentence the view shows.
[[nodiscard]] base::Result<OpenedPdf> open_pdf(const std::filesystem::path& path);

// A page's size as drawn: A4 when a side is nearly nothing, else each side
// at least one point.
QSizeF pdf_page_size(QSizeF points);

}  // namespace documents
