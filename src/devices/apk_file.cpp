#include "devices/apk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/beneath.h"
#include "platform/fd_io.h"
#include "platform/read_file.h"
#include "platform/root.h"
#include "platform/unique_fd.h"

namespace devices {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view manifest_name = "AndroidManifest.xml";
// The end record is 22 bytes and may be followed by a comment of up to 64 KB.
constexpr std::size_t end_record_size = 22;
constexpr std::size_t longest_tail = end_record_size + 0xffff;
// A central directory past this is not believed.
constexpr std::uint64_t longest_directory = 64u << 20;
// The largest package installed: far above any app's, far below what a
// sparse file an agent names could make the copy cost.
constexpr std::uint64_t most_package_bytes = std::uint64_t{1} << 30;

std::uint32_t le16(const unsigned char* at) { return at[0] | (at[1] << 8); }
std::uint32_t le32(const unsigned char* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

bool read_at(int fd, std::vector<unsigned char>& into, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = platform::retry_on_eintr(
            [&] { return ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got)); });
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

base::Error os_failure(std::string doing) { return base::errno_error(std::move(doing), errno); }

}  // namespace

bool is_android_package(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(end_record_size)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<unsigned char> tail(std::min<std::uint64_t>(size, longest_tail));
    if (!read_at(fd, tail, size - tail.size())) return false;
    // The last end record signature in the tail.
    std::size_t end = tail.size() - end_record_size + 1;
    while (end-- > 0)
        if (le32(&tail[end]) == 0x06054b50) break;
    if (end == static_cast<std::size_t>(-1)) return false;
    const std::uint64_t directory_size = le32(&tail[end + 12]);
    const std::uint64_t directory_offset = le32(&tail[end + 16]);
    if (directory_size > longest_directory || directory_offset + directory_size > size) return false;
    std::vector<unsigned char> directory(directory_size);
    if (!read_at(fd, directory, directory_offset)) return false;
    for (std::size_t at = 0; at + 46 <= directory.size();) {
        if (le32(&directory[at]) != 0x02014b50) return false;
        const std::size_t name_length = le16(&directory[at + 28]);
        const std::size_t extra_length = le16(&directory[at + 30]);
        const std::size_t comment_length = le16(&directory[at + 32]);
        if (at + 46 + name_length > directory.size()) return false;
        const std::string_view name(reinterpret_cast<const char*>(&directory[at + 46]), name_length);
        if (name == manifest_name) return true;
        at += 46 + name_length + extra_length + comment_length;
    }
    return false;
}

base::Result<CheckedApk> CheckedApk::take(const fs::path& apk, const std::optional<fs::path>& workspace) {
    const std::string shown = apk.string();
    const auto refused = [&](std::string why) {
        return base::fail(fmt::format("{} is not installed: {}", shown, std::move(why)));
    };
    // An agent's call is held to its workspace as every other tool is: a
    // file of the user's own elsewhere is installed through the picker.
    if (!workspace) return refused("no workspace is known to hold it, and only a workspace's own file is installed");
    auto root = platform::Root::held_folder(*workspace);
    if (!root) return base::fail(std::move(root).error().context(fmt::format("{} cannot be installed", shown)));
    auto place = root->place(apk);
    if (!place) return refused(fmt::format("it lies outside the workspace {}", root->path().string()));
    // Beneath the workspace, a link is followed only while it stays there;
    // the open never waits on a pipe at the name.
    auto opened = platform::open_beneath(*place, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (!opened) return base::fail(std::move(opened).error().context(fmt::format("{} cannot be installed", shown)));
    auto source = platform::NamedFile::adopt(std::move(*opened), apk);
    if (!source) return refused(source.error().message());
    if (source->size() > most_package_bytes)
        return refused(
            fmt::format("it holds {} bytes, and at most {} are installed", source->size(), most_package_bytes));
    // The package is checked where it lies before a byte is copied: a large
    // file that only bears the name costs nothing.
    if (!is_android_package(source->fd()))
        return base::fail(fmt::format("{} is not an Android package (a zip archive with an {}), so it is not installed",
                                      shown, manifest_name));

    std::string folder_template = (fs::temp_directory_path() / "quillmarch-apk-XXXXXX").string();
    if (!::mkdtemp(folder_template.data())) return base::fail(os_failure("making a folder for the APK's copy"));
    CheckedApk checked{fs::path(folder_template)};
    auto folder = platform::open_own_folder(checked.m_folder);
    if (!folder) return base::fail(std::move(folder).error().context("copying the APK"));
    auto copy = platform::open_beneath(*folder, "install.apk", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (!copy) return base::fail(std::move(copy).error().context("copying the APK"));
    platform::UniqueFd written = std::move(*copy);
    std::array<char, 1 << 16> buffer;
    std::uint64_t copied = 0;
    while (true) {
        const ssize_t n = platform::retry_on_eintr([&] { return ::read(source->fd(), buffer.data(), buffer.size()); });
        if (n < 0) return base::fail(os_failure(fmt::format("reading {}", shown)));
        if (n == 0) break;
        // A file that grows while it is copied stops at the bound too.
        copied += static_cast<std::uint64_t>(n);
        if (copied > most_package_bytes)
            return refused(fmt::format("it grew past {} bytes while it was copied", most_package_bytes));
        if (const int code = platform::write_all(written.get(), {buffer.data(), static_cast<std::size_t>(n)});
            code != 0)
            return base::fail(base::errno_error("copying the APK", code));
    }
    // The copy is what adb installs: a file rewritten since the first look
    // is checked again as copied.
    if (!is_android_package(written.get()))
        return base::fail(fmt::format("{} is not an Android package (a zip archive with an {}), so it is not installed",
                                      shown, manifest_name));
    return checked;
}

CheckedApk::~CheckedApk() {
    if (m_folder.empty()) return;
    // Only what this object made: its one file and its folder.
    (void)::unlink(path().c_str());
    (void)::rmdir(m_folder.c_str());
}

}  // namespace devices
