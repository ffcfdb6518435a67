// The code editor against the bare alternatives on one 4 MiB file of
// 100,000 lines: opening it to the first painted frame (against read() and
// shaping the lines in view with a bare QTextLayout), a keystroke in its
// middle (against the same keystroke in a QPlainTextEdit holding the text),
// and scrolling it end to end a page a frame (against a bare painter
// drawing the same lines shaped beforehand). Each reports its ratio beside
// its own figures ("x_..."). The keystrokes and frames also report the
// thread CPU time each took ("cpu_..."), which a loaded machine does not
// stretch as it stretches their wall time. Two more put a Find's marks and
// a key on a 4 MB line of one line against a 4 KB one, and one more turns
// soft wrap on for a 4 MB line of words.
//
//   QT_QPA_PLATFORM=offscreen build/bench/editor_view/qm_editor_view_bench

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "bare_text.h"
#include "bench_timing.h"
#include "editor/buffer.h"
#include "editor/code_editor.h"
#include "editor/editor_actions.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/view.h"
#include "gui/window.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"

namespace {

using bench_support::seconds_of;
using bench_support::StepTimer;

constexpr QSizeF window_size{900, 700};

gui::WindowOptions headless() {
    gui::WindowOptions o;
    o.size = window_size;
    o.headless = true;
    return o;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// About 4 MiB of C-like source in 100,000 lines, written once and removed
// when the program ends.
struct SourceFile {
    std::string path;
    SourceFile() {
        path = (std::filesystem::temp_directory_path() / ("qm_editor_view_bench_" + std::to_string(::getpid()) + ".c"))
                   .string();
        std::string text;
        text.reserve(4u << 20);
        for (int i = 0; i < 100000; ++i) {
            char line[96];
            switch (i % 4) {
                case 0:
                    std::snprintf(line, sizeof line, "static int value_%06d = compute(%d, \"x\");\n", i, i % 97);
                    break;
                case 1:
                    std::snprintf(line, sizeof line, "    if (value_%06d > limit) { total += %d; }\n", i, i % 13);
                    break;
                case 2:
                    std::snprintf(line, sizeof line, "    // keeps the running total of line %06d\n", i);
                    break;
                default:
                    std::snprintf(line, sizeof line, "    return call_%06d(total, %d) ;\n", i, i % 7);
                    break;
            }
            text += line;
        }
        bench_support::scratch_stream(path) << text;
    }
    ~SourceFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::string& source_path() {
    static const SourceFile file;
    return file.path;
}

std::string read_file(const std::string& path) {
    std::string out;
    const int fd = bench_support::bare_open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    out.resize(std::size_t(::lseek(fd, 0, SEEK_END)));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(done));
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    out.resize(done);
    return out;
}

QFont code_font() {
    QFont font;
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(14);
    return font;
}

// A window's root that shows whichever editor it is given.
struct Host {
    std::optional<runtime::Entity<editor::CodeEditor>> editor;
    gui::Element render(gui::Window&, runtime::Context<Host>&) {
        gui::Element root = gui::div().flex_col().size_full();
        if (editor) root.child(gui::view(*editor).flex_1().min_h(gui::px(0)));
        return root;
    }
};

void paint_window(gui::Window& window, QImage& target) {
    QPainter p(&target);
    window.paint(p);
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    const std::string path = source_path();
    runtime::TestApp app;
    auto host = app.new_entity<Host>();
    gui::Window window(app, gui::AnyView(host), headless());
    QImage target(window_size.toSize(), QImage::Format_ARGB32_Premultiplied);
    auto open = [&] {
        const std::string text = read_file(path);
        auto made = app.new_entity<editor::CodeEditor>(
            [&](runtime::Context<editor::CodeEditor>& cx) { return editor::CodeEditor(cx, text); });
        host.update(app, [&](Host& h, runtime::Context<Host>& cx) {
            h.editor = made;
            cx.notify();
        });
        app.run_until_idle();
        window.draw_frame();
        paint_window(window, target);
    };
    const QFont font = code_font();
    auto bare = [&] {
        const std::string text = read_file(path);
        const double lh = 21;
        const int lines = int(window_size.height() / lh) + 1;
        const auto shaped = bench_support::bare_first_lines(text, font, lines, lh);
        QPainter p(&target);
        p.fillRect(target.rect(), Qt::white);
        bench_support::bare_draw_lines(p, shaped, QPointF(60, 0));
    };
    for (auto _ : state) open();
    const double ours = seconds_of(open, 5);
    // The part of it that is the text model's: reading the file into a buffer.
    const double model = seconds_of([&] { editor::Buffer buffer(read_file(path)); }, 5);
    state.counters["model_ms"] = model * 1000;
    const double plain = seconds_of(bare, 5);
    state.counters["ms"] = ours * 1000;
    state.counters["bare_ms"] = plain * 1000;
    state.counters["x_bare"] = ours / plain;
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystrokeInTheMiddle(benchmark::State& state) {
    const std::string text = read_file(source_path());
    runtime::TestApp app;
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(editor::key_bindings());
    app.set_global(std::move(keymap));
    auto made = app.new_entity<editor::CodeEditor>(
        [&](runtime::Context<editor::CodeEditor>& cx) { return editor::CodeEditor(cx, text); });
    gui::Window window(app, gui::AnyView(made), headless());
    QImage target(window_size.toSize(), QImage::Format_ARGB32_Premultiplied);
    window.draw_frame();
    made.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        e.buffer().set_selections(editor::Selections(editor::Selection::cursor(e.text().line_end(50000))));
        e.focus(window);
        e.reveal_cursor();
        cx.notify();
    });
    app.run_until_idle();
    window.draw_frame();
    const std::string keys = "the quick brown fox jumps over the lazy dog ";
    std::vector<double> ours;
    std::vector<double> ours_cpu;
    auto type = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const StepTimer timer;
            gui::Keystroke k;
            const char c = keys[std::size_t(i) % keys.size()];
            k.key = c == ' ' ? "space" : std::string(1, c);
            window.dispatch_keystroke(k, QString(QChar(c)));
            app.run_until_idle();
            window.draw_frame();
            paint_window(window, target);
            timer.record(ours, ours_cpu);
        }
    };
    for (auto _ : state) type(500);

    QPlainTextEdit edit;
    edit.resize(window_size.toSize());
    edit.setFont(code_font());
    edit.setPlainText(QString::fromStdString(text));
    QTextCursor cursor(edit.document()->findBlockByNumber(50000));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    std::vector<double> plain;
    std::vector<double> plain_cpu;
    for (int i = 0; i < 500; ++i) {
        const StepTimer timer;
        const char c = keys[std::size_t(i) % keys.size()];
        QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : Qt::Key_A + (c - 'a'), Qt::NoModifier,
                        QString(QChar(c)));
        QCoreApplication::sendEvent(edit.viewport(), &press);
        QPainter p(&target);
        edit.render(&p);
        timer.record(plain, plain_cpu);
    }
    state.counters["median_ms"] = percentile(ours, 0.5) * 1000;
    state.counters["p99_ms"] = percentile(ours, 0.99) * 1000;
    state.counters["plain_p99_ms"] = percentile(plain, 0.99) * 1000;
    state.counters["x_plain_text_edit_p99"] = percentile(ours, 0.99) / percentile(plain, 0.99);
    state.counters["x_plain_text_edit_median"] = percentile(ours, 0.5) / percentile(plain, 0.5);
    state.counters["cpu_median_ms"] = percentile(ours_cpu, 0.5) * 1000;
    state.counters["cpu_p99_ms"] = percentile(ours_cpu, 0.99) * 1000;
    state.counters["plain_cpu_p99_ms"] = percentile(plain_cpu, 0.99) * 1000;
    state.counters["x_cpu_plain_text_edit_p99"] = percentile(ours_cpu, 0.99) / percentile(plain_cpu, 0.99);
}
BENCHMARK(BM_KeystrokeInTheMiddle)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScrollEndToEnd(benchmark::State& state) {
    const std::string text = read_file(source_path());
    runtime::TestApp app;
    auto made = app.new_entity<editor::CodeEditor>(
        [&](runtime::Context<editor::CodeEditor>& cx) { return editor::CodeEditor(cx, text); });
    gui::Window window(app, gui::AnyView(made), headless());
    QImage target(window_size.toSize(), QImage::Format_ARGB32_Premultiplied);
    window.draw_frame();
    const double page = made.read(app).layout_facts().text_area.height();
    const double end = made.read(app).content_height();
    std::vector<double> ours;
    std::vector<double> ours_cpu;
    for (auto _ : state) {
        ours.clear();
        ours_cpu.clear();
        for (double y = 0; y < end; y += page) {
            const StepTimer timer;
            made.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
                e.set_scroll_offset(QPointF(0, y), cx);
            });
            app.run_until_idle();
            window.draw_frame();
            paint_window(window, target);
            timer.record(ours, ours_cpu);
        }
    }
    // The bare painter's lines are shaped before it starts.
    const QFont font = code_font();
    const double lh = made.read(app).metrics().line_height;
    std::vector<QList<QGlyphRun>> lines;
    lines.reserve(100001);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find('\n', at);
        if (stop == std::string::npos) stop = text.size();
        lines.push_back(bench_support::bare_line_layout(QString::fromUtf8(text.data() + at, qsizetype(stop - at)), font)
                            ->glyphRuns());
        at = stop + 1;
    }
    std::vector<double> bare;
    std::vector<double> bare_cpu;
    for (double y = 0; y < end; y += page) {
        const StepTimer timer;
        QPainter p(&target);
        p.fillRect(target.rect(), Qt::white);
        const std::size_t first = std::size_t(y / lh);
        for (std::size_t i = first; i < lines.size() && double(i) * lh < y + window_size.height(); ++i)
            for (const QGlyphRun& run : lines[i]) p.drawGlyphRun(QPointF(60, double(i) * lh - y + lh * 0.75), run);
        timer.record(bare, bare_cpu);
    }
    state.counters["frames"] = double(ours.size());
    state.counters["median_ms"] = percentile(ours, 0.5) * 1000;
    state.counters["p99_ms"] = percentile(ours, 0.99) * 1000;
    state.counters["max_ms"] = *std::max_element(ours.begin(), ours.end()) * 1000;
    state.counters["bare_p99_ms"] = percentile(bare, 0.99) * 1000;
    state.counters["x_bare_p99"] = percentile(ours, 0.99) / percentile(bare, 0.99);
    state.counters["cpu_median_ms"] = percentile(ours_cpu, 0.5) * 1000;
    state.counters["cpu_p99_ms"] = percentile(ours_cpu, 0.99) * 1000;
    state.counters["cpu_max_ms"] = *std::max_element(ours_cpu.begin(), ours_cpu.end()) * 1000;
    state.counters["bare_cpu_p99_ms"] = percentile(bare_cpu, 0.99) * 1000;
    state.counters["x_cpu_bare_p99"] = percentile(ours_cpu, 0.99) / percentile(bare_cpu, 0.99);
}
BENCHMARK(BM_ScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// One line of `bytes` bytes in which every 29th character is a "v", the
// match of a one-letter Find; the line's end in view.
bool with_editor_keys(runtime::TestApp& app) {
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(editor::key_bindings());
    app.set_global(std::move(keymap));
    return true;
}

struct OneLine {
    runtime::TestApp app;
    bool keyed = with_editor_keys(app);
    runtime::Entity<editor::CodeEditor> editor;
    gui::Window window;
    std::vector<editor::Range> matches;

    enum class Text { Letters, Words, WideWords, KanaAndHangul, Mixed };
    explicit OneLine(std::size_t bytes, Text kind = Text::Letters)
        : editor(app.new_entity<editor::CodeEditor>([&](runtime::Context<editor::CodeEditor>& cx) {
              std::string text(bytes, 'w');
              for (std::size_t at = 14; at < text.size(); at += 29) text[at] = 'v';
              // Words of three to eleven letters between spaces, as prose
              // and minified code have them.
              if (kind == Text::Words)
                  for (std::size_t at = 5, n = 0; at < text.size(); at += 4 + (++n * 7) % 9) text[at] = ' ';
              // Words of three ideographs, which a row may break between.
              if (kind == Text::WideWords) {
                  text.clear();
                  while (text.size() + 10 <= bytes) text += "\u4e2d\u6587\u5b57 ";
              }
              // Kana, which a row may break between, and Hangul words, which
              // it breaks after.
              if (kind == Text::KanaAndHangul) {
                  text.clear();
                  while (text.size() + 40 <= bytes)
                      text += "\u3072\u3089\u304c\u306a\u30ab\u30bf\u30ab\u30ca \ud55c\uad6d\uc5b4 \ubb38\uc7a5 ";
              }
              // Accented Latin and Greek, tabs and ideographs: every row is
              // shaped to be measured.
              if (kind == Text::Mixed) {
                  text.clear();
                  while (text.size() + 48 <= bytes)
                      text += "call(na\u00efve,\tcaf\u00e9); \u4e2d\u6587 \u03c9\u03bc\u03ad\u03b3\u03b1 ";
              }
              return editor::CodeEditor(cx, text);
          })),
          window(app, gui::AnyView(editor), headless()) {
        window.draw_frame();
        editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
            for (std::size_t at = 14; at < bytes; at += 29) matches.push_back({at, at + 1});
            e.buffer().set_selections(editor::Selections(editor::Selection::cursor(e.text().line_end(0))));
            e.focus(window);
            e.reveal_cursor();
            cx.notify();
        });
        app.run_until_idle();
        window.draw_frame();
    }
};

