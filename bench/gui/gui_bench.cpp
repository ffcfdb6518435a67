// The framework against bare Qt drawing the same things: a frame of 2,000
// elements, a virtual list of 10,000 rows scrolled end to end, and typing
// into a text area of 2,000 lines. Each benchmark reports its ratio to the
// bare loop measured in the same run ("x_bare"). Long texts (a megabyte of
// one paragraph, of short lines, and 2 MB of one word over and over, as a
// cell, a Markdown paragraph or a hover may hold): the first frame, a frame
// after 600 bytes more, a frame drawn again, and the shaping the window
// holds for them.
//
//   QT_QPA_PLATFORM=offscreen build/bench/gui/qm_gui_bench

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <numeric>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "bare_text.h"
#include "bench_timing.h"
#include "gui/input.h"
#include "gui/list_element.h"
#include "gui/testing/fn_view.h"
#include "gui/window.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures the framework's windows without a screen, painting into images, and sets most results
// beside a hand-written Qt loop that draws or types the same. A frame goes through the same steps
// throughout: the view is marked as changed, the app runs its queued work, the window draws the
// frame and then paints it into a QImage. Much of the timing is done by hand and reported through
// counters, so the library's own figure is often the time of a whole scroll or a thousand keys.
gui::WindowOptions headless(QSizeF size) {
    gui::WindowOptions o;
    o.size = size;
    o.headless = true;
    return o;
}

gui::TextInputOptions text_area() {
    gui::TextInputOptions o;
    o.mode = gui::InputMode::MultiLine;
    // Lets the area grow with its text up to a limit, so a text of 2,000 lines is mostly out of
    // sight.
    o.rows = {1, 30};
    o.enter = gui::EnterKey::NewLine;
    return o;
}

using bench_support::seconds_of;
using gui::testing::FnView;

// 400 rows of five elements: a bordered row, a swatch, two texts, an icon.
gui::Element many_elements() {
    gui::Element root = gui::div().flex_col().size_full().overflow_hidden();
    // 400 rows of 18 pixels are 7,200 high, the height of the window below, so no row is left out
    // for being off the screen.
    for (int i = 0; i < 400; ++i) {
        root.child(gui::div()
                       .flex_row()
                       .flex_none()
                       .h(gui::px(18))
                       .gap(gui::px(4))
                       .border_b(1)
                       .border_color(QColor(220, 220, 225))
                       .child(gui::div().size(gui::px(12)).bg(QColor(80, 120, 255)).rounded(gui::px(3)))
                       .child(gui::text("Row " + std::to_string(i)))
                       .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child("a longer label that is cut"))
                       .child(gui::canvas([](QPainter& p, const QRectF& r, const gui::Window&) {
                                  p.fillRect(r, QColor(200, 60, 60));
                              }).size(gui::px(12))));
    }
    return root;
}

// Draws up to count rows from first on, and stops at the end of heights. tops are offsets from y0,
// which is negative once scrolled: with y0 at -600, a row whose top is 620 is drawn at 20. heights
// and tops must be equally long.
void bare_rows(QPainter& p, int first, int count, double y0, const std::vector<double>& heights,
               const std::vector<double>& tops) {
    QFont font;
    font.setPixelSize(16);
    p.setFont(font);
    for (int i = first; i < first + count && i < int(heights.size()); ++i) {
        const double y = y0 + tops[std::size_t(i)];
        // The border is the row's last pixel line: 17 for a row of 18 that starts at 0.
        p.fillRect(QRectF(0, y + heights[std::size_t(i)] - 1, 800, 1), QColor(220, 220, 225));
        p.fillRect(QRectF(0, y + 3, 12, 12), QColor(80, 120, 255));
        // This overload takes a point, the next one a rectangle; the label's rectangle starts at
        // 80 to leave room for the row's name.
        bench_support::bare_draw_text(p, QPointF(16, y + 14), QString("Row %1").arg(i));
        bench_support::bare_draw_text(p, QRectF(80, y, 600, heights[std::size_t(i)]), Qt::TextSingleLine,
                                      "a longer label that is cut");
        p.fillRect(QRectF(780, y + 3, 12, 12), QColor(200, 60, 60));
    }
}

