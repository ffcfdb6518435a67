#pragma once

#include <optional>
#include <string>
#include <string_view>

// The readers of the blocks that reviewing agents are asked to write, as the
// end of a turn needs them.
namespace agent {

inline constexpr std::string_view walkthrough_open_marker = "<!-- quillmarch-walkthrough -->";
inline constexpr std::string_view walkthrough_close_marker = "<!-- /quillmarch-walkthrough -->";
inline constexpr std::string_view explanation_open_marker = "<!-- quillmarch-explanation -->";
inline constexpr std::string_view explanation_close_marker = "<!-- /quillmarch-explanation -->";

// The agent's answer about one finding: whether the author's claim holds.
struct ClaimAnswer {
    bool agree = false;
    std::string reply;
};

// The readers of an agent's review answers.
class ReviewAnswers {
public:
    virtual ~ReviewAnswers() = default;
    // From the reply's fenced block opened by "```json quillmarch-claim".
    virtual std::optional<ClaimAnswer> parse_claim(std::string_view reply) const = 0;
    // The text between the walkthrough markers (to the end without the closing one).
    virtual std::optional<std::string> walkthrough_text(std::string_view reply) const = 0;
    virtual std::string walkthrough_summary(std::string_view walkthrough) const = 0;
    // {"markdown": walkthrough} as compact JSON.
    virtual std::string walkthrough_data(std::string_view walkthrough) const = 0;
    virtual std::optional<std::string> explanation_text(std::string_view reply) const = 0;
    virtual std::string explanation_title(std::string_view explanation) const = 0;
};

}  // namespace agent
