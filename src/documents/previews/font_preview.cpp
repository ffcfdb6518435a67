/*
 * Reads a font file in the background, registers it with the text system where needed, and draws
 * its family name, facts and samples in that font. A load passes from the reader, which yields
 * either facts with bytes or a failure text, to an update of the view that registers the face and
 * then stores the outcome for rendering. Registered bytes and the faces seen so far are kept for
 * the whole process, shared by every preview and guarded by mutexes.
 */
#include "documents/previews/font_preview.h"

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "kit/theme.h"
#include "platform/read_file.h"
#include "preview/hex.h"
#include "remote/drive_looks.h"
#include "theme/fonts.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = FontPreview::Cx;

namespace {

// Either facts and bytes are set and failure is empty, or facts is empty, bytes is null and
// failure says why. Test facts before touching bytes.
struct ReadFont {
    std::optional<preview::FontFacts> facts;
    std::string failure;
    std::shared_ptr<const std::string> bytes;
};

ReadFont read_font(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return {std::nullopt, file.error().with_causes(), nullptr};
    // The first bytes and the size decide before the whole is read, once.
    auto head = file->read_head(preview::font_head_bytes);
    if (!head) return {std::nullopt, head.error().with_causes(), nullptr};
    if (auto font = preview::check_font_head(*head); !font) return {std::nullopt, font.error().with_causes(), nullptr};
    // The size is compared before read_all, so an oversized file costs no more than its head; a
    // file of exactly the limit still passes.
    if (file->size() > preview::max_font_bytes)
        return {std::nullopt,
                fmt::format("The font file holds {}, more than the {} a preview reads.",
                            preview::human_size(file->size()), preview::human_size(preview::max_font_bytes)),
                nullptr};
    auto read = file->read_all(preview::max_font_bytes);
    if (!read) return {std::nullopt, read.error().with_causes(), nullptr};
    auto bytes = std::make_shared<const std::string>(std::move(*read));
    base::Result<preview::FontFacts> facts = preview::read_font_facts(*bytes);
    if (!facts) return {std::nullopt, facts.error().with_causes(), nullptr};
    return {std::move(*facts), {}, std::move(bytes)};
}

// The text system keeps pointing at what it was given: the bytes of every
// font registered stay for the rest of the run.
void keep_for_the_run(std::shared_ptr<const std::string> bytes) {
    static std::mutex mutex;
    // Nothing is removed from this list, so each registered font adds its full size to the
    // program's memory until it ends.
    static std::vector<std::shared_ptr<const std::string>> kept;
    std::lock_guard lock(mutex);
    kept.push_back(std::move(bytes));
}

// Whether a face other than a family's regular one is shown for the first
// time this run: a known family may lack it (a bold file of a family whose
// regular face is installed), so it is given to the text system once.
bool first_showing_of_face(const preview::FontFacts& facts) {
    // A regular upright face is neither recorded nor reported as new; whether it is registered
    // rests on the family check alone.
    if (facts.weight == 400 && !facts.italic) return false;
    static std::mutex mutex;
    static std::set<std::tuple<std::string, std::uint16_t, bool>> shown;
    std::lock_guard lock(mutex);
    // Asking also records: for an upright weight of 700 in "Foo", the first call inserts ("foo",
    // 700, false) and returns true, and each later one returns false. Lowering the family makes
    // "FOO" the same entry.
    return shown.emplace(base::ascii_lower(facts.family), facts.weight, facts.italic).second;
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
    // Sizes are compared first because this form of std::equal reads as many characters of b as a
    // has. The cast keeps bytes above 127 from reaching std::tolower as negative values, for which
    // it is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

FontPreview::FontPreview(Cx& cx, std::filesystem::path path) : m_path(std::move(path)) { load(cx); }

void FontPreview::load(Cx& cx) {
    m_loading = cx.spawn([path = m_path](WeakEntity<FontPreview> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path] { return read_font(path); });
        ReadFont read = co_await std::move(job);
        weak.update_if_live(app, [&](FontPreview& v, Cx& cx) {
            // Notifying ahead of the branches covers each early return below.
            cx.notify();
            if (!read.facts) {
                // Facts from an earlier load are dropped, or render, which tests them first, would
                // go on showing the old font in place of the failure.
                v.m_facts.reset();
                v.m_failure = std::move(read.failure);
                return;
            }
            const auto* setup = cx.app().try_global<theme::FontSetup>();
            if (!setup || !setup->text_system) {
                v.m_facts.reset();
                v.m_failure = "There is no text system to draw the font with.";
                return;
            }
            bool known = false;
            for (const std::string& family : setup->text_system->family_names())
                known = known || same_ascii_case_blind(family, read.facts->family);
            // Asked before the condition, not inside it, so that a face of an unknown family is
            // recorded too. Otherwise short-circuiting would skip the record, and the next load,
            // finding the family known by then, would register the same face again.
            const bool new_face = first_showing_of_face(*read.facts);
            if (!known || new_face) {
                // The entry's bytes only point into the buffer that read holds, so the buffer has
                // to be kept once registration succeeds; a refused font is not kept.
                const theme::FontFile file{
                    .name = read.facts->family,
                    .bytes = std::as_bytes(std::span(read.bytes->data(), read.bytes->size())),
                };
                if (auto added = setup->text_system->register_fonts(std::span(&file, 1)); !added) {
                    v.m_facts.reset();
                    v.m_failure = added.error().with_causes();
                    return;
                }
                keep_for_the_run(read.bytes);
            }
            v.m_size = read.bytes->size();
            v.m_facts = std::move(read.facts);
            v.m_failure.reset();
        });
    });
}

