/*
 * Keeps token and cost figures in two tables: session_usage holds a chat's totals, usage_days what
 * was added per day and model. record_usage loads the totals, works out how much a report adds to
 * them, adds that amount to today's row and then writes the totals back. The base_ fields remember
 * the last running totals a source reported, so that the next report counts only its growth. The
 * other two functions read the tables back.
 */
#include "store/usage.h"

namespace store {

namespace {

// Counts are unsigned in memory and signed in the table; a negative one reads as 0.
std::uint64_t count_from(std::int64_t stored) { return stored < 0 ? 0 : static_cast<std::uint64_t>(stored); }
// Caps at 9223372036854775807; a plain cast of anything larger would turn negative, which
// count_from would then read back as 0.
std::int64_t count_to(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
}

}  // namespace

base::Result<std::optional<SessionUsage>> session_usage(const StoreHandle& store, std::int64_t session_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<SessionUsage>> {
        return conn.query_row(
            "SELECT input_tokens, output_tokens, cached_tokens, cost, currency, context_used, context_size, "
            "base_session, "
            "base_input, base_output, base_cached, base_cost FROM session_usage WHERE session_id = ?1",
            [](const Row& r) -> base::Result<SessionUsage> {
                SessionUsage u;
                u.input_tokens = count_from(QM_TRY(r.i64_at(0)));
                u.output_tokens = count_from(QM_TRY(r.i64_at(1)));
                u.cached_tokens = count_from(QM_TRY(r.i64_at(2)));
                u.cost = QM_TRY(r.f64_at(3));
                u.currency = QM_TRY(r.opt_text_at(4));
                auto used = QM_TRY(r.opt_i64_at(5));
                auto size = QM_TRY(r.opt_i64_at(6));
                // The context counts only when both figures are there; record_usage writes both or
                // neither.
                if (used && size) u.context = ContextUse{count_from(*used), count_from(*size)};
                u.base_session = QM_TRY(r.opt_text_at(7));
                u.base_input = count_from(QM_TRY(r.i64_at(8)));
                u.base_output = count_from(QM_TRY(r.i64_at(9)));
                u.base_cached = count_from(QM_TRY(r.i64_at(10)));
                u.base_cost = QM_TRY(r.f64_at(11));
                return u;
            },
            session_id);
    });
}

