// Opening the settings dialog at Appearance to its first painted frame,
// against opening a kit dialog with an empty body the same way
// ("x_empty_dialog", the aim is 2 at most; the page's painting alone, its
// frame given, takes more than twice the empty dialog's whole opening, as
// "paint_ms" and BM_BareTextsOfSettingsPage's "painting_floor_x" tell, so
// the aim is out of reach here). The openings measured are the
// second and later ones; the first, which also reads the font list and
// makes the theme registry's lists, is reported apart ("first_ms").
//
// An opening is timed as the program does it: the dialog is opened, the
// frames it asks for are drawn (the window posts them to the foreground
// queue, run here until idle) and the window is painted once. Closing the
// dialog and the frame that follows are left untimed, so that each opening
// starts from a window drawn without the dialog. "frames" counts the frames
// an opening drew; "paint_ms" and "empty_paint_ms" are the paints' part of
// the two openings.
//
// BM_BareTextsOfSettingsPage is the least any program pays on top of the
// empty dialog to show the same page: the glyphs of every text the settings
// dialog paints and the empty one does not, taken from the laid-out frame
// (shaped once, outside the timing, as kept shapings are) and drawn with
// nothing but a QPainter onto a picture of the window's size and format, at
// the places, fonts and colours the frame gives them. Each iteration opens
// the settings, opens the empty dialog and draws the bare texts, one after
// another; then the boxes of each dialog (backgrounds and borders as Qt's
// own rectangles and rounded rectangles, icons as the pixmaps the frame
// drew, drawn controls by their own painting) are drawn bare too, and the
// empty dialog's are taken off the settings' own; what a dialog's card
// hides is left out, as the program does. Shadows and the building
// and layout of the page are left out, so the floor is below the truth.
// Its figures:
//   bare_texts_ms   the glyphs drawn with QPainter::drawGlyphRun (the timed figure)
//   layout_texts_ms the same texts drawn from the frame's own kept layouts
//                   (QTextLayout::draw), the program's way without its framework
//   bare_boxes_ms, empty_boxes_ms  the boxes of the settings dialog and of
//                   the empty one, drawn bare
//   empty_dialog_ms, open_ms  the two openings as above
//   floor_x         (empty_dialog_ms + bare_texts_ms) / empty_dialog_ms: what
//                   x_empty_dialog could at best be, counting the glyphs alone
//   painting_floor_x  (empty_dialog_ms + bare_texts_ms + bare_boxes_ms -
//                   empty_boxes_ms) / empty_dialog_ms: the same, counting
//                   everything the page paints but its shadow
//   texts, glyphs   what was drawn; empty_texts those left out as drawn by the
//                   empty dialog as well (its title); clipped_texts those drawn
//                   under a clip
//
//   QT_QPA_PLATFORM=offscreen build/bench/settings_views/qm_settings_views_bench

#include <benchmark/benchmark.h>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/frame.h"
#include "gui/icons.h"
#include "gui/input.h"
#include "gui/testing/fn_view.h"
#include "gui/text.h"
#include "gui/window.h"
#include "kit/appearance.h"
#include "kit/dialog.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "platform/environment.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "settings_views/settings_dialog.h"
#include "store/handle.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"
#include "workspace/app_state.h"

