#pragma once

// The reply views of every transcript pane of the program. A pane's views
// not drawn in the latest frame of their window keep at most so much text
// between them, whichever pane holds them: the pane of a chat in a tab not
// shown gives a huge reply's copy back as a scrolled-away view does.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/app.h"

namespace agent {

class Reply;

// One pane's views by entry index.
struct ReplyViews {
    struct Use {
        std::uint64_t window = 0;
        std::uint64_t frame = 0;  // the last it was drawn in
        std::size_t bytes = 0;    // its text's size then
    };
    std::map<std::size_t, runtime::Entity<Reply>> views;
    // The indexes holding a view, least recently used first.
    std::deque<std::size_t> live;
    std::map<std::size_t, Use> uses;
    void let_go(std::size_t index);
};

class HeldReplyViews {
public:
    // The program's one, made with its first pane.
    static std::shared_ptr<HeldReplyViews> of(runtime::App& app);
    void add(std::weak_ptr<ReplyViews> views);
    // A row was drawn in `frame` of `window`: the views of every pane not
    // drawn in the latest frame of theirs keep at most `limit` bytes, the
    // heaviest let go first (a few small ones never weigh what a huge one
    // does, and keep their rows from being laid out again).
    void drawn(std::uint64_t window, std::uint64_t frame, std::size_t limit);

private:
    std::vector<std::weak_ptr<ReplyViews>> m_panes;
    std::unordered_map<std::uint64_t, std::uint64_t> m_latest;
};

}  // namespace agent
