#include "git/conflicts.h"

#include <sys/stat.h>

#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"

namespace git {

namespace fs = std::filesystem;

std::optional<std::string> conflict_marker(std::string_view content, char marker) {
    if (content.size() < 7) return std::nullopt;
    for (std::size_t i = 0; i < 7; ++i)
        if (content[i] != marker) return std::nullopt;
    if (content.size() == 7) return std::string();
    if (content[7] == ' ') return std::string(content.substr(8));
    return std::nullopt;
}

std::vector<ConflictSegment> parse_conflicts(std::string_view text) {
    std::vector<ConflictSegment> segments;
    std::string plain;
    std::optional<ConflictBlock> block;
    std::string raw;
    int phase = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
        start = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view content = line;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
        if (!block) {
            if (auto label = conflict_marker(content, '<')) {
                if (!plain.empty()) segments.emplace_back(std::exchange(plain, {}));
                block = ConflictBlock{};
                block->ours_label = *label;
                phase = 0;
                raw = std::string(line);
            } else {
                plain += line;
            }
            continue;
        }
        raw += line;
        if (phase == 0 && conflict_marker(content, '|')) {
            block->base_label = *conflict_marker(content, '|');
            block->base = std::string();
            phase = 1;
        } else if (content == "=======" && phase != 2) {
            phase = 2;
        } else if (phase == 2 && conflict_marker(content, '>')) {
            block->theirs_label = *conflict_marker(content, '>');
            segments.emplace_back(std::move(*block));
            block.reset();
        } else {
            (phase == 0 ? block->ours : phase == 1 ? *block->base : block->theirs) += line;
        }
    }
    // An unclosed block is plain text, exactly as it stood.
    if (block) plain += raw;
    if (!plain.empty()) segments.emplace_back(std::move(plain));
    return segments;
}

std::vector<ConflictBlock> conflict_blocks(const std::vector<ConflictSegment>& segments) {
    std::vector<ConflictBlock> blocks;
    for (const auto& segment : segments)
        if (const auto* block = std::get_if<ConflictBlock>(&segment)) blocks.push_back(*block);
    return blocks;
}

std::string resolve_conflicts(const std::vector<ConflictSegment>& segments,
                              const std::vector<std::optional<ConflictResolution>>& resolutions) {
    std::string out;
    std::size_t number = 0;
    for (const auto& segment : segments) {
        if (const auto* plain = std::get_if<std::string>(&segment)) {
            out += *plain;
            continue;
        }
        const auto& block = std::get<ConflictBlock>(segment);
        const std::optional<ConflictResolution>* chosen = number < resolutions.size() ? &resolutions[number] : nullptr;
        ++number;
        if (chosen && *chosen) {
            switch ((*chosen)->kind) {
                case ConflictResolution::Kind::Ours:
                    out += block.ours;
                    break;
                case ConflictResolution::Kind::Theirs:
                    out += block.theirs;
                    break;
                case ConflictResolution::Kind::Both:
                    out += block.ours + block.theirs;
                    break;
                case ConflictResolution::Kind::Custom:
                    out += (*chosen)->text;
                    break;
            }
            continue;
        }
        out += "<<<<<<< " + block.ours_label + "\n" + block.ours;
        if (block.base) out += "||||||| " + block.base_label + "\n" + *block.base;
        out += "=======\n" + block.theirs + ">>>>>>> " + block.theirs_label + "\n";
    }
    return out;
}

std::optional<std::string> repo_state(const fs::path& folder) {
    static const char* const names[][2] = {{"MERGE_HEAD", "merge"},
                                           {"rebase-merge", "rebase"},
                                           {"rebase-apply", "rebase"},
                                           {"CHERRY_PICK_HEAD", "cherry-pick"},
                                           {"REVERT_HEAD", "revert"}};
    Args arguments = {"rev-parse"};
    for (const auto& name : names) {
        arguments.emplace_back("--git-path");
        arguments.emplace_back(name[0]);
    }
    auto output = git_output(folder, arguments);
    if (!output) return std::nullopt;
    std::vector<std::string_view> lines = lines_of(*output);
    for (std::size_t k = 0; k < lines.size() && k < std::size(names); ++k) {
        std::string text = trimmed(lines[k]);
        fs::path path = text.starts_with('/') ? local_path(folder, text) : folder / text;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return std::string(names[k][1]);
    }
    return std::nullopt;
}

}  // namespace git
