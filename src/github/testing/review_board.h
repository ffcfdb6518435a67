#pragma once

// The reviews, line comments, conversation comments and review threads of
// the pull requests of one repository, kept by a FakeGitHub: what is posted
// gets GitHub's ids (REST ids, GraphQL node ids and databaseIds) and is
// listed back, and a thread is resolved over GraphQL. A review post can be
// held unrecorded, as a slow GitHub takes it only after the client gave up.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "github/testing/fake_github.h"

namespace github::testing {

class ReviewBoard {
public:
    struct Thread {
        std::string node_id;
        std::uint64_t first_comment = 0;
        bool resolved = false;
    };

    // Serves the routes of owner/name on `server`, which must outlive it;
    // `login` is the account the token belongs to.
    ReviewBoard(FakeGitHub& server, std::string owner, std::string name, std::string login = "me");
    // Lets a held review post through, so that its handler is done with the board.
    ~ReviewBoard();
    ReviewBoard(const ReviewBoard&) = delete;
    ReviewBoard& operator=(const ReviewBoard&) = delete;

    // What GitHub does with the next write after it stored it: nothing
    // (answers as asked), holds its answer past the client's patience,
    // answers 502, or resets the connection.
    enum class Fault { None, Held, BadGateway, Reset };

    std::vector<Thread> threads() const;
    std::size_t review_count() const;
    // Line comments and replies; conversation and issue comments; issues.
    std::size_t comment_count() const;
    std::size_t issue_comment_count() const;
    std::size_t issue_count() const;

    // The next write (a review, a line comment, a reply, a conversation or
    // issue comment, a new issue) is stored and then meets `fault`; a held
    // answer comes after `held`.
    void after_storing(Fault fault, std::chrono::milliseconds held = std::chrono::seconds(3));

    // A line GitHub refuses a comment on (422), in a review or alone, the
    // way it refuses a line outside the diff.
    void refuse_line(std::string path, std::uint64_t line);
    // Review posts wait, neither recorded nor answered, until released: a
    // GitHub that takes a review only after the client stopped waiting.
    void hold_reviews();
    // Lets the held posts through and returns once `reviews` reviews stand.
    void release_reviews(std::size_t reviews);
    // Comments written by somebody else: a reply in a line thread and a
    // conversation comment, with the author's association to the repository.
    std::uint64_t reply_as(std::uint64_t pull, std::uint64_t to, std::string login, std::string body,
                           std::string association = "NONE");
    std::uint64_t comment_as(std::uint64_t pull, std::string login, std::string body, std::string association = "NONE");
    // The body of a conversation comment as someone edited it (a ticked box).
    void edit_comment(std::uint64_t id, std::string body);

private:
    std::optional<FakeReply> answer(const RecordedRequest& request);
    std::optional<FakeReply> store(const RecordedRequest& request);
    FakeReply graphql(const RecordedRequest& request);
    nlohmann::json comment(std::uint64_t pull, const nlohmann::json& sent, std::optional<std::uint64_t> reply_to,
                           std::optional<std::uint64_t> review);

    std::string m_prefix;
    std::string m_login;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    std::size_t m_held = 0;
    std::uint64_t m_next_id = 1000;
    nlohmann::json m_reviews = nlohmann::json::array();
    nlohmann::json m_comments = nlohmann::json::array();
    nlohmann::json m_issue_comments = nlohmann::json::array();
    std::vector<Thread> m_threads;
    std::vector<std::pair<std::string, std::uint64_t>> m_refused;
    nlohmann::json m_issues = nlohmann::json::array();
    std::uint64_t m_next_issue = 10;
    Fault m_fault = Fault::None;
    std::chrono::milliseconds m_held_for{0};
};

}  // namespace github::testing