void BM_Frame2000Elements(benchmark::State& state) {
    runtime::TestApp app;
    auto view = app.new_entity<FnView>([] { return FnView{[](gui::Window&) { return many_elements(); }}; });
    gui::Window window(app, gui::AnyView(view), headless({800, 7200}));
    QImage target(800, 7200, QImage::Format_ARGB32_Premultiplied);
    auto frame = [&] {
        // Without this the window could keep the elements of the previous frame, and the loop
        // would time only the painting.
        view.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
        app.run_until_idle();
        window.draw_frame();
        // The painter ends with the lambda. An image takes only one active painter, so it must be
        // gone before the next frame starts its own.
        QPainter p(&target);
        window.paint(p);
    };
    std::vector<double> heights(400, 18.0), tops(400);
    for (int i = 0; i < 400; ++i) tops[std::size_t(i)] = 18.0 * i;
    const double bare = seconds_of(
        [&] {
            QPainter p(&target);
            // A new QImage holds undefined pixels, and the window has a background to paint as
            // well.
            p.fillRect(target.rect(), Qt::white);
            bare_rows(p, 0, 400, 0, heights, tops);
        },
        20);
    for (auto _ : state) frame();
    // The ratio comes from separate runs in this one process, 5 frames of ours against 20 of the
    // bare loop, and not from the library's timing.
    const double ours = seconds_of(frame, 5);
    state.counters["x_bare"] = ours / bare;
}
BENCHMARK(BM_Frame2000Elements)->Unit(benchmark::kMillisecond);

struct Rows {
    std::vector<float> heights;
    // Holds the scroll position between frames, and is made for a fixed number of rows that must
    // match heights.
    gui::ListState state;
    gui::Element render(gui::Window&, runtime::Context<Rows>&) {
        return gui::div().flex_col().size_full().child(
            gui::list(state, [this](std::size_t i, gui::Window&, runtime::App&) {
                return gui::div()
                    .flex_row()
                    .h(gui::px(heights[i]))
                    .gap(gui::px(4))
                    .border_b(1)
                    .border_color(QColor(220, 220, 225))
                    .child(gui::div().size(gui::px(12)).bg(QColor(80, 120, 255)))
                    .child(gui::text("Row " + std::to_string(i)))
                    .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child("a longer label that is cut"));
            }).flex_1());
    }
};

