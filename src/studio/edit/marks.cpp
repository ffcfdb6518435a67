/*
 * Handles the shapes drawn on a picture: reads and writes them as flat tagged objects, checks and
 * corrects their values, fills in sizes left at 0 and measures their bounds. One index ties it
 * together: a shape's place in the variant is also its place in the tag, name and field tables, so
 * these have to keep one order. For a new shape check comes first and fill_defaults second, since
 * the second relies on boxes the first has put right. Pen points are shared between copies and
 * separated only when they are about to change.
 */
#include "studio/edit/marks.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/record_words.h"
#include "base/utf8.h"

namespace studio {

// One shared list for holders without points. The static keeps a reference of its own, so a holder
// of this list is never the only one, and edit copies the list before changing it.
const std::shared_ptr<const std::vector<Point>>& SharedPoints::empty() {
    static const auto none = std::make_shared<const std::vector<Point>>();
    return none;
}

// The reference leads straight into the held list. A copy of this object made while the reference
// is in use would share that list and see later writes, so finish the change before copying.
std::vector<Point>& SharedPoints::edit() {
    // The history and the renders hold other copies: the list is copied once
    // before it changes, unless this copy is its only holder.
    if (m_points.use_count() != 1) m_points = std::make_shared<const std::vector<Point>>(*m_points);
    return const_cast<std::vector<Point>&>(*m_points);
}

namespace {

constexpr std::string_view align_tags[] = {"left", "center", "right"};
// In the order of the shape index, as description looks a name up by shape.index().
constexpr std::string_view kind_names[] = {"Rect", "Ellipse",   "Arrow", "Line",     "Pen",      "Text",
                                           "Step", "Highlight", "Blur",  "Pixelate", "Spotlight"};

// The fields of each kind in declared order, and which of them are required.
struct KindFields {
    std::span<const std::string_view> names;
    // Bit i stands for names[i]: 0b1111 on a box asks for x, y, width and height, and 0b111 on a
    // text for x, y and text. Moving a name within its list means moving its bit too.
    std::uint64_t required;
};

constexpr std::string_view rect_fields[] = {"x", "y", "width", "height", "color", "stroke", "fill", "radius"};
constexpr std::string_view ellipse_fields[] = {"x", "y", "width", "height", "color", "stroke", "fill"};
constexpr std::string_view ends_fields[] = {"from", "to", "color", "stroke"};
constexpr std::string_view pen_fields[] = {"points", "color", "stroke"};
constexpr std::string_view text_fields[] = {"x", "y", "text", "size", "color", "background", "bold", "align"};
constexpr std::string_view step_fields[] = {"x", "y", "number", "color", "size"};
constexpr std::string_view highlight_fields[] = {"x", "y", "width", "height", "color"};
constexpr std::string_view blur_fields[] = {"x", "y", "width", "height", "strength"};
constexpr std::string_view pixelate_fields[] = {"x", "y", "width", "height", "size"};
constexpr std::string_view spotlight_fields[] = {"x", "y", "width", "height", "dim"};

// Looked up by shape index. Arrow and line, the third and fourth entries, share one list of names.
constexpr KindFields kind_fields[] = {
    {rect_fields, 0b1111}, {ellipse_fields, 0b1111},  {ends_fields, 0b11},        {ends_fields, 0b11},
    {pen_fields, 0b1},     {text_fields, 0b111},      {step_fields, 0b11},        {highlight_fields, 0b1111},
    {blur_fields, 0b1111}, {pixelate_fields, 0b1111}, {spotlight_fields, 0b1111},
};

// Gives the starting shape for reading, whose own defaults stand in for optional fields the JSON
// leaves out. The numbers have to match the order of the variant, since kind_fields is indexed by
// this number when reading and by shape.index() when writing.
MarkKind::Shape default_shape(std::size_t index) {
    switch (index) {
        case 0:
            return MarkKind::Rect{};
        case 1:
            return MarkKind::Ellipse{};
        case 2:
            return MarkKind::Arrow{};
        case 3:
            return MarkKind::Line{};
        case 4:
            return MarkKind::Pen{};
        case 5:
            return MarkKind::Text{};
        case 6:
            return MarkKind::Step{};
        case 7:
            return MarkKind::Highlight{};
        case 8:
            return MarkKind::Blur{};
        case 9:
            return MarkKind::Pixelate{};
        default:
            return MarkKind::Spotlight{};
    }
}

// The first element that is not a point fails the whole list, so a pen never ends up with part of
// its points.
Read<std::vector<Point>> read_points(const Json& value) {
    if (!value.is_array()) return base::fail(invalid_type(value, "a sequence"));
    std::vector<Point> points;
    points.reserve(value.size());
    for (const Json& element : value) points.push_back(QM_TRY(read_point(element)));
    return points;
}

// An alignment by its name, or by its number.
Read<TextAlign> read_align(const Json& value) {
    // The number is compared before the cast, so 3 or more cannot become an alignment that has no
    // entry in align_tags. A negative or fractional number is not unsigned and goes on to
    // read_tag. The range in the message is written out by hand and has to follow the table.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n < std::size(align_tags)) return static_cast<TextAlign>(n);
        return base::fail(
            base::record_words::invalid_value(fmt::format("integer `{}`", n), "variant index 0 <= i < 3"));
    }
    return static_cast<TextAlign>(QM_TRY(read_tag(value, align_tags, "enum TextAlign")));
}

// One field of a kind, by its name; the name is one of the kind's own.
template <typename K>
Read<void> read_field(K& k, std::string_view name, const Json& v) {
    // std::visit compiles this function for each shape, so every branch is kept only where the
    // shape has the member; without these tests k.width would not compile for a pen. The comma
    // expressions store the value and then return success, while a value that cannot be read
    // returns its error before the member is touched.
    if constexpr (requires { k.x; })
        if (name == "x") return k.x = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.y; })
        if (name == "y") return k.y = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.width; })
        if (name == "width") return k.width = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.height; })
        if (name == "height") return k.height = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.color; })
        if (name == "color") return k.color = QM_TRY(read_color(v)), Read<void>();
    if constexpr (requires { k.stroke; })
        if (name == "stroke") return k.stroke = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.fill; })
        if (name == "fill") return k.fill = QM_TRY(read_optional_color(v)), Read<void>();
    if constexpr (requires { k.radius; })
        if (name == "radius") return k.radius = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.from; })
        if (name == "from") return k.from = QM_TRY(read_point(v)), Read<void>();
    if constexpr (requires { k.to; })
        if (name == "to") return k.to = QM_TRY(read_point(v)), Read<void>();
    if constexpr (requires { k.points; })
        if (name == "points") return k.points = SharedPoints(QM_TRY(read_points(v))), Read<void>();
    if constexpr (requires { k.text; })
        if (name == "text") return k.text = QM_TRY(read_string(v)), Read<void>();
    if constexpr (requires { k.size; })
        if (name == "size") return k.size = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.background; })
        if (name == "background") return k.background = QM_TRY(read_optional_color(v)), Read<void>();
    if constexpr (requires { k.bold; })
        if (name == "bold") return k.bold = QM_TRY(read_bool(v)), Read<void>();
    if constexpr (requires { k.align; })
        if (name == "align") return k.align = QM_TRY(read_align(v)), Read<void>();
    if constexpr (requires { k.number; })
        if (name == "number") return k.number = QM_TRY(read_u32(v)), Read<void>();
    if constexpr (requires { k.strength; })
        if (name == "strength") return k.strength = QM_TRY(read_f32(v)), Read<void>();
    if constexpr (requires { k.dim; })
        if (name == "dim") return k.dim = QM_TRY(read_u8(v)), Read<void>();
    // Reached by a name with no branch above. A field added to a kind's list but not here would be
    // accepted and its value dropped without an error.
    return {};
}

