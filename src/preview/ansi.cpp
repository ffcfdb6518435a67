#include "preview/ansi.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <span>
#include <thread>

#include "base/cores.h"
#include "base/thread_name.h"

namespace preview {

namespace {

constexpr char esc = '\x1b';

std::uint8_t cube_level(unsigned k) { return static_cast<std::uint8_t>(k == 0 ? 0 : 55 + 40 * k); }

AnsiColor color_256(unsigned n) {
    n %= 256;
    if (n < 16) return AnsiIndexed{static_cast<std::uint8_t>(n)};
    if (n < 232) {
        const unsigned v = n - 16;
        return AnsiRgb{cube_level(v / 36), cube_level((v / 6) % 6), cube_level(v % 6)};
    }
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    return AnsiRgb{grey, grey, grey};
}

// The codes of one sequence, held in place for the usual short ones.
class Codes {
public:
    void push(std::uint16_t code) {
        if (m_size < m_inline.size()) {
            m_inline[m_size] = code;
        } else {
            if (m_more.empty()) m_more.assign(m_inline.begin(), m_inline.end());
            m_more.push_back(code);
        }
        ++m_size;
    }
    std::span<const std::uint16_t> codes() const {
        return m_more.empty() ? std::span<const std::uint16_t>(m_inline.data(), m_size)
                              : std::span<const std::uint16_t>(m_more);
    }

private:
    std::array<std::uint16_t, 16> m_inline;
    std::vector<std::uint16_t> m_more;
    std::size_t m_size = 0;
};

// One pass over the parameters: each piece between ";" is a decimal with
// an optional leading "+", and reads as 0 when it is anything else.
template <class Out>
void read_codes(std::string_view parameters, Out& out) {
    unsigned value = 0;
    bool good = true;
    bool digits = false;
    bool piece_start = true;
    for (const char c : parameters) {
        if (c == ';') {
            out.push(good && digits ? static_cast<std::uint16_t>(value) : 0);
            value = 0;
            good = true;
            digits = false;
            piece_start = true;
            continue;
        }
        const bool sign = piece_start && c == '+';
        piece_start = false;
        if (sign || !good) continue;
        if (c < '0' || c > '9') {
            good = false;
            continue;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        digits = true;
        if (value > 65535) good = false;
    }
    out.push(good && digits ? static_cast<std::uint16_t>(value) : 0);
}

// Reads an extended colour from codes[i + 1...], returning the index of the
// last code used up.
std::size_t extended_color(std::span<const std::uint16_t> codes, std::size_t i, AnsiColor& color) {
    if (i + 1 >= codes.size()) {
        color = AnsiDefault{};
        return i;
    }
    if (codes[i + 1] == 5) {
        if (i + 2 >= codes.size()) {
            color = AnsiDefault{};
            return i + 1;
        }
        color = color_256(codes[i + 2]);
        return i + 2;
    }
    if (codes[i + 1] == 2) {
        if (i + 4 >= codes.size()) {
            color = AnsiDefault{};
            return codes.size() - 1;
        }
        color = AnsiRgb{static_cast<std::uint8_t>(codes[i + 2] % 256), static_cast<std::uint8_t>(codes[i + 3] % 256),
                        static_cast<std::uint8_t>(codes[i + 4] % 256)};
        return i + 4;
    }
    // The code after it is read as one of its own.
    color = AnsiDefault{};
    return i;
}

void apply_codes(std::span<const std::uint16_t> codes, AnsiStyle& style) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const unsigned code = codes[i];
        if (code == 0) {
            style = AnsiStyle{};
        } else if (code == 1) {
            style.bold = true;
        } else if (code == 2) {
            style.dim = true;
        } else if (code == 3) {
            style.italic = true;
        } else if (code == 4) {
            style.underline = true;
        } else if (code == 22) {
            style.bold = false;
            style.dim = false;
        } else if (code == 23) {
            style.italic = false;
        } else if (code == 24) {
            style.underline = false;
        } else if (code >= 30 && code <= 37) {
            style.foreground = AnsiIndexed{static_cast<std::uint8_t>(code - 30)};
        } else if (code == 38) {
            i = extended_color(codes, i, style.foreground);
        } else if (code == 39) {
            style.foreground = AnsiDefault{};
        } else if (code >= 40 && code <= 47) {
            style.background = AnsiIndexed{static_cast<std::uint8_t>(code - 40)};
        } else if (code == 48) {
            i = extended_color(codes, i, style.background);
        } else if (code == 49) {
            style.background = AnsiDefault{};
        } else if (code >= 90 && code <= 97) {
            style.foreground = AnsiIndexed{static_cast<std::uint8_t>(code - 82)};
        } else if (code >= 100 && code <= 107) {
            style.background = AnsiIndexed{static_cast<std::uint8_t>(code - 92)};
        }
    }
}

void apply_sgr(std::string_view parameters, AnsiStyle& style) {
    // Most sequences are one code of a digit or two ("0", "32").
    if (parameters.size() <= 2) {
        unsigned code = 0;
        bool digits = true;
        for (const char c : parameters) {
            digits = digits && c >= '0' && c <= '9';
            code = code * 10 + static_cast<unsigned char>(c - '0');
        }
        if (digits && code != 38 && code != 48) {
            const std::uint16_t one[] = {static_cast<std::uint16_t>(code)};
            apply_codes(one, style);
            return;
        }
    }
    Codes codes;
    read_codes(parameters, codes);
    apply_codes(codes.codes(), style);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Sixteen bytes at a time, through the compiler's vector types so that
// every target gets its own instructions.
using Block = unsigned char __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "the first hit is found from the low bytes");

// Bytes the plain stretch ends at: an escape, a carriage return and, where
// the text is split into lines, a line feed.
template <bool Lines>
bool is_stop(char c) {
    return c == esc || c == '\r' || (Lines && c == '\n');
}

// The reader of one text, copying what is shown to `out`, which has room for
// the whole text and 16 bytes more: plain bytes are copied a block at a time
// before it is known where the stretch ends, and the write position then
// moves only past the plain ones. Without `Copy` it only follows the style,
// from escape to escape, and `out` is not used.
template <bool Lines, bool Copy = true>
class Reader {
public:
    Reader(std::string_view text, AnsiStyle& style, char* out) : m_in(text), m_style(style), m_out(out) {}

