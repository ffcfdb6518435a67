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
};

// A literal needle, compiled once and shared read-only by every thread.
class Matcher {
public:
    enum class Case { Sensitive, Smart };
    // Fails when the needle is not UTF-8.
    static base::Result<Matcher> literal(std::string_view needle, Case mode = Case::Smart);

    bool caseless() const { return m_caseless; }
    const std::string& needle() const { return m_needle; }
    // The exact-bytes path: the first start of the needle's bytes at or after
    // `from` in `text`, if any.
    std::optional<std::size_t> find_bytes(std::string_view text, std::size_t from) const;

    // The caseless path's pre-filter: the longest stretch of the needle whose
    // characters are ASCII with no case partner outside ASCII (not "k" nor
    // "s"), so that a match holds it as the same bytes in either case. When
    // it is the whole needle it is the whole search, without PCRE2.
    struct AsciiRun {
        std::string lower;                    // the stretch in ASCII lower case
        std::size_t first = 0, second = 0;    // its two rarest places, looked for together
        std::array<unsigned char, 2> fold{};  // 0x20 where the byte there is a letter
        bool whole = false;
    };
    const std::optional<AsciiRun>& ascii_run() const { return m_ascii_run; }
    // The first start at or after `from` of the stretch in either case.
    std::optional<std::size_t> find_ascii_run(std::string_view text, std::size_t from) const;

    struct Compiled;
    const std::shared_ptr<const Compiled>& compiled() const { return m_compiled; }

private:
    std::string m_needle;
    bool m_caseless = false;
    // The needle's byte least likely in source text, looked for first when
    // it is rare enough to beat a whole-needle search.
    std::optional<std::size_t> m_rare_at;
    std::optional<AsciiRun> m_ascii_run;         // caseless only
    std::shared_ptr<const Compiled> m_compiled;  // none for the exact-bytes path
};

// Reads one file through its own buffer (64 KiB at first, grown for long
// lines) and reports each line that matches. A NUL ends the file as binary;
// a byte-order mark of UTF-16 has the file transcoded, one of UTF-8 is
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
    // Fails when reading fails; the lines reported before stay reported.
    base::Result<void> search_fd(int fd, const OnLine& on_line);

private:
    // Only a region that more of the file follows counts its lines to the end.
    enum class Region { More, Last };
    bool search_region(std::string_view region, std::uint64_t& line_number, const OnLine& on_line, Region kind);

    Matcher m_matcher;
    struct Pcre;
    std::unique_ptr<Pcre> m_pcre;
    std::vector<char> m_buffer;
};

// Blank after trimming: an empty result without walking. Otherwise the
// untrimmed query is searched; the only error is a query that is not UTF-8.
base::Result<TextResult> search_text(const std::filesystem::path& folder, std::string_view query,
                                     const std::atomic<bool>& cancel);
// Every worker stops before its next file once the cancel flag is set or
// 500 hits were gathered; blocks until all of them are done.
TextResult search_folder_text(const std::filesystem::path& folder, const Matcher& matcher,
                              const std::atomic<bool>& cancel);

}  // namespace search