// The writing side of read_field, choosing by the same names and members. A listed name without a
// branch here would be written as null, so a new field has to be added in both.
template <typename K>
Json field_json(const K& k, std::string_view name) {
    if constexpr (requires { k.x; })
        if (name == "x") return float_json(k.x);
    if constexpr (requires { k.y; })
        if (name == "y") return float_json(k.y);
    if constexpr (requires { k.width; })
        if (name == "width") return float_json(k.width);
    if constexpr (requires { k.height; })
        if (name == "height") return float_json(k.height);
    if constexpr (requires { k.color; })
        if (name == "color") return color_json(k.color);
    if constexpr (requires { k.stroke; })
        if (name == "stroke") return float_json(k.stroke);
    if constexpr (requires { k.fill; })
        if (name == "fill") return optional_color_json(k.fill);
    if constexpr (requires { k.radius; })
        if (name == "radius") return float_json(k.radius);
    if constexpr (requires { k.from; })
        if (name == "from") return point_json(k.from);
    if constexpr (requires { k.to; })
        if (name == "to") return point_json(k.to);
    if constexpr (requires { k.points; })
        if (name == "points") {
            Json list = Json::array();
            for (const Point& p : k.points.get()) list.push_back(point_json(p));
            return list;
        }
    if constexpr (requires { k.text; })
        if (name == "text") return k.text;
    if constexpr (requires { k.size; })
        if (name == "size") return float_json(k.size);
    if constexpr (requires { k.background; })
        if (name == "background") return optional_color_json(k.background);
    if constexpr (requires { k.bold; })
        if (name == "bold") return k.bold;
    if constexpr (requires { k.align; })
        if (name == "align") return align_tags[static_cast<std::size_t>(k.align)];
    if constexpr (requires { k.number; })
        if (name == "number") return k.number;
    if constexpr (requires { k.strength; })
        if (name == "strength") return float_json(k.strength);
    if constexpr (requires { k.dim; })
        if (name == "dim") return k.dim;
    return nullptr;
}

