#pragma once

// What the chat component does with the loaded chats of a workspace beyond
// what the chats entity itself keeps: starting a chat with a prompt,
// deleting and renaming chats, marking them seen, and the questions and
// counts the workspace screen, the switcher and the title bar ask. Written over the thread type like the chats entity;
// besides the chats' own binding each thread type specialises ChatListBinding:
//
//   using Question = ...;                   a waiting question's handle
//   static std::optional<std::int64_t> chat_id(const Thread&);   its stored row's id
//   static std::optional<Question> newest_waiting_question(const Thread&, const runtime::App&);
//   static void rename(Thread&, const std::string& title, runtime::Context<Thread>&);

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/hub/chats.h"
#include "base/error.h"
#include "runtime/app.h"
#include "store/sessions.h"
#include "store/writer_lane.h"

namespace agent {

enum class PanelErrorKind {
    // A chat that still works or waits for an answer cannot be deleted.
    StillWorking = 1,
    Store,
};
constexpr std::string_view error_domain(PanelErrorKind) { return "agent.panel"; }

template <class Thread>
struct ChatListBinding;

struct ChatCounts {
    std::uint64_t working = 0;
    std::uint64_t waiting = 0;
    std::uint64_t finished_while_hidden = 0;
    friend bool operator==(const ChatCounts&, const ChatCounts&) = default;
};

template <class Thread>
bool is_working(const BasicWorkspaceChats<Thread>& chats, const runtime::App& app, std::int64_t chat_id) {
    auto slot = chats.chats.find(chat_id);
    return slot != chats.chats.end() && ChatThreadBinding<Thread>::status(slot->second.thread.read(app), app).running;
}

template <class Thread>
bool has_waiting_question(const BasicWorkspaceChats<Thread>& chats, const runtime::App& app, std::int64_t chat_id) {
    auto slot = chats.chats.find(chat_id);
    return slot != chats.chats.end() &&
           ChatThreadBinding<Thread>::status(slot->second.thread.read(app), app).newest_question.has_value();
}

template <class Thread>
auto newest_waiting_question(const BasicWorkspaceChats<Thread>& chats, const runtime::App& app, std::int64_t chat_id)
    -> std::optional<typename ChatListBinding<Thread>::Question> {
    auto slot = chats.chats.find(chat_id);
    if (slot == chats.chats.end()) return std::nullopt;
    return ChatListBinding<Thread>::newest_waiting_question(slot->second.thread.read(app), app);
}

// A chat being got ready in a chat panel (the chats' starting record)
// counts as one chat at work; a chat with a waiting question counts as
// waiting, not as working.
template <class Thread>
ChatCounts counts(const BasicWorkspaceChats<Thread>& chats, const runtime::App& app) {
    ChatCounts out;
    out.working = chats.starting ? 1 : 0;
    for (const auto& [id, slot] : chats.chats) {
        const ThreadActivity activity = ChatThreadBinding<Thread>::activity(slot.thread.read(app), app);
        if (activity.waiting)
            ++out.waiting;
        else if (activity.running)
            ++out.working;
    }
    out.finished_while_hidden = chats.finished.size();
    return out;
}

namespace detail {

template <class Thread>
runtime::Task<base::Result<void>> deleted_once_stored(runtime::Task<base::Result<void>> write,
                                                      runtime::WeakEntity<BasicWorkspaceChats<Thread>> chats,
                                                      std::int64_t chat_id, runtime::App& app) {
    base::Result<void> deleted = co_await std::move(write);
    if (!deleted) co_return deleted;
    (void)chats.update(app, [&](BasicWorkspaceChats<Thread>& list, typename BasicWorkspaceChats<Thread>::Cx& cx) {
        list.chats.erase(chat_id);
        std::erase(list.finished, chat_id);
        cx.emit(ChatsChanged{});
    });
    co_return deleted;
}

template <class Thread>
runtime::Task<base::Result<void>> renamed_once_stored(runtime::Task<base::Result<void>> write,
                                                      runtime::WeakEntity<BasicWorkspaceChats<Thread>> chats,
                                                      std::int64_t chat_id, std::string title, runtime::App& app) {
    base::Result<void> renamed = co_await std::move(write);
    if (!renamed) co_return renamed;
    (void)chats.update(app, [&](BasicWorkspaceChats<Thread>& list, typename BasicWorkspaceChats<Thread>::Cx& cx) {
        if (auto slot = list.chats.find(chat_id); slot != list.chats.end())
            slot->second.thread.update(app, [&](Thread& thread, runtime::Context<Thread>& tcx) {
                if (ChatListBinding<Thread>::chat_id(thread)) ChatListBinding<Thread>::rename(thread, title, tcx);
            });
        cx.emit(ChatsChanged{});
    });
    co_return renamed;
}

}  // namespace detail

// The one door for deleting a chat: refused while it works or waits on a
// question; otherwise its stored row goes on the store's writer lane, and the
// chat leaves the list only once the store took it, so that a refusal leaves
// it listed. The answer comes back on the UI thread.
template <class Thread>
runtime::Task<base::Result<void>> delete_chat(runtime::App& app, runtime::WeakEntity<BasicWorkspaceChats<Thread>> chats,
                                              std::int64_t chat_id) {
    using Answer = base::Result<void>;
    auto held = chats.upgrade();
    if (!held) return runtime::Task<Answer>::ready(Answer(base::fail("the workspace's chats are gone")));
    const BasicWorkspaceChats<Thread>& list = held.read(app);
    if (is_working(list, app, chat_id) || has_waiting_question(list, app, chat_id))
        return runtime::Task<Answer>::ready(
            Answer(base::fail(PanelErrorKind::StillWorking, "the chat is still working")));
    auto write = store::write_later(
        app, list.store, [chat_id](const store::StoreHandle& s) { return store::delete_session(s, chat_id); });
    return app.spawn(detail::deleted_once_stored<Thread>(std::move(write), std::move(chats), chat_id, app));
}

// The one door for renaming a chat: the store first, on its writer lane; the
// list and a loaded chat's thread take the title only once it is stored, so
// that a refusal leaves the old title shown.
template <class Thread>
runtime::Task<base::Result<void>> rename_chat(runtime::App& app, runtime::WeakEntity<BasicWorkspaceChats<Thread>> chats,
                                              std::int64_t chat_id, std::string title) {
    using Answer = base::Result<void>;
    auto held = chats.upgrade();
    if (!held) return runtime::Task<Answer>::ready(Answer(base::fail("the workspace's chats are gone")));
    auto write = store::write_later(app, held.read(app).store, [chat_id, title](const store::StoreHandle& s) {
        return store::set_session_title(s, chat_id, title);
    });
    return app.spawn(
        detail::renamed_once_stored<Thread>(std::move(write), std::move(chats), chat_id, std::move(title), app));
}

template <class Thread>
void mark_seen(BasicWorkspaceChats<Thread>& chats, typename BasicWorkspaceChats<Thread>::Cx& cx, std::int64_t chat_id) {
    const bool was_unseen = chats.unseen.erase(chat_id) > 0;
    const bool was_finished = std::erase(chats.finished, chat_id) > 0;
    if (was_unseen || was_finished) cx.notify();
}

}  // namespace agent
