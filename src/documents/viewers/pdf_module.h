#pragma once

// Between the program and its PDF module (quillmarch-pdf.so): the PDF
// renderer's library is opened with the first PDF, not at every start. Only
// Qt's value types cross, as the module links the renderer and Qt alone.

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace documents::pdf_module {

enum class Opened { Ready, PasswordProtected, UnsupportedSecurity, Invalid };

class File {
public:
    virtual ~File() = default;
    virtual Opened open(const QString& path) = 0;
    virtual int page_count() const = 0;
    virtual QSizeF page_point_size(int page) const = 0;
    // May be called from several threads at once, as the renderer allows.
    virtual QImage render(int page, QSize pixels) const = 0;
};

// A file not yet opened.
using Entry = File* (*)();

inline constexpr const char* entry_name = "quillmarch_pdf_file";
inline constexpr const char* file_name = "quillmarch-pdf.so";

}  // namespace documents::pdf_module