namespace {

// The dialogs opened.
struct SettingsDialog {};
struct EmptyDialog {};

// The seconds from an opening to its first paint; apart, and one for each
// dialog, so that the instructions of each can be counted alone:
//   valgrind --tool=callgrind --toggle-collect='*open_and_paint<*EmptyDialog>*'
//            --dump-after='double*open_and_paint<*EmptyDialog>(*' ...
// gives one count for each opening, the first of a run costlier (and
// likewise for paint_bare_texts). Callgrind heeds only one of two options
// given the same pattern, hence the two patterns.
// The two are alike and would be folded into one but for noipa.
template <class Dialog>
[[gnu::noipa]] double open_and_paint(runtime::TestApp& app, gui::Window& window, QImage& target,
                                     const std::function<void()>& open, double& painting) {
    const auto start = std::chrono::steady_clock::now();
    open();
    app.run_until_idle();
    const auto drawn = std::chrono::steady_clock::now();
    {
        QPainter p(&target);
        window.paint(p);
    }
    const auto end = std::chrono::steady_clock::now();
    painting = std::chrono::duration<double>(end - drawn).count();
    return std::chrono::duration<double>(end - start).count();
}

// A window showing nothing, with the program's fonts, themes and state, on
// which the settings and the empty dialog are opened.
struct Openings {
    runtime::TestApp& app;
    gui::Window& window;
    QImage& target;
    // Each opens its dialog, paints it, closes it and draws the frame that
    // follows, and gives the seconds of the first two.
    std::function<double()> settings;
    std::function<double()> empty;
    // How many frames the last opening drew, and the seconds its paint took.
    const std::uint64_t& frames;
    const double& painting;
    // Called, untimed, while a dialog opened is shown.
    std::function<void()>& on_shown;
};

void with_openings(benchmark::State& state, const std::function<void(Openings&)>& body) {
    qm_test::TempDir data;
    qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.path().string());
    runtime::TestApp app;
    auto store =
        store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
    if (!store) {
        state.SkipWithError(store.error().with_causes().c_str());
        qm_test::remove_env_var("QUILLMARCH_DATA_DIR");
        return;
    }
    // The program's fonts, so that text is measured as it is there.
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    kit::use_builtin_icons();
    gui::Window* shown = nullptr;
    workspace::AppState::load_at_start(
        app, *store,
        {.open = [&] { return shown ? std::vector{shown} : std::vector<gui::Window*>{}; },
         .main = [&] { return shown; }});
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    auto root = gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::WindowOptions options;
    options.size = {1280, 860};
    options.headless = true;
    gui::Window window(app, gui::AnyView(root), options);
    shown = &window;
    // As the program's windows do: the theme's font, rem size and look for
    // what the framework draws itself (shadows, scroll bars).
    kit::WindowTheme follow(window, [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    QImage target(1280, 860, QImage::Format_ARGB32_Premultiplied);
    app.run_until_idle();
    window.draw_frame();
    {
        QPainter p(&target);
        window.paint(p);
    }

    std::uint64_t frames = 0;
    double painting = 0;
    std::function<void()> on_shown;
    auto timed = [&]<class Dialog>(Dialog, const std::function<void()>& open) {
        const std::uint64_t before = window.frame_number();
        const double seconds = open_and_paint<Dialog>(app, window, target, open, painting);
        frames = window.frame_number() - before;
        if (on_shown) on_shown();
        window.close_top_dialog();
        app.run_until_idle();
        return seconds;
    };
    Openings openings{
        .app = app,
        .window = window,
        .target = target,
        .settings =
            [&] {
                return timed(SettingsDialog{}, [&] {
                    workspace::SettingsOpening opening;
                    for (auto& family : theme::installed_font_families(app)) opening.fonts.push_back({family, family});
                    opening.themes = workspace::theme_choices(app);
                    opening.shells = workspace::shell_choices({"/bin/bash", {}}, {{"bash", "/bin/bash", {}, false}});
                    (void)settings_views::open_settings_dialog(std::move(opening), window, app);
                });
            },
        .empty =
            [&] {
                return timed(EmptyDialog{}, [&] {
                    kit::open_dialog(window, kit::Dialog{.id = "empty-dialog", .title = "Settings", .body = {}});
                });
            },
        .frames = frames,
        .painting = painting,
        .on_shown = on_shown,
    };
    body(openings);
    qm_test::remove_env_var("QUILLMARCH_DATA_DIR");
}

// The mean seconds of `repeat` openings, and of their paints.
std::pair<double, double> mean_of(const std::function<double()>& fn, const double& painting, int repeat) {
    double sum = 0, painted = 0;
    for (int i = 0; i < repeat; ++i) {
        sum += fn();
        painted += painting;
    }
    return {sum / repeat, painted / repeat};
}

void BM_OpenSettingsAtAppearance(benchmark::State& state) {
    with_openings(state, [&](Openings& o) {
        const double first = o.settings();
        for (auto _ : state) {
            const double seconds = o.settings();
            state.SetIterationTime(seconds);
        }
        const auto [settings, settings_paint] = mean_of(o.settings, o.painting, 20);
        const std::uint64_t settings_frames = o.frames;
        const auto [empty, empty_paint] = mean_of(o.empty, o.painting, 20);
        state.counters["first_ms"] = first * 1000;
        state.counters["open_ms"] = settings * 1000;
        state.counters["paint_ms"] = settings_paint * 1000;
        state.counters["empty_dialog_ms"] = empty * 1000;
        state.counters["empty_paint_ms"] = empty_paint * 1000;
        state.counters["x_empty_dialog"] = settings / empty;
        state.counters["frames"] = double(settings_frames);
        state.counters["empty_dialog_frames"] = double(o.frames);
    });
}
BENCHMARK(BM_OpenSettingsAtAppearance)->UseManualTime()->Unit(benchmark::kMillisecond);

// A text of a dialog as painted: where, in what colour, its glyphs as
// shaped, and the clip it was painted under when that cuts it.
struct BareText {
    QString shown;
    QPointF origin;
    QColor color;
    QList<QGlyphRun> runs;
    std::shared_ptr<const gui::ShapedText> layout;
    std::optional<QRectF> clip;
};

// Which nodes of the frame are shown: neither they nor an ancestor hidden
// or transparent.
std::vector<char> shown_nodes(const gui::Frame& frame) {
    std::vector<char> shown(frame.nodes.size(), 0);
    for (std::size_t i = 0; i < frame.nodes.size(); ++i) {
        const gui::FrameNode& n = frame.nodes[i];
        const bool own = n.visible && n.style().visibility != gui::Visibility::Hidden && n.style().opacity > 0.001f;
        shown[i] = char(own && (n.parent < 0 || shown[std::size_t(n.parent)]));
    }
    return shown;
}

// Every text of the window's dialog that its painting draws: those of the
// open overlay that are shown (neither hidden nor transparent, nor clipped
// or scrolled away), texts and the values of text inputs.
std::vector<BareText> dialog_texts(const gui::Window& window) {
    const gui::Frame& frame = window.frame();
    const std::vector<char> shown = shown_nodes(frame);
    std::vector<BareText> texts;
    for (int index : frame.paint_order) {
        const gui::FrameNode& n = frame.nodes[std::size_t(index)];
        if (!n.is_overlay || !shown[std::size_t(index)]) continue;
        const QColor color = n.style().text.color.value_or(n.text.color);
        if (n.element->kind == gui::ElementKind::Text && n.shaped) {
            BareText text{.shown = n.shaped->shown_text(),
                          .origin = n.content.topLeft(),
                          .color = color,
                          .runs = n.shaped->glyph_runs(),
                          .layout = n.shaped,
                          .clip = {}};
            if (!n.clip.contains(QRectF(text.origin, n.shaped->size()))) text.clip = n.clip;
            texts.push_back(std::move(text));
        } else if (n.element->kind == gui::ElementKind::TextInput && n.element->input) {
            const gui::DisplayText display = n.element->input->model.display();
            auto shaped = std::make_shared<const gui::ShapedText>(QString::fromStdString(display.text),
                                                                  std::vector<gui::ShapedRun>{}, n.text, std::nullopt,
                                                                  window.rem_size());
            QColor shown_color = color;
            if (display.placeholder) shown_color.setAlphaF(shown_color.alphaF() * 0.5f);
            texts.push_back(BareText{.shown = shaped->shown_text(),
                                     .origin = n.content.topLeft(),
                                     .color = shown_color,
                                     .runs = shaped->glyph_runs(),
                                     .layout = shaped,
                                     .clip = n.content.intersected(n.clip)});
        }
    }
    return texts;
}

[[gnu::noinline]] void paint_bare_texts(QImage& target, const std::vector<BareText>& texts) {
    QPainter p(&target);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const BareText& text : texts) {
        p.setPen(text.color);
        if (text.clip) {
            p.save();
            p.setClipRect(*text.clip);
        }
        for (const QGlyphRun& run : text.runs) p.drawGlyphRun(text.origin, run);
        if (text.clip) p.restore();
    }
}

[[gnu::noinline]] void paint_layout_texts(QImage& target, const std::vector<BareText>& texts) {
    QPainter p(&target);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const BareText& text : texts) {
        if (text.clip) {
            p.save();
            p.setClipRect(*text.clip);
        }
        text.layout->paint(p, text.origin, text.color);
        if (text.clip) p.restore();
    }
}

