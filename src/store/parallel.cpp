/*
 * Stores parallel runs and their lanes in the tables parallel_runs and parallel_lanes and reads
 * them back as structs. A run has to be inserted first, because each lane row carries the id that
 * add_parallel_run returns; a lane's session and state are set later by updates keyed by the
 * lane's id. The two inserts hold the store's connection themselves, while the lookups run inside
 * with_reader. Both lane queries share one row converter, so they must select the same columns in
 * the same order.
 */
#include "store/parallel.h"

namespace store {

base::Result<std::int64_t> add_parallel_run(const StoreHandle& store, std::int64_t project_id,
                                            const std::string& prompt, const std::string& base) {
    // The connection is held until the return, so that last_insert_rowid still speaks of this
    // insert and not of a later one on the same connection.
    auto conn = store.lock_conn();
    QM_TRY(conn->execute("INSERT INTO parallel_runs (project_id, prompt, base, created_at) VALUES (?1, ?2, ?3, ?4)",
                         project_id, prompt, base, store.now_ms()));
    return conn->last_insert_rowid();
}

base::Result<std::int64_t> add_parallel_lane(const StoreHandle& store, std::int64_t run_id, const std::string& agent_id,
                                             const std::string& worktree) {
    auto conn = store.lock_conn();
    // Neither session_id nor state is given here: a new lane has the columns' defaults until
    // set_lane_session and set_lane_state fill them.
    QM_TRY(conn->execute("INSERT INTO parallel_lanes (run_id, agent_id, worktree) VALUES (?1, ?2, ?3)", run_id,
                         agent_id, worktree));
    return conn->last_insert_rowid();
}

base::Result<void> set_lane_session(const StoreHandle& store, std::int64_t lane_id, std::int64_t session_id) {
    return store.execute("UPDATE parallel_lanes SET session_id = ?2 WHERE id = ?1", lane_id, session_id);
}

base::Result<void> set_lane_state(const StoreHandle& store, std::int64_t lane_id, const std::string& state) {
    return store.execute("UPDATE parallel_lanes SET state = ?2 WHERE id = ?1", lane_id, state);
}

namespace {

// Reads by position, so a query must select id, agent_id, worktree, session_id, state in exactly
// this order. Only session_id may be null, for a lane that has no chat yet.
base::Result<ParallelLane> lane_of_row(const Row& r) {
    const std::int64_t id = QM_TRY(r.i64_at(0));
    std::string agent_id = QM_TRY(r.text_at(1));
    std::string worktree = QM_TRY(r.text_at(2));
    const std::optional<std::int64_t> session_id = QM_TRY(r.opt_i64_at(3));
    std::string state = QM_TRY(r.text_at(4));
    return ParallelLane{.id = id,
                        .agent_id = std::move(agent_id),
                        .worktree = std::move(worktree),
                        .session_id = session_id,
                        .state = std::move(state)};
}

}  // namespace

base::Result<std::optional<ParallelLane>> lane_of_session(const StoreHandle& store, std::int64_t session_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<ParallelLane>> {
        // Should several lanes name the same session, the one with the highest id wins.
        return conn.query_row(
            "SELECT id, agent_id, worktree, session_id, state FROM parallel_lanes WHERE session_id = ?1 "
            "ORDER BY id DESC LIMIT 1",
            lane_of_row, session_id);
    });
}

base::Result<std::vector<ParallelRun>> parallel_runs_of_project(const StoreHandle& store, std::int64_t project_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<ParallelRun>> {
        auto runs = QM_TRY(conn.query_list(
            "SELECT id, project_id, prompt, base, created_at FROM parallel_runs WHERE project_id = ?1 ORDER BY id DESC",
            [](const Row& r) -> base::Result<ParallelRun> {
                const std::int64_t id = QM_TRY(r.i64_at(0));
                const std::int64_t project_id = QM_TRY(r.i64_at(1));
                std::string prompt = QM_TRY(r.text_at(2));
                std::string base = QM_TRY(r.text_at(3));
                const std::int64_t created_at = QM_TRY(r.i64_at(4));
                return ParallelRun{.id = id,
                                   .project_id = project_id,
                                   .prompt = std::move(prompt),
                                   .base = std::move(base),
                                   .created_at = created_at,
                                   .lanes = {}};
            },
            project_id));
        // Prepared once and bound again for each run: three runs cost one compilation and three
        // executions. collect reads all of a run's lanes before the next bind.
        auto lanes = QM_TRY(conn.prepare(
            "SELECT id, agent_id, worktree, session_id, state FROM parallel_lanes WHERE run_id = ?1 ORDER BY id"));
        for (auto& run : runs) {
            QM_TRY(lanes.bind(run.id));
            run.lanes = QM_TRY(lanes.collect(lane_of_row));
        }
        return runs;
    });
}

}  // namespace store
