// "deck.look": the deck as drawn, for the agent that writes it. The report
// waits a bounded time for an open page to measure the deck's current
// version, and draws in the hub's drawing view what no page measured and
// the slides asked for as pictures.

#include <fmt/format.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <ranges>

#include "base/base64.h"
#include "control/registry.h"
#include "slides/comments.h"
#include "slides_views/deck_methods.h"

namespace slides_views {

namespace {

constexpr std::chrono::milliseconds page_poll{120};
// The loop in look_report sleeps at most 30 times, since 29 × 120 = 3480 is still below 3500, so
// the longest wait is about 3.6 seconds.
constexpr std::chrono::milliseconds page_wait{3500};
constexpr int picture_width = 1280;
// Megabytes a picture to shrink may take once decoded.
constexpr int picture_allocation_limit = 256;

// A later measurement is as good as an exact one: for version 7, reports of 7 and 9 are fresh and
// 6 is not. A negative number is turned down before the cast, which would make it a huge unsigned
// value. A missing version, or one that is no integer, is not fresh.
bool fresh(const std::optional<base::Json>& report, std::uint64_t version) {
    if (!report || !report->is_object()) return false;
    const base::Json* measured = base::json_member(*report, "version");
    if (!measured) return false;
    if (measured->is_number_unsigned()) return measured->get<std::uint64_t>() >= version;
    if (measured->is_number_integer()) {
        const auto n = measured->get<std::int64_t>();
        return n >= 0 && static_cast<std::uint64_t>(n) >= version;
    }
    return false;
}

// Tests and returns the same copy, so a caller cannot check one report and then read another.
std::optional<base::Json> fresh_report(const slides::LiveDeck& live, std::uint64_t version) {
    std::optional<base::Json> report = live.report();
    if (!fresh(report, version)) return std::nullopt;
    return report;
}

std::string text_of(const base::Json& object, std::string_view key) {
    return base::json_string(object, key).value_or("");
}

// The report's entry of the slide, when a fresh report has one.
const base::Json* report_entry(const std::optional<base::Json>& report, const std::string& file) {
    if (!report) return nullptr;
    const base::Json* slides = base::json_array(*report, "slides");
    if (!slides) return nullptr;
    // The pointer returned leads into `report`, so it must not outlive it. If a file is listed
    // twice, the first entry wins.
    for (const base::Json& entry : *slides)
        if (entry.is_object() && base::json_string(entry, "file") == file) return &entry;
    return nullptr;
}

std::string selection_line(const base::Json& selection) {
    const std::uint64_t slide = base::json_u64(selection, "slide").value_or(1);
    std::string line = fmt::format("On the stage: slide {} ({})", slide, text_of(selection, "file"));
    const std::string tag = text_of(selection, "tag");
    if (!tag.empty())
        line +=
            fmt::format("; selected: <{}> “{}” at `{}`", tag, text_of(selection, "text"), text_of(selection, "path"));
    return line + ".\n";
}

// Writes the answer from the deck's record and files, adding headings and issues only where
// `report` has an entry for the slide. It works without a report, but then says that nothing was
// measured.
std::string look_text(const LookRequest& request, const std::optional<base::Json>& report) {
    const slides::LiveDeck& live = *request.deck.live;
    const slides::Deck record = slides::read_deck_json(live);
    const std::string title = record.title.empty() ? request.deck.artifact.manifest.title : record.title;
    const std::size_t count = record.slides.size();
    std::string text = fmt::format("Deck “{}”: {} slide{}, {} × {} px, in {}.\n", title, count, count == 1 ? "" : "s",
                                   record.width, record.height, live.site().string());
    // A deck.json that does not parse would otherwise look like a deck with no slides; this second
    // parse tells the two apart. A missing file gets no such line.
    if (const slides::Content file = live.file("deck.json"); file && !slides::parse_deck(*file))
        text += "! deck.json cannot be read as JSON: the deck shows as empty until it can.\n";
    // Counts missing files and the page's issues, not the `no notes` and `skipped` marks. A slide
    // with no file and two issues adds 3.
    std::size_t to_fix = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const slides::SlideRef& slide = record.slides[i];
        const base::Json* entry = report_entry(report, slide.file);
        text += fmt::format("{}. {}", i + 1, slide.file);
        if (entry)
            if (const std::string heading = text_of(*entry, "title"); !heading.empty())
                text += fmt::format(" — “{}”", heading);
        std::vector<std::string_view> marks;
        if (slide.notes.empty()) marks.push_back("no notes");
        if (slide.skip) marks.push_back("skipped");
        if (!live.file(slide.file)) {
            marks.push_back("its file is missing");
            ++to_fix;
        }
        if (!marks.empty()) text += fmt::format(" ({})", fmt::join(marks, ", "));
        text += "\n";
        if (const base::Json* issues = entry ? base::json_array(*entry, "issues") : nullptr)
            for (const base::Json& issue : *issues)
                if (issue.is_string()) {
                    text += fmt::format("   ! {}\n", issue.get<std::string>());
                    ++to_fix;
                }
    }
    // The order of these cases matters. Without a report `to_fix` can be 0 simply because nothing
    // was measured, so that case must come before the one that says everything fits.
    if (count == 0)
        text += "No slides yet.\n";
    else if (!report)
        text +=
            "The deck's page is not open (or did not answer in time), so nothing was measured: what fits is not "
            "known.\n";
    else if (to_fix > 0)
        text += fmt::format("{} thing{} to fix (marked !), then look again.\n", to_fix, to_fix == 1 ? "" : "s");
    else
        text += "Everything fits and can be read.\n";
    if (const std::optional<base::Json> selection = live.selection(); selection && selection->is_object())
        text += selection_line(*selection);
    std::vector<slides::Comment> open = slides::read_comments(request.deck.artifact.folder);
    std::erase_if(open, [](const slides::Comment& c) { return c.resolved; });
    if (!open.empty()) {
        text += fmt::format("Open comments ({}):\n", open.size());
        for (const slides::Comment& comment : open) text += slides::comment_line(comment);
    }
    // look_report builds the text once per look, so the labels are taken once and told as changes
    // since the last one.
    const std::vector<std::string> changed = request.deck.live->take_recent_labels();
    if (!changed.empty())
        text += fmt::format(
            "Since you last looked the user changed the deck by hand ({}): read a file again before you change it.\n",
            fmt::join(changed, "; "));
    return text;
}

}  // namespace