// Types "a" `keys` times, timing each key with the frame that shows it.
void type_keys(OneLine& one, int keys, QImage& target, std::vector<double>& took, std::vector<double>& cpu) {
    for (int i = 0; i < keys; ++i) {
        const StepTimer timer;
        gui::Keystroke k;
        k.key = "a";
        one.window.dispatch_keystroke(k, QStringLiteral("a"));
        one.app.run_until_idle();
        one.window.draw_frame();
        paint_window(one.window, target);
        timer.record(took, cpu);
    }
}

// The frame after a Find marks every match of a one-letter query, and the
// frames after it, on a 4 MB line against a 4 KB one ("x_short" the ratio).
void BM_FindOnOneLongLine(benchmark::State& state) {
    QImage target(window_size.toSize(), QImage::Format_ARGB32_Premultiplied);
    const auto frames = [&](OneLine& one) {
        std::vector<double> took;
        for (int i = 0; i < 20; ++i) {
            const StepTimer timer;
            one.editor.update(one.app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
                e.set_search_matches(one.matches, cx);
            });
            one.app.run_until_idle();
            one.window.draw_frame();
            paint_window(one.window, target);
            std::vector<double> cpu;
            timer.record(took, cpu);
        }
        return percentile(took, 0.5);
    };
    for (auto _ : state) {
        OneLine long_line(4u << 20);
        OneLine short_line(4u << 10);
        const double ours = frames(long_line);
        const double shorter = frames(short_line);
        state.counters["median_ms"] = ours * 1000;
        state.counters["short_median_ms"] = shorter * 1000;
        state.counters["x_short"] = ours / shorter;
    }
}
BENCHMARK(BM_FindOnOneLongLine)->Unit(benchmark::kMillisecond)->Iterations(1);

