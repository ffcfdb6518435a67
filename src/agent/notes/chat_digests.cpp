#include "agent/notes/chat_digests.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/connection/agent_services.h"
#include "agent/connection/supported_agents.h"
#include "agent/records/stored_entry.h"
#include "agent/records/test_command.h"
#include "base/text.h"
#include "base/utf8.h"
#include "store/sessions.h"

namespace agent {

namespace {

constexpr std::size_t max_chats = 15;
constexpr std::size_t max_commands = 8;
constexpr std::size_t max_command_chars = 100;

DigestFile digest_file(const FileDiff& diff) {
    DigestFile file{diff.path, {}, {}};
    for (const std::string& line : diff.lines) {
        if (line.starts_with("+")) file.added.push_back(line.substr(1));
        else if (line.starts_with("-")) file.removed.push_back(line.substr(1));
    }
    return file;
}

void add_command(ChatDigest& digest, const ToolEntry& tool) {
    if (tool.kind != ToolKind::Execute || (tool.status != ToolStatus::Done && tool.status != ToolStatus::Failed)) return;
    std::string_view line = base::trim_unicode_space(tool.title);
    if (std::size_t nl = line.find('\n'); nl != std::string_view::npos) {
        line = line.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    line = base::trim_unicode_space(line);
    if (line.empty()) return;
    std::string command(base::first_chars(line, max_command_chars));
    if (command.size() < line.size()) command += "\xE2\x80\xA6";
    std::string outcome;
    if (tool.status == ToolStatus::Failed) {
        outcome = "failed";
    } else if (is_test_command(tool.title)) {
        auto passed = test_counts(tool.output, "passed");
        outcome = passed ? fmt::format("{} passed", *passed) : "passed";
    } else {
        outcome = "ran";
    }
    std::string item = fmt::format("`{}` ({})", command, outcome);
    // The same command run again keeps only its latest outcome, at the place of its last run.
    std::string_view same = std::string_view(item).substr(0, item.rfind(" (") + 2);
    std::erase_if(digest.commands, [&](const std::string& earlier) { return earlier.starts_with(same); });
    digest.commands.push_back(std::move(item));
}

}  // namespace

std::string agent_display_name(std::string_view id) {
    if (const SupportedAgent* agent = supported_agent(id)) return std::string(agent->name);
    return std::string(id);
}

base::Result<std::vector<ChatDigest>> chat_digests(const store::StoreHandle& store, std::int64_t project_id) {
    std::vector<store::Session> chats = QM_TRY(store::sessions_of_project(store, project_id));
    std::erase_if(chats, [](const store::Session& s) {
        return (s.kind != "chat" && s.kind != "parallel") || s.title.starts_with("Explain: ");
    });
    std::stable_sort(chats.begin(), chats.end(),
                     [](const store::Session& a, const store::Session& b) { return a.updated_at > b.updated_at; });
    if (chats.size() > max_chats) chats.resize(max_chats);

    std::vector<ChatDigest> digests;
    for (const store::Session& chat : chats) {
        std::vector<store::MessageRow> rows = QM_TRY(store::messages_of_session(store, chat.id));
        std::optional<ChatDigest> current;
        const auto finish = [&] {
            if (current) digests.push_back(std::move(*current));
            current.reset();
        };
        for (const store::MessageRow& row : rows) {
            auto entry = StoredEntry::from_json(row.body);
            if (!entry) continue;
            if (const auto* user = std::get_if<StoredEntry::User>(&entry->value)) {
                finish();
                current = ChatDigest{.chat = chat.id,
                                     .title = chat.title,
                                     .agent = agent_display_name(chat.agent_id),
                                     .request = user->text,
                                     .outcome = {},
                                     .commands = {},
                                     .files = {},
                                     .checkpoint = user->checkpoint,
                                     .checkpoint_after = std::nullopt,
                                     .at = row.created_at};
            } else if (const auto* reply = std::get_if<StoredEntry::Agent>(&entry->value)) {
                if (current && !base::is_blank(reply->text)) current->outcome = reply->text;
            } else if (const auto* tool = std::get_if<StoredEntry::Tool>(&entry->value)) {
                if (!current) continue;
                for (const FileDiff& diff : tool->entry.diffs) current->files.push_back(digest_file(diff));
                add_command(*current, tool->entry);
            }
        }
        finish();
    }

    for (ChatDigest& digest : digests)
        if (digest.commands.size() > max_commands)
            digest.commands.erase(digest.commands.begin(),
                                  digest.commands.end() - static_cast<std::ptrdiff_t>(max_commands));
    std::stable_sort(digests.begin(), digests.end(),
                     [](const ChatDigest& a, const ChatDigest& b) { return a.at < b.at; });
    for (std::size_t i = 0; i < digests.size(); ++i) {
        std::optional<std::string> any;
        for (std::size_t j = i + 1; j < digests.size(); ++j) {
            if (!digests[j].checkpoint) continue;
            if (digests[j].chat == digests[i].chat) {
                digests[i].checkpoint_after = digests[j].checkpoint;
                break;
            }
            if (!any) any = digests[j].checkpoint;
        }
        if (!digests[i].checkpoint_after) digests[i].checkpoint_after = any;
    }
    return digests;
}

}  // namespace agent
