#pragma once

// The style vocabulary of elements: lengths in px, rem, fractions of the
// parent and auto; the flexbox properties; paint (fills, borders, corners,
// shadows, opacity); and the text style that descendants inherit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <Qt>

namespace gui {

// A length as a view writes it; resolved to pixels during layout against the
// window's rem size and, for fractions, the parent's size.
struct Length {
    enum class Unit : std::uint8_t { Auto, Px, Rem, Fraction };
    Unit unit = Unit::Auto;
    float value = 0.0f;

    bool is_auto() const { return unit == Unit::Auto; }
    // Pixels, or nothing for auto and for a fraction of an unknown size.
    std::optional<float> resolve(float rem_size, std::optional<float> parent) const {
        switch (unit) {
            case Unit::Auto:
                return std::nullopt;
            case Unit::Px:
                return value;
            case Unit::Rem:
                return value * rem_size;
            case Unit::Fraction:
                if (!parent) return std::nullopt;
                return value * *parent;
        }
        return std::nullopt;
    }
    // Margins, paddings and gaps: unknown fractions and auto count as zero.
    float resolve_or_zero(float rem_size, std::optional<float> parent) const {
        return resolve(rem_size, parent).value_or(0.0f);
    }
    friend bool operator==(const Length&, const Length&) = default;
};

inline Length px(float v) { return {Length::Unit::Px, v}; }
inline Length rem(float v) { return {Length::Unit::Rem, v}; }
inline Length fraction(float v) { return {Length::Unit::Fraction, v}; }
inline Length auto_length() { return {}; }
inline Length full() { return fraction(1.0f); }

template <class T>
struct Edges {
    T top{};
    T right{};
    T bottom{};
    T left{};
    static Edges all(T v) { return {v, v, v, v}; }
    friend bool operator==(const Edges&, const Edges&) = default;
};

template <class T>
struct Corners {
    T top_left{};
    T top_right{};
    T bottom_right{};
    T bottom_left{};
    static Corners all(T v) { return {v, v, v, v}; }
    friend bool operator==(const Corners&, const Corners&) = default;
};

enum class Display : std::uint8_t { Flex, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class Align : std::uint8_t { Start, End, Center, Stretch, Baseline };
enum class Justify : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class Visibility : std::uint8_t { Visible, Hidden };

// A solid colour or a two-stop linear gradient at an angle in degrees
// (0 runs bottom to top, 90 left to right, as in CSS).
struct Fill {
    QColor color;
    std::optional<QColor> to;
    float angle = 180.0f;
    static Fill solid(QColor c) { return {c, std::nullopt, 180.0f}; }
    static Fill linear(float angle_degrees, QColor from, QColor to) { return {from, to, angle_degrees}; }
    bool is_visible() const { return color.alpha() > 0 || (to && to->alpha() > 0); }
    friend bool operator==(const Fill&, const Fill&) = default;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    float blur = 0.0f;
    float spread = 0.0f;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// Text properties; unset members are inherited from the enclosing element.
struct TextStyle {
    std::optional<std::string> family;
    std::optional<Length> size;
    std::optional<int> weight;  // 100..900, 400 regular
    std::optional<bool> italic;
    std::optional<QColor> color;
    // Pixels or rem; a fraction is a multiple of the font size.
    std::optional<Length> line_height;
    std::optional<WhiteSpace> white_space;
    std::optional<bool> ellipsis;
    std::optional<int> line_clamp;
    std::optional<TextAlign> align;
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    // The width of a grid's cell: each character stands in a cell of its
    // own, as a terminal's rows do.
    std::optional<float> cell_width;

    // `over` wins wherever it sets a member.
    void refine(const TextStyle& over);
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Text style with every member decided.
struct ResolvedTextStyle {
    std::string family;
    float size = 16.0f;
    int weight = 400;
    bool italic = false;
    QColor color = Qt::black;
    float line_height = 20.0f;
    WhiteSpace white_space = WhiteSpace::Normal;
    bool ellipsis = false;
    int line_clamp = 0;  // 0: no clamp
    TextAlign align = TextAlign::Left;
    bool underline = false;
    bool strikethrough = false;
    float cell_width = 0;  // 0: the text's own advances
    friend bool operator==(const ResolvedTextStyle&, const ResolvedTextStyle&) = default;
};

ResolvedTextStyle resolve_text_style(const ResolvedTextStyle& parent, const TextStyle& style, float rem_size);

// What hover, active and group-hover styles may change: paint only, so that
// an element keeps its space whatever the pointer does.
struct PaintStyle {
    std::optional<Fill> background;
    std::optional<QColor> border_color;
    std::optional<QColor> text_color;
    std::optional<float> opacity;
    std::optional<Visibility> visibility;

    PaintStyle& bg(QColor c) {
        background = Fill::solid(c);
        return *this;
    }
    PaintStyle& border_colored(QColor c) {
        border_color = c;
        return *this;
    }
    PaintStyle& text_colored(QColor c) {
        text_color = c;
        return *this;
    }
    PaintStyle& opacity_of(float v) {
        opacity = v;
        return *this;
    }
    PaintStyle& visible() {
        visibility = Visibility::Visible;
        return *this;
    }
    PaintStyle& invisible() {
        visibility = Visibility::Hidden;
        return *this;
    }
    friend bool operator==(const PaintStyle&, const PaintStyle&) = default;
};
inline PaintStyle paint() { return {}; }

struct Style {
    Display display = Display::Flex;
    Position position = Position::Relative;
    Edges<Length> inset;  // auto unless set
    FlexDirection direction = FlexDirection::Row;
    FlexWrap wrap = FlexWrap::NoWrap;
    std::optional<Align> align_items;  // unset: stretch
    std::optional<Align> align_self;   // unset: the parent's align_items
    std::optional<Align> align_content;
    Justify justify = Justify::Start;
    float grow = 0.0f;
    float shrink = 1.0f;
    Length basis;
    Length width;
    Length height;
    Length min_width;  // auto: content size unless the overflow is clipped
    Length min_height;
    Length max_width;  // auto: none
    Length max_height;
    std::optional<float> aspect_ratio;
    Edges<Length> padding{px(0), px(0), px(0), px(0)};
    Edges<Length> margin{px(0), px(0), px(0), px(0)};
    Length row_gap = px(0);
    Length column_gap = px(0);
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    // An absolutely placed box is as wide as its content at its widest (CSS's
    // "width: max-content"), not as the room its containing block leaves: a
    // menu hangs from an anchor far narrower than its items.
    bool content_width = false;

    std::optional<Fill> background;
    Edges<float> border_widths;
    QColor border_color = QColor(0, 0, 0, 0);
    Corners<Length> radius{px(0), px(0), px(0), px(0)};
    std::vector<BoxShadow> shadows;
    float opacity = 1.0f;
    Visibility visibility = Visibility::Visible;
    std::optional<Qt::CursorShape> cursor;

    TextStyle text;

    void apply(const PaintStyle& paint);
    friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace gui
