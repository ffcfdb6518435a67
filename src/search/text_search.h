#pragma once

// The text search of one folder: the lines of its files that hold a literal
// query, smart case (caseless with Unicode folding unless the query holds a
// capital), walked in parallel, at most 500 hits kept.
//
//   std::atomic<bool> cancel = false;
//   auto result = search::search_text(folder, "needle", cancel);

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/listed_file.h"
#include "platform/read_buffer.h"
#include "search/file_index.h"

namespace search {

enum class SearchErrorKind { BadQuery = 1, NotAFolder };
constexpr std::string_view error_domain(SearchErrorKind) { return "search"; }

inline constexpr std::size_t MAX_TEXT_HITS = 500;
inline constexpr std::size_t MAX_HIT_TEXT_CHARS = 240;

struct TextHit {
    std::string path;        // relative to the searched folder, "/" between the parts
    std::string text;        // trailing white space removed, at most 240 characters
    std::uint64_t line = 0;  // from 1
    friend bool operator==(const TextHit&, const TextHit&) = default;
};

struct TextResult {
    std::vector<TextHit> hits;  // by path byte-wise, then line
    bool capped = false;        // 500 hits or more were collected
    // The sentence of a drive mounted below the folder that did not answer
    // in time: its hits are missing, those found on this computer are here.
    std::optional<std::string> unanswered = std::nullopt;
};

// A literal needle, prepared once and shared read-only by every thread.
// Caseless, each character stands for the characters that fold to the same
// one by simple case folding (k, K and the Kelvin sign; σ, ς and Σ; ß and
// ẞ), which is what caseless literal search in the usual tools means. Every
// match is found by a vectorised scan for two of the needle's bytes that
// stand together least often in source text, by a table of how often each
// byte does, each with the bits its case forms differ in folded away (one OR
// and one comparison finds a, A or σ, ς, Σ alike), or, where a character's
// forms differ in length, one probe for each form; only the places the
// probes hold are compared whole.
class Matcher {
public:
    enum class Case { Sensitive, Smart };
    // Fails when the needle is not UTF-8.
    static base::Result<Matcher> literal(std::string_view needle, Case mode = Case::Smart);

    bool caseless() const { return m_caseless; }
    const std::string& needle() const { return m_needle; }

    // The first match starting at or after `from` in `text`: its start and
    // its length in bytes (a caseless match may be longer or shorter than
    // the needle: "ſ" is two bytes, "s" one).
    struct Found {
        std::size_t at = 0, size = 0;
        friend bool operator==(const Found&, const Found&) = default;
    };
    std::optional<Found> find(std::string_view text, std::size_t from) const;

    // What one pass over a whole block for a match and a NUL together saw
    // first, so that a file read whole that holds neither costs one pass.
    // Match says nothing of a NUL further on.
    enum class Seen { Nothing, Match, Nul };
    Seen survey(std::string_view text) const;

    // One character of a caseless needle as the bytes of each of its forms.
    struct Form {
        std::uint8_t size = 0;
        std::array<char, 4> bytes{};
    };
    struct Letter {
        std::uint8_t count = 0;
        std::array<Form, 4> forms{};
    };
    // A byte at `first` and one at `second` from the anchor's start, each
    // or-ed with its fold: 0x20 for an ASCII letter of either case, the bits
    // in which the forms of a character differ for one probe of them all.
    struct Probe {
        std::uint8_t first = 0, second = 0;
        std::array<unsigned char, 2> want{}, fold{};
    };

private:
    struct ScanEnd {
        std::optional<Found> found;
        bool nul = false;
    };
    template <int Probes, bool Nul>
    ScanEnd scan(std::string_view text, std::size_t from) const;
    template <bool Nul>
    ScanEnd dispatch(std::string_view text, std::size_t from) const;
    // A match whose anchor starts at `at`, if the needle is there whole.
    std::optional<Found> match_at(std::string_view text, std::size_t at) const;

    std::string m_needle;
    bool m_caseless = false;
    // Caseless: the needle's characters, and the one the anchor starts at.
    // Exact: none, the anchor is the needle's bytes.
    std::vector<Letter> m_letters;
    std::size_t m_anchor_begin = 0;
    // The bytes the characters before the anchor take at the least.
    std::size_t m_least_before = 0;
    std::vector<Probe> m_probes;
    std::string m_lower;  // a needle of ASCII letters alone, lower-cased: compared as the fold says
    bool m_all_ascii = false;
};

// Reads one file through its own buffer (1 MiB, grown for a longer line)
// and reports each line that matches. A NUL ends the file as binary; a
// byte-order mark of UTF-16 has the file transcoded, one of UTF-8 is
// dropped. One searcher per thread.
class LineSearcher {
public:
    explicit LineSearcher(Matcher matcher);
    ~LineSearcher();
    LineSearcher(const LineSearcher&) = delete;
    LineSearcher& operator=(const LineSearcher&) = delete;

    // `line` holds the line's bytes with its "\n" (when it has one). Answer
    // false to stop the file.
    using OnLine = std::function<bool(std::uint64_t number, std::string_view line)>;
    // Fails when reading fails (a pipe put at the name that would wait, say);
    // the lines reported before stay reported.
    base::Result<void> search_file(platform::ListedFile& file, const OnLine& on_line);

private:
    // Only a region that more of the file follows counts its lines to the end.
    enum class Region { More, Last };
    bool search_region(std::string_view region, std::uint64_t& line_number, const OnLine& on_line, Region kind);

    Matcher m_matcher;
    platform::ReadBuffer m_buffer;
};

// Blank after trimming: an empty result without walking. Otherwise the
// untrimmed query is searched; the only error is a query that is not UTF-8.
// A blank query lists nothing either.
base::Result<TextResult> search_text(const std::filesystem::path& folder, std::string_view query,
                                     const std::atomic<bool>& cancel, FileList* listed = nullptr);
// Every worker stops before its next file once the cancel flag is set or
// 500 hits were gathered; blocks until all of them are done. With `listed`,
// the same walk lists every file it meets there as the file index does
// (sorted, at most `cap`), going on past the 500 hits, so that a search that
// needs the file list too walks the folder once.
TextResult search_folder_text(const std::filesystem::path& folder, const Matcher& matcher,
                              const std::atomic<bool>& cancel, FileList* listed = nullptr,
                              std::size_t cap = FILE_INDEX_CAP);

}  // namespace search