// Takes the values by copy, so sorting leaves the caller's order alone; there must be at least
// one. With 10 values, 0.99 gives index 9, and 1.0 would give 10, which is held to the last one.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_VirtualList10000Rows(benchmark::State& state) {
    runtime::TestApp app;
    std::vector<float> heights(10000);
    // Heights from 20 to 79 that differ from row to row: 20, 79, 78, 77 and so on, repeating after
    // 60 rows. The list cannot get by with one height for all.
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = float(20 + (i * 7919) % 60);
    auto rows = app.new_entity<Rows>([&] { return Rows{heights, gui::ListState(heights.size(), {.overdraw = 200})}; });
    gui::Window window(app, gui::AnyView(rows), headless({800, 600}));
    QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state) {
        // A further iteration starts over, so the figures below describe a single pass through the
        // list.
        frames.clear();
        rows.update(app, [](Rows& r, runtime::Context<Rows>& cx) {
            r.state.scroll_to({0, 0});
            cx.notify();
        });
        app.run_until_idle();
        // The rows are 495,380 pixels high in all, so steps of 300 reach the end after about 1,650
        // frames; 2,000 is only an upper bound.
        for (int step = 0; step < 2000; ++step) {
            const auto start = Clock::now();
            // scroll_by tells how far it really moved. Zero means that the end was reached, and
            // the loop stops after that last frame has been counted.
            const float moved = rows.update(app, [](Rows& r, runtime::Context<Rows>& cx) {
                cx.notify();
                return r.state.scroll_by(300);
            });
            window.draw_frame();
            {
                QPainter p(&target);
                window.paint(p);
            }
            frames.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (moved == 0) break;
        }
    }
    std::vector<double> tops(heights.size());
    double y = 0;
    // Running sums of the heights, so tops begins 0, 20, 99, 177 and y ends as the full height.
    for (std::size_t i = 0; i < heights.size(); ++i) {
        tops[i] = y;
        y += heights[i];
    }
    std::vector<double> dheights(heights.begin(), heights.end());
    std::vector<double> bare;
    for (double scroll = 0; scroll < y; scroll += 300) {
        const auto start = Clock::now();
        QPainter p(&target);
        p.fillRect(target.rect(), Qt::white);
        // Finds the row that covers the scroll position. At 50 the first top beyond it is 99,
        // index 2, so row 1, which spans 20 to 99, is the first to draw.
        const int first = int(std::upper_bound(tops.begin(), tops.end(), scroll) - tops.begin()) - 1;
        // The lowest row is 20 high, so a window of 600 shows 31 rows at most, and 40 are enough.
        bare_rows(p, std::max(0, first), 40, -scroll, dheights, tops);
        bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["median_ms"] = percentile(frames, 0.5) * 1000;
    state.counters["p99_ms"] = percentile(frames, 0.99) * 1000;
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end()) * 1000;
    // Compares percentile with percentile, since the two loops do not draw exactly the same number
    // of frames.
    state.counters["x_bare_median"] = percentile(frames, 0.5) / percentile(bare, 0.5);
    state.counters["x_bare_p99"] = percentile(frames, 0.99) / percentile(bare, 0.99);
}
// One iteration is already a scroll through the whole list, with each frame timed on its own.
BENCHMARK(BM_VirtualList10000Rows)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string two_thousand_lines() {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the text area, with some words\n";
    return text;
}

struct Area {
    // Belongs to the entity and not to the element, so the text and the cursor last from frame to
    // frame.
    gui::TextInput input{text_area()};
    gui::Element render(gui::Window&, runtime::Context<Area>&) {
        return gui::div().flex_col().size_full().child(gui::text_input(input).id("area").w_full());
    }
};

void BM_Typing1000Characters(benchmark::State& state) {
    runtime::TestApp app;
    auto area = app.new_entity<Area>();
    gui::Window window(app, gui::AnyView(area), headless({800, 600}));
    QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
    const std::string text = two_thousand_lines();
    area.read(app).input.model().set_text(text);
    // The first frame of a long text, which shapes only what it shows.
    const double first_frame = seconds_of([&] { window.draw_frame(); }, 1);
    // Keys go to whatever has the focus, so it is set, and a frame drawn with it, before the
    // typing starts.
    window.focus(area.read(app).input.focus_handle());
    window.draw_frame();
    const std::string keys = "the quick brown fox jumps over the lazy dog ";
    auto type_all = [&] {
        for (int i = 0; i < 1000; ++i) {
            gui::Keystroke k;
            const char c = keys[std::size_t(i) % keys.size()];
            // The key has a name of its own for a space, while the text to insert is passed
            // separately below.
            k.key = c == ' ' ? "space" : std::string(1, c);
            window.dispatch_keystroke(k, QString(QChar(c)));
            // Each key is followed by a full frame, as when someone types and sees each letter
            // appear.
            app.run_until_idle();
            window.draw_frame();
            QPainter p(&target);
            window.paint(p);
        }
    };
    QPlainTextEdit edit;
    edit.resize(800, 600);
    edit.setPlainText(QString::fromStdString(text));
    // The plain editor would otherwise start typing at the top of the text.
    edit.moveCursor(QTextCursor::End);
    auto type_plain = [&] {
        for (int i = 0; i < 1000; ++i) {
            const char c = keys[std::size_t(i) % keys.size()];
            // Counts on keys holding only small letters and spaces: q is 16 after a, so it becomes
            // Key_A + 16, which is Key_Q.
            QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : Qt::Key_A + (c - 'a'), Qt::NoModifier,
                            QString(QChar(c)));
            // sendEvent returns only after the key has been handled, so the render below already
            // shows the new letter.
            QCoreApplication::sendEvent(edit.viewport(), &press);
            QPainter p(&target);
            edit.render(&p);
        }
    };
    for (auto _ : state) type_all();
    // The typing runs once more for the counters, on a text that the loop above has made 1,000
    // characters longer. Dividing by 1,000 gives the time for one key.
    const double ours = seconds_of(type_all, 1) / 1000;
    const double plain = seconds_of(type_plain, 1) / 1000;
    state.counters["first_frame_ms"] = first_frame * 1000;
    state.counters["ms_per_key"] = ours * 1000;
    state.counters["x_plain_text_edit"] = ours / plain;
}
BENCHMARK(BM_Typing1000Characters)->Unit(benchmark::kMillisecond)->Iterations(1);

