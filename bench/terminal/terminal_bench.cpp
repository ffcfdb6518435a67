/*
 * Measures how fast a terminal takes in 100 MiB of coloured output, stage by stage and as a whole.
 * The scanner, the guard and the emulator are each fed the same text from memory, and bare
 * libvterm on a screen of the same size is the baseline. Two further benchmarks run `cat` on a
 * file of that text, once through the full terminal process and once through a plain
 * pseudo-terminal into libvterm. The text is built on first use and shared; the file is written
 * only when a `cat` benchmark asks for it, and main() removes it at the end.
 */
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <time.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "platform/pty.h"
#include "scratch_files.h"
#include "terminal/emulator.h"
#include "terminal/output_scanner.h"
#include "terminal/sequence_guard.h"
#include "terminal/terminal_process.h"

namespace {

// 100 × 2^20 = 104,857,600 bytes.
constexpr std::size_t total_bytes = 100u << 20;

// Coloured text as `ls --color` and compilers write it.
const std::string& coloured_text() {
    // Built once and kept for the whole run; the benchmarks that feed from memory fetch it before
    // their loops, so that building it is not timed.
    static const std::string text = [] {
        std::string out;
        out.reserve(total_bytes + 256);
        for (std::size_t i = 0; out.size() < total_bytes; ++i)
            out += fmt::format(
                "\x1b[01;34mdirectory-{}\x1b[0m  \x1b[01;32mprogram.sh\x1b[0m  plain-file-{}.txt  "
                "\x1b[38;5;208mwarning:\x1b[0m something \x1b[1mbold\x1b[22m here\r\n",
                i % 1000, i);
        // The last row runs past the limit and is cut to the exact size, possibly inside an escape
        // sequence. The 256 spare bytes reserved above hold that overrun without a reallocation.
        out.resize(total_bytes);
        return out;
    }();
    return text;
}

void BM_output_scanner(benchmark::State& state) {
    const auto& text = coloured_text();
    // One scanner serves all iterations, so its state carries over from the end of one pass to the
    // start of the next.
    terminal::OutputScanner scanner;
    std::vector<terminal::ScanEvent> events;
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += terminal::feed_slice) {
            scanner.scan(std::string_view(text).substr(at, terminal::feed_slice), events);
            // Emptied after each slice, so the list neither grows with the text nor gives up its
            // storage.
            events.clear();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_reader_path(benchmark::State& state) {
    const auto& text = coloured_text();
    for (auto _ : state) {
        // A new emulator for each iteration, so that every pass starts with no history from the
        // one before.
        terminal::SharedEmulator shared(50, 200);
        terminal::OutputScanner scanner;
        std::vector<terminal::ScanEvent> events;
        // In the reader's reads, each parsed in holds of a slice.
        for (std::size_t at = 0; at < text.size(); at += terminal::read_limit) {
            const std::string_view read = std::string_view(text).substr(at, terminal::read_limit);
            scanner.scan(read, events);
            // The first turn hands over the whole read; later turns pass an empty view and let the
            // emulator go on with what is left, until `feed_some` reports no more. The lock guard
            // lives for one turn, so the lock is released between slices.
            for (bool first = true, more = true; more; first = false) {
                std::lock_guard guard(shared.lock);
                // The modes come from the scan of the whole read, so they are set once, before any
                // of its bytes are parsed.
                if (first) shared.emulator.set_modes(scanner.modes());
                more = shared.emulator.feed_some(first ? read : std::string_view(), terminal::feed_slice);
                benchmark::DoNotOptimize(shared.emulator.take_replies());
            }
            events.clear();
        }
        state.counters["history_lines"] = shared.emulator.history_size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Takes each line that scrolls off the screen and drops it, so the bare baseline keeps no history.
int bare_push(int, const VTermScreenCell*, void*) { return 0; }

// `user` is the pointer registered with the callbacks; this callback is installed only when a
// counter was given, so it is not null here.
int count_damage(VTermRect, void* user) {
    ++*static_cast<std::uint64_t*>(user);
    return 1;
}

// libvterm alone over `text` in the reader's slices, with the damage merge
// `merge`; each damage callback counts in `damages` when it is given.
void feed_bare_libvterm(std::string_view text, VTermDamageSize merge, std::uint64_t* damages) {
    VTerm* vt = vterm_new(50, 200);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // libvterm keeps the pointer to this struct rather than a copy, so it must live until
    // `vterm_free` below.
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = bare_push;
    if (damages) callbacks.damage = count_damage;
    vterm_screen_set_callbacks(screen, &callbacks, damages);
    vterm_screen_set_damage_merge(screen, merge);
    vterm_screen_reset(screen, 1);
    for (std::size_t at = 0; at < text.size(); at += terminal::feed_slice) {
        std::string_view slice = text.substr(at, terminal::feed_slice);
        vterm_input_write(vt, slice.data(), slice.size());
        // Merged damage is held back until a flush, so each slice ends with one and the callbacks
        // come at the same points in both merge modes.
        vterm_screen_flush_damage(screen);
    }
    vterm_free(vt);
}

void BM_bare_libvterm(benchmark::State& state) {
    const auto& text = coloured_text();
    for (auto _ : state) feed_bare_libvterm(text, VTERM_DAMAGE_SCROLL, nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What the damage merge that the emulator asks of libvterm costs the parser:
// every cell's damage as it is written (`cell`, which the wrap marks read)
// against one merged damage of the scrolled screen (`scroll`, the mode before
// the wrap marks), over 50 MB in the reader's slices. `damages` counts the
// callbacks a pass makes.
void BM_damage_merge(benchmark::State& state) {
    // Argument 0 is the scroll merge, 1 the cell merge.
    const bool per_cell = state.range(0) != 0;
    const std::string_view text = std::string_view(coloured_text()).substr(0, 50u << 20);
    std::uint64_t damages = 0;
    for (auto _ : state) feed_bare_libvterm(text, per_cell ? VTERM_DAMAGE_CELL : VTERM_DAMAGE_SCROLL, &damages);
    state.SetLabel(per_cell ? "cell" : "scroll");
    // The counter adds up over all iterations, so it is divided back to one pass: 300 callbacks in
    // 3 iterations show as 100.
    state.counters["damages"] = static_cast<double>(damages) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The emulator over the same 50 MB, with its wrap marks kept from each
// cell's damage: beside `BM_damage_merge`, what the marks' own work adds.
void BM_emulator_feed(benchmark::State& state) {
    const std::string_view text = std::string_view(coloured_text()).substr(0, 50u << 20);
    for (auto _ : state) {
        terminal::Emulator emulator(50, 200);
        for (std::size_t at = 0; at < text.size(); at += terminal::feed_slice)
            emulator.feed(text.substr(at, terminal::feed_slice));
        benchmark::DoNotOptimize(emulator.history_size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The CPU time of the whole process (all its threads), in seconds: the
// program `cat` runs in is not counted, for either side.
double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Tells main() whether there is a file to remove, since asking `text_file()` itself would create
// it.
bool text_file_made = false;

std::filesystem::path text_file() {
    static const std::filesystem::path path = [] {
        text_file_made = true;
        // The process id keeps benches running at the same time from sharing a file.
        auto p = std::filesystem::temp_directory_path() / fmt::format("qm-terminal-bench-{}.txt", ::getpid());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before `cat` can open the file.
        bench_support::scratch_stream(p, std::ios::binary) << coloured_text();
        return p;
    }();
    return path;
}

// The guard in front of the parser alone over the same bytes in the reader's
// slices, in seconds: its share of the reader's path.
double guard_seconds(std::string_view text) {
    terminal::SequenceGuard guard;
    std::string out;
    std::string replies;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < text.size(); at += terminal::feed_slice) {
        // Emptied for each slice, so `out` holds one slice's output and its storage is reused.
        out.clear();
        guard.filter(text.substr(at, terminal::feed_slice), out, replies);
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_sequence_guard(benchmark::State& state) {
    const auto& text = coloured_text();
    for (auto _ : state) benchmark::DoNotOptimize(guard_seconds(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_cat_through_a_terminal(benchmark::State& state) {
    double cat_seconds = 0;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto shared = std::make_shared<terminal::SharedEmulator>(50, 200);
        auto [events_tx, events_rx] = runtime::unbounded_channel<terminal::LoopEvent>();
        auto [status_tx, status_rx] = runtime::bounded_channel<terminal::StatusReport>(64);
        auto process = terminal::TerminalProcess::start({.program = "/bin/cat",
                                                         .arguments = {text_file().string()},
                                                         .cwd = {},
                                                         .place = std::nullopt,
                                                         .environment = {{"PATH", "/usr/bin:/bin"}},
                                                         .size = {.rows = 50, .columns = 200}},
                                                        shared, std::move(events_tx), std::move(status_tx));
        if (!process) {
            state.SkipWithError(process.error().message().c_str());
            return;
        }
        // The UI side takes the output signals as a shown terminal would.
        for (;;) {
            // The wait ends on `LoopEnded` or when the channel yields nothing more. Each
            // `OutputSeen` is answered with `output_taken()`, and other events are passed over.
            auto event = events_rx.recv_blocking();
            if (!event || std::holds_alternative<terminal::LoopEnded>(*event)) break;
            if (std::holds_alternative<terminal::OutputSeen>(*event)) (*process)->output_taken();
        }
        cat_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["history_lines"] = shared->emulator.history_size();
    }
    // Taken before the separate guard pass below, whose CPU time would otherwise be counted here.
    // 0.6 s over 2 iterations gives 300 ms.
    state.counters["cpu_ms"] = (process_cpu_seconds() - cpu_start) * 1000 / static_cast<double>(state.iterations());
    const double guard = guard_seconds(coloured_text());
    state.counters["guard_ms"] = guard * 1000;
    // One guard pass against the mean wall time of one `cat` pass: 0.2 s beside 2 s for 2
    // iterations gives 0.2.
    state.counters["guard_share"] = guard / (cat_seconds / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes));
}

// The same `cat` and screen size without the program's reader, scanner, guard or emulator: one
// thread reads the pseudo-terminal and feeds libvterm directly.
void BM_bare_pty_cat(benchmark::State& state) {
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        auto pty = platform::PseudoTerminal::open({.rows = 50, .columns = 200});
        auto child = platform::ChildProcess::spawn({.program = "/bin/cat",
                                                    .arguments = {text_file().string()},
                                                    .environment = {{"PATH", "/usr/bin:/bin"}},
                                                    .terminal = pty->device()});
        VTerm* vt = vterm_new(50, 200);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        VTermScreenCallbacks callbacks{};
        callbacks.sb_pushline = bare_push;
        vterm_screen_set_callbacks(screen, &callbacks, nullptr);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_reset(screen, 1);
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            auto n = pty->read_some(buffer);
            // A failed read ends the output just as an empty one does: on Linux, reading the
            // master side gives an error once the other side has been closed by its last user.
            if (!n || *n == 0) break;
            // Only the `*n` bytes just read are passed on; the rest of the 64 KiB buffer may hold
            // older output.
            vterm_input_write(vt, buffer.data(), *n);
            vterm_screen_flush_damage(screen);
        }
        (void)child->wait();
        vterm_free(vt);
    }
    state.counters["cpu_ms"] = (process_cpu_seconds() - cpu_start) * 1000 / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes));
}

BENCHMARK(BM_output_scanner)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sequence_guard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reader_path)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_libvterm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_damage_merge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_emulator_feed)->Unit(benchmark::kMillisecond);
// Wall time is used for the rates, because much of the work happens outside the benchmark's own
// thread, whose CPU time would miss it. Two fixed iterations keep the run short.
BENCHMARK(BM_cat_through_a_terminal)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_bare_pty_cat)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

// Written out in place of `BENCHMARK_MAIN()` so that the text file can be removed after the last
// benchmark. When a filter leaves out both `cat` benchmarks the flag stays false, and neither the
// text nor the file is made just to be deleted; a failed removal is ignored.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (text_file_made) std::filesystem::remove(text_file(), ec);
    return 0;
}
