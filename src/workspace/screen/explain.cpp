/*
 * Prepares the explanation of one commit or of the uncommitted changes, and words the chat that
 * will write it. draft_explanation does the reading: git gives the changed files with their
 * content hashes, the store gives an earlier explanation, and the result is a draft, word that
 * nothing needs writing, or an error. record_explanation then adds the draft's row and puts the
 * row's id into what the caller gets. The two are apart so that the store write can run elsewhere
 * than the git work; prepare_explanation runs them one after the other.
 */
#include "workspace/screen/explain.h"

#include <algorithm>

#include "agent/setup/installed.h"
#include "git/file_queries.h"
#include "git/log.h"
#include "git/status.h"
#include "platform/paths.h"

namespace workspace::explain {

namespace {

// Compared with changed paths relative to the repository's top folder, so it is relative and
// "/"-separated too.
constexpr std::string_view explanations_folder = ".quillmarch/explanations";

}  // namespace

bool under_explanations_folder(std::string_view path) {
    const auto below = platform::lexically_below(explanations_folder, path);
    return below && !below->empty();
}

std::string explanation_prompt(const ExplainSubject& subject, const std::vector<std::string>& paths,
                               std::uint64_t lines, const std::vector<review::Asked>& asked) {
    std::optional<review::CommitTarget> target;
    if (subject) target = review::CommitTarget{.id = subject->hash, .subject = subject->title};
    return review::explanation_prompt(target, paths, paths.size(), lines, asked);
}

std::string explanation_title(const ExplainSubject& subject) {
    return "Explain: " + (subject ? subject->title : std::string("your changes"));
}

std::string explanation_message(const ExplainSubject& subject, std::size_t file_count) {
    if (!subject)
        return "Explain the changes that are not committed yet (" + std::to_string(file_count) +
               (file_count == 1 ? " file)." : " files).");
    // The hash is cut to eight characters, so "0123456789abcdef" reads "01234567"; a shorter one
    // stays whole.
    return "Explain commit " + subject->hash.substr(0, std::min<std::size_t>(8, subject->hash.size())) + " \u201C" +
           subject->title + "\u201D.";
}

std::optional<store::StoredExplanation> covering_explanation(const store::StoreHandle& store, const std::string& root,
                                                             const std::vector<store::ExplanationFile>& files) {
    if (files.empty()) return std::nullopt;
    auto found = store::explanations_of_file(store, files.front().path);
    // A failed read counts as no earlier explanation: the cost is a new one, not an error.
    if (!found) return std::nullopt;
    // The store is asked by path alone, and another repository may hold the same path, so the root
    // decides. The first match in the store's order is taken.
    for (store::StoredExplanation& e : *found)
        if (e.root == root) return std::move(e);
    return std::nullopt;
}

DraftedExplanation draft_explanation(const ExplanationRequest& request) {
    auto top = git::repo_root(request.folder);
    if (!top) return std::move(top.error());
    const std::filesystem::path root = *top;

    std::vector<store::ExplanationFile> files;
    std::uint64_t lines = 0;
    if (!request.subject) {
        auto changed = git::status_with_hashes(root);
        if (!changed) return std::move(changed.error());
        for (git::PathHash& f : *changed) files.push_back({.path = std::move(f.path), .blob = std::move(f.id)});
        lines = git::numstat_since_head(root);
    } else {
        auto changed = git::commit_blobs(root, request.subject->hash);
        if (!changed) return std::move(changed.error());
        for (auto& [path, blob] : *changed) files.push_back({.path = std::move(path), .blob = std::move(blob)});
        lines = git::numstat_of_commit(root, request.subject->hash);
    }
    // Dropped before the emptiness test and the comparison below: a change that touches shared
    // explanations alone has nothing to explain, and a new one among them does not make an earlier
    // explanation outdated.
    std::erase_if(files, [](const store::ExplanationFile& f) { return under_explanations_folder(f.path); });
    if (files.empty())
        return base::Error(request.subject ? "This commit changes no files to explain."
                                           : "There are no changes to explain.");

    if (!request.again) {
        if (auto earlier = covering_explanation(request.store, root.string(), files);
            earlier && !earlier->files.empty()) {
            // The test goes one way. An earlier explanation of a, b and c still covers a change of
            // a and b with the same hashes; a new hash for b, or an added d, leads to a new draft.
            const bool covers = std::all_of(files.begin(), files.end(), [&](const store::ExplanationFile& f) {
                return std::find(earlier->files.begin(), earlier->files.end(), f) != earlier->files.end();
            });
            if (covers) return UpToDate{};
        }
    }

    // A view into the request's own string, valid because the request outlives this call.
    std::optional<std::string_view> commit;
    if (request.subject) commit = request.subject->hash;
    // The hunks serve only to find the chats behind the lines. When git can't give them, the
    // explanation goes on without.
    std::vector<git::ChangedLines> hunks =
        git::changes_since_head(root, commit).value_or(std::vector<git::ChangedLines>{});
    std::erase_if(hunks, [](const git::ChangedLines& h) { return under_explanations_folder(h.path); });
    std::vector<review::Asked> records;
    if (request.sources.asked_records)
        records = request.sources.asked_records(request.store, request.project, root, hunks);

    std::vector<std::string> paths;
    for (const store::ExplanationFile& f : files) paths.push_back(f.path);
    const std::string prompt = request.sources.prompt ? request.sources.prompt(request.subject, paths, lines, records)
                                                      : explanation_prompt(request.subject, paths, lines, records);
    // The members are initialized in the order written, so the message counts the files before the
    // last line moves them away. The id stays 0 until record_explanation sets it.
    return ExplanationDraft{.ready = Ready{.root = root,
                                           .title = explanation_title(request.subject),
                                           .message = explanation_message(request.subject, files.size()),
                                           .prompt = prompt,
                                           .explanation_id = 0},
                            .subject = request.subject ? request.subject->hash : "changes",
                            .agent_name = request.agent_name,
                            .asked = review::asked_json(records),
                            .files = std::move(files)};
}

PreparedExplanation record_explanation(const store::StoreHandle& store, ExplanationDraft draft) {
    auto id = store::add_explanation(store, draft.ready.root.string(), draft.subject, draft.agent_name, draft.asked,
                                     draft.files);
    // Without a row there is no Ready, so the caller has nothing to start a chat with.
    if (!id) return std::move(id.error());
    draft.ready.explanation_id = *id;
    return std::move(draft.ready);
}

PreparedExplanation prepare_explanation(ExplanationRequest request) {
    DraftedExplanation drafted = draft_explanation(request);
    if (auto* draft = std::get_if<ExplanationDraft>(&drafted))
        return record_explanation(request.store, std::move(*draft));
    if (std::holds_alternative<UpToDate>(drafted)) return UpToDate{};
    // The other two alternatives are ruled out above, so this get can't throw.
    return std::get<base::Error>(std::move(drafted));
}

bool an_agent_could_explain() {
    // No result at all counts as yes; only a finished detection with an empty list says no.
    const std::optional<agent::AgentRows> installed = agent::installed_agents();
    return !installed || !installed->empty();
}

const agent::SupportedAgent* explanation_agent(const store::StoreHandle& store) {
    return an_agent_could_explain() ? &agent::default_agent(store) : nullptr;
}

}  // namespace workspace::explain