// Turning soft wrap on for a 4 MB line of words, and off again: the frame
// that shows it (with the one after, should the first ask for it), against
// turning it on for a 4 KB line ("x_short"), and as a share of a 60 Hz
// frame ("x_frame", and "x_frame_off" for turning it off, the aim being at
// most 1). In the font the bench's fonts fall back to (proportional), in a
// monospaced one ("mono"), a line
// of ideographs ("wide") and one of kana and Hangul ("kana and hangul"),
// each measured from a table of the advances of their font, and a line of
// mixed scripts, tabs and ideographs that must be shaped ("mixed"). Then,
// wrapped, a key at the line's end and a Find that marks every space.
void BM_WrapOnOneLongLine(benchmark::State& state) {
    QImage target(window_size.toSize(), QImage::Format_ARGB32_Premultiplied);
    const std::string family = state.range(0) == 1 ? "DejaVu Sans Mono" : "";
    const auto kind = state.range(0) == 2   ? OneLine::Text::WideWords
                      : state.range(0) == 3 ? OneLine::Text::KanaAndHangul
                      : state.range(0) == 4 ? OneLine::Text::Mixed
                                            : OneLine::Text::Words;
    const char* labels[] = {"fallback", "mono", "wide", "kana and hangul", "mixed"};
    state.SetLabel(labels[state.range(0)]);
    const auto toggle = [&](OneLine& one, bool on, std::vector<double>& took, std::vector<double>& cpu) {
        const StepTimer timer;
        one.editor.update(one.app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
            editor::EditorSettings settings = e.settings();
            settings.soft_wrap = on;
            settings.font_family = family;
            e.set_settings(settings, cx);
        });
        for (int frame = 0; frame < 2; ++frame) {
            one.app.run_until_idle();
            one.window.draw_frame();
            paint_window(one.window, target);
        }
        timer.record(took, cpu);
    };
    for (auto _ : state) {
        OneLine long_line(4u << 20, kind);
        OneLine short_line(4u << 10, kind);
        std::vector<double> on, on_cpu, off, off_cpu, short_on, short_cpu, ignored, ignored_cpu;
        // The font is taken before the first toggle is measured.
        toggle(long_line, false, ignored, ignored_cpu);
        toggle(short_line, false, ignored, ignored_cpu);
        int rows = 0;
        for (int i = 0; i < 7; ++i) {
            toggle(long_line, true, on, on_cpu);
            if (const editor::ShapedLine* shaped = long_line.editor.read(long_line.app).lines().kept(0))
                rows = shaped->rows();
            toggle(long_line, false, off, off_cpu);
            toggle(short_line, true, short_on, short_cpu);
            toggle(short_line, false, ignored, ignored_cpu);
        }
        const double ours = percentile(on, 0.5);
        state.counters["on_median_ms"] = ours * 1000;
        state.counters["cpu_on_median_ms"] = percentile(on_cpu, 0.5) * 1000;
        state.counters["off_median_ms"] = percentile(off, 0.5) * 1000;
        state.counters["x_frame_off"] = percentile(off, 0.5) / (1.0 / 60);
        state.counters["short_on_median_ms"] = percentile(short_on, 0.5) * 1000;
        state.counters["x_short"] = ours / percentile(short_on, 0.5);
        state.counters["x_frame"] = ours / (1.0 / 60);
        state.counters["rows"] = rows;

        toggle(long_line, true, ignored, ignored_cpu);
        std::vector<double> key, key_cpu, find, find_cpu;
        type_keys(long_line, 5, target, key, key_cpu);
        std::vector<editor::Range> spaces;
        const editor::Rope& text = long_line.editor.read(long_line.app).text();
        const std::string line = text.slice(0, text.line_end(0));
        for (std::size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 1))
            spaces.push_back({at, at + 1});
        for (int i = 0; i < 5; ++i) {
            const StepTimer timer;
            long_line.editor.update(long_line.app,
                                    [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
                                        e.set_search_matches(spaces, cx);
                                    });
            long_line.app.run_until_idle();
            long_line.window.draw_frame();
            paint_window(long_line.window, target);
            timer.record(find, find_cpu);
        }
        state.counters["wrapped_key_median_ms"] = percentile(key, 0.5) * 1000;
        state.counters["wrapped_key_max_ms"] = *std::max_element(key.begin(), key.end()) * 1000;
        // The first Find marks; the ones after find the marks unchanged.
        state.counters["wrapped_find_ms"] = find.front() * 1000;
    }
}
BENCHMARK(BM_WrapOnOneLongLine)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

