#pragma once

// Having an agent explain, in plain words, the active folder's changes that
// are not committed yet or one commit: the background preparation (the
// repository's top folder, the changed files with their content hashes, an
// earlier explanation that still covers them, the prompt, the new row) and
// the texts of the chat it starts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "base/error.h"
#include "git/changed_lines.h"
#include "review/explain_prompt.h"
#include "runtime/hooks.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/records.h"

namespace workspace::explain {

struct CommitSubject {
    std::string hash = {};
    std::string title = {};
    friend bool operator==(const CommitSubject&, const CommitSubject&) = default;
};
// None: the active folder's uncommitted changes.
using ExplainSubject = std::optional<CommitSubject>;

// What other components give the preparation; each runs on the background
// executor. Without `asked_records` no chat is named (the explanation
// stores "[]" for them); without a prompt of its own the review component's
// explanation prompt is asked.
struct ExplainSources {
    std::function<std::vector<review::Asked>(const store::StoreHandle&, const store::Project&,
                                             const std::filesystem::path& root,
                                             const std::vector<git::ChangedLines>& hunks)>
        asked_records;
    std::function<std::string(const ExplainSubject&, const std::vector<std::string>& paths, std::uint64_t lines,
                              const std::vector<review::Asked>&)>
        prompt;
};
QM_HOOK(workspace::explain, ExplainSources);

// The review component's explanation prompt for the subject.
std::string explanation_prompt(const ExplainSubject& subject, const std::vector<std::string>& paths,
                               std::uint64_t lines, const std::vector<review::Asked>& asked);

// Whether a changed path lies under the folder of shared explanations (the
// folder itself does not count).
bool under_explanations_folder(std::string_view path);

struct ExplanationRequest {
    std::filesystem::path folder;
    ExplainSubject subject;
    store::StoreHandle store;
    // The default agent's display name, stored with the row.
    std::string agent_name;
    store::Project project;
    // Asked again: do not look for an earlier explanation.
    bool again = false;
    ExplainSources sources = {};
};

struct Ready {
    std::filesystem::path root;
    std::string title;
    std::string message;
    std::string prompt;
    std::int64_t explanation_id = 0;
};
// An earlier explanation covers every changed file as it is now.
struct UpToDate {};
using PreparedExplanation = std::variant<Ready, UpToDate, base::Error>;

// An explanation ready but for its row.
struct ExplanationDraft {
    Ready ready;
    std::string subject;
    std::string agent_name;
    std::string asked;
    std::vector<store::ExplanationFile> files;
};
using DraftedExplanation = std::variant<ExplanationDraft, UpToDate, base::Error>;

// Blocking: runs git and reads the store.
DraftedExplanation draft_explanation(const ExplanationRequest& request);
// The explanation's row: a store write, for the writer lane.
PreparedExplanation record_explanation(const store::StoreHandle& store, ExplanationDraft draft);
// Both, for a caller off the UI thread.
PreparedExplanation prepare_explanation(ExplanationRequest request);

// False once the detection of installed agents found none: nobody could
// write an explanation asked for now, and the buttons that ask say so
// before they are pressed.
bool an_agent_could_explain();
// The agent an explanation asked for now is written by: the default agent;
// none while no agent could.
const agent::SupportedAgent* explanation_agent(const store::StoreHandle& store);

// The chat's title and first message.
std::string explanation_title(const ExplainSubject& subject);
std::string explanation_message(const ExplainSubject& subject, std::size_t file_count);

// The earlier explanation tried for these files: the newest finished one of
// the same root that covers the first changed file. It covers the change
// when it lists every file with the same content hash.
std::optional<store::StoredExplanation> covering_explanation(const store::StoreHandle& store, const std::string& root,
                                                             const std::vector<store::ExplanationFile>& files);

}  // namespace workspace::explain