bool contains(std::span<const std::string_view> keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool finite(float v) { return std::isfinite(v); }

// Below `lo` takes `lo`, above `hi` takes `hi`; NaN stays as it came.
float clamp_keep_nan(float v, float lo, float hi) {
    // Comparisons with NaN are false, so it passes both tests and comes out unchanged.
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

float clamp_filled(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Having a width is what makes a shape a box. Text and step marks have x and y but no width, so
// code that needs a real rectangle leaves them out.
template <typename K>
constexpr bool is_box_v = requires(K k) {
    k.width;
};

}  // namespace

MarkKind::MarkKind() : shape(Rect{}) {}

std::string_view MarkKind::tag() const { return mark_tags[shape.index()]; }

bool MarkKind::is_box() const {
    return std::visit([](const auto& k) { return is_box_v<std::decay_t<decltype(k)>>; }, shape);
}

Read<MarkKind> MarkKind::from_fields(const Json& object, std::span<const std::string_view> holder_keys) {
    if (!object.is_object()) return base::fail(invalid_type(object, "internally tagged enum MarkKind"));
    // The type is looked up ahead of the other keys, wherever it stands in the object, because it
    // decides which names are allowed.
    auto type = object.find("type");
    if (type == object.end()) return base::fail(missing_field("type"));
    const std::size_t index = QM_TRY(read_tag(*type, mark_tags, "internally tagged enum MarkKind"));
    const KindFields& fields = kind_fields[index];
    MarkKind kind{default_shape(index)};
    std::uint64_t met = 0;
    for (const auto& [key, value] : object.items()) {
        // Keys of the surrounding record, such as a mark's id, lie in the same object; passing
        // over them keeps them from being refused as unknown.
        if (key == "type" || contains(holder_keys, key)) continue;
        // The length of the list stands for "not found", as it is one past the last valid
        // position.
        std::size_t at = fields.names.size();
        for (std::size_t i = 0; i < fields.names.size(); ++i)
            if (fields.names[i] == key) at = i;
        if (at == fields.names.size()) return base::fail(unknown_field(key, fields.names));
        QM_TRY(std::visit([&](auto& k) { return read_field(k, key, value); }, kind.shape));
        met |= std::uint64_t{1} << at;
    }
    // Required fields can only be judged once all keys are read. The error names the first missing
    // one in declared order: a rectangle with just x and y has met 0b0011 against 0b1111, so it is
    // about width.
    for (std::size_t i = 0; i < fields.names.size(); ++i)
        if ((fields.required >> i & 1u) && !(met >> i & 1u)) return base::fail(missing_field(fields.names[i]));
    return kind;
}

Read<MarkKind> MarkKind::from_json(const Json& value) { return from_fields(value, {}); }

// Leaves out the type, so writers add room for it themselves.
std::size_t MarkKind::field_count() const { return kind_fields[shape.index()].names.size(); }

// Adds to an object that may already hold keys, which lets Mark::to_json put its id beside the
// shape's fields instead of nesting them. Optional fields are written even when they still have
// their default.
void MarkKind::write_json(Json& out) const {
    out["type"] = tag();
    std::visit(
        [&](const auto& k) {
            for (std::string_view name : kind_fields[shape.index()].names) out[std::string(name)] = field_json(k, name);
        },
        shape);
}

Json MarkKind::to_json() const {
    Json out = object_with_room(1 + field_count());
    write_json(out);
    return out;
}

// Works in two passes. The first only looks, so a refused mark keeps its values; the second
// corrects them in place. The order matters because clamp_keep_nan would let a NaN through.
Read<void> MarkKind::check() {
    const bool refused = std::visit(
        [](auto& k) -> bool {
            using K = std::decay_t<decltype(k)>;
            bool ok = true;
            if constexpr (requires { k.x; }) ok = ok && finite(k.x) && finite(k.y);
            if constexpr (is_box_v<K>) ok = ok && finite(k.width) && finite(k.height);
            if constexpr (requires { k.from; })
                ok = ok && finite(k.from.x) && finite(k.from.y) && finite(k.to.x) && finite(k.to.y);
            if constexpr (requires { k.points; })
                for (const Point& p : k.points.get()) ok = ok && finite(p.x) && finite(p.y);
            // A size that is no number would reach the renderers' integer
            // conversions, whose result is then undefined.
            if constexpr (requires { k.stroke; }) ok = ok && finite(k.stroke);
            if constexpr (requires { k.size; }) ok = ok && finite(k.size);
            if constexpr (requires { k.radius; }) ok = ok && finite(k.radius);
            if constexpr (requires { k.strength; }) ok = ok && finite(k.strength);
            return !ok;
        },
        shape);
    // The two length limits are reported ahead of the first pass's result, so an overlong text
    // gets this message even if its position is bad as well. The text is counted in characters,
    // not bytes.
    if (const auto* text = std::get_if<Text>(&shape); text && base::utf8_char_count(text->text) > text_mark_most_chars)
        return base::fail(fmt::format("a text mark has at most {} characters", text_mark_most_chars));
    if (const auto* pen = std::get_if<Pen>(&shape); pen && pen->points.size() > pen_mark_most_points)
        return base::fail(fmt::format("a pen mark has at most {} points", pen_mark_most_points));
    if (refused) return base::fail("a mark's position is not a number");
    std::visit(
        [](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (is_box_v<K>) {
                // A box with a negative side is turned round without moving: x 50 and width -20
                // become x 30 and width 20. x has to be set first, while the width still has its
                // sign.
                if (k.width < 0) {
                    k.x = std::min(k.x, k.x + k.width);
                    k.width = std::abs(k.width);
                }
                if (k.height < 0) {
                    k.y = std::min(k.y, k.y + k.height);
                    k.height = std::abs(k.height);
                }
            }
            // Zero stays allowed because fill_defaults reads it as "not chosen", and a negative
            // value ends as 0 and is treated the same. Where check runs alone, as in
            // ImageEdit::normalize, 0 remains 0.
            if constexpr (requires { k.stroke; }) k.stroke = clamp_keep_nan(k.stroke, 0, 200);
            if constexpr (requires { k.radius; }) k.radius = clamp_keep_nan(k.radius, 0, 2000);
            if constexpr (std::is_same_v<K, Text> || std::is_same_v<K, Step>) k.size = clamp_keep_nan(k.size, 0, 2000);
            if constexpr (std::is_same_v<K, Blur>) k.strength = clamp_keep_nan(k.strength, 0, 200);
            if constexpr (std::is_same_v<K, Pixelate>) k.size = clamp_keep_nan(k.size, 0, 500);
            if constexpr (std::is_same_v<K, Spotlight>) k.dim = std::min<std::uint8_t>(k.dim, 100);
        },
        shape);
    return {};
}

// Replaces sizes of 0 or below with ones in proportion to side, for which add_mark passes the
// longer side of the cropped picture. With 1920 a stroke becomes 1920 / 280, about 6.9; with 300
// it would be about 1.1 and is raised to 2. A rectangle's radius is not filled in, so 0 stays 0.
void MarkKind::fill_defaults(float side) {
    std::visit(
        [side](auto& k) {
            using K = std::decay_t<decltype(k)>;
            // A NaN is not "0 or below": it stays.
            if constexpr (requires { k.stroke; })
                if (k.stroke <= 0) k.stroke = clamp_filled(side / 280, 2, 48);
            // For a side of 1920 a text gets 64 and a step mark about 87.
            if constexpr (std::is_same_v<K, Text>)
                if (k.size <= 0) k.size = clamp_filled(side / 30, 12, 400);
            if constexpr (std::is_same_v<K, Step>)
                if (k.size <= 0) k.size = clamp_filled(side / 22, 18, 400);
            // Blur and pixelate go by the shorter side of their own box, not by the picture: a 200
            // × 100 box gets a strength of 25 or a size of about 16.7. A negative side would
            // always end at the minimum of 6, which is why check comes first.
            if constexpr (std::is_same_v<K, Blur>)
                if (k.strength <= 0) k.strength = clamp_filled(std::min(k.width, k.height) * 0.25f, 6, 60);
            if constexpr (std::is_same_v<K, Pixelate>)
                if (k.size <= 0) k.size = clamp_filled(std::min(k.width, k.height) / 6, 6, 64);
        },
        shape);
}

// Here kind is the shape index, and a number outside the list gives a rectangle. Strokes, sizes
// and the step number are left at 0, for fill_defaults and add_mark to choose.
MarkKind MarkKind::from_drag(std::size_t kind, Point start, Point end, Color color) {
    // Boxes are built from the smaller coordinates and the distances, so the drag may run in any
    // direction. Arrow and line take the two points as they came and so keep their direction.
    const float x = std::min(start.x, end.x), y = std::min(start.y, end.y);
    const float w = std::abs(start.x - end.x), h = std::abs(start.y - end.y);
    switch (kind) {
        case 1:
            return {Ellipse{x, y, w, h, color, 0, std::nullopt}};
        case 2:
            return {Arrow{start, end, color, 0}};
        case 3:
            return {Line{start, end, color, 0}};
        case 4:
            return {Pen{SharedPoints({start, end}), color, 0}};
        case 5:
            // Text and step marks are placed at the start of the drag; its end is not used.
            return {Text{start.x, start.y, "Text", 0, color, std::nullopt, true, TextAlign::Left}};
        case 6:
            return {Step{start.x, start.y, 0, color, 0}};
        case 7:
            // Uses the fixed highlight colour and ignores the one passed in.
            return {Highlight{x, y, w, h, highlight_yellow}};
        case 8:
            return {Blur{x, y, w, h, 0}};
        case 9:
            return {Pixelate{x, y, w, h, 0}};
        case 10:
            return {Spotlight{x, y, w, h, 55}};
        default:
            return {Rect{x, y, w, h, color, 0, std::nullopt, 0}};
    }
}

// Returns the points of arrows, lines and pens, and an empty list for shapes placed by x and y.
// The pointers lead into this object or its point list, so they must be used before the shape is
// moved, replaced or destroyed.
std::vector<Point*> MarkKind::points_mut() {
    std::vector<Point*> out;
    std::visit(
        [&](auto& k) {
            if constexpr (requires { k.from; }) out = {&k.from, &k.to};
            // edit separates the pen's list from other holders before an address is taken, so
            // writes through the pointers do not reach those copies.
            if constexpr (requires { k.points; })
                for (Point& p : k.points.edit()) out.push_back(&p);
        },
        shape);
    return out;
}

studio::Rect MarkKind::bounds() const {
    return std::visit(
        [](const auto& k) -> studio::Rect {
            using K = std::decay_t<decltype(k)>;
            if constexpr (requires { k.from; }) {
                return {std::min(k.from.x, k.to.x), std::min(k.from.y, k.to.y), std::abs(k.from.x - k.to.x),
                        std::abs(k.from.y - k.to.y)};
            } else if constexpr (requires { k.points; }) {
                // Starts from an inside-out range that the first number replaces. NaN coordinates
                // are skipped. If an axis has no number at all, as in an empty pen, its low end is
                // still above its high end and both are set to 0.
                float lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
                for (const Point& p : k.points.get()) {
                    if (!std::isnan(p.x)) lx = std::min(lx, p.x), hx = std::max(hx, p.x);
                    if (!std::isnan(p.y)) ly = std::min(ly, p.y), hy = std::max(hy, p.y);
                }
                if (lx > hx) lx = hx = 0;
                if (ly > hy) ly = hy = 0;
                return {lx, ly, hx - lx, hy - ly};
            } else if constexpr (std::is_same_v<K, Text>) {
                // The box is an estimate from character and line counts, not from a font.
                // "ab\ncde" has 2 lines and a longest of 3, so at size 20 it is 3 × 20 × 0.58 =
                // 34.8 wide and 2 × 20 × 1.25 = 50 high.
                std::size_t lines = 0, longest = 0;
                std::string_view rest = k.text;
                while (!rest.empty()) {
                    const std::size_t cut = rest.find('\n');
                    longest = std::max(longest, base::utf8_char_count(rest.substr(0, cut)));
                    ++lines;
                    // A newline at the very end leaves nothing to read, so it adds no line: "ab\n"
                    // counts as one.
                    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
                }
                // Empty text is measured as one character on one line, so its box does not shrink
                // to nothing at a positive size.
                const float m = lines == 0 ? 1.0f : static_cast<float>(longest);
                const float n = static_cast<float>(std::max<std::size_t>(lines, 1));
                return {k.x, k.y, m * k.size * 0.58f, n * k.size * 1.25f};
            } else if constexpr (std::is_same_v<K, Step>) {
                // x and y are the centre of a step mark but the top left corner of a text: size 40
                // at (100, 100) gives a box that starts at (80, 80).
                return {k.x - k.size / 2, k.y - k.size / 2, k.size, k.size};
            } else {
                return {k.x, k.y, k.width, k.height};
            }
        },
        shape);
}

std::string MarkKind::description() const {
    return std::string(kind_names[shape.index()]) + " " + base::to_json_text(to_json());
}

Json Mark::to_json() const {
    // Two more than the shape's fields: the id, and the type that write_json adds.
    Json out = object_with_room(2 + kind.field_count());
    out["id"] = id;
    kind.write_json(out);
    return out;
}

Read<Mark> Mark::from_json(const Json& value) {
    // from_fields tests this too, but asking here makes the message speak of a mark, and the
    // search for the id below needs an object.
    if (!value.is_object()) return base::fail(invalid_type(value, "struct Mark"));
    Mark mark;
    // An absent id is no error and leaves the value that Mark starts with.
    if (auto id = value.find("id"); id != value.end()) mark.id = QM_TRY(read_u32(*id));
    constexpr std::string_view holder[] = {"id"};
    mark.kind = QM_TRY(MarkKind::from_fields(value, holder));
    return mark;
}

// One bad mark fails the whole list, so the caller never receives a part of it.
Read<std::vector<Mark>> Mark::list_from_json(const Json& value) {
    if (!value.is_array()) return base::fail(invalid_type(value, "a sequence"));
    std::vector<Mark> marks;
    marks.reserve(value.size());
    for (const Json& element : value) marks.push_back(QM_TRY(Mark::from_json(element)));
    return marks;
}

}  // namespace studio
