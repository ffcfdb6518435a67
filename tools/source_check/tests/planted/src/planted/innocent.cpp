// Near relations of the banned calls that ask nothing of a path.
#include <sys/stat.h>
#include <QDir>

#include <filesystem>

int planted_innocent(int descriptor, const std::filesystem::path& folder) {
    struct stat facts {};
    const QString home = QDir::homePath() + QDir::separator();
    const std::filesystem::path joined = (folder / "a/../b").lexically_normal();
    return ::fstat(descriptor, &facts) + int(joined.native().size()) + int(home.size());
}
