/*
 * Puts the review component's functions behind agent::ReviewAnswers and agent::ReviewTaker, the
 * interfaces through which the chats reach them. The readers hold no state and work only on the
 * text passed in, while the taker keeps a store handle and turns each outcome into one of three
 * result types.
 */
#include "app/review_services.h"

#include "review/answer.h"
#include "review/markers.h"
#include "review/take.h"

namespace app {

namespace {

class ProgramReviewAnswers final : public agent::ReviewAnswers {
public:
    std::optional<agent::ClaimAnswer> parse_claim(std::string_view reply) const override {
        auto answer = review::read_claim_answer(reply);
        // A reply that does not read as a claim answer becomes nullopt, not a disagreement.
        if (!answer) return std::nullopt;
        return agent::ClaimAnswer{.agree = answer->agree, .reply = std::move(answer->reply)};
    }
    std::optional<std::string> walkthrough_text(std::string_view reply) const override {
        return review::extract_walkthrough(reply);
    }
    std::string walkthrough_summary(std::string_view walkthrough) const override {
        return review::walkthrough_headline(walkthrough);
    }
    std::string walkthrough_data(std::string_view walkthrough) const override {
        return review::Walkthrough::to_json(walkthrough);
    }
    std::optional<std::string> explanation_text(std::string_view reply) const override {
        return review::extract_explanation(reply);
    }
    std::string explanation_title(std::string_view explanation) const override {
        return review::explanation_title(explanation);
    }
};

class ProgramReviewTaker final : public agent::ReviewTaker {
public:
    explicit ProgramReviewTaker(store::StoreHandle store) : m_store(std::move(store)) {}

    agent::ReviewResult take(const agent::ReviewHarvestJob& job) override {
        auto taken = review::take_review_answer(m_store, job.review, job.reply, job.main_folder, job.agent_name);
        // Two layers are tested, outer first, as `*taken` has no value to read after an error. A
        // take that succeeds but holds an empty or false value gives ReviewNoBlock, not
        // ReviewFailed.
        if (!taken) return agent::ReviewFailed{std::move(taken.error())};
        if (!*taken) return agent::ReviewNoBlock{};
        return agent::ReviewSaved{};
    }

private:
    store::StoreHandle m_store;
};

}  // namespace

std::shared_ptr<const agent::ReviewAnswers> program_review_answers() {
    return std::make_shared<ProgramReviewAnswers>();
}

// The taker gets its own copy of the handle, so the caller's need not outlive it.
std::shared_ptr<agent::ReviewTaker> program_review_taker(const store::StoreHandle& store) {
    return std::make_shared<ProgramReviewTaker>(store);
}

}  // namespace app
