#include "pulls/findings_view.h"

#include <algorithm>

#include "base/text.h"
#include "repo/notice.h"
#include "review/judgements.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

std::string status_words(std::string_view status) {
    if (status == "open") return "Open";
    if (status == "fixed") return "Fixed";
    if (status == "wont_fix") return "Won't fix";
    if (status == "not_problem") return "Not a problem";
    return std::string(status);
}

Entity<FindingsView> FindingsView::create(App& app, store::StoreHandle store, review::PullRef pull) {
    return app.new_entity<FindingsView>([&](Context<FindingsView>& cx) {
        FindingsView view(std::move(pull), std::move(store));
        view.reload(cx);
        return view;
    });
}

void FindingsView::reload(Context<FindingsView>& cx) {
    const store::PullKey key{.host = pull_ref.host,
                             .owner = pull_ref.owner,
                             .repo = pull_ref.repo,
                             .number = static_cast<std::int64_t>(pull_ref.number)};
    review.reset();
    findings.clear();
    // A failed read shows no review rather than a stale one.
    if (auto found = store::previous_review(store, key, std::nullopt); found && *found) {
        if (auto rows = store::findings_of_review(store, (*found)->id)) {
            review = std::move(**found);
            findings = std::move(*rows);
        }
    }
    cx.notify();
}

std::vector<const store::PrFinding*> FindingsView::visible() const {
    std::vector<const store::PrFinding*> shown;
    for (const store::PrFinding& finding : findings) {
        const bool open = finding.status == "open";
        if (filter == FindingsFilter::All || (filter == FindingsFilter::Open) == open) shown.push_back(&finding);
    }
    return shown;
}

void FindingsView::set_filter(Context<FindingsView>& cx, FindingsFilter value) {
    if (filter == value) return;
    filter = value;
    cx.notify();
}

void FindingsView::judge(Context<FindingsView>& cx, std::string_view label, std::string_view status,
                         std::string_view reason) {
    for (const store::PrFinding& finding : findings) {
        if (finding.label != label) continue;
        if (finding.id == 0 || finding.status == status) return;
        if (auto written = review::set_finding_status(store, finding.id, status, reason); !written)
            cx.emit(repo::Notice{repo::Notice::Kind::Error, "Findings", written.error().with_causes()});
        reload(cx);
        return;
    }
}

void FindingsView::start_reply(Context<FindingsView>& cx, std::string label) {
    if (replying != label) reply_text.clear();
    replying = std::move(label);
    cx.notify();
}

void FindingsView::cancel_reply(Context<FindingsView>& cx) {
    replying.reset();
    reply_text.clear();
    cx.notify();
}

void FindingsView::send_reply(Context<FindingsView>& cx) {
    if (!replying || status) return;
    std::string text(base::trim_unicode_space(reply_text));
    if (text.empty()) return;
    const auto found =
        std::find_if(findings.begin(), findings.end(), [&](const store::PrFinding& f) { return f.label == *replying; });
    if (found == findings.end()) return;
    status = "Replying";
    replying.reset();
    reply_text.clear();
    cx.notify();
    auto job = cx.background().spawn([handle = store, pull = pull_ref, finding = *found, text = std::move(text)] {
        return review::reply_to_finding(handle, pull, finding, text);
    });
    github_task = cx.spawn([job = std::move(job)](WeakEntity<FindingsView> weak, App& app) mutable -> Task<void> {
        base::Result<void> outcome = co_await std::move(job);
        (void)weak.update(app, [&](FindingsView& view, Context<FindingsView>& vcx) {
            view.finish_github_task(vcx, std::move(outcome), "Reply posted");
        });
    });
}

void FindingsView::finish_github_task(Context<FindingsView>& cx, base::Result<void> outcome, std::string done) {
    status.reset();
    if (!outcome) {
        cx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub", outcome.error().with_causes()});
    } else if (!done.empty()) {
        cx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, std::move(done)});
    }
    reload(cx);
}

}  // namespace pulls
