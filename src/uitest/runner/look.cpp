/*
 * Compares a fresh screenshot with the accepted one, and puts the outcome of a whole run into
 * words. `compare_files` decodes both pictures, hands views of their pixels to `compare_pictures`,
 * and writes further files only when the two differ. The comparison marks the tiles that hold
 * changed pixels, and `tile_boxes` joins touching tiles into boxes. The count and the picture of
 * the changes use the same pixel test and the same ignored areas, so they agree.
 */
#include "uitest/runner/look.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "media/frame.h"
#include "platform/path_looks.h"
#include "platform/path_text.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "store/paths.h"

namespace uitest {

namespace {

// The 8 and 24 in `tile_boxes` are half a tile and one and a half tiles, so they have to change
// together with this.
constexpr std::uint32_t kTile = 16;
constexpr int kLimit = 24;

// The far edges are exclusive: an area {10, 0, 5, 5} holds x from 10 to 14. The sums are made in
// 64 bits, since a corner plus a size could wrap in 32.
bool inside(const Area& area, std::uint32_t x, std::uint32_t y) {
    return x >= area[0] && y >= area[1] && std::uint64_t{x} < std::uint64_t{area[0]} + area[2] &&
           std::uint64_t{y} < std::uint64_t{area[1]} + area[3];
}

// One colour channel off by more than the limit is enough: 100 against 124 counts as equal, 100
// against 125 as changed. Alpha, the fourth byte, is not looked at.
bool pixel_differs(const std::uint8_t* a, const std::uint8_t* b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int{a[c]} - int{b[c]}) > kLimit) return true;
    return false;
}

bool ignored_at(std::span<const Area> ignored, std::uint32_t x, std::uint32_t y) {
    return std::any_of(ignored.begin(), ignored.end(), [&](const Area& area) { return inside(area, x, y); });
}

// Groups marked tiles that touch, also at corners, in the order their first
// tile comes in the rows; each group's box is padded by half a tile.
std::vector<Area> tile_boxes(std::vector<std::uint8_t>& marks, std::uint32_t columns, std::uint32_t rows,
                             std::uint32_t width, std::uint32_t height) {
    std::vector<Area> boxes;
    std::vector<std::uint32_t> stack;
    for (std::uint32_t start = 0; start < marks.size(); ++start) {
        if (!marks[start]) continue;
        // A mark is cleared as its tile goes on the stack, so a tile is pushed once and belongs to
        // one group. The caller's marks are used up by this.
        marks[start] = 0;
        std::uint32_t first_col = start % columns, last_col = first_col, first_row = start / columns,
                      last_row = first_row;
        stack.assign(1, start);
        while (!stack.empty()) {
            const std::uint32_t tile = stack.back();
            stack.pop_back();
            // Signed, so that the neighbours before the first column or row come out as -1 and are
            // skipped instead of wrapping round.
            const std::int64_t col = tile % columns, row = tile / columns;
            first_col = std::min<std::uint32_t>(first_col, col);
            last_col = std::max<std::uint32_t>(last_col, col);
            first_row = std::min<std::uint32_t>(first_row, row);
            last_row = std::max<std::uint32_t>(last_row, row);
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const std::int64_t c = col + dx, r = row + dy;
                    if ((dx == 0 && dy == 0) || c < 0 || r < 0 || c >= columns || r >= rows) continue;
                    const auto next = static_cast<std::uint32_t>(r * columns + c);
                    if (!marks[next]) continue;
                    marks[next] = 0;
                    stack.push_back(next);
                }
            }
        }
        // A lone tile at column 2, row 0 of a large picture gives left 24, top 0, right 56 and
        // bottom 24. The first column and row get no padding before them, as the subtraction would
        // wrap below zero; the far edges stop at the picture's size.
        const std::uint32_t left = first_col == 0 ? 0 : kTile * first_col - 8;
        const std::uint32_t top = first_row == 0 ? 0 : kTile * first_row - 8;
        const auto right =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{kTile} * last_col + 24, width));
        const auto bottom =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{kTile} * last_row + 24, height));
        const Area box{left, top, right - left, bottom - top};
        if (boxes.size() < kMaxLookAreas) {
            boxes.push_back(box);
        } else {
            // From the thirteenth group on, the last box grows to hold the new one. Its far edges
            // are worked out before left and top move, because they derive from the old corner and
            // size.
            Area& last = boxes.back();
            const std::uint64_t r = std::max<std::uint64_t>(std::uint64_t{last[0]} + last[2], right);
            const std::uint64_t b = std::max<std::uint64_t>(std::uint64_t{last[1]} + last[3], bottom);
            last[0] = std::min(last[0], left);
            last[1] = std::min(last[1], top);
            last[2] = static_cast<std::uint32_t>(r - last[0]);
            last[3] = static_cast<std::uint32_t>(b - last[1]);
        }
    }
    return boxes;
}

