#include "runtime/own_resources.h"

#include <algorithm>

#include <QByteArray>
#include <QDirIterator>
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

std::vector<std::string> own_resource_files(std::string_view folder) {
    // As above: only the program's own tree, which asks nothing of a drive.
    if (!folder.starts_with(":/")) return {};
    QString root = QString::fromUtf8(folder.data(), qsizetype(folder.size()));
    if (!root.endsWith(u'/')) root += u'/';
    std::vector<std::string> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next().mid(root.size()).toStdString());
    std::ranges::sort(files);
    return files;
}

}  // namespace runtime
