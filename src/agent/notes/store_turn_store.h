/*
 * Declares the turn store that works on the program's database. It holds a store handle and,
 * optionally, the application; whether the application is there decides if an explanation is
 * deleted directly or through the background writer.
 */
#pragma once

#include "agent/notes/turn.h"
#include "store/handle.h"

namespace runtime {
// Only a reference and a pointer to it are used here, so a declaration is enough.
class App;
}

namespace agent {

// The turn's store operations on the program's database.
class StoreTurnStore final : public TurnStore {
public:
    // Leaves the application null, so deletions are made directly and their failures reach the
    // caller.
    explicit StoreTurnStore(store::StoreHandle store) : m_store(std::move(store)) {}
    // On the UI thread: the writes nobody waits for go to the store's
    // writer lane.
    StoreTurnStore(store::StoreHandle store, runtime::App& app) : m_store(std::move(store)), m_app(&app) {}

    base::Result<store::Session> create_session(std::int64_t project_id, std::string_view title,
                                                std::string_view agent_id) override;
    base::Result<void> set_acp_session_id(std::int64_t session_id, std::string_view id) override;
    base::Result<void> set_session_account(std::int64_t session_id, std::string_view account) override;
    base::Result<void> set_session_options(std::int64_t session_id,
                                           const std::map<std::string, std::string>& options) override;
    base::Result<void> set_session_kind(std::int64_t session_id, std::string_view kind, std::string_view cwd) override;
    base::Result<void> set_review_session(std::int64_t review_id, std::int64_t session_id) override;
    base::Result<std::optional<store::PrReview>> get_review(std::int64_t review_id) override;
    base::Result<std::optional<store::PrFinding>> get_finding(std::int64_t finding_id) override;
    base::Result<void> update_finding(const store::PrFinding& finding) override;
    base::Result<void> finish_walkthrough(std::int64_t review_id, std::string_view summary,
                                          std::string_view data) override;
    base::Result<void> finish_explanation(std::int64_t explanation_id, std::string_view title,
                                          std::string_view markdown, std::optional<std::int64_t> session_id) override;
    // With an application, success is returned before the outcome of the write is known.
    base::Result<void> delete_explanation(std::int64_t explanation_id) override;

private:
    store::StoreHandle m_store;
    // Not owned: when set, the application must outlive this object. Null selects the direct
    // deletion.
    runtime::App* m_app = nullptr;
};

}  // namespace agent
