#include "preview/ansi.h"

#include <algorithm>
#include <array>
#include <cstring>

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
    std::size_t size() const { return m_size; }
    std::uint16_t operator[](std::size_t i) const { return m_more.empty() ? m_inline[i] : m_more[i]; }

private:
    std::array<std::uint16_t, 16> m_inline{};
    std::vector<std::uint16_t> m_more;
    std::size_t m_size = 0;
};

template <class Out>
void read_codes(std::string_view parameters, Out& out) {
    std::size_t at = 0;
    while (true) {
        const std::size_t semicolon = parameters.find(';', at);
        std::string_view piece =
            parameters.substr(at, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at);
        if (piece.starts_with('+')) piece.remove_prefix(1);
        unsigned value = 0;
        bool good = !piece.empty();
        for (const char c : piece) {
            if (c < '0' || c > '9') {
                good = false;
                break;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 65535) {
                good = false;
                break;
            }
        }
        out.push(good ? static_cast<std::uint16_t>(value) : 0);
        if (semicolon == std::string_view::npos) break;
        at = semicolon + 1;
    }
}

// Reads an extended colour from codes[i + 1...], returning the index of the
// last code used up.
std::size_t extended_color(const Codes& codes, std::size_t i, AnsiColor& color) {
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

void apply_sgr(std::string_view parameters, AnsiStyle& style) {
    Codes codes;
    read_codes(parameters, codes);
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

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::vector<std::uint16_t> sgr_codes(std::string_view parameters) {
    struct Out {
        std::vector<std::uint16_t> codes;
        void push(std::uint16_t code) { codes.push_back(code); }
    } out;
    read_codes(parameters, out);
    return std::move(out.codes);
}

namespace {

// Reads one line onto the end of `text` and `runs`, the runs' offsets
// counted from where the line's text starts.
void read_line(std::string_view line, AnsiStyle& style, std::string& text, std::vector<AnsiRun>& runs) {
    const std::size_t base = text.size();
    std::size_t run_start = base;
    const auto close_run = [&] {
        if (!style.is_default() && text.size() > run_start)
            runs.push_back(AnsiRun{run_start - base, text.size() - base, style});
    };
    // Plain stretches are copied whole, up to the next escape or carriage
    // return, each found by memchr: they are the rare bytes.
    const auto next_of = [&](char c, std::size_t from) {
        const void* found = std::memchr(line.data() + from, c, line.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - line.data()) : line.size();
    };
    std::size_t next_esc = next_of(esc, 0);
    std::size_t next_cr = next_of('\r', 0);
    std::size_t i = 0;
    while (i < line.size()) {
        if (next_esc < i) next_esc = next_of(esc, i);
        if (next_cr < i) next_cr = next_of('\r', i);
        const std::size_t end = std::min(next_esc, next_cr);
        if (end != i) {
            text.append(line.substr(i, end - i));
            i = end;
            continue;
        }
        if (line[i] == '\r') {
            ++i;
            continue;
        }
        if (i + 1 >= line.size()) break;
        const char kind = line[i + 1];
        if (kind == ']') {
            std::size_t j = i + 2;
            while (j < line.size()) {
                if (line[j] == '\a') {
                    ++j;
                    break;
                }
                if (line[j] == esc && j + 1 < line.size() && line[j + 1] == '\\') {
                    j += 2;
                    break;
                }
                ++j;
            }
            i = j;
        } else if (kind == '[') {
            std::size_t j = i + 2;
            while (j < line.size() && !is_ascii_letter(line[j])) ++j;
            if (j >= line.size()) break;
            if (line[j] == 'm') {
                close_run();
                apply_sgr(line.substr(i + 2, j - (i + 2)), style);
                run_start = text.size();
            }
            i = j + 1;
        } else {
            i += 2;
        }
    }
    close_run();
}

// Calls `each` with every line of the text, past its line feed.
template <class F>
void each_line(std::string_view text, F&& each) {
    std::size_t at = 0;
    while (at < text.size()) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t end =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        std::string_view line = text.substr(at, end - at);
        if (found && line.ends_with('\r')) line.remove_suffix(1);
        each(line);
        at = end + 1;
    }
}

std::size_t line_feeds(std::string_view text) {
    std::size_t count = 0;
    for (const char *at = text.data(), *end = at + text.size(); at < end; ++count) {
        const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (!found) break;
        at = static_cast<const char*>(found) + 1;
    }
    return count;
}

}  // namespace

AnsiLine ansi_line(std::string_view line, AnsiStyle& style) {
    AnsiLine out;
    out.text.reserve(line.size());
    read_line(line, style, out.text, out.runs);
    return out;
}

std::vector<AnsiLine> ansi_lines(std::string_view text) {
    std::vector<AnsiLine> lines;
    lines.reserve(line_feeds(text) + 1);
    AnsiStyle style;
    each_line(text, [&](std::string_view line) { lines.push_back(ansi_line(line, style)); });
    return lines;
}

AnsiText ansi_text(std::string_view text) {
    AnsiText out;
    out.m_text.reserve(text.size());
    out.m_lines.reserve(line_feeds(text) + 1);
    AnsiStyle style;
    each_line(text, [&](std::string_view line) {
        const std::size_t start = out.m_text.size();
        const std::size_t first_run = out.m_runs.size();
        read_line(line, style, out.m_text, out.m_runs);
        out.m_lines.push_back({start, out.m_text.size(), first_run, out.m_runs.size()});
    });
    return out;
}

std::string_view AnsiText::text(std::size_t line) const {
    const Line& l = m_lines[line];
    return std::string_view(m_text).substr(l.text_start, l.text_end - l.text_start);
}

std::span<const AnsiRun> AnsiText::runs(std::size_t line) const {
    const Line& l = m_lines[line];
    return std::span<const AnsiRun>(m_runs).subspan(l.run_start, l.run_end - l.run_start);
}

AnsiLine AnsiText::line(std::size_t line) const {
    const auto r = runs(line);
    return AnsiLine{std::string(text(line)), std::vector<AnsiRun>(r.begin(), r.end())};
}

}  // namespace preview
