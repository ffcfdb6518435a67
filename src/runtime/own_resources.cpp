#include "runtime/own_resources.h"

#include <QByteArray>
#include <QResource>
#include <QString>

namespace runtime {

std::optional<std::string> own_resource(std::string_view path) {
    // A path not beginning ":/" would be looked for on the drive.
    if (!path.starts_with(":/")) return std::nullopt;
    const QResource resource(QString::fromUtf8(path.data(), qsizetype(path.size())));
    if (!resource.isValid()) return std::nullopt;
    const QByteArray bytes = resource.uncompressedData();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace runtime