    // `on_run(start, end, style)` for each run, in offsets from its line's
    // start; `on_line(start, end)` for each line, in offsets into `out`.
    template <class OnRun, class OnLine>
    std::size_t read(OnRun&& on_run, OnLine&& on_line) {
        const std::size_t n = m_in.size();
        std::size_t line_in = 0;
        while (m_i < n) {
            copy_plain();
            if (m_i >= n) break;
            const char c = m_in[m_i];
            if (Lines && c == '\n') {
                close_run(on_run);
                on_line(m_line, m_w);
                line_in = ++m_i;
                m_line = m_w;
                m_run = m_w;
            } else if (c == '\r') {
                ++m_i;
            } else {
                escape(on_run);
            }
        }
        close_run(on_run);
        // A final line feed ends the last line rather than starting one.
        if (!Lines || line_in < n) on_line(m_line, m_w);
        return m_w;
    }

private:
    void copy_plain() {
        const char* in = m_in.data();
        const std::size_t n = m_in.size();
        if constexpr (!Copy) {
            const void* found = std::memchr(in + m_i, esc, n - m_i);
            m_i = found ? static_cast<std::size_t>(static_cast<const char*>(found) - in) : n;
            return;
        }
        Block stop_esc, stop_cr, stop_lf;
        std::memset(&stop_esc, esc, sizeof stop_esc);
        std::memset(&stop_cr, '\r', sizeof stop_cr);
        std::memset(&stop_lf, '\n', sizeof stop_lf);
        while (m_i + 16 <= n) {
            Block block;
            std::memcpy(&block, in + m_i, 16);
            std::memcpy(m_out + m_w, &block, 16);
            auto hits = (block == stop_esc) | (block == stop_cr);
            if constexpr (Lines) hits |= block == stop_lf;
            std::uint64_t low = 0;
            std::uint64_t high = 0;
            std::memcpy(&low, &hits, 8);
            std::memcpy(&high, reinterpret_cast<const char*>(&hits) + 8, 8);
            if ((low | high) == 0) {
                m_i += 16;
                m_w += 16;
                continue;
            }
            const auto plain =
                static_cast<std::size_t>(low != 0 ? std::countr_zero(low) / 8 : 8 + std::countr_zero(high) / 8);
            m_i += plain;
            m_w += plain;
            return;
        }
        while (m_i < n && !is_stop<Lines>(in[m_i])) m_out[m_w++] = in[m_i++];
    }