// The memory the process holds now, in MB.
double resident_mb() {
    long pages = 0;
    long resident = 0;
    std::ifstream in = bench_support::scratch_input("/proc/self/statm");
    if (!(in >> pages >> resident)) resident = 0;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A key typed at the end of a 4 MB line against a 4 KB one, and what the
// process holds more after ten of them ("rss_growth_mb").
void BM_KeyOnOneLongLine(benchmark::State& state) {
    QImage target(window_size.toSize(), QImage::Format_ARGB32_Premultiplied);
    double growth = 0;
    const auto keys = [&](OneLine& one) {
        const double before = resident_mb();
        std::vector<double> took;
        std::vector<double> cpu;
        type_keys(one, 10, target, took, cpu);
        growth = resident_mb() - before;
        return percentile(took, 0.5);
    };
    for (auto _ : state) {
        OneLine long_line(4u << 20);
        OneLine short_line(4u << 10);
        const double ours = keys(long_line);
        state.counters["rss_growth_mb"] = growth;
        const double shorter = keys(short_line);
        state.counters["short_rss_growth_mb"] = growth;
        state.counters["median_ms"] = ours * 1000;
        state.counters["short_median_ms"] = shorter * 1000;
        state.counters["x_short"] = ours / shorter;
    }
}
BENCHMARK(BM_KeyOnOneLongLine)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