gui::Element FontPreview::render(gui::Window&, Cx& cx) {
    const App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    if (!m_facts) {
        // Without facts there are two cases: a stored failure is shown, and its absence means that
        // no load has finished yet.
        return gui::div()
            .id("font-preview")
            .size_full()
            .flex_col()
            .items_center()
            .justify_center()
            .bg(kit::color(app, "background"))
            .child(gui::div()
                       .id("font-message")
                       .text_sm()
                       .text_color(muted)
                       .child(m_failure.value_or("Reading the font…")));
    }
    const std::string& family = m_facts->family;
    // Set in the file's own face of its family, not the family's regular one.
    const auto face = [facts = *m_facts](gui::Element element) {
        element.font_family(facts.family).font_weight(facts.weight);
        if (facts.italic) element.italic();
        return element;
    };
    gui::Element samples = gui::div().flex_col().w_full().gap(gui::rem(0.75));
    // Samples are set in pixels to match their labels, 12 drawn at 12 px, while the labels
    // themselves use rem and do not go through face.
    for (int size : {12, 16, 20, 28, 40, 56})
        samples = std::move(samples).child(gui::div()
                                               .id(fmt::format("font-sample-{}", size))
                                               .flex_row()
                                               .items_baseline()
                                               .gap(gui::rem(1))
                                               .child(gui::div()
                                                          .flex_none()
                                                          .w(gui::rem(2.25))
                                                          .text_size(gui::rem(0.75))
                                                          .text_color(muted)
                                                          .child(std::to_string(size)))
                                               .child(face(gui::div()
                                                               .flex_1()
                                                               .min_w(gui::px(0))
                                                               .truncate()
                                                               .text_size(gui::px(float(size)))
                                                               .child(std::string(font_pangram)))));
    // Title, samples and characters go through face; the facts line does not, so it stays readable
    // even when the font has no letters.
    return gui::div()
        .id("font-preview")
        .size_full()
        .overflow_y_scroll()
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(gui::div()
                   .flex_col()
                   .w_full()
                   .p(gui::rem(2))
                   .gap(gui::rem(1.5))
                   .child(gui::div()
                              .flex_col()
                              .gap(gui::rem(0.25))
                              .child(face(gui::div().id("font-title").text_size(gui::px(64)).child(family + " Aa")))
                              .child(gui::div()
                                         .id("font-facts")
                                         .text_size(gui::rem(0.875))
                                         .text_color(muted)
                                         .child(preview::font_facts_line(*m_facts, m_size))))
                   .child(std::move(samples))
                   .child(face(gui::div()
                                   .id("font-characters")
                                   .border_t(1)
                                   .border_color(kit::color(app, "border"))
                                   .pt(gui::rem(1))
                                   .text_size(gui::px(28))
                                   .line_height(gui::px(44))
                                   .whitespace_normal()
                                   .child(std::string(font_characters)))));
}

}  // namespace documents
