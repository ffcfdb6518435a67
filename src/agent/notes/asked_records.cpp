#include "agent/notes/asked_records.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "agent/notes/chat_digests.h"
#include "agent/records/chat_facts.h"
#include "agent/records/stored_entry.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/paths.h"
#include "store/sessions.h"

namespace agent {

namespace {

namespace fs = std::filesystem;

// A line that could stand in any file ("}", "});", "") would tie every chat
// that ever edited the file.
bool telling(std::string_view line) {
    return std::ranges::any_of(line, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return !std::ispunct(byte) && !std::isspace(byte);
    });
}

// The changed files by their path from the top folder, each with the texts
// of its telling changed lines.
using ChangedTexts = std::unordered_map<std::string, std::unordered_set<std::string>>;

ChangedTexts changed_texts(const std::vector<git::ChangedLines>& hunks) {
    ChangedTexts changed;
    for (const git::ChangedLines& file : hunks) {
        auto& texts = changed[file.path];
        for (const std::string& line : file.lines) {
            const std::string_view text = base::trim_unicode_space(line);
            if (telling(text)) texts.emplace(text);
        }
    }
    return changed;
}

// A folder as written and as the disk resolves it, so that a path through a
// link to the repository still lands in it.
struct Base {
    fs::path written;
    fs::path resolved;
};

std::optional<Base> base_of(const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    // A chat's folder may lie on a drive other than the one this is asked
    // for (or this may run on a shared worker): there the links are followed
    // only up to the drive, so that no second drive is waited on.
    const fs::path resolved = platform::weakly_canonical_until_drive(folder).value_or(folder);
    return Base{folder.lexically_normal(), resolved.lexically_normal()};
}

// The path from the folder; none when the path is not below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& folder) {
    auto relative = platform::lexically_below(folder, path);
    if (!relative || relative->empty()) return std::nullopt;
    return relative;
}

// The folders an edit's relative path may start from, and the top folder
// that the changed files' paths start from.
class EditedPaths {
public:
    EditedPaths(fs::path root, std::vector<Base> bases) : m_root(std::move(root)), m_bases(std::move(bases)) {}

    // The edited file's paths from the top folder that it may stand for.
    std::vector<std::string> of(std::string edited) const {
        std::ranges::replace(edited, '\\', '/');
        const fs::path path(edited);
        std::vector<std::string> out;
        const auto add = [&](const fs::path& resolved) {
            if (auto relative = below(resolved, m_root)) out.push_back(relative->generic_string());
        };
        if (path.is_absolute()) add(path);
        for (const Base& base : m_bases) {
            if (!path.is_absolute())
                add(base.resolved / path);
            else if (auto inside = below(path, base.written))
                add(base.resolved / *inside);
        }
        return out;
    }

private:
    fs::path m_root;
    std::vector<Base> m_bases;
};

bool worked_on(const ToolEntry& tool, const EditedPaths& paths, const ChangedTexts& changed) {
    for (const FileDiff& diff : tool.diffs) {
        for (const std::string& file : paths.of(diff.path)) {
            auto it = changed.find(file);
            if (it == changed.end()) continue;
            const bool shares = std::ranges::any_of(diff.lines, [&](const std::string& line) {
                if (!line.starts_with('+') && !line.starts_with('-')) return false;
                return it->second.contains(std::string(base::trim_unicode_space(std::string_view(line).substr(1))));
            });
            if (shares) return true;
        }
    }
    return false;
}

// The command as one trimmed line.
std::string command_of(const ToolEntry& tool) {
    std::string_view line = base::trim_unicode_space(tool.title);
    line = line.substr(0, line.find('\n'));
    return std::string(base::trim_unicode_space(line));
}

struct Turn {
    std::string request;
    std::string outcome;
    std::vector<std::string> commands;
    bool matched = false;
};

// The last turn of the chat that worked on the change; none when none did.
std::optional<Turn> last_matching_turn(const store::StoreHandle& store, const store::Session& chat,
                                       const EditedPaths& paths, const ChangedTexts& changed) {
    Turn turn;
    std::optional<Turn> found;
    const auto finish = [&] {
        if (turn.matched) found = std::move(turn);
        turn = {};
    };
    const auto visit = [&](const ToolEntry& tool) {
        if (!turn.matched && worked_on(tool, paths, changed)) turn.matched = true;
        if (!ran_command(tool)) return;
        std::string command = command_of(tool);
        if (!command.empty() && std::ranges::find(turn.commands, command) == turn.commands.end())
            turn.commands.push_back(std::move(command));
    };
    auto read = store::read_messages_of_session(store, chat.id, [&](const store::MessageRowView& row) {
        auto entry = StoredEntry::from_json(row.body);
        if (!entry) return;
        if (auto* user = std::get_if<StoredEntry::User>(&entry->value)) {
            finish();
            turn.request = std::move(user->text);
        } else if (const auto* reply = std::get_if<StoredEntry::Agent>(&entry->value)) {
            if (!base::is_blank(reply->text)) turn.outcome = base::trim_unicode_space(reply->text);
        } else if (const auto* tool = std::get_if<StoredEntry::Tool>(&entry->value)) {
            visit(tool->entry);
            for (const ToolEntry& child : tool->entry.children) visit(child);
        }
    });
    // The rows read before a failure are still what the chat did.
    if (!read) QM_WARN("reading chat {} for an explanation failed: {}", chat.id, read.error().with_causes());
    finish();
    return found;
}

}  // namespace

std::vector<review::Asked> asked_records(const store::StoreHandle& store, const store::Project& project,
                                         const std::filesystem::path& root,
                                         const std::vector<git::ChangedLines>& hunks) {
    const ChangedTexts changed = changed_texts(hunks);
    if (std::ranges::all_of(changed, [](const auto& file) { return file.second.empty(); })) return {};
    auto chats = store::sessions_of_project(store, project.id);
    if (!chats) {
        QM_WARN("listing the chats for an explanation failed: {}", chats.error().with_causes());
        return {};
    }
    const std::optional<Base> top = base_of(root);
    if (!top) return {};
    std::vector<Base> shared{*top};
    if (auto workspace = base_of(project.path)) shared.push_back(std::move(*workspace));
    std::vector<review::Asked> records;
    for (const store::Session& chat : *chats) {
        // A chat that kept its own folder wrote its relative paths from there.
        std::vector<Base> bases;
        if (chat.cwd)
            if (auto base = base_of(fs::path(*chat.cwd))) bases.push_back(std::move(*base));
        bases.insert(bases.end(), shared.begin(), shared.end());
        const EditedPaths paths(top->resolved, std::move(bases));
        std::optional<Turn> turn = last_matching_turn(store, chat, paths, changed);
        if (!turn) continue;
        records.push_back(review::Asked{.chat = chat.title,
                                        .agent = agent_display_name(chat.agent_id),
                                        .session = chat.id,
                                        .request = std::move(turn->request),
                                        .outcome = std::move(turn->outcome),
                                        .commands = std::move(turn->commands)});
    }
    return records;
}

}  // namespace agent
