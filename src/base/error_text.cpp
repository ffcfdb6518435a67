/*
 * Turns an error's message and its chain of causes into text for a reader. The sentence builders
 * choose which part of the chain to show and pass it through as_sentence, while causes_text
 * returns its joined causes unpolished.
 */
#include "base/error_text.h"

#include "base/letter_case.h"

namespace base {

std::string as_sentence(std::string_view text) {
    if (text.empty()) return {};
    std::string out = upper_first(text);
    const bool ended =
        out.ends_with('.') || out.ends_with('!') || out.ends_with('?') || out.ends_with(':') || out.ends_with("\u2026");
    if (!ended && out.find('\n') == std::string::npos) out += '.';
    return out;
}

std::string error_sentence(const Error& error) { return as_sentence(error.with_causes()); }

std::string innermost_cause_sentence(const Error& error) {
    const std::vector<std::string> causes = error.causes();
    return as_sentence(causes.empty() ? error.message() : causes.back());
}

std::string causes_text(const Error& error) {
    const std::vector<std::string> causes = error.causes();
    if (causes.empty()) return {};
    Error chain(causes.front());
    // The first cause stands in as the message, so with_causes puts its separator between causes
    // and none in front.
    for (std::size_t i = 1; i < causes.size(); ++i) chain = std::move(chain).with_cause(Error(causes[i]));
    return chain.with_causes();
}

}  // namespace base