// `render` may be absent or null (no pictures), the string `all` (each slide in deck order,
// skipped ones too), an array resolved entry by entry, or a single value for pick_slide. Entries
// that resolve to no slide are dropped; the array's order and repeats stay. No limit is applied
// here, because look_method needs the full count.
std::vector<std::string> slides_to_picture(const std::vector<slides::SlideRef>& slides, const base::Json* render) {
    std::vector<std::string> files;
    if (!render || render->is_null()) return files;
    if (render->is_string() && render->get_ref<const std::string&>() == "all") {
        for (const slides::SlideRef& slide : slides) files.push_back(slide.file);
        return files;
    }
    if (render->is_array()) {
        for (const base::Json& each : *render)
            if (auto file = pick_slide(slides, each)) files.push_back(std::move(*file));
        return files;
    }
    if (auto file = pick_slide(slides, *render)) files.push_back(std::move(*file));
    return files;
}

// Hands the input back as it came when it cannot be decoded, is 1280 pixels wide or less, or
// cannot be encoded again.
std::string shrink_slide_picture(std::string picture) {
    // fromRawData does not copy, so `picture` must stay unchanged while the reader uses these
    // bytes.
    QByteArray bytes = QByteArray::fromRawData(picture.data(), qsizetype(picture.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return picture;
    QImageReader reader(&buffer);
    reader.setAllocationLimit(picture_allocation_limit);
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= picture_width) return picture;
    // The product is taken in 64 bits because height times 1280 can overflow an int. The height
    // rounds down and the width is then derived from it, to stay near the original proportions:
    // 1920 × 1081 gives height 720, then width 1279. The lower bound of 1 keeps a very flat
    // picture from getting height 0.
    const int height = std::max(1, int(std::int64_t(image.height()) * picture_width / image.width()));
    const int width = std::max(1, int(std::lround(image.width() * (double(height) / double(image.height())))));
    const QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    if (!out.open(QIODevice::WriteOnly) || !scaled.save(&out, "PNG")) return picture;
    return png.toStdString();
}

// Takes the request by value so that the coroutine's frame owns it, and the deck `live` refers to,
// across all the waits. Measuring comes before the text, because the text prints the report that
// measuring brings.
runtime::Task<base::Result<base::Json>> look_report(LookRequest request, runtime::App& app) {
    const std::string id = request.deck.artifact.manifest.id;
    slides::LiveDeck& live = *request.deck.live;
    // Waiting pays only when a window shows the deck, since look_method has then asked that page
    // for a check. Without one, the drawing view below does the measuring.
    if (request.view_open)
        for (auto waited = std::chrono::milliseconds(0); waited < page_wait && !fresh_report(live, request.version);
             waited += page_poll)
            co_await app.timer(page_poll);

    // The optional tells whether a view was needed, the result inside it whether one could be
    // opened. A failed opening does not fail the look: the text is still returned.
    std::optional<base::Result<DrawingTarget>> drawing;
    if (!fresh_report(live, request.version) || !request.files.empty()) {
        auto opening = Decks::drawing_view(request.deck.decks, id, app);
        drawing = co_await std::move(opening);
    }
    // Freshness is tested again because a report may have arrived while the view was opening. A
    // deck with no slides has nothing to measure.
    if (!fresh_report(live, request.version) && drawing && *drawing && !slides::read_deck_json(live).slides.empty()) {
        // The page tells what it measured as a new report; the answer
        // itself is not read.
        auto checking = draw_with<base::Json>(
            **drawing, app, [](DeckView& v, gui::Window& w, DeckView::Cx& cx) { return v.check(w, cx); });
        (void)co_await std::move(checking);
    }
    const std::optional<base::Json> report = fresh_report(live, request.version);
    std::string text = look_text(request, report);

    base::Json images = base::Json::array();
    if (!request.files.empty()) {
        if (drawing && !*drawing) {
            text += fmt::format("\nNo pictures: {}.", drawing->error().with_causes());
        } else if (drawing) {
            // Pictures are made one after another. The first failure ends the loop, and those
            // already made stay in the answer.
            for (const std::string& file : request.files) {
                auto picturing = draw_with<QByteArray>(
                    **drawing, app,
                    [&](DeckView& v, gui::Window& w, DeckView::Cx& cx) { return v.show_picture(file, w, cx); });
                base::Result<QByteArray> picture = co_await std::move(picturing);
                if (!picture) {
                    text += fmt::format("\nNo picture of {}: {}.", file, picture.error().with_causes());
                    break;
                }
                // Decoding and scaling run on the background executor, on a copy of the bytes that
                // the job owns.
                auto shrinking = app.background().spawn(
                    [bytes = picture->toStdString()]() mutable { return shrink_slide_picture(std::move(bytes)); });
                const std::string png = co_await std::move(shrinking);
                base::Json image = base::Json::object();
                image["data"] = base::base64_encode(png);
                // The type is fixed, so bytes that shrink_slide_picture hands back unchanged must
                // already be PNG.
                image["mimeType"] = "image/png";
                images.push_back(std::move(image));
            }
        }
    }
    // `asked` is the count before the cut in look_method, so this line appears only when the limit
    // dropped some slides.
    if (request.asked > request.files.size())
        text += fmt::format("\nPictures of the first {} slides asked for; ask for the others by number.",
                            look_picture_limit);
    // The user sees what the agent looked at, in the deck's own window.
    request.deck.decks.update(app, [&](Decks& d, Decks::Cx& cx) { d.show_deck(id, cx); });
    base::Json answer = base::Json::object();
    answer["text"] = std::move(text);
    answer["images"] = std::move(images);
    co_return answer;
}

runtime::Task<base::Result<base::Json>> look_method(const base::Json& params, runtime::App& app) {
    using Reply = base::Result<base::Json>;
    base::Result<ResolvedDeck> deck = resolve_deck(params, app);
    if (!deck) return runtime::Task<Reply>::ready(Reply(base::fail(std::move(deck.error()))));
    const slides::Deck record = slides::read_deck_json(*deck->live);
    std::vector<std::string> files = slides_to_picture(record.slides, base::json_member(params, "render"));
    LookRequest request;
    // Must be read before the resize below, or the answer could not tell that slides were cut.
    request.asked = files.size();
    if (files.size() > look_picture_limit) files.resize(look_picture_limit);
    request.files = std::move(files);
    // Fixed here, so edits made during the wait do not move the goal: a report of this version or
    // a later one will do.
    request.version = deck->live->version();
    const std::string& id = deck->artifact.manifest.id;
    request.view_open = deck->decks.read(app).window_view(id).has_value();
    if (request.view_open) {
        // Sent before look_report begins to wait, so the open page can be measuring during that
        // time.
        base::Json check = base::Json::object();
        check["check"] = true;
        (void)deck->decks.read(app).kind()->send_command(id, check);
    }
    // `id` refers into `deck`, so this move has to come after its last use.
    request.deck = std::move(*deck);
    return app.spawn(look_report(std::move(request), app));
}

}  // namespace slides_views
