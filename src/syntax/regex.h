#pragma once

// The grammars' regular expressions: Oniguruma with its default (Ruby)
// syntax over UTF-8 bytes, the dialect the grammars are written in.

#include <memory>
#include <string_view>

#include "base/error.h"

namespace syntax {

// The groups of the last match a region was filled by: byte offsets into
// the searched text, -1 for a group that took no part.
class MatchRegion {
public:
    MatchRegion();
    ~MatchRegion();
    MatchRegion(const MatchRegion&) = delete;
    MatchRegion& operator=(const MatchRegion&) = delete;

    int count() const;
    int begin(int group) const;
    int end(int group) const;

private:
    friend class Regex;
    void* m_region = nullptr;
};

class Regex {
public:
    // Errors carry Oniguruma's own words ("invalid pattern in look-behind").
    [[nodiscard]] static base::Result<std::unique_ptr<Regex>> compile(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match in `text` that starts at `start` or later; \G stands
    // for `start`. Fills `region` and tells whether there was one.
    bool search(std::string_view text, std::size_t start, MatchRegion& region) const;

private:
    explicit Regex(void* compiled) : m_compiled(compiled) {}
    void* m_compiled;
};

}  // namespace syntax