    bool at_line_end(std::size_t j) const { return j >= m_in.size() || (Lines && m_in[j] == '\n'); }

    template <class OnRun>
    void close_run(OnRun& on_run) {
        if (m_w > m_run && !m_style.is_default()) on_run(m_run - m_line, m_w - m_line, m_style);
    }

    // At an escape: a sequence cut by the line's end takes the rest of it.
    template <class OnRun>
    void escape(OnRun& on_run) {
        const std::size_t i = m_i;
        if (at_line_end(i + 1)) {
            m_i = i + 1;
            return;
        }
        const char kind = m_in[i + 1];
        if (kind == ']') {
            std::size_t j = i + 2;
            while (!at_line_end(j)) {
                if (m_in[j] == '\a') {
                    ++j;
                    break;
                }
                if (m_in[j] == esc && j + 1 < m_in.size() && m_in[j + 1] == '\\') {
                    j += 2;
                    break;
                }
                ++j;
            }
            m_i = j;
        } else if (kind == '[') {
            std::size_t j = i + 2;
            while (!at_line_end(j) && !is_ascii_letter(m_in[j])) ++j;
            if (at_line_end(j)) {
                m_i = j;
                return;
            }
            if (m_in[j] == 'm') {
                close_run(on_run);
                apply_sgr(m_in.substr(i + 2, j - (i + 2)), m_style);
                m_run = m_w;
            }
            m_i = j + 1;
        } else {
            m_i = i + 2;
        }
    }

    std::string_view m_in;
    AnsiStyle& m_style;
    char* m_out;
    std::size_t m_i = 0;
    std::size_t m_w = 0;
    // Where the current line and the current run start in `out`.
    std::size_t m_line = 0;
    std::size_t m_run = 0;
};

}  // namespace

std::vector<std::uint16_t> sgr_codes(std::string_view parameters) {
    struct Out {
        std::vector<std::uint16_t> codes;
        void push(std::uint16_t code) { codes.push_back(code); }
    } out;
    read_codes(parameters, out);
    return std::move(out.codes);
}

AnsiLine ansi_line(std::string_view line, AnsiStyle& style) {
    AnsiLine out;
    out.text.resize_and_overwrite(line.size() + 16, [&](char* buffer, std::size_t) {
        return Reader<false>(line, style, buffer)
            .read(
                [&](std::size_t start, std::size_t end, const AnsiStyle& run) {
                    out.runs.push_back(AnsiRun{start, end, run});
                },
                [](std::size_t, std::size_t) {});
    });
    return out;
}

std::vector<AnsiLine> ansi_lines(std::string_view text) {
    const AnsiText flat = ansi_text(text);
    std::vector<AnsiLine> lines;
    lines.reserve(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) lines.push_back(flat.line(i));
    return lines;
}

