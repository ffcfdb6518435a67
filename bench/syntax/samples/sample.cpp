// A small cache of parsed documents, keyed by path.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include "document/parser.h"

#define CACHE_LIMIT 128
#if defined(NDEBUG)
// With NDEBUG the argument is never evaluated, so it must have no side effect the code relies on.
#define CHECK(x) ((void)0)
#else
#define CHECK(x) assert(x)
#endif

namespace docs {

/// Holds at most `limit` documents and drops the oldest first.
template <typename Key, typename Value = std::shared_ptr<const Document>>
class LruCache final {
public:
    explicit LruCache(std::size_t limit = CACHE_LIMIT) : m_limit(limit) {}

    // The pointer leads into the map's own entry: it lasts until that key is evicted, and a later
    // insert under the same key changes the value behind it. A lookup leaves the stamp alone, so
    // eviction goes by insertion, not by last use.
    [[nodiscard]] const Value* find(const Key& key) const noexcept {
        auto it = m_entries.find(key);
        if (it == m_entries.end()) return nullptr;
        return &it->second.value;
    }

    void insert(Key key, Value value) {
        CHECK(m_limit > 0);
        if (m_entries.size() >= m_limit) evict_oldest();
        // The clock is raised before it is read, so the first stamp is 1 and no two entries share
        // one; inserting an existing key again makes it the newest.
        m_entries.insert_or_assign(std::move(key), Entry{std::move(value), ++m_clock});
    }

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        Value value;
        std::uint64_t stamp = 0;
    };

    void evict_oldest() {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
        if (oldest != m_entries.end()) m_entries.erase(oldest);
    }

    std::map<Key, Entry> m_entries;
    std::size_t m_limit;
    std::uint64_t m_clock = 0;
};

// Counts the starts of runs of ASCII letters and apostrophes: "it's 2b" gives 2, for `it's` and
// `b`.
static int count_words(std::string_view text) {
    int words = 0;
    bool inside = false;
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'';
        if (letter && !inside) ++words;
        inside = letter;
    }
    return words;
}

/* Reads every file once; a file that fails to parse is
   reported and skipped. */
int load_all(LruCache<std::string>& cache, const std::vector<std::string>& paths) {
    int loaded = 0;
    for (const auto& path : paths) {
        auto parsed = parse_document(path, ParseOptions{.strict = true, .max_depth = 64});
        if (!parsed) {
            std::fprintf(stderr, "could not read %s: %s\n", path.c_str(), parsed.error().c_str());
            continue;
        }
        // The text has to be read here, before the next statement moves the document out of
        // `parsed`.
        const double ratio = 0.75 * static_cast<double>(count_words((*parsed)->text())) / 1e3;
        cache.insert(path, std::move(*parsed));
        loaded += ratio > 0.5 ? 1 : 0x1;
    }
    const char* banner = R"(loaded "documents")";
    std::puts(banner);
    return loaded;
}

}  // namespace docs