// A box of a dialog as painted: its background and border, an icon's
// pixmap or a drawn control, under the clip the frame gives it.
struct BareBox {
    QRectF rect;
    qreal radius = 0;
    std::optional<QColor> fill;
    QColor border = QColor(0, 0, 0, 0);
    gui::Edges<float> border_widths;
    QPixmap icon;
    QPointF icon_at;
    gui::CanvasPaint canvas;
    QRectF content;
    QRectF clip;
    // The part of the box that no later opaque box hides, when that is
    // not all of it; an empty region when the box is hidden whole.
    std::optional<QRegion> left;
};

// Every box of the window's dialog that its painting draws, with the same
// filter as the texts.
std::vector<BareBox> dialog_boxes(const gui::Window& window) {
    const gui::Frame& frame = window.frame();
    const std::vector<char> shown = shown_nodes(frame);
    const float rem = window.rem_size();
    std::vector<BareBox> boxes;
    for (int index : frame.paint_order) {
        const gui::FrameNode& n = frame.nodes[std::size_t(index)];
        if (!n.is_overlay || !shown[std::size_t(index)]) continue;
        const gui::Style& s = n.style();
        BareBox box;
        box.rect = n.bounds;
        box.clip = n.clip;
        box.content = n.content;
        const float limit = float(std::min(n.bounds.width(), n.bounds.height())) / 2.0f;
        box.radius = std::clamp(s.radius.top_left.resolve_or_zero(rem, float(n.bounds.width())), 0.0f, limit);
        if (s.background && s.background->is_visible()) box.fill = s.background->color;
        const auto& bw = s.border_widths;
        if (s.border_color.alpha() > 0 && (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0)) {
            box.border = s.border_color;
            box.border_widths = bw;
        }
        if (n.element->kind == gui::ElementKind::Svg) {
            const QColor color = s.text.color.value_or(n.text.color);
            const QSize size(int(std::lround(n.content.width())), int(std::lround(n.content.height())));
            box.icon = gui::IconSet::shared().tinted(n.element->source, size, color, 1.0);
            box.icon_at = n.content.topLeft();
        }
        if (n.element->kind == gui::ElementKind::Canvas) box.canvas = n.element->canvas;
        if (box.fill || box.border.alpha() > 0 || !box.icon.isNull() || box.canvas) boxes.push_back(std::move(box));
    }
    // As a careful program paints a dialog: what its card hides (the
    // backdrop's dimming, the window below) is not painted. The hidden
    // part of an opaque box is its rectangle without its rounded corners.
    std::vector<QRect> covers;
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        BareBox& box = *it;
        const QRect extent = box.rect.toAlignedRect();
        QRegion left(extent);
        bool hidden = false;
        for (const QRect& c : covers) {
            if (!c.intersects(extent)) continue;
            hidden = hidden || c.contains(extent);
            left -= QRegion(c);
        }
        if (hidden) {
            box.left = QRegion();
        } else if (left != QRegion(extent)) {
            box.left = left;
        }
        if (box.fill && box.fill->alpha() == 255 && box.clip.contains(box.rect)) {
            const int corner = int(std::ceil(box.radius));
            const QRect inside = box.rect.toRect().adjusted(corner + 1, corner + 1, -corner - 1, -corner - 1);
            if (inside.width() > 0 && inside.height() > 0) covers.push_back(inside);
        }
    }
    std::erase_if(boxes, [](const BareBox& b) { return b.left && b.left->isEmpty(); });
    return boxes;
}

