#pragma once

// A Mermaid renderer the test answers by hand: each render waits until the
// test gives its outcome, and the sources it was asked for are kept.

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "agent/reply/diagram.h"
#include "runtime/channel.h"

namespace agent::test_support {

class FakeMermaid final : public MermaidRenderer {
public:
    struct Asked {
        std::string source;
        bool dark = false;
        runtime::OneshotSender<MermaidOutcome> answer;
    };

    runtime::Task<MermaidOutcome> render(std::string source, bool dark, runtime::App& app) override {
        auto [sender, receiver] = runtime::oneshot_channel<MermaidOutcome>();
        asked.push_back({std::move(source), dark, std::move(sender)});
        return app.spawn([receiver = std::move(receiver)]() mutable -> runtime::Task<MermaidOutcome> {
            std::optional<MermaidOutcome> outcome = co_await receiver.recv();
            co_return outcome ? std::move(*outcome) : MermaidOutcome{MermaidAbnormalEnd{}};
        });
    }

    // Answers the oldest request still waiting.
    void answer(MermaidOutcome outcome) {
        if (asked.empty()) return;
        Asked next = std::move(asked.front());
        asked.pop_front();
        next.answer.send(std::move(outcome));
    }

    std::deque<Asked> asked;
};

inline std::shared_ptr<FakeMermaid> install_fake_mermaid(runtime::App& app) {
    auto fake = std::make_shared<FakeMermaid>();
    app.set_global(DiagramRenderer{fake});
    return fake;
}

}  // namespace agent::test_support
