// The PDF renderer behind the module's interface (pdf_module.h).

#include <QPdfDocument>

#include "documents/viewers/pdf_module.h"

namespace {

namespace pdf = documents::pdf_module;

class RendererFile final : public pdf::File {
public:
    pdf::Opened open(const QString& path) override {
        const QPdfDocument::Error opened = m_document.load(path);
        if (opened == QPdfDocument::Error::None && m_document.status() == QPdfDocument::Status::Ready)
            return pdf::Opened::Ready;
        if (opened == QPdfDocument::Error::IncorrectPassword) return pdf::Opened::PasswordProtected;
        if (opened == QPdfDocument::Error::UnsupportedSecurityScheme) return pdf::Opened::UnsupportedSecurity;
        return pdf::Opened::Invalid;
    }
    int page_count() const override { return m_document.pageCount(); }
    QSizeF page_point_size(int page) const override { return m_document.pagePointSize(page); }
    QImage render(int page, QSize pixels) const override { return m_document.render(page, pixels); }

private:
    // The renderer's drawing call is not marked const, though it changes
    // nothing a caller sees.
    mutable QPdfDocument m_document;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) pdf::File* quillmarch_pdf_file() { return new RendererFile(); }