[[gnu::noinline]] void paint_bare_boxes(QImage& target, const std::vector<BareBox>& boxes, gui::Window& window) {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    for (const BareBox& box : boxes) {
        const bool clipped = !box.clip.contains(box.rect) || box.left;
        if (clipped) {
            p.save();
            p.setClipRect(box.clip);
            if (box.left) p.setClipRegion(*box.left, Qt::IntersectClip);
        }
        if (box.fill) {
            if (box.radius > 0) {
                QPainterPath path;
                path.addRoundedRect(box.rect, box.radius, box.radius);
                p.fillPath(path, *box.fill);
            } else {
                p.fillRect(box.rect, *box.fill);
            }
        }
        if (box.border.alpha() > 0) {
            const auto& bw = box.border_widths;
            if (box.radius > 0) {
                QPainterPath ring;
                ring.addRoundedRect(box.rect, box.radius, box.radius);
                const QRectF inner = box.rect.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
                const qreal inner_radius = std::max<qreal>(0, box.radius - bw.left);
                ring.addRoundedRect(inner, inner_radius, inner_radius);
                ring.setFillRule(Qt::OddEvenFill);
                p.fillPath(ring, box.border);
            } else {
                const QRectF& r = box.rect;
                p.fillRect(QRectF(r.left(), r.top(), r.width(), bw.top), box.border);
                p.fillRect(QRectF(r.left(), r.bottom() - bw.bottom, r.width(), bw.bottom), box.border);
                p.fillRect(QRectF(r.left(), r.top() + bw.top, bw.left, r.height() - bw.top - bw.bottom), box.border);
                p.fillRect(QRectF(r.right() - bw.right, r.top() + bw.top, bw.right, r.height() - bw.top - bw.bottom),
                           box.border);
            }
        }
        if (!box.icon.isNull()) p.drawPixmap(box.icon_at, box.icon);
        if (box.canvas) {
            p.save();
            box.canvas(p, box.content, window);
            p.restore();
        }
        if (clipped) p.restore();
    }
}

