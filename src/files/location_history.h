#pragma once

// Where the user was before each jump between files or within one, for the
// files tool's back and forward: two stacks, like a browser's. Recording a
// new place forgets the way forward; a step moves the current place to the
// other stack, so back then forward returns to it. Places whose file is gone
// are dropped when a step reaches them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace files {

struct Location {
    std::string display_path;
    // From 0.
    std::uint32_t line = 0;
    friend bool operator==(const Location&, const Location&) = default;
};

class LocationHistory {
public:
    static constexpr std::size_t limit = 100;

    // Nothing is recorded while a step opens its place: that jump is the step's own.
    void record(Location location);
    // The place to open, going back or forward from `current` (none when no
    // file is in front). Places for which `exists` is false are dropped for good.
    std::optional<Location> step(bool back, std::optional<Location> current,
                                 const std::function<bool(const std::string& display_path)>& exists);
    // Brackets the opening of a step's place.
    void set_navigating(bool on) { m_navigating = on; }

    const std::vector<Location>& back() const { return m_back; }
    const std::vector<Location>& forward() const { return m_forward; }

private:
    std::vector<Location> m_back;
    std::vector<Location> m_forward;
    bool m_navigating = false;
};

}  // namespace files
