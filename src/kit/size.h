#pragma once

// The kit's size scale: extra small to large, or an explicit height in
// pixels. Every length derived from it is written in rem (pixels at the
// standard 16 px rem divided by 16), so controls keep their proportion to
// the window's rem size.

#include <cstdint>
#include <optional>

#include "gui/style.h"

namespace kit {

enum class SizeStep : std::uint8_t { XSmall, Small, Medium, Large };

class Size {
public:
    constexpr Size(SizeStep step = SizeStep::Medium) : m_step(step) {}
    static constexpr Size xsmall() { return Size(SizeStep::XSmall); }
    static constexpr Size small() { return Size(SizeStep::Small); }
    static constexpr Size medium() { return Size(SizeStep::Medium); }
    static constexpr Size large() { return Size(SizeStep::Large); }
    // An explicit size; what it measures is the component's to say (a
    // button's height, a loader's height).
    static constexpr Size pixels(float px) {
        Size s;
        s.m_pixels = px;
        return s;
    }

    constexpr SizeStep step() const { return m_step; }
    constexpr std::optional<float> explicit_pixels() const { return m_pixels; }
    // The figure of this size among four, one a step, or the explicit one.
    constexpr float pick(float xsmall, float small, float medium, float large) const {
        if (m_pixels) return *m_pixels;
        switch (m_step) {
            case SizeStep::XSmall:
                return xsmall;
            case SizeStep::Small:
                return small;
            case SizeStep::Medium:
                return medium;
            case SizeStep::Large:
                return large;
        }
        return medium;
    }

    friend constexpr bool operator==(const Size&, const Size&) = default;

private:
    SizeStep m_step = SizeStep::Medium;
    std::optional<float> m_pixels;
};

// A pixel figure at the standard rem as a length in rem.
inline gui::Length rem_px(float pixels) { return gui::rem(pixels / 16.0f); }

}  // namespace kit
