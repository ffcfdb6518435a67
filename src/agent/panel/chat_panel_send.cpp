#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent/panel/chat_panel.h"
#include "agent/panel/mentions.h"
#include "base/text.h"
#include "remote/drive_state.h"
#include "remote/looks_by_drive.h"

// A message from its send to its chat: what it is made of is gathered on
// the window's thread, the files it names are looked at where looks at them
// belong (a drive that stops answering holds its own thread, never the
// window), and the messages go to the chat in the order they were sent.

namespace agent {

namespace {

QueuedPrompt prompt_of(OutgoingPrompt prompt) {
    QueuedPrompt out;
    out.kind = QueuedKind::NotShown;
    out.text = std::move(prompt.text);
    out.attachments = std::move(prompt.summaries);
    out.title = std::move(prompt.title);
    out.content = std::move(prompt.blocks);
    return out;
}

std::string trimmed_text(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

bool same_attachments(const std::vector<ComposerAttachment>& a, const std::vector<ComposerAttachment>& b) {
    return std::ranges::equal(a, b,
                              [](const auto& x, const auto& y) { return same_attachment(x.attachment, y.attachment); });
}

// The composing runs on another thread: it carries no hook, whose captures
// belong to the window's thread.
std::vector<ComposerAttachment> without_hooks(std::vector<ComposerAttachment> attachments) {
    for (ComposerAttachment& attachment : attachments) attachment.on_sent = {};
    return attachments;
}

}  // namespace

void ChatPanel::send(Cx& cx) {
    std::string text = trimmed_text(m_composer.text());
    if (text.empty() && m_composer.attachments.empty()) return;
    // Its message is being composed: a second press sends it once.
    if (std::ranges::any_of(m_sends, &PendingSend::from_composer)) return;
    // A lane whose copy is gone takes no prompt: what was typed stays.
    if (const std::optional<std::string>& gone = m_thread.read(cx.app()).copy_gone()) {
        m_notice = *gone;
        cx.notify();
        return;
    }
    send_message(HandedPrompt{.text = std::move(text), .title = m_pending_title, .attachments = m_composer.attachments},
                 true, cx);
    cx.notify();
}

void ChatPanel::send_message(HandedPrompt message, bool from_composer, Cx& cx) {
    if (message.text.empty() && message.attachments.empty()) return;
    m_sends.push_back(prepare_send(std::move(message), from_composer, cx));
    if (m_sends.size() == 1) compose_next(cx);
}

ChatPanel::PendingSend ChatPanel::prepare_send(HandedPrompt message, bool from_composer, Cx& cx) {
    runtime::App& app = cx.app();
    const std::string& text = message.text;
    std::vector<Requested> requested;
    if (m_sources) {
        KeywordMentions keywords = keyword_mentions(text);
        if (keywords.screenshot && m_sources->screenshot)
            if (auto shot = m_sources->screenshot(app)) requested.emplace_back(std::move(*shot));
        if (keywords.log && m_sources->log)
            if (auto log = m_sources->log(app)) requested.emplace_back(std::move(*log));
        if (keywords.tests && m_sources->tests) requested.emplace_back(RequestedLook(m_sources->tests));
    }
    if (m_pull_requests)
        for (SnippetAttachment& note : pull_request_notes(text, m_pull_requests()))
            requested.emplace_back(ComposerAttachment{std::move(note), false});
    for (Requested& given : requested)
        if (auto* attachment = std::get_if<ComposerAttachment>(&given)) attachment->on_sent = {};

    PendingSend pending;
    pending.id = ++m_next_send;
    pending.thread = m_thread.entity_id();
    pending.from_composer = from_composer;
    ComposeInput& input = pending.input;
    input.text = text;
    input.title = message.title ? *message.title : title_from_text(text);
    input.attachments = without_hooks(message.attachments);
    input.requested = std::move(requested);
    input.roots = chat_roots(app);
    input.images_ok = m_thread.read(app).images_ok();
    if (m_artifact && m_artifact->context_text) input.context_text = m_artifact->context_text();
    pending.message = std::move(message);
    return pending;
}

void ChatPanel::compose_next(Cx& cx) {
    // Whatever waited is done with; the next message's drive tells its own wait.
    m_compose_wait.reset();
    // What looks at nothing is made at once, behind what was sent before it.
    while (!m_sends.empty() && !composing_looks(m_sends.front().input)) {
        PendingSend pending = std::move(m_sends.front());
        m_sends.pop_front();
        base::Result<OutgoingPrompt> prompt = compose_prompt(std::move(pending.input));
        finish_send(std::move(pending), std::move(prompt), cx);
    }
    if (m_sends.empty()) return;
    const PendingSend& front = m_sends.front();
    // Each drive's files are read on that drive's own thread, each drive
    // with its own deadline and sentence (`compose_on_drives`).
    auto awaited = std::make_shared<remote::DrivesAwaited>();
    m_composing = cx.spawn([id = front.id, input = front.input, awaited](
                               runtime::WeakEntity<ChatPanel> weak, runtime::App& app) mutable -> runtime::Task<void> {
        auto composing = compose_on_drives(app, std::move(input), awaited);
        base::Result<OutgoingPrompt> prompt = co_await std::move(composing);
        (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) { panel.composed(id, std::move(prompt), pcx); });
    });
    // A wait of a moment shows nothing; a longer one names the drive the
    // message still waits on, and follows it as each drive answers, until
    // the message is done with (which drops this task).
    m_compose_wait_line = cx.spawn(
        [id = front.id, awaited](runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
            std::optional<std::filesystem::path> named;
            for (;;) {
                auto tick = app.timer(compose_wait_shown_after);
                co_await std::move(tick);
                std::optional<std::filesystem::path> waited;
                if (!awaited->folders.empty()) waited = awaited->folders.front();
                if (waited == named) continue;
                named = waited;
                const auto live = weak.update(app, [&](ChatPanel& panel, Cx& pcx) {
                    panel.compose_waits(id, named ? remote::waiting_at(*named) : std::nullopt, pcx);
                });
                if (!live) co_return;
            }
        });
}

void ChatPanel::composed(std::uint64_t id, base::Result<OutgoingPrompt> prompt, Cx& cx) {
    if (m_sends.empty() || m_sends.front().id != id) return;
    // The task is the caller; it ends on its own once this returns.
    if (m_composing) m_composing->detach();
    m_composing.reset();
    m_compose_wait_line.reset();
    PendingSend pending = std::move(m_sends.front());
    m_sends.pop_front();
    // Edited while it was being composed: what the composer holds now goes in
    // its place, ahead of what was sent after it, as a start's wait sends the
    // edits made meanwhile.
    if (pending.from_composer && pending.thread == m_thread.entity_id() && !composer_holds(pending.message)) {
        std::string text = trimmed_text(m_composer.text());
        if (!text.empty() || !m_composer.attachments.empty())
            m_sends.push_front(prepare_send(
                HandedPrompt{.text = std::move(text), .title = m_pending_title, .attachments = m_composer.attachments},
                true, cx));
    } else {
        finish_send(std::move(pending), std::move(prompt), cx);
    }
    compose_next(cx);
    cx.notify();
}

void ChatPanel::compose_waits(std::uint64_t id, std::optional<std::string> waiting, Cx& cx) {
    if (m_sends.empty() || m_sends.front().id != id) return;
    if (waiting)
        m_compose_wait = fmt::format("{}; the message goes once its files are read.", *waiting);
    else
        m_compose_wait.reset();
    cx.notify();
}

bool ChatPanel::composer_holds(const HandedPrompt& message) const {
    return trimmed_text(m_composer.text()) == message.text &&
           same_attachments(m_composer.attachments, message.attachments);
}

void ChatPanel::finish_send(PendingSend pending, base::Result<OutgoingPrompt> prompt, Cx& cx) {
    runtime::App& app = cx.app();
    if (prompt && pending.thread != m_thread.entity_id())
        prompt =
            base::fail(std::string("The message was not sent: its chat was left before the files it names were read."));
    if (!prompt) {
        // The composer's own text is still in it; a handed one goes there, so
        // that nothing the user was given is lost.
        if (!pending.from_composer) {
            hand_in_text(pending.message.text, cx);
            for (ComposerAttachment& attachment : pending.message.attachments)
                add_attachment(std::move(attachment), cx);
        }
        m_notice = prompt.error().message();
        m_send_failure = m_notice;
        cx.notify();
        return;
    }
    if (m_send_failure && m_notice == m_send_failure) m_notice.reset();
    m_send_failure.reset();

    std::vector<std::function<void(runtime::App&)>> sent_hooks;
    for (ComposerAttachment& attachment : pending.message.attachments)
        if (attachment.on_sent) sent_hooks.push_back(std::exchange(attachment.on_sent, {}));
    // Their hooks are told below: a queued message holds them from now on.
    std::vector<ComposerAttachment> composed = std::move(pending.message.attachments);
    if (m_artifact)
        m_thread.update(app, [&](ChatThread& t, ChatThread::Cx& tcx) {
            t.allow_artifact_work(m_artifact->own_tools, m_artifact->edit_folder, tcx);
        });

    const ChatThread& current = m_thread.read(app);
    std::shared_ptr<ChatConnection> link = connection_of(current, app);
    const std::size_t waiting = current.queue().size();
    m_thread.update(app, [&](ChatThread& t, ChatThread::Cx& tcx) {
        t.submit_message(prompt_of(std::move(*prompt)), std::move(link), tcx);
    });
    if (const auto& queue = m_thread.read(app).queue(); queue.size() > waiting)
        m_queued_from_composer.push_back({queue.back().text, queue.back().attachments, std::move(composed)});
    record_chat(cx);
    // Told after this change, since they change their own models.
    for (auto& hook : sent_hooks) cx.defer([hook = std::move(hook)](runtime::App& a) { hook(a); });
    if (pending.from_composer) {
        m_composer.tabs_chosen = false;
        m_pending_title.reset();
        m_composer.attachments.clear();
        clear_sent_composer();
    }
    cx.notify();
}

}  // namespace agent
