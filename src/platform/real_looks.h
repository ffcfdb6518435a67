#pragma once

// The one real containment check (`platform::really_holds`) with its looks
// answered by the caller: for a judgement whose looks at paths are made
// ahead, each where a look at its path belongs (the thread of the drive the
// kernel lands it on), rather than on the thread the judgement runs on.
//
//   platform::RealLooks looks{.canonical = answered_canonical, .there = answered_there};
//   if (platform::really_holds(workspace, asked, looks)) ...

#include <filesystem>
#include <functional>
#include <optional>

namespace platform {

struct RealLooks {
    // The path's canonical form, every link followed; none when it has none.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> canonical;
    // Whether anything is at the path, a final link not followed. A look
    // that fails other than by finding nothing counts as something there.
    std::function<bool(const std::filesystem::path&)> there;
};

[[nodiscard]] bool really_holds(const std::filesystem::path& folder, const std::filesystem::path& path,
                                const RealLooks& looks);

// Where the kernel's walk of `path` lands, for a path that need not be there
// yet, asked through `looks`: the walk `really_holds` makes of its path, for
// a caller that answers its looks ahead to make every look of it at once.
[[nodiscard]] std::optional<std::filesystem::path> real_place(const std::filesystem::path& path,
                                                              const RealLooks& looks);

}  // namespace platform