base::Result<SessionUsage> record_usage(const StoreHandle& store, std::int64_t session_id, const UsageReport& report) {
    // A chat with no row yet starts from zero totals.
    SessionUsage u = QM_TRY(session_usage(store, session_id)).value_or(SessionUsage{});
    // Another source counts from zero again, so its figures must not be measured against the old
    // base. The totals stay: after 500 tokens from one source, a first running total of 200 from
    // the next brings the chat to 700.
    if (!u.base_session || *u.base_session != report.source) {
        u.base_session = report.source;
        u.base_input = u.base_output = u.base_cached = 0;
        u.base_cost = 0;
    }
    // Adds one figure to its total and returns the amount added, for the day row. A missing figure
    // changes nothing. Running totals of 100, 150 and then 30 add 100, 50 and 30: a figure below
    // its base is taken as a count begun anew. An increment is added whole and leaves the base
    // alone.
    auto apply = [&](const std::optional<std::uint64_t>& figure, std::uint64_t& total,
                     std::uint64_t& base) -> std::uint64_t {
        if (!figure) return 0;
        std::uint64_t v = *figure;
        std::uint64_t d = v;
        if (!report.increments) {
            d = v >= base ? v - base : v;
            base = v;
        }
        total += d;
        return d;
    };
    const std::uint64_t d_in = apply(report.input_tokens, u.input_tokens, u.base_input);
    const std::uint64_t d_out = apply(report.output_tokens, u.output_tokens, u.base_output);
    const std::uint64_t d_cached = apply(report.cached_tokens, u.cached_tokens, u.base_cached);
    double e = 0;
    // The cost is handled as a running total even when report.increments is set. Amounts of 0.50,
    // 0.75 and then 0.10 add 0.50, 0.25 and 0.10.
    if (report.cost) {
        const double a = report.cost->amount;
        e = u.base_cost <= a ? a - u.base_cost : a;
        u.cost += e;
        u.base_cost = a;
        u.currency = report.cost->currency;
    }
    // A report that adds nothing, such as one with only context figures or a repeated running
    // total, makes no day row.
    if (d_in != 0 || d_out != 0 || d_cached != 0 || (report.cost && e != 0)) {
        // The connection is held to the end of this block only, so it is released before it is
        // locked again below.
        auto conn = store.lock_conn();
        std::optional<std::string> currency;
        // Stays null without a cost, and the coalesce below then leaves the currency already in
        // the day row.
        if (report.cost) currency = report.cost->currency;
        // Adds to the row of this chat, local day and model, or creates it. A missing model is
        // stored as text and not as NULL: SQLite treats NULLs in a unique key as distinct, so the
        // conflict would not be met and each report would get its own row.
        QM_TRY(conn->execute(
            "INSERT INTO usage_days (session_id, day, model, input_tokens, output_tokens, cached_tokens, cost, "
            "currency) "
            "VALUES (?1, date('now', 'localtime'), ?2, ?3, ?4, ?5, ?6, ?7) "
            "ON CONFLICT (session_id, day, model) DO UPDATE SET input_tokens = input_tokens + excluded.input_tokens, "
            "output_tokens = output_tokens + excluded.output_tokens, cached_tokens = cached_tokens + "
            "excluded.cached_tokens, "
            "cost = cost + excluded.cost, currency = coalesce(excluded.currency, currency)",
            session_id, report.model.value_or(""), count_to(d_in), count_to(d_out), count_to(d_cached), e, currency));
    }
    // The context is the latest state, not a sum; a report without one keeps the last known.
    if (report.context) u.context = report.context;
    {
        auto conn = store.lock_conn();
        std::optional<std::int64_t> used, size;
        if (u.context) {
            used = count_to(u.context->used);
            size = count_to(u.context->size);
        }
        // REPLACE deletes the old row and inserts a new one, so a column not listed here would
        // fall back to its default instead of keeping its value.
        QM_TRY(conn->execute(
            "INSERT OR REPLACE INTO session_usage (session_id, input_tokens, output_tokens, cached_tokens, cost, "
            "currency, "
            "context_used, context_size, base_session, base_input, base_output, base_cached, base_cost, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
            session_id, count_to(u.input_tokens), count_to(u.output_tokens), count_to(u.cached_tokens), u.cost,
            u.currency, used, size, u.base_session, count_to(u.base_input), count_to(u.base_output),
            count_to(u.base_cached), u.base_cost, store.now_ms()));
    }
    return u;
}

base::Result<std::vector<UsageDay>> usage_since(const StoreHandle& store, const std::string& first_day) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<UsageDay>> {
        // Days written as YYYY-MM-DD sort as text in date order, so a plain comparison finds the
        // range. The inner join leaves out day rows whose session no longer exists.
        return conn.query_list(
            "SELECT d.session_id, s.agent_id, d.day, d.model, d.input_tokens, d.output_tokens, d.cached_tokens, "
            "d.cost, "
            "d.currency, "
            "s.project_id FROM usage_days d JOIN sessions s ON s.id = d.session_id WHERE d.day >= ?1 ORDER BY d.day, "
            "d.session_id",
            [](const Row& r) -> base::Result<UsageDay> {
                UsageDay d;
                d.session_id = QM_TRY(r.i64_at(0));
                d.project_id = QM_TRY(r.i64_at(9));
                d.agent_id = QM_TRY(r.text_at(1));
                d.day = QM_TRY(r.text_at(2));
                d.model = QM_TRY(r.text_at(3));
                d.input_tokens = count_from(QM_TRY(r.i64_at(4)));
                d.output_tokens = count_from(QM_TRY(r.i64_at(5)));
                d.cached_tokens = count_from(QM_TRY(r.i64_at(6)));
                d.cost = QM_TRY(r.f64_at(7));
                d.currency = QM_TRY(r.opt_text_at(8));
                return d;
            },
            first_day);
    });
}

}  // namespace store