namespace {

// A text above this many bytes is cut into stretches of about as many
// whole lines, which the caller's thread and up to one more for each core
// take one at a time until none is left: a thread the machine keeps
// waiting holds up one stretch, not a share of the text. A log the preview
// shows (4 MiB at most) is read on the caller's thread alone.
constexpr std::size_t stretch_bytes = 4u << 20;
constexpr std::size_t most_threads = 16;

// A buffer of many megabytes written once from end to end: taken in large
// pages, the first writes fault once every two megabytes instead of every
// four kilobytes, which otherwise costs more than the reading.
void prefer_large_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t large = 2u << 20;
    if (bytes < 2 * large) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + large - 1) & ~(large - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(large - 1);
    // Only a hint: without large pages the buffer works the same.
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

template <class T>
void reserve_large(std::vector<T>& items, std::size_t count) {
    items.reserve(count);
    prefer_large_pages(items.data(), items.capacity() * sizeof(T));
}

// The text cut at line feeds into stretches of about equal size.
std::vector<std::string_view> stretches(std::string_view text) {
    const std::size_t count = std::max<std::size_t>(1, text.size() / stretch_bytes);
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (std::size_t k = 1; k < count && at < text.size(); ++k) {
        const std::size_t aim = std::max(at, text.size() / count * k);
        const void* feed = std::memchr(text.data() + aim, '\n', text.size() - aim);
        if (!feed) break;
        const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    if (at < text.size() || out.empty()) out.push_back(text.substr(at));
    return out;
}

// The style open at the end of the text when `style` is open at its start.
AnsiStyle style_at_end(std::string_view text, AnsiStyle style) {
    Reader<true, false>(text, style, nullptr)
        .read([](std::size_t, std::size_t, const AnsiStyle&) {}, [](std::size_t, std::size_t) {});
    return style;
}

}  // namespace

AnsiText ansi_text(std::string_view text) {
    // Reads one stretch into its part, giving the style open at its end.
    const auto read_part = [](std::string_view stretch, AnsiStyle style, auto& part) {
        part = {};
        // Room for a typical log, a run for every 32 bytes and a line for
        // every 64, so that the vectors seldom move; a denser one grows.
        reserve_large(part.runs, stretch.size() / 32 + 1);
        reserve_large(part.lines, stretch.size() / 64 + 2);
        std::size_t first_run = 0;
        part.text.resize_and_overwrite(stretch.size() + 16, [&](char* buffer, std::size_t) {
            prefer_large_pages(buffer, stretch.size());
            return Reader<true>(stretch, style, buffer)
                .read(
                    [&](std::size_t start, std::size_t end, const AnsiStyle& run) {
                        part.runs.push_back(AnsiRun{start, end, run});
                    },
                    [&](std::size_t start, std::size_t) {
                        part.lines.push_back({start, first_run});
                        first_run = part.runs.size();
                    });
        });
        if (!part.lines.empty()) part.lines.push_back({part.text.size(), part.runs.size()});
        return style;
    };
    AnsiText out;
    const std::vector<std::string_view> parts = stretches(text);
    out.m_parts.resize(parts.size());
    std::vector<AnsiStyle> ends(parts.size());
    const std::size_t hardware = base::usable_cores();
    const auto read_all = [&](const std::vector<std::size_t>& which, const std::vector<AnsiStyle>& starts) {
        std::atomic<std::size_t> next = 0;
        const auto take = [&] {
            for (std::size_t w = next++; w < which.size(); w = next++)
                ends[which[w]] = read_part(parts[which[w]], starts[which[w]], out.m_parts[which[w]]);
        };
        std::vector<std::jthread> workers;
        const std::size_t helpers = std::min({most_threads, hardware, which.size()});
        for (std::size_t w = 1; w < helpers; ++w)
            workers.emplace_back([&] {
                base::set_current_thread_name("ansi-read");
                take();
            });
        take();
    };
    std::vector<std::size_t> every(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) every[k] = k;
    // Each stretch is read as if no style were open at its start; one that
    // turns out to begin inside a style is read again from it.
    std::vector<AnsiStyle> starts(parts.size());
    read_all(every, starts);
    std::vector<std::size_t> again;
    AnsiStyle carried = ends[0];
    for (std::size_t k = 1; k < parts.size(); ++k) {
        starts[k] = carried;
        if (carried.is_default()) {
            carried = ends[k];
        } else {
            again.push_back(k);
            carried = style_at_end(parts[k], carried);
        }
    }
    read_all(again, starts);
    for (AnsiText::Part& part : out.m_parts) {
        part.first_line = out.m_size;
        out.m_size += part.lines.empty() ? 0 : part.lines.size() - 1;
    }
    return out;
}

std::pair<const AnsiText::Part*, std::size_t> AnsiText::find(std::size_t line) const {
    auto part = m_parts.begin();
    if (m_parts.size() > 1)
        part = std::prev(std::upper_bound(m_parts.begin(), m_parts.end(), line,
                                          [](std::size_t l, const Part& p) { return l < p.first_line; }));
    return {&*part, line - part->first_line};
}

std::string_view AnsiText::text(std::size_t line) const {
    const auto [part, at] = find(line);
    const std::size_t start = part->lines[at].text_start;
    return std::string_view(part->text).substr(start, part->lines[at + 1].text_start - start);
}

std::span<const AnsiRun> AnsiText::runs(std::size_t line) const {
    const auto [part, at] = find(line);
    const std::size_t start = part->lines[at].run_start;
    return std::span<const AnsiRun>(part->runs).subspan(start, part->lines[at + 1].run_start - start);
}

AnsiLine AnsiText::line(std::size_t line) const {
    const auto r = runs(line);
    return AnsiLine{std::string(text(line)), std::vector<AnsiRun>(r.begin(), r.end())};
}

}  // namespace preview
