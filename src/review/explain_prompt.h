#pragma once

// What an agent is asked when it explains a change in plain words (the work
// not committed yet, or one commit), with the record of what the developer
// asked the agents that made it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace review {

// One chat in which a coding agent made the change; the `asked` column of
// an explanation keeps a JSON array of them.
struct Asked {
    std::string chat = {};
    std::string agent = {};
    std::optional<std::int64_t> session = {};
    std::string request = {};
    std::string outcome = {};
    std::vector<std::string> commands = {};
    friend bool operator==(const Asked&, const Asked&) = default;
};

// Empty for anything but a readable array of whole entries.
std::vector<Asked> read_asked(std::string_view asked);
std::string asked_json(const std::vector<Asked>& asked);

struct CommitTarget {
    std::string id = {};
    std::string subject = {};
};

// The trimmed text cut to `characters` ("…" added when cut), each line
// after "> ".
std::string quote_block(std::string_view text, std::size_t characters);
std::string explanation_prompt(const std::optional<CommitTarget>& target, const std::vector<std::string>& files,
                               std::uint64_t file_count, std::uint64_t line_count, const std::vector<Asked>& asked);

}  // namespace review
