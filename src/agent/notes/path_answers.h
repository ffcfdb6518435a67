#pragma once

// The approval of a tool call asks the file system two things of paths: a
// path's canonical form, and whether anything is at a path. While a
// `JudgedFromAnswers` lives on a thread, the judgement there asks neither:
// it takes what `PathAnswers` holds, and notes each question it found no
// answer to, so that the caller can have each question answered where a
// look at its path belongs (the drive the kernel lands it on, each drive
// with its own deadline) and judge again. A question without an answer is
// taken the safe way (no canonical form; something there), so a judgement
// made short of answers only ever asks the user.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace agent {

enum class PathQuestion : std::uint8_t { Canonical, Exists };

struct PathAsked {
    PathQuestion question = PathQuestion::Canonical;
    std::filesystem::path path;
    friend auto operator<=>(const PathAsked&, const PathAsked&) = default;
    friend bool operator==(const PathAsked&, const PathAsked&) = default;
};

struct PathAnswer {
    // The canonical form, none when the path has none (a Canonical question).
    std::optional<std::filesystem::path> canonical;
    // Whether something is there, a final link not followed (an Exists question).
    bool exists = true;
};

// Blocking, where a look at `asked.path` belongs: its answer. A look that
// fails counts as something there with no canonical form, as the judgement
// takes any look it cannot make.
PathAnswer answer_of(const PathAsked& asked);
// Blocking, where a look at `asked.path` belongs: the answer of `asked` and
// of every look the judgement's walk of that path makes on the way (each
// part up to where the path lands, a ".." climbed back out of names not
// there yet), each look after the one before it answered, so that one round
// answers the whole walk however many parts it has. A look that belongs on
// another thread (another drive's) is left out, for a round of its own there.
std::vector<std::pair<PathAsked, PathAnswer>> answers_of_walk(const PathAsked& asked);
// The answer given when none could be had (its drive did not answer).
PathAnswer unanswered_path();

class PathAnswers {
public:
    void add(PathAsked asked, PathAnswer answer) { m_answers.insert_or_assign(std::move(asked), std::move(answer)); }
    const PathAnswer* find(const PathAsked& asked) const {
        auto at = m_answers.find(asked);
        return at == m_answers.end() ? nullptr : &at->second;
    }

private:
    std::map<PathAsked, PathAnswer> m_answers;
};

// The calling thread's judgement takes its looks from `answers` while this
// lives, noting in `missed` each question they do not answer, once.
class JudgedFromAnswers {
public:
    JudgedFromAnswers(const PathAnswers& answers, std::vector<PathAsked>& missed);
    ~JudgedFromAnswers();
    JudgedFromAnswers(const JudgedFromAnswers&) = delete;
    JudgedFromAnswers& operator=(const JudgedFromAnswers&) = delete;

    // The calling thread's, or null when its judgement looks for itself.
    static JudgedFromAnswers* current();
    PathAnswer answer(const PathAsked& asked);

private:
    const PathAnswers& m_answers;
    std::vector<PathAsked>& m_missed;
    JudgedFromAnswers* m_outer;
};

}  // namespace agent
