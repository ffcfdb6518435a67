/*
 * Keeps one process-wide table from a root's normalized path to the device and inode of the folder
 * first found there, plus a count of the RootPins sharing that entry. Constructing a RootPin or
 * calling hold_root_pin fills the table, and releasing the last RootPin of a root removes its
 * entry. The checks compare the recorded identity with what a path or an open descriptor leads to
 * now. One mutex guards the table.
 */
#include "platform/root_pin.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/folders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

struct Pinned {
    dev_t device = 0;
    ino_t inode = 0;
    // Counts RootPins only; an entry made by hold_root_pin starts at 0 and stays until a RootPin
    // has come and gone.
    std::size_t holders = 0;
};

struct Pins {
    std::mutex lock;
    std::map<std::string, Pinned> roots;
};

Pins& pins() {
    // Never deleted, so a RootPin destroyed during static destruction still finds the table and
    // its mutex.
    static Pins* all = new Pins();
    return *all;
}

// The root as the contained path names it: absolute, normal, without a
// trailing separator.
std::string key_of(const fs::path& root) {
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    fs::path normal = (ec ? root : absolute).lexically_normal();
    // "/w/a/" normalizes with an empty filename, so its parent "/w/a" is taken; "/" has no
    // relative part and stays.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal.string();
}

}  // namespace

RootPin::RootPin(const fs::path& root) {
    struct stat st {};
    // Returning here leaves m_root empty, which release() and moved() read as holding nothing.
    if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const std::string key = key_of(root);
    Pins& all = pins();
    std::lock_guard held(all.lock);
    // A root held for agents already keeps the folder it was held to.
    auto it = all.roots.try_emplace(key, Pinned{.device = st.st_dev, .inode = st.st_ino, .holders = 0}).first;
    ++it->second.holders;
    m_root = key;
}

RootPin::RootPin(RootPin&& other) noexcept : m_root(std::exchange(other.m_root, {})) {}

RootPin& RootPin::operator=(RootPin&& other) noexcept {
    if (this != &other) {
        // Gives up this pin's own count first; the count behind the other's root moves over with
        // the path, so it is not raised again.
        release();
        m_root = std::exchange(other.m_root, {});
    }
    return *this;
}

RootPin::~RootPin() { release(); }

void RootPin::release() {
    if (m_root.empty()) return;
    Pins& all = pins();
    std::lock_guard held(all.lock);
    // With two pins of one root, the first release takes holders from 2 to 1 and the second to 0,
    // which erases the entry.
    if (auto it = all.roots.find(m_root.string()); it != all.roots.end() && --it->second.holders == 0)
        all.roots.erase(it);
    m_root.clear();
}

void hold_root_pin(const fs::path& root) {
    struct stat st {};
    if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    Pins& all = pins();
    std::lock_guard held(all.lock);
    // An entry of nobody's holding is the program's own: the first RootPin
    // shares it, and its last takes it away.
    all.roots.try_emplace(key_of(root), Pinned{.device = st.st_dev, .inode = st.st_ino, .holders = 0});
}

bool root_replaced(const fs::path& root) {
    const std::string key = key_of(root);
    Pinned pinned;
    {
        Pins& all = pins();
        std::lock_guard held(all.lock);
        auto it = all.roots.find(key);
        if (it == all.roots.end()) return false;
        // Copied out so that the stat below runs without the lock, and a slow file system does not
        // block other users of the table.
        pinned = it->second;
    }
    struct stat st {};
    return ::stat(key.c_str(), &st) != 0 || st.st_dev != pinned.device || st.st_ino != pinned.inode;
}

bool RootPin::moved() const {
    if (m_root.empty()) return false;
    struct stat st {};
    const bool found = ::stat(m_root.c_str(), &st) == 0;
    Pins& all = pins();
    std::lock_guard held(all.lock);
    auto it = all.roots.find(m_root.string());
    if (it == all.roots.end()) return false;
    return !found || st.st_dev != it->second.device || st.st_ino != it->second.inode;
}

std::string root_moved_message(const fs::path& root) {
    return fmt::format(
        "The workspace folder {} was moved or replaced since the workspace opened, so nothing is read or written "
        "there until the workspace is opened again.",
        root.string());
}

base::Result<void> check_pinned_root(const fs::path& root, int folder) {
    const std::string key = key_of(root);
    Pins& all = pins();
    Pinned pinned;
    {
        std::lock_guard held(all.lock);
        auto it = all.roots.find(key);
        if (it == all.roots.end()) return {};
        pinned = it->second;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so a swap at the path after the open cannot change
    // the answer; a failed fstat is refused too.
    if (::fstat(folder, &st) == 0 && st.st_dev == pinned.device && st.st_ino == pinned.inode) return {};
    return base::fail(base::Error(PlatformErrorKind::Refused, root_moved_message(key)));
}

}  // namespace platform