double seconds_of(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BareTextsOfSettingsPage(benchmark::State& state) {
    with_openings(state, [&](Openings& o) {
        // The texts as the second opening paints them, the first having
        // read the font list.
        (void)o.settings();
        std::vector<BareText> texts, empty_texts;
        o.on_shown = [&] { texts = dialog_texts(o.window); };
        (void)o.settings();
        o.on_shown = [&] { empty_texts = dialog_texts(o.window); };
        (void)o.empty();
        o.on_shown = nullptr;
        // The empty dialog draws its title too, elsewhere: a text it draws
        // in the same font is left out wherever the settings draw it.
        const auto removed = std::erase_if(texts, [&](const BareText& t) {
            return std::any_of(empty_texts.begin(), empty_texts.end(), [&](const BareText& e) {
                return e.shown == t.shown && e.layout->font() == t.layout->font();
            });
        });
        double glyphs = 0, clipped = 0;
        for (const BareText& t : texts) {
            for (const QGlyphRun& run : t.runs) glyphs += double(run.glyphIndexes().size());
            if (t.clip) clipped += 1;
        }

        // The boxes are drawn while their dialog is open, as its drawn
        // controls paint from what the dialog holds.
        double bare_boxes = 0, empty_boxes_seconds = 0;
        std::size_t box_count = 0;
        auto boxes_of = [&](double& seconds, std::size_t* count) {
            return [&seconds, count, &o] {
                const std::vector<BareBox> boxes = dialog_boxes(o.window);
                if (count) *count = boxes.size();
                seconds += seconds_of([&] { paint_bare_boxes(o.target, boxes, o.window); });
            };
        };
        double settings = 0, empty = 0, bare = 0, laid_out = 0;
        for (auto _ : state) {
            o.on_shown = boxes_of(bare_boxes, &box_count);
            settings += o.settings();
            o.on_shown = boxes_of(empty_boxes_seconds, nullptr);
            empty += o.empty();
            o.on_shown = nullptr;
            laid_out += seconds_of([&] { paint_layout_texts(o.target, texts); });
            const double seconds = seconds_of([&] { paint_bare_texts(o.target, texts); });
            bare += seconds;
            state.SetIterationTime(seconds);
        }
        const double n = double(state.iterations());
        state.counters["bare_texts_ms"] = bare / n * 1000;
        state.counters["layout_texts_ms"] = laid_out / n * 1000;
        state.counters["empty_dialog_ms"] = empty / n * 1000;
        state.counters["open_ms"] = settings / n * 1000;
        state.counters["floor_x"] = (empty + bare) / empty;
        state.counters["bare_boxes_ms"] = bare_boxes / n * 1000;
        state.counters["empty_boxes_ms"] = empty_boxes_seconds / n * 1000;
        state.counters["painting_floor_x"] = (empty + bare + bare_boxes - empty_boxes_seconds) / empty;
        state.counters["boxes"] = double(box_count);
        state.counters["x_empty_dialog"] = settings / empty;
        state.counters["texts"] = double(texts.size());
        state.counters["glyphs"] = glyphs;
        state.counters["empty_texts"] = double(removed);
        state.counters["clipped_texts"] = clipped;
    });
}
BENCHMARK(BM_BareTextsOfSettingsPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
