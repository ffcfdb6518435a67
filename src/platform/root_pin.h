#pragma once

// A workspace's root held to the folder it was when the workspace opened.
//
// The contained path opens a root by its path each time (`beneath.h`), so a
// root renamed away and replaced by a link or another folder would take
// every later write there. While a pin is held for a root, the contained
// path refuses that root once the folder at its path is no longer the one
// pinned (its device and inode), with a sentence saying so. Roots nobody
// pinned are opened as before.

#include <filesystem>
#include <string>

#include "base/error.h"

namespace platform {

class RootPin {
public:
    RootPin() = default;
    // Pins `root` (made absolute) to the folder found there now, links and
    // all, as the contained path opens it; holds nothing when there is none.
    // Pins of one root share the first folder pinned.
    explicit RootPin(const std::filesystem::path& root);
    RootPin(RootPin&& other) noexcept;
    RootPin& operator=(RootPin&& other) noexcept;
    RootPin(const RootPin&) = delete;
    RootPin& operator=(const RootPin&) = delete;
    ~RootPin();

    // Whether the root's path no longer leads to the pinned folder (moved,
    // replaced or gone).
    bool moved() const;
    const std::filesystem::path& root() const { return m_root; }

private:
    void release();
    std::filesystem::path m_root;
};

// Pins `root` (as `RootPin` does) for a workspace that agents reach while no
// screen of it is open; a root pinned already keeps its first folder. The
// pin lasts until the last `RootPin` of the root goes, so that a workspace
// opened again after its folder was replaced pins the folder there then.
void hold_root_pin(const std::filesystem::path& root);

// Whether `root` is pinned and its path no longer leads to the pinned folder.
bool root_replaced(const std::filesystem::path& root);

// Nothing when `root` is pinned to the folder open at `folder`, or is not
// pinned at all; else an error of kind Refused that says the folder moved.
[[nodiscard]] base::Result<void> check_pinned_root(const std::filesystem::path& root, int folder);

// The sentence of that refusal, for a view that says its folder moved.
std::string root_moved_message(const std::filesystem::path& root);

}  // namespace platform
