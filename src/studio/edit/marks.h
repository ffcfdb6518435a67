#pragma once

// The marks laid over a picture or, for a span of time, over a video: eleven
// kinds with their fields, their JSON form, the check every stored mark
// passed, the sizes a new mark is given, and their geometry.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "studio/edit/values.h"

namespace studio {

// A pen's points, shared between the copies of an edit that the history
// keeps: an edit copy costs only the marks that changed.
class SharedPoints {
public:
    SharedPoints() : m_points(empty()) {}
    explicit SharedPoints(std::vector<Point> points)
        : m_points(std::make_shared<const std::vector<Point>>(std::move(points))) {}

    const std::vector<Point>& get() const { return *m_points; }
    // A list of its own to change; the other copies keep theirs.
    std::vector<Point>& edit();
    std::size_t size() const { return m_points->size(); }

    friend bool operator==(const SharedPoints& a, const SharedPoints& b) {
        return a.m_points == b.m_points || *a.m_points == *b.m_points;
    }

private:
    static const std::shared_ptr<const std::vector<Point>>& empty();
    std::shared_ptr<const std::vector<Point>> m_points;
};

enum class TextAlign : std::uint8_t { Left, Center, Right };

inline constexpr Color mark_red{255, 59, 48, 255};
inline constexpr Color highlight_yellow{255, 214, 10, 110};

struct MarkKind {
    struct Rect {
        float x = 0, y = 0, width = 0, height = 0;
        Color color = mark_red;
        float stroke = 0;
        std::optional<Color> fill;
        float radius = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Ellipse {
        float x = 0, y = 0, width = 0, height = 0;
        Color color = mark_red;
        float stroke = 0;
        std::optional<Color> fill;
        friend bool operator==(const Ellipse&, const Ellipse&) = default;
    };
    struct Arrow {
        Point from, to;
        Color color = mark_red;
        float stroke = 0;
        friend bool operator==(const Arrow&, const Arrow&) = default;
    };
    struct Line {
        Point from, to;
        Color color = mark_red;
        float stroke = 0;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Pen {
        SharedPoints points;
        Color color = mark_red;
        float stroke = 0;
        friend bool operator==(const Pen&, const Pen&) = default;
    };
    struct Text {
        float x = 0, y = 0;
        std::string text;
        float size = 0;
        Color color = mark_red;
        std::optional<Color> background;
        bool bold = true;
        TextAlign align = TextAlign::Left;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Step {
        float x = 0, y = 0;
        std::uint32_t number = 0;
        Color color = mark_red;
        float size = 0;
        friend bool operator==(const Step&, const Step&) = default;
    };
    struct Highlight {
        float x = 0, y = 0, width = 0, height = 0;
        Color color = highlight_yellow;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };
    struct Blur {
        float x = 0, y = 0, width = 0, height = 0;
        float strength = 0;
        friend bool operator==(const Blur&, const Blur&) = default;
    };
    struct Pixelate {
        float x = 0, y = 0, width = 0, height = 0;
        float size = 0;
        friend bool operator==(const Pixelate&, const Pixelate&) = default;
    };
    struct Spotlight {
        float x = 0, y = 0, width = 0, height = 0;
        std::uint8_t dim = 55;
        friend bool operator==(const Spotlight&, const Spotlight&) = default;
    };

    // In the kinds' order: the index is the kind's number (0 rect .. 10 spotlight).
    using Shape = std::variant<Rect, Ellipse, Arrow, Line, Pen, Text, Step, Highlight, Blur, Pixelate, Spotlight>;
    Shape shape;

    // A rect at the origin; made in the source file, where the kinds are whole.
    MarkKind();
    MarkKind(Shape value) : shape(std::move(value)) {}

    friend bool operator==(const MarkKind&, const MarkKind&) = default;

    std::size_t number() const { return shape.index(); }
    std::string_view tag() const;
    bool is_box() const;

    // Reads a kind from an object holding "type" and the kind's keys only.
    static Read<MarkKind> from_json(const Json& value);
    // Reads a kind from the keys of an object that its holder did not take
    // (`holder_keys`, such as "id"); `holder` names the holder in messages.
    static Read<MarkKind> from_fields(const Json& object, std::span<const std::string_view> holder_keys);
    // The kind's own keys, "type" not counted.
    std::size_t field_count() const;
    // Writes "type" and every field into `out`, after what the holder wrote.
    void write_json(Json& out) const;
    Json to_json() const;

    // The check every stored mark passed: lengths, finite numbers, boxes made
    // positive, sizes clamped. An error refuses the whole change.
    Read<void> check();
    // Fills the sizes left at 0 or below to suit a picture whose longer side
    // is `side`.
    void fill_defaults(float side);

    // A new kind from a drag of a drawing tool (kind number 0..10; another
    // number draws a rect).
    static MarkKind from_drag(std::size_t kind, Point start, Point end, Color color);
    // The points that move with the mark: an arrow's or line's ends, a pen's
    // points; none for the other kinds.
    std::vector<Point*> points_mut();
    studio::Rect bounds() const;
    // One text per value: equal kinds give the same text, any change another.
    std::string description() const;
};

inline constexpr std::string_view mark_tags[] = {"rect", "ellipse",   "arrow", "line",     "pen",      "text",
                                                 "step", "highlight", "blur",  "pixelate", "spotlight"};

struct Mark {
    std::uint32_t id = 0;
    MarkKind kind;
    friend bool operator==(const Mark&, const Mark&) = default;

    Json to_json() const;
    // A mark object: "id" (0 when absent), then the kind's keys.
    static Read<Mark> from_json(const Json& value);
    static Read<std::vector<Mark>> list_from_json(const Json& value);
};

inline constexpr std::size_t text_mark_most_chars = 500;
inline constexpr std::size_t pen_mark_most_points = 5000;

}  // namespace studio
