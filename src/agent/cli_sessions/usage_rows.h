#pragma once

// The token usage that the agent programs log themselves, read one log file
// at a time. A reading never fails: what cannot be read gives fewer rows.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"

namespace agent {

enum class UsageAgent : std::uint8_t { Claude = 0, Codex = 1, Gemini = 2, Cline = 3 };

// "claude", "codex", "gemini", "cline".
std::string_view usage_agent_name(UsageAgent agent);

// One counted reply; texts are positions in the file's `names`.
struct UsageRow {
    std::int64_t time = 0;
    std::uint32_t model = 0;
    std::uint32_t session = 0;
    std::uint32_t cwd = 0;
    // Input not read from the prompt cache, the tokens written to it included.
    std::uint64_t input = 0;
    std::uint64_t cache_creation = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t output = 0;
    // Rows with the same key other than 0 are one reply.
    std::uint64_t key = 0;
    friend bool operator==(const UsageRow&, const UsageRow&) = default;
};

// What is kept of one log file between scans.
struct FileUsage {
    std::uint64_t len = 0;
    std::int64_t modified = 0;
    std::uint64_t read_to = 0;
    std::vector<std::string> names;
    std::vector<UsageRow> rows;
    friend bool operator==(const FileUsage&, const FileUsage&) = default;
};

using UsageNameIndex = std::unordered_map<std::string, std::uint32_t>;

std::uint32_t intern_usage_name(std::vector<std::string>& names, UsageNameIndex& index, std::string_view text);

// 64-bit FNV-1a of the agent word and each part, each followed by 0xFF; never 0.
std::uint64_t usage_key(std::string_view agent_word, std::initializer_list<std::string_view> parts);

// The record's "timestamp" as milliseconds since 1970.
std::optional<std::int64_t> usage_line_time(const base::Json& record);

// The file's new record. A Claude Code log is read on from `previous`'s
// `read_to` when it has not shrunk below it; every other file from its start.
FileUsage read_usage_file(const std::filesystem::path& path, UsageAgent agent, std::optional<FileUsage> previous,
                          std::uint64_t len, std::int64_t modified);

// The session a log file stands for by default: its name without the last extension.
std::string usage_file_stem(const std::filesystem::path& path);

}  // namespace agent
