#include <QFile>

#include "base/assert.h"
#include "theme/themes.h"

namespace theme {

std::string builtin_themes_text() {
    // The set is compiled into the program; failing to open it is a build fault.
    QFile file(QStringLiteral(":/quillmarch/theme/themes.json"));
    if (!QM_ASSERT(file.open(QIODevice::ReadOnly))) return {};
    QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace theme
