/*
 * Builds the text sent ahead of a user's prompt and reduces prompts to plain text for agents that
 * take nothing else. recent_history turns chat entries into labelled lines and keeps the tail;
 * takeover_note and aside_note wrap that tail in instructions, and compaction_note rewords the
 * takeover note. A chat without history lines gives none, and this passes up through each of
 * these. workspace_note depends only on the workspace's folders.
 */
#include "agent/notes/notes.h"

#include <fmt/format.h>

#include "agent/connection/unicode_text.h"
#include "base/text.h"

namespace agent {

namespace {

constexpr std::size_t history_limit = 8000;

// Puts newlines between lines only, so the text does not end in one. It writes into the caller's
// string, which must outlive it.
struct HistoryLine {
    std::string& out;
    bool first = true;
    void add(std::string_view line) {
        if (!first) out += '\n';
        out += line;
        first = false;
    }
};

std::string file_path_of_uri(std::string_view uri) {
    if (uri.size() <= 6 || !uri.starts_with("file://")) return std::string(uri);
    std::string_view rest = uri.substr(7);
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (rest.size() >= 3 && rest[0] == '/' && is_letter(rest[1]) && rest[2] == ':') rest.remove_prefix(1);
    std::string path(rest);
    path = text::replace_all(path, "%20", " ");
    path = text::replace_all(path, "%23", "#");
    path = text::replace_all(path, "%3F", "?");
    // The percent sign must come last: "%2520" means a literal "%20", and decoding "%25" earlier
    // would let it turn into a space.
    path = text::replace_all(path, "%25", "%");
    return path;
}

}  // namespace

std::optional<std::string> recent_history(const std::vector<ThreadEntry>& entries) {
    std::string out;
    HistoryLine lines{out};
    for (const ThreadEntry& entry : entries) {
        if (const auto* user = std::get_if<UserMessage>(&entry)) {
            lines.add(fmt::format("User: {}", user->text));
        } else if (const auto* reply = std::get_if<AgentMessageEntry>(&entry)) {
            lines.add(fmt::format("Assistant: {}", reply->text.view()));
        } else if (const auto* tool = std::get_if<ToolCallEntry>(&entry)) {
            lines.add(fmt::format("(tool: {})", tool->tool.title));
        } else if (const auto* question = std::get_if<PermissionEntry>(&entry)) {
            // Without its request a permission entry has neither title nor answer to show.
            if (!question->request) continue;
            std::string title = question->request->title();
            std::optional<std::string> answer = question->request->answer_label();
            lines.add(answer ? fmt::format("(permission: {} \xE2\x80\x94 {})", title, *answer)
                             : fmt::format("(permission: {} \xE2\x80\x94 not answered)", title));
        }
    }
    if (base::is_blank(out)) return std::nullopt;
    if (out.size() > history_limit) {
        // Moves the cut forward past UTF-8 continuation bytes so that the text does not start
        // inside a character. With 9000 bytes the cut is at 1000; if that is the second byte of a
        // three-byte character, it moves to 1002. The ellipsis comes on top of the limit.
        std::size_t cut = out.size() - history_limit;
        while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
        out = "\xE2\x80\xA6" + out.substr(cut);
    }
    return out;
}

std::string recap_note(std::string_view history) {
    return fmt::format(
        "Context: this continues an earlier conversation in Quillmarch. Here is the recent "
        "history:\n\n{}\n\n---\n",
        history);
}

std::optional<std::string> workspace_note(const WorkspaceContext& workspace) {
    if (workspace.github_copy)
        return fmt::format(
            "(Note from Quillmarch: this chat is about a GitHub repository, in Quillmarch's own copy of it at {}. "
            "It is read-only: read, search and run read-only commands such as git diff, log and show, but never "
            "edit files, commit, push or install anything. Changes are made from a workspace.)",
            path_text(workspace.main.path));
    // A scratch workspace that also has further folders skips this note and gets the folder list
    // below, since there the agent has more than its scratch folder to work in.
    if (workspace.scratch && workspace.further.empty())
        return fmt::format(
            "(Workspace note from Quillmarch: this workspace has no project folder. You are working in its own "
            "scratch folder, {}, which you may use for any files you make. The user may just want to talk, or to "
            "use the browser and devices through the Quillmarch tools.)",
            path_text(workspace.main.path));
    if (workspace.further.empty()) return std::nullopt;
    std::vector<LabelledFolder> folders = workspace_folders(workspace);
    std::string lines;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) lines += '\n';
        lines += fmt::format("- {}: {}", folders[i].label, path_text(folders[i].path));
    }
    // The example path uses the second label, so workspace_folders must give the main folder first
    // and at least one more after it; the check that further is not empty guards this.
    return fmt::format(
        "(Workspace note from Quillmarch: this workspace has several folders, often separate Git repositories. You "
        "work in the first; the others are open to you too:\n{}\nIn this chat a path like `{}/src/main.rs` names a "
        "file in the folder of that name.)",
        lines, folders[1].label);
}

std::optional<std::string> takeover_note(const std::vector<ThreadEntry>& entries, std::string_view agent_name,
                                         std::string_view chat_title) {
    auto history = recent_history(entries);
    if (!history) return std::nullopt;
    return fmt::format(
        "Context: you are taking over work the user started with another coding agent ({}) in Quillmarch, in the "
        "chat \xE2\x80\x9C{}\xE2\x80\x9D. Here is its recent history:\n\n{}\n\n---\nThe project's files are as that "
        "agent left them; check their current state before relying on the history. Then continue with the user's "
        "message below.\n",
        agent_name, chat_title, *history);
}

std::optional<std::string> aside_note(const std::vector<ThreadEntry>& entries, std::string_view chat_title) {
    auto history = recent_history(entries);
    if (!history) return std::nullopt;
    return fmt::format(
        "Context: the user steps aside from the chat \xE2\x80\x9C{}\xE2\x80\x9D in Quillmarch to ask something about "
        "it. Here is its recent history:\n\n{}\n\n---\nAnswer the question below. Nothing said here goes back to "
        "that chat, and do not change files unless the user asks.\n",
        chat_title, *history);
}

std::optional<std::string> compaction_note(const std::vector<ThreadEntry>& entries, std::string_view agent_name,
                                           std::string_view chat_title) {
    auto note = takeover_note(entries, agent_name, chat_title);
    if (!note) return std::nullopt;
    // The searched words must stay identical to those in takeover_note. If that sentence is
    // changed alone, nothing is replaced and the compacted chat is told that it takes over from
    // another agent.
    return text::replace_all(*note, "you are taking over work the user started with another coding agent",
                             "this chat was compacted; it continues work the user started with a coding agent");
}

// Gives one block for each input block, in the same order, so that text keeps its place next to
// the attachments it speaks of.
std::vector<ContentBlock> plain_prompt(const std::vector<ContentBlock>& blocks) {
    std::vector<ContentBlock> out;
    out.reserve(blocks.size());
    for (const ContentBlock& block : blocks) {
        if (block.kind() == acp::ContentKind::Text) {
            out.push_back(block);
        } else if (const auto* link = std::get_if<acp::ResourceLink>(&block.payload)) {
            out.push_back(text_block(fmt::format("Attached file: {} ({})", link->name, file_path_of_uri(link->uri))));
        } else {
            out.push_back(text_block("(An attachment this agent cannot read was left out.)"));
        }
    }
    return out;
}

}  // namespace agent
