/*
 * Imports a presentation as new slides at the end of a deck. import_pptx reads the package into a
 * shared part map, takes the slide size and the slide order from the presentation part, and
 * converts the slides one after another with a single ImportContext, which carries the scales, the
 * picture cache and the tallies from slide to slide. Only then does it write the slide HTML, the
 * stylesheet and deck.json, in that order and through write_deck_file. The tallies gathered on the
 * way become the text that report returns.
 */
#include "slides/import/import_pptx.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "artifacts/manifest.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/drive_answers.h"
#include "platform/folders.h"
#include "platform/root.h"
#include "slides/deck_files.h"
#include "slides/deck_record.h"
#include "slides/import/convert.h"
#include "slides/import/error.h"
#include "slides/import/package.h"
#include "slides/import/rels.h"
#include "slides/import/text.h"
#include "slides/live_deck.h"

namespace slides {

namespace {

constexpr std::size_t slide_limit = 500;
// In EMU, 914400 to the inch: 13.333 by 7.5 inches, used when sldSz is absent or its numbers
// cannot be used.
constexpr double default_cx = 12'192'000;
constexpr double default_cy = 6'858'000;

// The result becomes the title of an untitled deck and is handed to convert_slide, so it is made
// valid UTF-8 and is never empty.
std::string file_stem(const std::filesystem::path& path) {
    const std::string stem = base::lossy_utf8(path.stem().string());
    return stem.empty() ? std::string("slide") : stem;
}

std::string report(std::size_t made, const std::filesystem::path& path, const std::string& first,
                   const std::string& last, const ImportContext& context) {
    const ImportState& s = context.state;
    auto plural = [](std::uint64_t n) { return n == 1 ? "" : "s"; };
    // The files in media/ are counted, not the places that show them: one
    // logo on every slide is one picture.
    std::set<std::string> files;
    // A cache entry without a media name gave no file and is passed over; two parts that ended up
    // as the same file count once.
    for (const auto& [part, media] : s.picture_cache)
        if (media) files.insert(*media);
    // Twelve placements of three files read as "3 pictures in media/ (shown 12 times)"; without
    // repeats the note is left off.
    const std::string uses = s.pictures > files.size() ? fmt::format(" (shown {} times)", s.pictures) : std::string();
    const std::string made_files = first == last ? first : fmt::format("{} to {}", first, last);
    std::string text = fmt::format(
        "Made {} slide{} from {}: {}. Text is text (each box at the place it had), {} picture{} in "
        "media/{}, {} table{}, {} chart{} with {} numbers.",
        made, plural(made), base::lossy_utf8(path.filename().string()), made_files, files.size(), plural(files.size()),
        uses, s.tables, plural(s.tables), s.charts, plural(s.charts), s.charts == 1 ? "its" : "their");
    if (!s.left_out.empty()) {
        text += " Left out: ";
        bool first_label = true;
        for (const std::string& label : tally_labels(s.left_out)) {
            if (!first_label) text += ", ";
            text += label;
            first_label = false;
        }
        text += '.';
    }
    // Appends to text in place and adds nothing for an empty tally. Nouns come in the map's sorted
    // order: chart 2 and shape 1 give "2 charts, 1 shape".
    const auto counted = [&](std::string_view heading, const std::map<std::string, std::uint64_t>& tally) {
        if (tally.empty()) return;
        text += fmt::format(" {}: ", heading);
        bool first_noun = true;
        for (const auto& [noun, count] : tally) {
            text += fmt::format("{}{} {}{}", first_noun ? "" : ", ", count, noun, plural(count));
            first_noun = false;
        }
        text += '.';
    };
    counted("Missing from the file", s.missing);
    counted("Drawn as boxes", s.drawn_as_boxes);
    text +=
        " Every element is placed with `position:absolute`, as in the file. Call deck_look to see what does not fit, "
        "and tidy the slides the user cares about (or rebuild them in the deck's own layouts if they ask for a new "
        "look).";
    return text;
}

// The name is relative to site, while the write itself is made beneath the deck root. A refused
// name and a failed write both come back as ImportError::Write.
base::Result<void> write_deck_file(const std::filesystem::path& site, const std::string& name, std::string_view bytes) {
    // The names are made here from safe pieces; the check keeps it so.
    if (auto safe = safe_relative_path(name); !safe)
        return base::fail(std::move(safe).error().with_kind(ImportError::Write));
    auto written = platform::with_document_root(deck_root(site), [&](const platform::Root& opened) {
        return artifacts::write_file_beneath(opened, site / name, bytes);
    });
    if (!written) return base::fail(std::move(written).error().with_kind(ImportError::Write));
    return {};
}

}  // namespace

base::Result<std::string> import_pptx(const std::filesystem::path& path, const LiveDeck& deck, bool look) {
    auto parts = std::make_shared<const PartMap>(QM_TRY(read_package(path)));

    const auto presentation_part = parts->find("ppt/presentation.xml");
    if (presentation_part == parts->end() || !base::is_valid_utf8(presentation_part->second))
        return base::fail(ImportError::NotPowerPoint, "it is not a PowerPoint file (.pptx)");
    auto parsed = parse_xml(presentation_part->second);
    if (!parsed)
        return base::fail(base::Error(ImportError::Presentation, "the file's presentation part cannot be read")
                              .with_cause(parsed.error()));
    const XmlNode presentation = root_element(**parsed);
    const Relationships rels = read_rels(*parts, "ppt/presentation.xml");

    double cx = default_cx;
    double cy = default_cy;
    if (const XmlNode size = child_element(presentation, ns::p, "sldSz")) {
        const auto width = number_attribute(size, "cx");
        const auto height = number_attribute(size, "cy");
        // An infinite or unreadable width would scale every box to nothing.
        if (width && height && std::isfinite(*width) && !std::isinf(*height)) {
            // Width and height are replaced together or not at all, so the file's own number is
            // never paired with a default.
            cx = *width;
            cy = *height;
            // The negated test also catches NaN, which the check above lets through for the
            // height; cy is a divisor further down.
            if (!(cy >= 1)) cy = 1;
        }
    }

    Deck record = read_deck_json(deck);
    if (look || record.slides.empty()) {
        // The height is fixed at 1080 and the width follows the file's proportions: 12192000 by
        // 6858000 gives 1920, and 9144000 by 6858000 gives 1440. A deck that has slides keeps its
        // own size unless look is set.
        record.width = static_cast<std::uint32_t>(std::clamp(std::round(cx * 1080 / cy), 320.0, 7680.0));
        record.height = 1080;
    }
    const std::vector<std::string> slide_paths =
        slide_part_paths(child_element(presentation, ns::p, "sldIdLst"), rels, slide_limit);
    if (slide_paths.empty()) return base::fail(ImportError::NoSlides, "the file has no slides");

    // Every file goes in from the deck's root (the artifact's folder); a
    // site, media or slides folder that leads out of it is refused before
    // anything is written.
    for (const char* folder : {"media", "slides"})
        if (auto reached = platform::with_document_root(
                deck_root(deck.site()),
                [&](const platform::Root& root) { return platform::open_folder_beneath(root, deck.site() / folder); });
            !reached && !reached.error().is(platform::PlatformErrorKind::NotFound))
            return base::fail(std::move(reached).error().with_kind(ImportError::Write));

    const std::string stem = file_stem(path);
    const double deck_width = record.width;
    ImportContext context;
    context.state.parts = parts;
    context.state.deck_folder = deck.site();
    // The scale fits the file's width to the deck's width, whichever size was chosen above. With
    // 1920 pixels for 12192000 EMU and 12700 EMU to the point, one point becomes 2 pixels. The
    // lower bound of 1 keeps a zero or negative width out of the division.
    context.state.px_per_emu = deck_width / std::max(cx, 1.0);
    context.state.px_per_pt = context.state.px_per_emu * 12700;
    const LevelStyles default_levels =
        list_style_levels(child_element(presentation, ns::p, "defaultTextStyle"), context);

    std::vector<ConvertedSlide> converted;
    std::vector<std::string> made;
    for (std::size_t i = 0; i < slide_paths.size(); ++i) {
        // The number passed is the slide's place in the file, so a skipped slide does not renumber
        // the later ones. The HTML is written after this loop, so made is what tells the converter
        // which file names this import has already taken.
        auto slide = convert_slide(context, slide_paths[i], i + 1, stem, default_levels, deck, made);
        // A slide converted is a step no drive held: a long presentation
        // imported into a deck on a drive is not taken for a silent drive.
        platform::drive_answered();
        if (!slide) continue;
        made.push_back(slide->file);
        SlideRef ref;
        ref.file = slide->file;
        ref.notes = slide->notes;
        record.slides.push_back(std::move(ref));
        // Moved last, because the lines above still copy the file name and notes out of it.
        converted.push_back(std::move(*slide));
    }
    if (converted.empty()) return base::fail(ImportError::NoSlides, "none of the file's slides could be read");

    if (base::trim_unicode_space(record.title).empty() || record.title == "Untitled deck") record.title = stem;

    const std::filesystem::path site = deck.site();
    for (const ConvertedSlide& slide : converted) QM_TRY(write_deck_file(site, slide.file, slide.html));

    const Content current_css = deck.file("deck.css");
    // converted is not empty here, so front() is valid. An empty result means that deck.css is
    // left as it is.
    const auto css = imported_stylesheet(current_css ? std::optional<std::string>(*current_css) : std::nullopt, look,
                                         context, converted.front().background, stem);
    if (css) QM_TRY(write_deck_file(site, "deck.css", *css));
    // Written last: if an earlier write fails, the deck file on disk does not yet refer to slides
    // that were never stored.
    QM_TRY(write_deck_file(site, "deck.json", write_deck_json(record)));

    return report(converted.size(), path, converted.front().file, converted.back().file, context);
}

}  // namespace slides
