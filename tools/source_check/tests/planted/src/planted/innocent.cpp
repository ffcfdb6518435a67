// Near relations of the banned calls that ask nothing of a path, and a
// library's own inline code that words a code (a future's wait) where the
// program names no such words.
#include <sys/stat.h>
#include <QDir>

#include <chrono>
#include <filesystem>
#include <future>

int planted_innocent(int descriptor, const std::filesystem::path& folder) {
    struct stat facts {};
    const QString home = QDir::homePath() + QDir::separator();
    const std::filesystem::path joined = (folder / "a/../b").lexically_normal();
    std::promise<void> promise;
    const bool ready = promise.get_future().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return ::fstat(descriptor, &facts) + int(joined.native().size()) + int(home.size()) + ready;
}
