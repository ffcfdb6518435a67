/*
 * Compiles patterns and searches text through the functions that onig::api hands out.
 * Regex::compile is the only way to make a Regex and the point where a failed library load is
 * reported; search then writes the group offsets into a MatchRegion that the caller provides.
 */
#include "syntax/regex.h"

#include <string>

#include <fmt/format.h>

#include "syntax/error.h"
#include "syntax/oniguruma.h"

namespace syntax {

namespace {

// Only called once a pattern compiled, so the library is there.
const onig::Api& loaded() { return **onig::api(); }

OnigRegion* region_of(void* region) { return static_cast<OnigRegion*>(region); }

}  // namespace

MatchRegion::MatchRegion() {
    // A failed load leaves the region null, and the destructor then has nothing to free.
    if (auto api = onig::api()) m_region = (*api)->region_new();
}
MatchRegion::~MatchRegion() {
    // The 1 frees the region itself too, not just its offset arrays.
    if (m_region != nullptr) loaded().region_free(region_of(m_region), 1);
}
int MatchRegion::count() const { return region_of(m_region)->num_regs; }
int MatchRegion::begin(int group) const { return region_of(m_region)->beg[group]; }
int MatchRegion::end(int group) const { return region_of(m_region)->end[group]; }

base::Result<std::unique_ptr<Regex>> Regex::compile(std::string_view pattern) {
    auto api = onig::api();
    if (!api) return std::unexpected(api.error());
    OnigRegex compiled = nullptr;
    OnigErrorInfo info{};
    const auto* start = reinterpret_cast<const OnigUChar*>(pattern.data());
    // The option lets plain groups capture even in a pattern that also has named ones; without it
    // they would get no number there.
    const int result = (*api)->compile(&compiled, start, start + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                                       (*api)->utf8, (*api)->default_syntax, &info);
    if (result != ONIG_NORMAL) {
        OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
        (*api)->error_code_to_str(text, result, &info);
        return std::unexpected(base::Error(SyntaxErrorKind::BadGrammar, fmt::format("The pattern does not compile: {}.",
                                                                                    reinterpret_cast<char*>(text))));
    }
    return std::unique_ptr<Regex>(new Regex(compiled));
}

Regex::~Regex() { loaded().free(static_cast<OnigRegex>(m_compiled)); }

bool Regex::search(std::string_view text, std::size_t start, MatchRegion& region) const {
    const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = begin + text.size();
    // The whole text is passed along with the start, so look-behind sees what precedes it: in "ab"
    // with start 1, (?<=a)b matches at 1.
    const int at = loaded().search(static_cast<OnigRegex>(m_compiled), begin, end, begin + start, end,
                                   region_of(region.m_region), ONIG_OPTION_NONE);
    // A match at offset 0 counts; negative results cover both no match and an error during the
    // search.
    return at >= 0;
}

}  // namespace syntax
