#include "documents/viewers/pdf_document.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "documents/error.h"
#include "platform/program_module.h"
#include "platform/read_file.h"

namespace documents {

namespace {

QRgb on_white(QRgb pixel, bool premultiplied) {
    const unsigned alpha = qAlpha(pixel);
    return (premultiplied ? pixel : qPremultiply(pixel)) + (255 - alpha) * 0x01010101u;
}

// Most of a page is paper the renderer left blank: four blank pixels are
// taken at once.
void lay_on_white(QRgb* row, int width, bool premultiplied) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        std::uint64_t pair[2];
        std::memcpy(pair, row + x, sizeof pair);
        if ((pair[0] | pair[1]) == 0) {
            std::memset(row + x, 0xFF, sizeof pair);
            continue;
        }
        for (int i = x; i < x + 4; ++i) row[i] = on_white(row[i], premultiplied);
    }
    for (; x < width; ++x) row[x] = on_white(row[x], premultiplied);
}

base::Result<pdf_module::Entry> renderer() {
    static const base::Result<void*> entry =
        platform::program_module_entry(pdf_module::file_name, QM_PDF_MODULE, pdf_module::entry_name);
    if (!entry) return base::fail(base::Error("PDFs cannot be shown here").with_cause(entry.error()));
    return reinterpret_cast<pdf_module::Entry>(*entry);
}

}  // namespace

PdfDocument::PdfDocument(std::unique_ptr<pdf_module::File> document) : m_document(std::move(document)) {}
PdfDocument::~PdfDocument() = default;

int PdfDocument::page_count() const { return m_document->page_count(); }

std::optional<QImage> PdfDocument::render_page(int page, float scale) const {
    if (page < 0 || page >= page_count() || !(scale > 0)) return std::nullopt;
    const QSizeF points = pdf_page_size(m_document->page_point_size(page));
    const QSize pixels(static_cast<int>(std::lround(points.width() * scale)),
                       static_cast<int>(std::lround(points.height() * scale)));
    if (pixels.isEmpty()) return std::nullopt;
    QImage drawn = m_document->render(page, pixels);
    if (drawn.isNull() || drawn.width() == 0 || drawn.height() == 0) return std::nullopt;
    // The renderer leaves what the page does not paint transparent: white
    // goes under it in place, pixel by pixel (a painter converts every row
    // of this unpremultiplied format there and back). A pixel laid over
    // white is its premultiplied self plus the white its alpha lets through.
    if (!drawn.hasAlphaChannel()) return drawn;
    if (drawn.format() != QImage::Format_ARGB32 && drawn.format() != QImage::Format_ARGB32_Premultiplied)
        drawn.convertTo(QImage::Format_ARGB32_Premultiplied);
    const bool premultiplied = drawn.format() == QImage::Format_ARGB32_Premultiplied;
    const int width = drawn.width();
    const qsizetype stride = drawn.bytesPerLine();
    uchar* const bits = drawn.bits();
    for (int y = 0, height = drawn.height(); y < height; ++y)
        lay_on_white(reinterpret_cast<QRgb*>(bits + y * stride), width, premultiplied);
    return drawn;
}

QSizeF pdf_page_size(QSizeF points) {
    constexpr double tiny = 1.0 / 4096.0;
    if (std::abs(points.width()) < tiny || std::abs(points.height()) < tiny) return {595.2756, 841.8898};
    return {std::max(points.width(), 1.0), std::max(points.height(), 1.0)};
}

base::Result<OpenedPdf> open_pdf(const std::filesystem::path& path) {
    // Opened first, so that an unreadable file says why in the system's
    // words and a pipe is refused; the renderer then opens that very file.
    platform::NamedFile file = QM_TRY(platform::NamedFile::open(path));
    const std::uint64_t size = file.size();
    // The renderer reads the whole file, and reads it again to mend a broken
    // one: past this, a file is not shown here.
    constexpr std::uint64_t most_pdf_bytes = 512 * 1024 * 1024;
    if (size > most_pdf_bytes)
        return base::fail(fmt::format("This PDF is {} MB; at most {} MB are shown here.", size / (1024 * 1024),
                                      most_pdf_bytes / (1024 * 1024)));
    const pdf_module::Entry make = QM_TRY(renderer());
    std::unique_ptr<pdf_module::File> document(make());
    const pdf_module::Opened opened = document->open(QString::fromStdString(file.reopening_path().string()));
    if (opened != pdf_module::Opened::Ready) {
        const char* form = opened == pdf_module::Opened::PasswordProtected     ? "Decryption(PasswordProtected)"
                           : opened == pdf_module::Opened::UnsupportedSecurity ? "Decryption(UnsupportedAlgorithm)"
                                                                               : "Invalid";
        return base::fail(fmt::format("Not a readable PDF ({}); it may be encrypted.", form));
    }
    const int pages = document->page_count();
    if (pages <= 0) return base::fail("This PDF has no pages.");
    OpenedPdf out;
    out.file_size = size;
    out.page_sizes.reserve(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) out.page_sizes.push_back(pdf_page_size(document->page_point_size(i)));
    out.document = std::make_shared<const PdfDocument>(std::move(document));
    return out;
}

}  // namespace documents