// The second number in statm is the resident memory in pages, hence the multiplication by the page
// size. If the file cannot be read, the result is zero.
std::size_t resident_bytes() {
    std::ifstream statm = bench_support::scratch_input("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

std::string long_text(int row) {
    std::string text;
    switch (row) {
        case 0:  // one paragraph of a megabyte
            // Stops at the first piece that reaches a million bytes. The running number makes the
            // pieces differ, so shaping one does not serve for all.
            for (int i = 0; text.size() < 1'000'000; ++i)
                text += "a cell that goes on and on " + std::to_string(i) + " ";
            break;
        case 1:  // a megabyte of short lines
            for (int i = 0; text.size() < 1'000'000; ++i) text += "step " + std::to_string(i) + " wrote its bytes\n";
            break;
        // 400,000 times five bytes. Here the same word comes back each time, the opposite of the
        // numbered texts above.
        default:  // a hover of 2 MB
            for (int i = 0; i < 400'000; ++i) text += "word ";
            break;
    }
    return text;
}

void BM_LongText(benchmark::State& state) {
    std::string text = long_text(int(state.range(0)));
    for (auto _ : state) {
        runtime::TestApp app;
        // Read after the app exists but before the view and the window, so held_mb counts those,
        // the image and all they keep.
        const std::size_t before = resident_bytes();
        // The lambdas hold text by reference, so what is added to it later shows up at the next
        // render without being handed to the view.
        auto view = app.new_entity<FnView>(
            [&] { return FnView{[&](gui::Window&) { return gui::div().w(gui::px(800)).child(gui::text(text)); }}; });
        gui::Window window(app, gui::AnyView(view), headless({800, 600}));
        QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
        // With changed false nothing is marked, so the frame shows what it costs to draw the same
        // content again.
        const auto frame_ms = [&](bool changed) {
            const auto start = Clock::now();
            if (changed) view.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
            app.run_until_idle();
            window.draw_frame();
            QPainter p(&target);
            window.paint(p);
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        state.counters["first_frame_ms"] = frame_ms(true);
        // Kept so that grown_measured reports only the pieces measured because of the added text.
        const std::size_t measured = window.text_system().pieces().measured();
        // 60 times ten bytes, put at the end, so that all of the earlier text stays as it was.
        for (int i = 0; i < 60; ++i) text += "more word ";
        state.counters["grown_frame_ms"] = frame_ms(true);
        state.counters["grown_measured"] = double(window.text_system().pieces().measured() - measured);
        state.counters["shapings"] = double(window.text_system().shapings());
        state.counters["again_frame_ms"] = frame_ms(false);
        const std::size_t after = resident_bytes();
        // The numbers are unsigned, and memory may have shrunk in the meantime. From 50 MB down to
        // 40 MB, min picks 40, and the result is 0 instead of a huge number.
        state.counters["held_mb"] = double(after - std::min(before, after)) / 1e6;
        state.counters["text_mb"] = double(text.size()) / 1e6;
    }
}
// The range picks the three texts of long_text. Only one iteration each, because the text stays
// longer after a pass and the counters would be overwritten.
BENCHMARK(BM_LongText)->ArgName("row")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The font and widget classes used above need a Qt application, so the shared window runner starts
// the benchmarks.
int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
