/*
 * Carries out a turn's store operations by handing each to the matching function of the store with
 * the handle held here. Text that arrives as views is copied into strings on the way, and the
 * store's results go back to the caller unchanged. The exception is the deletion of an explanation
 * when an application was given: it is queued in the background and reports success at once.
 */
#include "agent/notes/store_turn_store.h"

#include "store/records.h"
#include "store/writer_lane.h"

namespace agent {

// The views are borrowed from the caller, so the store gets strings of its own.
base::Result<store::Session> StoreTurnStore::create_session(std::int64_t project_id, std::string_view title,
                                                            std::string_view agent_id) {
    return store::create_session(m_store, project_id, std::string(title), std::string(agent_id));
}

base::Result<void> StoreTurnStore::set_acp_session_id(std::int64_t session_id, std::string_view id) {
    return store::set_acp_session_id(m_store, session_id, std::string(id));
}

base::Result<void> StoreTurnStore::set_session_account(std::int64_t session_id, std::string_view account) {
    return store::set_session_account(m_store, session_id, std::string(account));
}

base::Result<void> StoreTurnStore::set_session_options(std::int64_t session_id,
                                                       const std::map<std::string, std::string>& options) {
    return store::set_session_options(m_store, session_id, options);
}

base::Result<void> StoreTurnStore::set_session_kind(std::int64_t session_id, std::string_view kind,
                                                    std::string_view cwd) {
    return store::set_session_kind(m_store, session_id, std::string(kind), std::string(cwd));
}

base::Result<void> StoreTurnStore::set_review_session(std::int64_t review_id, std::int64_t session_id) {
    return store::set_review_session(m_store, review_id, session_id);
}

// The result carries a failure and the optional inside it a missing value, so callers must check
// both before using the review.
base::Result<std::optional<store::PrReview>> StoreTurnStore::get_review(std::int64_t review_id) {
    return store::get_review(m_store, review_id);
}

base::Result<std::optional<store::PrFinding>> StoreTurnStore::get_finding(std::int64_t finding_id) {
    return store::get_finding(m_store, finding_id);
}

base::Result<void> StoreTurnStore::update_finding(const store::PrFinding& finding) {
    return store::update_finding(m_store, finding);
}

// A walkthrough has no record of its own here: its summary and data finish the review with this
// id.
base::Result<void> StoreTurnStore::finish_walkthrough(std::int64_t review_id, std::string_view summary,
                                                      std::string_view data) {
    return store::finish_review_with_data(m_store, review_id, std::string(summary), std::string(data));
}

// An absent session id is handed on as absent, not replaced by a number.
base::Result<void> StoreTurnStore::finish_explanation(std::int64_t explanation_id, std::string_view title,
                                                      std::string_view markdown,
                                                      std::optional<std::int64_t> session_id) {
    return store::finish_explanation(m_store, explanation_id, std::string(title), std::string(markdown), session_id);
}

// Without an application this writes before it returns, and the caller gets the real outcome. With
// one, success means only that the write was handed over, so a later failure does not reach the
// caller.
base::Result<void> StoreTurnStore::delete_explanation(std::int64_t explanation_id) {
    if (!m_app) return store::delete_explanation(m_store, explanation_id);
    // An empty record the user sees nowhere: tried again while the database
    // is locked, logged when refused.
    store::write_in_background(
        *m_app, m_store, "dropping an empty explanation",
        [explanation_id](const store::StoreHandle& s) { return store::delete_explanation(s, explanation_id); });
    // The queued write may run after this return, which is why it holds the id by value and uses
    // the handle it is given, not a member of this object.
    return {};
}

}  // namespace agent
