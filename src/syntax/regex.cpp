#include "syntax/regex.h"

#include <mutex>
#include <string>

#include <fmt/format.h>
#include <oniguruma.h>

#include "syntax/error.h"

namespace syntax {

namespace {

void initialise_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

OnigRegion* region_of(void* region) { return static_cast<OnigRegion*>(region); }

}  // namespace

MatchRegion::MatchRegion() : m_region(onig_region_new()) {}
MatchRegion::~MatchRegion() { onig_region_free(region_of(m_region), 1); }
int MatchRegion::count() const { return region_of(m_region)->num_regs; }
int MatchRegion::begin(int group) const { return region_of(m_region)->beg[group]; }
int MatchRegion::end(int group) const { return region_of(m_region)->end[group]; }

base::Result<std::unique_ptr<Regex>> Regex::compile(std::string_view pattern) {
    initialise_once();
    OnigRegex compiled = nullptr;
    OnigErrorInfo info{};
    const auto* start = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int result = onig_new(&compiled, start, start + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                                ONIG_SYNTAX_DEFAULT, &info);
    if (result != ONIG_NORMAL) {
        OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
        onig_error_code_to_str(text, result, &info);
        return std::unexpected(base::Error(SyntaxErrorKind::BadGrammar, fmt::format("The pattern does not compile: {}.",
                                                                                    reinterpret_cast<char*>(text))));
    }
    return std::unique_ptr<Regex>(new Regex(compiled));
}

Regex::~Regex() { onig_free(static_cast<OnigRegex>(m_compiled)); }

bool Regex::search(std::string_view text, std::size_t start, MatchRegion& region) const {
    const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = begin + text.size();
    const int at = onig_search(static_cast<OnigRegex>(m_compiled), begin, end, begin + start, end,
                               region_of(region.m_region), ONIG_OPTION_NONE);
    return at >= 0;
}

}  // namespace syntax
