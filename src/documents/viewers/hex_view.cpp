/*
 * Shows the first bytes of a file as hex rows under a header line. The constructor and each reload
 * spawn a task that reads the head of the file and then, if the view still lives, stores either
 * the bytes or a failure text, clearing the other. Drawing shows a message while there are no
 * bytes and otherwise a list that formats a row when it is asked for. The bytes are shared and
 * constant, so the rows and the view use one copy.
 */
#include "documents/viewers/hex_view.h"

#include <cmath>

#include <QFontMetricsF>

#include <fmt/format.h>

#include "gui/list_element.h"
#include "gui/short_text.h"
#include "gui/text.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "preview/hex.h"
#include "remote/drive_looks.h"
#include "theme/appearance.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = HexView::Cx;

// Opens the file and reads up to the limit in one go. Both failures come back as errors naming the
// path, except a refusal, which is passed on as it was so that its kind is not lost in a new
// message.
base::Result<HexHead> read_hex_head(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) {
        if (file.error().is(platform::PlatformErrorKind::Refused)) return base::fail(std::move(file).error());
        return base::fail(base::Error(fmt::format("Could not open {}: {}", path.string(), file.error().message())));
    }
    auto bytes = file->read_head(preview::max_hex_bytes);
    if (!bytes)
        return base::fail(base::Error(fmt::format("Could not read {}: {}", path.string(), bytes.error().message())));
    // The size comes from the open file and not from the bytes read, so for a file over the limit
    // it is larger than bytes->size().
    return HexHead{.bytes = std::make_shared<const std::string>(std::move(*bytes)), .file_size = file->size()};
}

HexView::HexView(Cx& cx, std::filesystem::path path) : m_path(std::move(path)) { load(cx); }

// The present head is not touched here, so on a reload the old rows are drawn until the answer is
// in.
void HexView::load(Cx& cx) {
    m_loading = cx.spawn([path = m_path](WeakEntity<HexView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path] { return read_hex_head(path); });
        base::Result<HexHead> read = co_await std::move(job);
        weak.update_if_live(app, [&](HexView& v, Cx& cx) {
            if (read) {
                v.m_head = std::move(*read);
                v.m_failure.reset();
            } else {
                // Unlike a success, a failure drops the old bytes; render looks at m_head first
                // and would otherwise go on showing them without the message.
                v.m_head.reset();
                v.m_failure = read.error().with_causes();
            }
            cx.notify();
        });
    });
}

gui::Element HexView::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    gui::Element root = gui::div()
                            .id("hex-view")
                            .flex_col()
                            .size_full()
                            .min_h(gui::px(0))
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    // No bytes means either a failed read or one still running; the failure text tells the two
    // apart.
    if (!m_head) {
        const std::string message = m_failure ? "Could not read the file: " + *m_failure : std::string("Reading…");
        return std::move(root).items_center().justify_center().child(
            gui::div().id("hex-message").text_sm().text_color(kit::color(app, "muted.foreground")).child(message));
    }
    // The row builder below holds its own reference, so a reload that replaces m_head cannot free
    // the bytes under a list already built.
    std::shared_ptr<const std::string> bytes = m_head->bytes;
    const std::string mono = kit::active_theme(app).mono_font_family;
    gui::Element rows = gui::uniform_list(m_scroll, preview::hex_row_count(bytes->size()),
                                          [bytes, mono](std::size_t index, gui::Window&, App& app) {
                                              preview::HexRow row = preview::hex_row(*bytes, index);
                                              const QColor muted = kit::color(app, "muted.foreground");
                                              return gui::div()
                                                  .id(fmt::format("hex-row-{}", index))
                                                  .flex_row()
                                                  .items_center()
                                                  .px(gui::rem(0.75))
                                                  .gap(gui::rem(1))
                                                  .whitespace_nowrap()
                                                  .child(gui::div().text_color(muted).child(std::move(row.offset)))
                                                  .child(gui::div().child(std::move(row.hex)))
                                                  .child(gui::div().text_color(muted).child(std::move(row.text)));
                                          })
                            .id("hex-rows")
                            .flex_1()
                            .w_full()
                            .py(gui::rem(0.25))
                            .font_family(mono)
                            .text_size(gui::rem(0.875));
    // A full row, so that a pane narrower than it scrolls across to the
    // text column rather than cutting it: 8 + 49 + 16 characters, the two
    // gaps and the padding.
    gui::ResolvedTextStyle row_style;
    row_style.family = mono;
    // Must match the text size and family set on the rows above, or the measured width would not
    // be theirs.
    row_style.size = 0.875f * window.rem_size();
    const QFontMetricsF metrics(gui::font_for(row_style));
    // The 3.5 rem are two gaps of 1 and two paddings of 0.75. With a rem of 16 pixels that is 56
    // pixels on top of 73 characters at 14 pixels.
    const float row_width =
        static_cast<float>(gui::short_text_advance(metrics, QString(73, QLatin1Char('0')))) + 3.5f * window.rem_size();
    // The header stands outside the sideways scroller and so stays put, while the whole list moves
    // across inside it. Up and down is left to the list, which is why the scroller hides its own
    // vertical overflow.
    return std::move(root)
        .child(gui::div()
                   .id("hex-header")
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .h(gui::rem(2))
                   .px(gui::rem(0.75))
                   .border_b(1)
                   .border_color(kit::color(app, "border"))
                   .text_size(gui::rem(0.75))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(preview::hex_header(*bytes, m_head->file_size)))
        .child(
            gui::div()
                .id("hex-body")
                .group("hex-body")
                .relative()
                .flex_col()
                .flex_1()
                .min_h(gui::px(0))
                .child(
                    gui::div()
                        .id("hex-across")
                        .flex_1()
                        .min_h(gui::px(0))
                        .overflow_x_scroll()
                        .overflow_y_hidden()
                        .track_scroll(m_across)
                        .child(
                            gui::div().flex_col().h_full().min_w(gui::px(std::ceil(row_width))).child(std::move(rows))))
                .child(kit::horizontal_scroll_bar(window, "hex-across-scrollbar", m_across, "hex-body")));
}

}  // namespace documents