std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path) {
    auto read = platform::read_named_file(path, 256 * 1024 * 1024);
    if (!read) return std::nullopt;
    return std::vector<std::uint8_t>(read->begin(), read->end());
}

// A file that does not read, does not decode or yields a frame without a picture comes out as
// none, so callers may use `picture` unchecked.
std::optional<media::SurfaceFrame> read_picture(const std::filesystem::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::nullopt;
    auto frame = media::decode_image(*bytes);
    if (!frame || !frame->picture) return std::nullopt;
    return std::move(*frame);
}

// The result is a view into the frame's pixels, so the frame has to outlive it.
LookPicture look_of(const media::SurfaceFrame& frame) { return {frame.width, frame.height, frame.picture->bytes()}; }

// The new picture faded, with the pixels that count as changed in red.
std::vector<std::uint8_t> changes_picture(const LookPicture& accepted, const LookPicture& fresh,
                                          std::span<const Area> ignored) {
    // Both pictures must have the same size, since one offset serves both; `compare_files` skips
    // this step for a resized look.
    std::vector<std::uint8_t> out(std::size_t{fresh.width} * fresh.height * 4);
    for (std::uint32_t y = 0; y < fresh.height; ++y) {
        const std::size_t row = std::size_t{y} * fresh.width * 4;
        for (std::uint32_t x = 0; x < fresh.width; ++x) {
            const std::size_t at = row + std::size_t{x} * 4;
            std::uint8_t* pixel = out.data() + at;
            if (pixel_differs(accepted.pixels.data() + at, fresh.pixels.data() + at) && !ignored_at(ignored, x, y)) {
                pixel[0] = 50;
                pixel[1] = 40;
                pixel[2] = 235;
            } else {
                // A third of the channel plus 160 maps 0 to 160 and 255 to 245, pale enough for
                // the red to stand out.
                for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(fresh.pixels[at + c] / 3 + 160);
            }
            pixel[3] = 255;
        }
    }
    return out;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, as it would match without end.
std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

namespace look {

std::filesystem::path accepted_folder(std::int64_t project_id, std::string_view test_key,
                                      std::string_view variant_key) {
    return store::data_dir() / "test-baselines" / std::to_string(project_id) / std::string(test_key) /
           std::string(variant_key);
}

Visual compare_pictures(const LookPicture& accepted, const LookPicture& fresh, std::span<const Area> ignored) {
    Visual visual;
    // Different sizes are not compared pixel by pixel: the whole fresh picture counts as changed,
    // `areas` stays empty and the ignored areas have no say.
    if (accepted.width != fresh.width || accepted.height != fresh.height) {
        visual.resized = true;
        visual.changed = 1;
        visual.pixels = fresh.width * fresh.height;
        return visual;
    }
    const std::uint32_t width = fresh.width, height = fresh.height;
    // Rounded up, so a partial tile at the edge gets its own mark: 390 pixels make 25 columns, the
    // last one 6 pixels wide.
    const std::uint32_t columns = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    std::vector<std::uint8_t> marks(std::size_t{columns} * rows, 0);
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* a = accepted.pixels.data() + y * stride;
        const std::uint8_t* b = fresh.pixels.data() + y * stride;
        for (std::uint32_t x = 0; x < width; ++x, a += 4, b += 4) {
            if (!pixel_differs(a, b) || (!ignored.empty() && ignored_at(ignored, x, y))) continue;
            ++visual.pixels;
            marks[std::size_t{y / kTile} * columns + x / kTile] = 1;
        }
    }
    if (visual.pixels > 0) visual.areas = tile_boxes(marks, columns, rows, width, height);
    const std::uint64_t all = std::uint64_t{width} * height;
    visual.changed = static_cast<float>(visual.pixels) / static_cast<float>(all == 0 ? 1 : all);
    return visual;
}

std::optional<Visual> compare_files(const std::filesystem::path& accepted, const std::filesystem::path& fresh,
                                    std::span<const Area> ignored, const std::filesystem::path& diff) {
    auto old_picture = read_picture(accepted);
    if (!old_picture) return std::nullopt;
    auto new_picture = read_picture(fresh);
    if (!new_picture) return std::nullopt;
    const LookPicture before = look_of(*old_picture), after = look_of(*new_picture);
    Visual visual = compare_pictures(before, after, ignored);
    if (!visual.differs()) return visual;
    if (!visual.resized) {
        auto png =
            media::encode_frame(media::bgra_image(after.width, after.height, changes_picture(before, after, ignored)));
        // The name is set after the file is written, so a failed encode or write leaves `diff`
        // unset while the comparison still counts.
        if (png && platform::replace_file(platform::Unconfined{diff},
                                          std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
            visual.diff = platform::path_text(diff.filename());
    }
    const std::filesystem::path copy =
        diff.parent_path() / replaced_all(platform::path_text(diff.filename()), "-diff.png", "-accepted.png");
    // When the accepted picture already is that copy, it is not copied onto itself and `accepted`
    // stays unset.
    if (platform::same_file(accepted, copy)) return visual;
    std::error_code ec;
    if (std::filesystem::copy_file(accepted, copy, std::filesystem::copy_options::overwrite_existing, ec))
        visual.accepted = platform::path_text(copy.filename());
    return visual;
}

}  // namespace look

std::string variant_label(const Variant& variant) {
    if (const auto* screen = std::get_if<variants::Screen>(&variant))
        return fmt::format("{} {}\u00d7{}", screen->name, screen->width, screen->height);
    return replaced_all(std::get<variants::Device>(variant).name, "_", " ");
}

RunSummary run_summary(const std::vector<Report>& reports) {
    const auto on = [&](const Report& report) {
        return reports.size() > 1 && report.variant ? " on " + variant_label(*report.variant) : std::string();
    };
    // A failed step outweighs a differing look, so this pass covers all reports before looks are
    // counted: a difference in the first report does not hide a failure in the second.
    for (const Report& report : reports) {
        for (std::size_t i = 0; i < report.steps.size(); ++i)
            if (report.steps[i].outcome == StepOutcome::Failed)
                return {fmt::format("Failed at step {}{}.", i + 1, on(report)), true};
    }
    std::size_t differing = 0;
    const Report* first_differing = nullptr;
    bool unaccepted = false;
    for (const Report& report : reports) {
        for (const StepResult& step : report.steps) {
            if (step.visual && step.visual->differs()) {
                ++differing;
                if (!first_differing) first_differing = &report;
            }
            // A look step that passed without a comparison adds the hint about accepting to a
            // passing summary.
            if (std::holds_alternative<steps::ExpectLook>(step.step) && step.outcome == StepOutcome::Passed &&
                !step.visual)
                unaccepted = true;
        }
    }
    // The count covers all reports, but just the first variant with a difference is named.
    if (differing > 0) {
        const std::string phrase = differing == 1 ? "one screen looks" : fmt::format("{} screens look", differing);
        return {
            fmt::format("The steps worked, but {} different from what was accepted{}.", phrase, on(*first_differing)),
            true};
    }
    const std::string accept = unaccepted ? " Accept how it looks, and later runs compare with it." : "";
    if (reports.size() <= 1) return {"Passed." + accept, false};
    return {fmt::format("Passed on all {}.{}", reports.size(), accept), false};
}

std::vector<Area> ignorable_areas(const std::vector<Area>& changed, const std::vector<std::optional<Area>>& boxes) {
    std::vector<Area> out;
    out.reserve(changed.size());
    for (std::size_t k = 0; k < changed.size(); ++k) {
        const Area& a = changed[k];
        // The change grows by 48 at the sides and by 8 above and below, stopping at zero: {100,
        // 100, 50, 20} becomes {52, 92, 146, 36}. Joined with an element box {40, 90, 200, 30} it
        // becomes {40, 90, 200, 38}.
        std::uint32_t left = a[0] <= 48 ? 0 : a[0] - 48;
        std::uint32_t top = a[1] <= 8 ? 0 : a[1] - 8;
        std::uint32_t right = a[0] + a[2] + 48;
        std::uint32_t bottom = a[1] + a[3] + 8;
        // `boxes` is matched to `changed` by index and may be shorter; an area without a box keeps
        // the plain widening.
        if (k < boxes.size() && boxes[k]) {
            const Area& b = *boxes[k];
            left = std::min(b[0], left);
            top = std::min(b[1], top);
            right = std::max(b[0] + b[2], right);
            bottom = std::max(b[1] + b[3], bottom);
        }
        out.push_back({left, top, right - left, bottom - top});
    }
    return out;
}

}  // namespace uitest
