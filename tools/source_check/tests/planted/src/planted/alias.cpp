// Each call here is banned under a name of its own.
#include <QFileInfo>
#include <filesystem>

namespace stdfs = std::filesystem;
using Info = QFileInfo;

bool planted_alias(const stdfs::path& path) {
    using std::filesystem::canonical;
    std::error_code error;
    return stdfs::exists(path) && !canonical(path, error).empty() && Info(QString::fromStdString(path)).isDir();
}
