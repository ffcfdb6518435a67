/*
 * Runs one chat panel: it shows a chat thread, decides whether typed text can go to the agent now,
 * and keeps unsent input across chat switches, closed panels and quits. Changing the chat goes
 * through set_thread, which parks the composer's draft with the thread being left, fetches the
 * next thread's draft and then has replace_thread renew the watches. The panel observes itself, so
 * a notify is what makes keep_composer write the composer and the waiting prompts to the store.
 * The free functions walk a global list of weak panel handles together with the workspaces' chats
 * to answer the quit's questions and write a last copy. What the panel cannot carry out itself
 * leaves as a ChatPanelEvent for its holder.
 */
#include "agent/panel/chat_panel.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent/connection/profiles.h"
#include "agent/connection/workspace_folders.h"
#include "agent/hub/view_mode.h"
#include "agent/notes/notes.h"
#include "agent/panel/kept_draft.h"
#include "agent/panel/mentions.h"
#include "agent/setup/installed.h"
#include "base/text.h"
#include "store/kept_typing.h"

namespace agent {

namespace {

// Tries the alternatives in turn and ends in a plain std::get, which throws for any kind not
// handled above it. A new kind of card event therefore needs its own branch before that line.
ChatPanelEvent card_panel_event(const ReviewCardEvent& event) {
    if (const auto* again = std::get_if<review_card_event::Again>(&event))
        return panel_event::OpenReview{again->review_id};
    if (const auto* findings = std::get_if<review_card_event::Findings>(&event))
        return panel_event::OpenReviewFindings{findings->review_id};
    const auto& place = std::get<review_card_event::OpenLocation>(event);
    std::optional<std::uint32_t> line;
    // The test comes before the cast because a negative number would wrap: -1 would become
    // 4294967295. Zero and negative lines leave the event without a line.
    if (place.line && *place.line > 0) line = static_cast<std::uint32_t>(*place.line);
    return panel_event::OpenFile{place.path, line};
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// Keeps two texts apart: the shown one goes into text, while the prompt one becomes the single
// block of content. They may differ, as when a short line stands for a long prompt.
QueuedPrompt shown_prompt(std::string title, std::string shown_text, std::string prompt_text) {
    QueuedPrompt out;
    out.text = std::move(shown_text);
    out.title = std::move(title);
    out.content = {text_block(std::move(prompt_text))};
    return out;
}

// Compares paths by their text alone, without touching the disk: "/w/./a" equals "/w/a", but a
// symbolic link and its target differ. The order of the extra folders counts too, so {x, y} is not
// the same as {y, x}.
bool same_folders(const ChatSpec& a, const ChatSpec& b) {
    if (a.workspace_id != b.workspace_id || a.folder.lexically_normal() != b.folder.lexically_normal() ||
        a.extra_folders.size() != b.extra_folders.size() || a.no_folder != b.no_folder ||
        a.github_view != b.github_view)
        return false;
    // The sizes were found equal above, so the index is in range for both lists.
    for (std::size_t i = 0; i < a.extra_folders.size(); ++i)
        if (a.extra_folders[i].lexically_normal() != b.extra_folders[i].lexically_normal()) return false;
    return true;
}

}  // namespace

// An agent "a" with no account value gives "cli-pick-a", and with the value "work" it gives
// "cli-pick-a-work", so that several accounts of one agent get different ids. The row's agent must
// be set, since it is read without a test.
std::string cli_pick_element_id(const AccountRow& row) {
    if (row.value.empty()) return fmt::format("cli-pick-{}", row.agent->id);
    return fmt::format("cli-pick-{}-{}", row.agent->id, row.value);
}

std::string_view send_queued_tooltip(bool can_steer) {
    return can_steer ? "Add this to what the agent is doing now" : "Stop the agent and send this now";
}

namespace {

// What the quit reads the composers of.
struct OpenChatPanels {
    // Weak handles, so that being listed here does not keep a closed panel alive.
    // ChatPanel::create sweeps out the released ones.
    std::vector<runtime::WeakEntity<ChatPanel>> panels;
};

}  // namespace

// Hands out strong handles in the order the panels were opened, so the panels stay alive as long
// as the caller holds the result. Before the first panel is made the global is not set and the
// result is empty.
std::vector<runtime::Entity<ChatPanel>> open_chat_panels(const runtime::App& app) {
    std::vector<runtime::Entity<ChatPanel>> open;
    if (const auto* held = app.try_global<OpenChatPanels>())
        for (const auto& weak : held->panels)
            if (auto panel = weak.upgrade()) open.push_back(std::move(panel));
    return open;
}

// A chat is named for one of two reasons: prompts wait in its queue, or a draft is written for it
// while its turn is running. A draft for an idle chat does not put it on this list.
std::vector<std::string> chats_losing_input_at_quit(const runtime::App& app) {
    std::vector<runtime::EntityId> seen;
    std::vector<std::string> titles;
    auto add = [&](const runtime::Entity<ChatThread>& thread) {
        // Compared by entity and not by title, since two chats may have the same title. The
        // workspaces and the panels often lead to the same thread, which must be named once.
        if (std::ranges::find(seen, thread.entity_id()) != seen.end()) return;
        seen.push_back(thread.entity_id());
        titles.push_back(fmt::format("\u201c{}\u201d", thread.read(app).title()));
    };
    for (const auto& [workspace, chats] : ChatHub::all(app))
        for (const auto& [id, slot] : chats.read(app).chats)
            if (!slot.thread.read(app).queue().empty()) add(slot.thread);
    for (const auto& panel : open_chat_panels(app)) {
        const ChatPanel& p = panel.read(app);
        // The panel's own chat is asked as well, because a chat without a stored row is missing
        // from the workspaces' lists walked above.
        if (!p.chat(app).queue().empty()) add(p.thread());
        for (const auto& thread : p.chats_with_drafts(app))
            if (thread.read(app).in_turn()) add(thread);
    }
    return titles;
}

// Collects chats with unsaved content or without a row. The reason comes from the first chat that
// has one; a chat whose row is merely not made adds a title but no reason, so titles can be filled
// while the reason stays empty.
UnsavedChats chats_not_saved_at_quit(const runtime::App& app) {
    UnsavedChats unsaved;
    std::vector<runtime::EntityId> seen;
    auto add = [&](const runtime::Entity<ChatThread>& entity) {
        const ChatThread& thread = entity.read(app);
        if (!thread.unsaved() && !thread.row_unmade()) return;
        if (std::ranges::find(seen, entity.entity_id()) != seen.end()) return;
        seen.push_back(entity.entity_id());
        unsaved.titles.push_back(fmt::format("\u201c{}\u201d", thread.title()));
        if (unsaved.reason.empty() && thread.unsaved()) unsaved.reason = *thread.unsaved();
    };
    for (const auto& [workspace, chats] : ChatHub::all(app))
        for (const auto& [id, slot] : chats.read(app).chats) add(slot.thread);
    // A new chat whose row is not made yet is in no workspace's list.
    for (const auto& panel : open_chat_panels(app)) add(panel.read(app).thread());
    return unsaved;
}

// Chat 42 gets "chat.unsent.42". The key is how a later run finds the draft again, so changing its
// form would leave stored drafts unread.
std::string chat_input_key(std::int64_t chat_id) { return fmt::format("chat.unsent.{}", chat_id); }

namespace {

// A chat never sent has no row to be found by: its draft waits for the next
// fresh chat of a panel in the same place. The first place's key is the one
// every panel of the workspace shared before places.
std::string fresh_chat_input_key(std::int64_t workspace_id, std::size_t slot) {
    // In workspace 7 the first place has the key "chat.unsent.new.7", and place 2 has
    // "chat.unsent.new.7.2".
    if (slot == 0) return fmt::format("chat.unsent.new.{}", workspace_id);
    return fmt::format("chat.unsent.new.{}.{}", workspace_id, slot);
}

// The places a panel with nothing of its own looks at for a draft that no
// open panel holds: a workspace has a few panels open at once, not more.
constexpr std::size_t fresh_slots_looked_at = 8;

}  // namespace

// An empty key means that there is no workspace to keep a draft for; keep_composer and
// keep_chat_input_for_next_start both test for it and then write nothing.
std::string ChatPanel::fresh_input_key() const {
    return m_workspace.id == 0 ? std::string() : fresh_chat_input_key(m_workspace.id, m_fresh_slot);
}

// Works in passes: it gathers the drafts by row id and the prompts queued from composers, then
// finds the chats and the store each belongs to, and only then writes. Chats without a row go
// under their panel's place key, those with a row under their own key. The queued prompts of all
// panels are gathered first so that a chat's queue can be matched with prompts typed in any of
// them.
void keep_chat_input_for_next_start(const runtime::App& app) {
    const std::vector<runtime::Entity<ChatPanel>> panels = open_chat_panels(app);
    std::map<std::int64_t, ChatPanel::DraftOfChat> drafts;
    std::vector<QueuedFromComposer> composed;
    for (const auto& panel : panels) {
        // When two panels hold a draft for the same row, the panel opened later wins. A draft
        // whose chat has no row is passed over here, as there is no id to file it under.
        for (ChatPanel::DraftOfChat& draft : panel.read(app).drafts_by_chat(app))
            if (const auto& row = draft.thread.read(app).session()) drafts.insert_or_assign(row->id, std::move(draft));
        std::ranges::copy(panel.read(app).queued_from_composer(), std::back_inserter(composed));
    }
    // Plain pointers into entities that the app owns. They hold good only while nothing updates or
    // releases those entities, so this map must not outlive the call.
    struct Held {
        const store::StoreHandle* store;
        const ChatThread* chat;
    };
    std::map<std::int64_t, Held> chats;
    for (const auto& [workspace, hub] : ChatHub::all(app))
        for (const auto& [id, slot] : hub.read(app).chats)
            chats.emplace(id, Held{&hub.read(app).store, &slot.thread.read(app)});
    for (const auto& panel : panels) {
        const ChatPanel& p = panel.read(app);
        // emplace leaves an entry made by the loop above alone, so this adds just the chats with a
        // row that a panel holds and no workspace lists.
        for (const ChatPanel::DraftOfChat& draft : p.drafts_by_chat(app))
            if (const auto& row = draft.thread.read(app).session())
                chats.emplace(row->id, Held{&p.store(), &draft.thread.read(app)});
    }
    for (const auto& panel : panels) {
        const ChatPanel& p = panel.read(app);
        const ChatThread& fresh = p.chat(app);
        // A chat with a row is written by the last loop instead. A fresh one is passed over when
        // it has neither input nor waiting prompts, or when its panel has no key.
        if (fresh.session() || (!p.has_unsent_input() && fresh.queue().empty()) || p.fresh_input_key().empty())
            continue;
        keep_draft(p.store(), p.fresh_input_key(), p.composer().input, kept_attachments_text(p.composer().attachments),
                   kept_waiting_text(fresh.queue(), composed));
    }
    for (const auto& [id, held] : chats) {
        const auto found = drafts.find(id);
        // A chat without a draft still gets this far with an empty one, because prompts may be
        // waiting in its queue.
        const ChatPanel::DraftOfChat draft = found != drafts.end() ? found->second : ChatPanel::DraftOfChat{};
        store::TypedFields fields =
            with_waiting(draft_fields(draft.text, draft.attachments), kept_waiting_text(held.chat->queue(), composed));
        // Written when there is more than one field or the text is not blank. Otherwise what the
        // store has under this key is left as it is.
        if (fields.size() > 1 || !base::trim_unicode_space(draft.text).empty())
            store::keep_typed(*held.store, chat_input_key(id), std::move(fields));
    }
}

runtime::Entity<ChatPanel> ChatPanel::create(runtime::App& app, PanelSetup setup) {
    // Every chat of the run shows the stored mode from its first panel on.
    load_view_mode(app, setup.store);
    // Made before it is listed: make_panel asks the open panels which places are taken, and the
    // new panel must not be counted among them.
    runtime::Entity<ChatPanel> made = make_panel(app, std::move(setup));
    if (!app.has_global<OpenChatPanels>()) app.set_global(OpenChatPanels{});
    app.update_global<OpenChatPanels>([&](OpenChatPanels& open) {
        // Sweeping at each opening keeps the list from growing with the panels that have closed.
        std::erase_if(open.panels, [](const auto& weak) { return weak.is_released(); });
        open.panels.push_back(made.downgrade());
    });
    return made;
}

// Starts from the chat shown and the background chats, then drops those that would outlive the
// panel unharmed: the ones fully stored and the ones a workspace still lists.
std::vector<runtime::Entity<ChatThread>> ChatPanel::chats_lost_with_panel(const runtime::App& app) const {
    std::vector<runtime::Entity<ChatThread>> held{m_thread};
    // The chat shown may be held here too, until its row is made.
    for (const BackgroundChat& chat : m_background_chats)
        if (chat.thread != m_thread) held.push_back(chat.thread);
    // Looks for this very thread and not for its row id, since another thread of the same row
    // would not hold what this one has unsaved.
    const auto listed = [&](const runtime::Entity<ChatThread>& thread) {
        for (const auto& [workspace, chats] : ChatHub::all(app))
            for (const auto& [id, slot] : chats.read(app).chats)
                if (slot.thread == thread) return true;
        return false;
    };
    std::erase_if(held, [&](const runtime::Entity<ChatThread>& thread) {
        const ChatThread& t = thread.read(app);
        return (!t.row_unmade() && !t.unsaved()) || listed(thread);
    });
    return held;
}

// Run by the quit hook of each panel. The saved_at_quit test keeps a chat that two panels hold
// from being saved a second time.
void ChatPanel::save_unlisted_at_quit(runtime::App& app) const {
    std::vector<runtime::Entity<ChatThread>> unlisted{m_thread};
    for (const BackgroundChat& chat : m_background_chats)
        if (chat.thread != m_thread) unlisted.push_back(chat.thread);
    for (const auto& thread : unlisted) {
        const ChatThread& t = thread.read(app);
        // A chat with a row that no workspace's list holds is this panel's
        // to keep too: the quit's question named it with the others.
        if ((t.row_unmade() || t.unsaved()) && !t.saved_at_quit())
            thread.update(app, [](ChatThread& chat, ChatThread::Cx& cx) { chat.save_at_quit(cx); });
    }
}

// The panel is built as a local value and moved out on return, so the callbacks registered here
// take the panel as an argument or reach it through a weak handle; none may capture the local. The
// thread has to be made before watch_thread, which reads it.
runtime::Entity<ChatPanel> ChatPanel::make_panel(runtime::App& app, PanelSetup setup) {
    return app.new_entity<ChatPanel>([&](Cx& cx) {
        ChatPanel panel(std::move(setup));
        const SupportedAgent& agent = default_agent(panel.m_store);
        panel.m_thread =
            ChatThread::create(app, chat_services(app, panel.m_store), panel.chat_spec(), chat_agent_of(agent));
        panel.watch_thread(cx);
        panel.watch_installed(cx);
        // The hook holds the panel weakly, so a closed panel is not kept alive until the quit just
        // to be asked.
        panel.m_quit_hook = app.on_quit([weak = cx.weak_entity()](runtime::App& a) {
            if (auto held = weak.upgrade()) held.read(a).save_unlisted_at_quit(a);
        });
        if (const std::int64_t workspace = panel.m_workspace.id; workspace != 0) {
            // The first place no open panel of the workspace holds: a panel
            // opened beside another starts empty, and the draft of a panel
            // that went waits in its place for the next one.
            std::vector<std::size_t> taken;
            for (const runtime::Entity<ChatPanel>& other : open_chat_panels(app))
                if (other.read(app).m_workspace.id == workspace) taken.push_back(other.read(app).m_fresh_slot);
            // Counting from 0 with places 0 and 1 taken, the loop below stops at 2. It always
            // ends, because the list of taken places is finite.
            auto held = [&](std::size_t slot) { return std::ranges::find(taken, slot) != taken.end(); };
            while (held(panel.m_fresh_slot)) ++panel.m_fresh_slot;
            // Taken, not forgotten: the composer keeps it from now on.
            store::TypedFields fields = store::kept_typed(panel.m_store, panel.fresh_input_key());
            // A draft left in a place no open panel holds (its panel went, or
            // the last run had more panels open) is the next fresh chat's,
            // and moves to this panel's own key.
            for (std::size_t slot = 0; fields.empty() && slot < fresh_slots_looked_at; ++slot) {
                // This panel's own place was read just above, and the draft of a place that is
                // held belongs to the open panel there.
                if (slot == panel.m_fresh_slot || held(slot)) continue;
                const std::string left = fresh_chat_input_key(workspace, slot);
                fields = store::kept_typed(panel.m_store, left);
                if (fields.empty()) continue;
                // Written under the new key before the old one is forgotten, so that a stop
                // between the two steps leaves the draft stored twice and not lost.
                store::keep_typed(panel.m_store, panel.fresh_input_key(), fields);
                store::forget_typed(panel.m_store, left);
            }
            KeptDraft kept = draft_from_fields(fields);
            if (!kept.text.empty()) panel.put_composer_text(kept.text, kept.text.size());
            panel.m_composer.attachments = std::move(kept.attachments);
        }
        // The panel watches itself: each notify leads to keep_composer, which returns early if
        // nothing it keeps has changed. A change to the composer that is not followed by a notify
        // is not written until the next one.
        panel.m_composer_keeping = cx.observe(cx.entity(), [](ChatPanel& self, Cx& scx) { self.keep_composer(scx); });
        // A panel that goes while its chat is got ready takes the start out of
        // the workspace's chats, unless another start has replaced it there.
        cx.on_release([](ChatPanel& gone, runtime::App& a) {
            // No step means that no start is under way, so the workspace's chats have nothing of
            // this panel's to drop.
            if (!gone.m_start.step()) return;
            gone.m_chats.update(a, [&](WorkspaceChats& c, WorkspaceChats::Cx& wcx) {
                if (c.starting && gone.m_start.shown_as(*c.starting)) c.set_starting(wcx, std::nullopt);
            });
        });
        return panel;
    });
}

ChatPanel::ChatPanel(PanelSetup setup)
    : m_store(std::move(setup.store)),
      m_chats(std::move(setup.chats)),
      m_workspace(std::move(setup.workspace)),
      m_folder(std::move(setup.folder)),
      m_sources(std::move(setup.sources)),
      m_artifact(std::move(setup.artifact)),
      m_pull_requests(std::move(setup.pull_requests)),
      m_row_mark(std::move(setup.row_mark)),
      m_done_source(std::move(setup.done_source)),
      m_offers_agent_menu(setup.offers_agent_menu),
      m_custom_empty(std::move(setup.custom_empty)) {
    // An empty view given in the setup wins over the artifact's; in that case the artifact's
    // folder and hint are not taken over here either.
    if (m_artifact && !m_custom_empty) take_side_chat_words();
}

// Needs m_artifact to be set. The hint always replaces the placeholder, but the folder and the
// empty view are replaced only where the artifact brings its own, so earlier ones stay in place
// otherwise.
void ChatPanel::take_side_chat_words() {
    if (m_artifact->folder) m_folder = m_artifact->folder;
    m_placeholder = m_artifact->hint;
    if (!m_artifact->empty_text.empty() || m_artifact->starters)
        m_custom_empty = CustomEmpty{m_artifact->title, m_artifact->empty_text, m_artifact->starters};
}

// ----- Reading

ChatSpec ChatPanel::chat_spec() const {
    // The workspace gives the spec, and a folder of the panel's own then takes the place of the
    // workspace's folders. The no_folder mark has to be cleared with it, or the spec would name a
    // folder and at the same time say that it has none.
    ChatSpec spec = chat_spec_of(m_workspace);
    if (m_folder) {
        spec.folder = *m_folder;
        spec.extra_folders.clear();
        spec.no_folder = false;
    }
    return spec;
}

// A chat in a lane shows the folders of its own spec, since these can differ from those the panel
// would give a new chat. Any other chat shows the panel's.
std::vector<LabelledFolder> ChatPanel::chat_roots(const runtime::App& app) const {
    if (m_thread && m_thread.read(app).spec().lane) return workspace_folders(m_thread.read(app).spec().workspace());
    return workspace_folders(chat_spec().workspace());
}

// Spaces and line breaks alone do not count as input, but an attachment without any text does.
bool ChatPanel::has_unsent_input() const {
    return !base::is_blank(m_composer.text()) || !m_composer.attachments.empty();
}

// A waiting prompt alone does not make a chat started, which is why open_prepared_chat tests the
// queue beside this.
bool ChatPanel::has_started(const ChatThread& t) {
    return t.acp_session_id() || t.has_session_task() || !t.entries().empty();
}

// Tells whether a chat can pass for a new one: not stored, nothing said, waiting, running or
// linked, and no command-line record shown. fresh_thread uses this to take such a chat again and
// not make another. A state added to the thread that a new chat must not inherit belongs in this
// test.
bool ChatPanel::untouched_for_default(const ChatThread& t, const runtime::App&) const {
    if (t.session() || !t.entries().empty() || !t.queue().empty() || !t.turn().state.idle() || t.turn().review_link ||
        t.turn().harvest || t.turn().pending_note || t.turn().parallel || t.acp_session_id() || t.has_session_task() ||
        m_cli)
        return false;
    // A chat for which another agent than the default was picked is not taken as the next new
    // chat.
    if (t.agent_id() != default_for_new_chat().id) return false;
    return same_folders(t.spec(), chat_spec());
}

// ----- The composer and the chat it sends to

void ChatPanel::hand_in_text(std::string_view text, Cx& cx) {
    // A blank composer takes the text whole. Otherwise the trimmed text goes in front, set off by
    // a blank line, unless the composer already contains it: "fix it" handed "see a.cpp" becomes
    // "see a.cpp", a blank line and "fix it", and handing in "see a.cpp" again changes nothing.
    gui::TextInputModel& model = m_composer.input.model();
    const std::string_view handed = base::trim_unicode_space(text);
    if (base::is_blank(model.text())) {
        put_composer_text(text, text.size());
    } else if (!handed.empty() && model.text().find(handed) == std::string::npos) {
        model.replace_range(0, 0, fmt::format("{}\n\n", handed));
        m_composer.blank = false;
    }
    update_mentions(cx);
    cx.notify();
}

void ChatPanel::set_draft(std::string text, std::optional<std::string> title, Cx& cx) {
    hand_in_text(text, cx);
    // Set even when no title is given, so that a title left from an earlier draft does not stick
    // to this one.
    m_pending_title = std::move(title);
    update_mentions(cx);
    focus_composer(cx);
    cx.notify();
}

// Puts a whole text in place. An equal text is left alone unless the caller asks for DropsUndo,
// which sets it again so that the undo history goes. The cursor is cut to the length: position 50
// in a text of 12 bytes becomes 12.
void ChatPanel::put_composer_text(std::string_view text, std::size_t cursor, EqualText equal) {
    gui::TextInputModel& model = m_composer.input.model();
    if (model.text() != text || equal == EqualText::DropsUndo) model.set_text(text);
    cursor = std::min(cursor, model.text().size());
    model.set_selection({cursor, cursor});
    m_composer.blank = base::is_blank(model.text());
}

// Changes a part of the text as one edit, where put_composer_text replaces the whole.
void ChatPanel::change_composer(std::size_t start, std::size_t end, std::string_view text) {
    gui::TextInputModel& model = m_composer.input.model();
    // End is clamped first and start to it, so the length never wraps and compare is not given a
    // position past the text, where it would throw. With 5 bytes of text, a range of 9 to 12
    // becomes 5 to 5, which appends.
    end = std::min(end, model.text().size());
    start = std::min(start, end);
    if (model.text().compare(start, end - start, text) == 0) return;
    (void)model.replace_range(start, end, text);
    m_composer.blank = base::is_blank(model.text());
}

// Empties the text alone; the attachments and the pending title are left to the caller.
void ChatPanel::clear_sent_composer() { put_composer_text("", 0); }

void ChatPanel::set_attachments(std::vector<ComposerAttachment> attachments, Cx& cx) {
    m_composer.attachments = std::move(attachments);
    cx.notify();
}

void ChatPanel::set_mention_menu(std::optional<MentionMenu> menu, Cx& cx) {
    m_mentions.menu.show(std::move(menu));
    cx.notify();
}

void ChatPanel::enter_cli(CliRecord record, Cx& cx) {
    m_cli = std::move(record);
    cx.notify();
}

void ChatPanel::set_terminal_host(std::shared_ptr<TerminalHost> host, Cx& cx) {
    m_terminal_host = std::move(host);
    cx.notify();
}

void ChatPanel::show_session(std::optional<store::Session> row, Cx& cx) {
    if (row) {
        open_stored(std::move(*row), cx);
        return;
    }
    // Dropped before fresh_thread, because untouched_for_default refuses to take a chat again
    // while a command-line record is set.
    m_cli.reset();
    fresh_thread(cx);
    cx.notify();
}

// Brings the panel to a chat in the prepared folder, or in the panel's usual one when no folder
// was prepared.
void ChatPanel::open_prepared_chat(Cx& cx) {
    runtime::App& app = cx.app();
    ChatSpec spec = chat_spec();
    if (m_pending_start && !m_pending_start->folder.empty()) {
        spec.folder = m_pending_start->folder;
        spec.extra_folders.clear();
        spec.no_folder = false;
    }
    cancel_opening();
    const ChatThread& current = m_thread.read(app);
    // The agent the user picked for the chat before sending stays its agent.
    const SupportedAgent* agent = supported_agent(current.agent_id());
    if (!agent) agent = &default_for_new_chat();
    // The chat shown already fits when nothing has begun in it, nothing waits and its folders are
    // the wanted ones.
    if (!has_started(current) && current.queue().empty() && same_folders(current.spec(), spec)) return;
    // Goes through replace_thread and not set_thread, so the composer keeps its text and
    // attachments for the new chat; set_thread would park them with the old one.
    replace_thread(ChatThread::create(app, chat_services(app, m_store), std::move(spec), chat_agent_of(*agent)), cx);
}

// While a command-line record is shown the attachment goes there and the composer is untouched. An
// attachment already present is not added twice, but the composer still gets the focus.
void ChatPanel::add_attachment(ComposerAttachment attachment, Cx& cx) {
    if (pass_to_cli(attachment, "", cx)) return;
    const bool present =
        std::any_of(m_composer.attachments.begin(), m_composer.attachments.end(),
                    [&](const auto& kept) { return same_attachment(kept.attachment, attachment.attachment); });
    if (!present) m_composer.attachments.push_back(std::move(attachment));
    focus_composer(cx);
    cx.notify();
}

void ChatPanel::focus_composer(Cx& cx) {
    m_focus = PanelFocus::Composer;
    // Counted, so that a repeated request can be told from the last one even though m_focus
    // already says Composer.
    ++m_composer_focus_requests;
    cx.notify();
}

void ChatPanel::set_thread(runtime::Entity<ChatThread> next, Cx& cx) {
    // Runs before the thread is replaced, because the draft is parked with the thread m_thread
    // still names. For the same thread the composer is left as it is.
    if (next.entity_id() != m_thread.entity_id()) switch_draft(next, cx.app());
    replace_thread(std::move(next), cx);
}

// Changes the thread without touching the composer; callers that switch between chats use
// set_thread. Any stored chat still being opened is given up first, and the watches are renewed
// because they belong to a single thread.
void ChatPanel::replace_thread(runtime::Entity<ChatThread> next, Cx& cx) {
    cancel_opening();
    m_thread = std::move(next);
    watch_thread(cx);
    cx.notify();
}

// Parks the composer's input with the chat shown, then looks for the next chat's draft: first
// among the parked ones, then in the store if the chat has a row, and otherwise the composer
// becomes empty.
void ChatPanel::switch_draft(const runtime::Entity<ChatThread>& next, const runtime::App& app) {
    if (m_thread && has_unsent_input())
        m_drafts.push_back(ChatDraft{m_thread, m_composer.text(), m_composer.cursor(),
                                     std::exchange(m_composer.attachments, {}), m_composer.tabs_chosen,
                                     std::exchange(m_pending_title, std::nullopt)});
    // A chat let go of and read again is another thread of the same row.
    const std::optional<store::Session>& row = next.read(app).session();
    // A chat without a row can match by its entity alone; with rows on both sides the ids decide.
    auto same_chat = [&](const ChatDraft& draft) {
        if (draft.thread.entity_id() == next.entity_id()) return true;
        const std::optional<store::Session>& held = draft.thread.read(app).session();
        return row && held && held->id == row->id;
    };
    ChatDraft draft;
    if (auto found = std::find_if(m_drafts.begin(), m_drafts.end(), same_chat); found != m_drafts.end()) {
        // Taken out and not copied, so that a chat's draft lives in one place: the composer while
        // the chat is shown, m_drafts while it is not.
        draft = std::move(*found);
        m_drafts.erase(found);
        m_pending_title = std::move(draft.pending_title);
    } else if (row) {
        // What the last run (or another panel) left unsent in this chat:
        // back in the composer, which keeps it from now on.
        KeptDraft kept = draft_from_fields(store::kept_typed(m_store, chat_input_key(row->id)));
        draft.text = std::move(kept.text);
        draft.cursor = draft.text.size();
        draft.attachments = std::move(kept.attachments);
    }
    // Replaced even when equal, so that no undo reaches the other chat's text.
    put_composer_text(draft.text, draft.cursor, EqualText::DropsUndo);
    m_composer.attachments = std::move(draft.attachments);
    m_composer.tabs_chosen = draft.tabs_chosen;
    // The menu was opened for a place in the text that has just been replaced.
    m_mentions.menu.close();
}

std::vector<ChatPanel::DraftOfChat> ChatPanel::drafts_by_chat(const runtime::App&) const {
    std::vector<DraftOfChat> chats;
    if (has_unsent_input()) chats.push_back({m_thread, m_composer.text(), m_composer.attachments});
    for (const ChatDraft& draft : m_drafts) chats.push_back({draft.thread, draft.text, draft.attachments});
    return chats;
}

// Compares the thread, key, text revision, attachments and waiting prompts with what was kept
// last, and returns without a store write when all are equal. Most of this matters because it runs
// on every notify of the panel, including those that have nothing to do with typing.
void ChatPanel::keep_composer(Cx& cx) {
    const runtime::App& app = cx.app();
    const std::optional<store::Session>& row = m_thread.read(app).session();
    std::string key = row ? chat_input_key(row->id) : fresh_input_key();
    const std::deque<QueuedPrompt>& waiting = m_thread.read(app).queue();
    // The key can change while the thread stays the same: a new chat kept under
    // "chat.unsent.new.7" moves to "chat.unsent.42" once it has row 42.
    const bool same_thread = m_kept_composer && m_kept_composer->thread == m_thread.entity_id();
    const bool same_key = same_thread && m_kept_composer->key == key;
    const bool same_attachments =
        m_kept_composer && std::ranges::equal(m_kept_composer->attachments, m_composer.attachments,
                                              [](const Attachment& kept, const ComposerAttachment& now) {
                                                  return same_attachment(kept, now.attachment);
                                              });
    const bool same_waiting = same_thread && m_kept_composer->waiting == waiting;
    if (same_key && same_attachments && same_waiting &&
        m_kept_composer->text_revision == m_composer.input.model().text_revision())
        return;
    // The chat just left may still have prompts waiting, and from now on the composer no longer
    // writes them, so a watch takes that over.
    if (m_kept_composer && !same_thread) watch_waiting_elsewhere(*m_kept_composer, cx);
    // The chat got its row: what was kept under the workspace's key moves.
    if (same_thread && !same_key && !m_kept_composer->key.empty()) store::forget_typed(m_store, m_kept_composer->key);
    // The texts built for the attachments and the waiting prompts are moved over from the last
    // record when they have not changed. That empties the old record, so every comparison with it
    // has to be made before this point.
    KeptComposer now{.thread = m_thread.entity_id(),
                     .of = m_thread.downgrade(),
                     .key = std::move(key),
                     .text_revision = m_composer.input.model().text_revision(),
                     .attachments = {},
                     .attachments_text = same_attachments ? std::move(m_kept_composer->attachments_text)
                                                          : kept_attachments_text(m_composer.attachments),
                     .waiting = waiting,
                     .waiting_text = same_waiting ? std::move(m_kept_composer->waiting_text)
                                                  : kept_waiting_text(waiting, m_queued_from_composer)};
    if (same_attachments)
        now.attachments = std::move(m_kept_composer->attachments);
    else
        for (const ComposerAttachment& attachment : m_composer.attachments)
            now.attachments.push_back(attachment.attachment);
    // An empty composer with nothing waiting forgets only a key it kept itself.
    if (!now.key.empty() && (has_unsent_input() || !now.waiting_text.empty() || same_key))
        keep_draft(m_store, now.key, m_composer.input, now.attachments_text, now.waiting_text);
    // Replaced before the clean-up below, which must look at the prompts waiting now and not at
    // those of the last record.
    m_kept_composer = std::move(now);
    // What waits nowhere the panel keeps is not asked for again.
    std::erase_if(m_queued_from_composer, [&](const QueuedFromComposer& queued) {
        auto in = [&](const std::deque<QueuedPrompt>& queue) {
            return std::ranges::any_of(queue, [&](const QueuedPrompt& p) { return queued.made(p); });
        };
        return !in(m_kept_composer->waiting) &&
               std::ranges::none_of(m_waiting_elsewhere,
                                    [&](const WaitingElsewhere& chat) { return in(chat.waiting); });
    });
}

// Takes over the keeping of a chat that the panel has left while prompts were waiting in it.
// Entries no longer needed go first; then the chat is observed, so that the stored copy follows
// its queue.
void ChatPanel::watch_waiting_elsewhere(const KeptComposer& left, Cx& cx) {
    // The chat shown now is the composer's to keep again, and a chat whose
    // messages all went needs no watch.
    std::erase_if(m_waiting_elsewhere, [&](const WaitingElsewhere& chat) {
        const runtime::Entity<ChatThread> thread = chat.of.upgrade();
        return chat.waiting.empty() || !thread || thread == m_thread;
    });
    const runtime::Entity<ChatThread> thread = left.of.upgrade();
    if (left.waiting.empty() || left.key.empty() || !thread || thread == m_thread) return;
    // One watch for each chat: a chat left for the second time replaces its earlier entry.
    std::erase_if(m_waiting_elsewhere, [&](const WaitingElsewhere& chat) { return chat.of == left.of; });
    WaitingElsewhere& chat = m_waiting_elsewhere.emplace_back(
        WaitingElsewhere{.of = left.of, .key = left.key, .waiting = left.waiting, .watch = {}});
    // The callback finds its entry again through the weak handle and holds no reference to it,
    // because entries are added and erased while the watch lives.
    chat.watch = cx.observe(thread, [of = left.of](ChatPanel& self, Cx& scx) {
        for (WaitingElsewhere& watched : self.m_waiting_elsewhere)
            if (watched.of == of) self.keep_waiting_elsewhere(watched, scx.app());
    });
}

// Does nothing while the queue is what was last written. One key holds both the draft and the
// waiting prompts of a chat, so the parked draft is written along with the changed queue; without
// a parked draft, empty fields take its place. An emptied queue is written as well, so that sent
// prompts do not come back.
void ChatPanel::keep_waiting_elsewhere(WaitingElsewhere& chat, const runtime::App& app) const {
    const runtime::Entity<ChatThread> thread = chat.of.upgrade();
    if (!thread || thread.read(app).queue() == chat.waiting) return;
    chat.waiting = thread.read(app).queue();
    const auto draft = std::ranges::find_if(m_drafts, [&](const ChatDraft& d) { return d.thread == thread; });
    store::TypedFields fields = draft != m_drafts.end() ? draft_fields(draft->text, draft->attachments)
                                                        : draft_fields("", std::vector<ComposerAttachment>{});
    store::keep_typed(m_store, chat.key,
                      with_waiting(std::move(fields), kept_waiting_text(chat.waiting, m_queued_from_composer)));
}

// The composer is tested for input, but the parked drafts are not: switch_draft parks nothing
// unless there was something unsent.
std::vector<runtime::Entity<ChatThread>> ChatPanel::chats_with_drafts(const runtime::App&) const {
    std::vector<runtime::Entity<ChatThread>> chats;
    if (has_unsent_input()) chats.push_back(m_thread);
    for (const ChatDraft& draft : m_drafts) chats.push_back(draft.thread);
    return chats;
}

void ChatPanel::scroll_to_entry(std::size_t index, Cx& cx) {
    // While a stored chat is being opened the index is held back, and stored_opened scrolls to it
    // once the chat is in the panel. A request sent now would reach the chat still shown.
    if (m_opening.defer_scroll(index)) return;
    cx.emit(TranscriptScrollRequest{index});
}

void ChatPanel::cancel_opening() { m_opening.cancel(); }

// Looks for a chat that can serve as new in three steps: the one shown, then one parked with a
// draft, and last a newly made one.
void ChatPanel::fresh_thread(Cx& cx) {
    // The notice tells of the last start; it does not belong to the chat shown next.
    m_notice.reset();
    cancel_opening();
    // The chat shown stays, and with it whatever is typed in the composer.
    if (untouched_for_default(m_thread.read(cx.app()), cx.app())) {
        cx.notify();
        return;
    }
    // A new chat left with a draft has no row to come back by: the next new
    // chat is that one, with its draft.
    for (const ChatDraft& draft : m_drafts) {
        if (untouched_for_default(draft.thread.read(cx.app()), cx.app())) {
            // The handle is copied because set_thread erases this very draft from m_drafts, which
            // would leave a reference into it dangling. For the same reason the loop must not go
            // on afterwards.
            set_thread(runtime::Entity<ChatThread>(draft.thread), cx);
            return;
        }
    }
    const SupportedAgent& agent = default_for_new_chat();
    set_thread(ChatThread::create(cx.app(), chat_services(cx.app(), m_store), chat_spec(), chat_agent_of(agent)), cx);
}

// Always makes a new thread, where fresh_thread may take an untouched one again. The given folder
// replaces the panel's and stands alone, without extra folders.
void ChatPanel::new_chat_in(std::filesystem::path folder, Cx& cx) {
    m_notice.reset();
    cancel_opening();
    ChatSpec spec = chat_spec();
    spec.folder = std::move(folder);
    spec.extra_folders.clear();
    spec.no_folder = false;
    const SupportedAgent& agent = default_for_new_chat();
    set_thread(ChatThread::create(cx.app(), chat_services(cx.app(), m_store), std::move(spec), chat_agent_of(agent)),
               cx);
    focus_composer(cx);
}

// A stored row opens in one of three ways: a terminal row is shown as a command-line record, a
// chat already loaded is shown at once, and any other is read in a task whose result goes to
// stored_opened.
void ChatPanel::open_stored(store::Session row, Cx& cx) {
    m_notice.reset();
    if (row.kind == "terminal") {
        cancel_opening();
        // Read out first, since the row is moved into the record together with it. The thread
        // stays the panel's while the record is shown.
        const std::int64_t id = row.id;
        m_cli = CliRecord{id, std::move(row)};
        cx.notify();
        return;
    }
    m_cli.reset();
    // A loaded chat is shown by its existing thread, so that a row does not get a second thread
    // beside the one that may be working.
    if (auto loaded = m_chats.update(cx.app(), [&](WorkspaceChats& c) { return c.find_loaded(row.id); })) {
        set_thread(std::move(loaded), cx);
        return;
    }
    // Begun before the task is spawned, so that a scroll asked for in the meantime is held back.
    // It also reads the id and the title, which must happen before the row is moved into the task.
    m_opening.begin(row.id, row.title);
    // The task holds the panel and the chats weakly; if the panel closes during the load, the
    // result is dropped.
    m_opening.set_task(cx.spawn([chats = m_chats.downgrade(), row = std::move(row)](
                                    runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
        auto opening = WorkspaceChats::open_stored(app, chats, row);
        base::Result<runtime::Entity<ChatThread>> opened = co_await std::move(opening);
        (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) { panel.stored_opened(std::move(opened), pcx); });
    }));
    cx.notify();
}

void ChatPanel::stored_opened(base::Result<runtime::Entity<ChatThread>> opened, Cx& cx) {
    // Called for failures too, so that the opening ends either way. It has to come before
    // set_thread, which cancels the opening and with it the scroll held back.
    const std::optional<std::size_t> scroll = m_opening.finish(opened.has_value());
    if (!opened) {
        QM_WARN("opening a stored chat failed: {}", opened.error().with_causes());
        // After a failure the earlier chat stays in the panel, with the notice beside it.
        m_notice = fmt::format("Could not open the chat: {}", opened.error().with_causes());
        cx.notify();
        return;
    }
    set_thread(std::move(*opened), cx);
    if (scroll) scroll_to_entry(*scroll, cx);
}

void ChatPanel::watch_thread(Cx& cx) {
    // The chat the panel shows is the workspace's active one, so its turn ends
    // are not counted as unseen; a chat not stored yet is active nowhere.
    const auto& row = m_thread.read(cx.app()).session();
    std::optional<std::int64_t> shown = row ? std::optional(row->id) : std::nullopt;
    m_chats.update(cx.app(), [&](WorkspaceChats& c, WorkspaceChats::Cx& wcx) { c.set_active(wcx, shown); });
    // Ends the watches on the chat shown before; otherwise each switch would leave another set
    // behind.
    m_thread_watch.clear();
    // A piece streamed into the last reply changes nothing the panel's parts
    // draw (the transcript draws it apart): they hear of every other change.
    m_thread_watch.push_back(
        cx.observe(m_thread, [seen = m_thread.read(cx.app()).transcript_revision()](ChatPanel& panel, Cx& pcx) mutable {
            // The revision seen last lives in the callback itself. Starting at 5, a change that
            // leaves it at 5 is ignored, and the step to 6 passes on one notify.
            const std::uint64_t now = panel.m_thread.read(pcx.app()).transcript_revision();
            if (now == seen) return;
            seen = now;
            pcx.notify();
        }));
    // A new chat joins the workspace's loaded chats once it is stored; what
    // the user does on a review card is the panel holder's to carry out.
    m_thread_watch.push_back(cx.subscribe<ChatThreadEvent>(
        m_thread, [weak = m_thread.downgrade()](ChatPanel& panel, const ChatThreadEvent& event, Cx& pcx) {
            if (const auto* card = std::get_if<thread_event::ReviewCardPassed>(&event)) {
                pcx.emit(card_panel_event(card->event));
                return;
            }
            const auto* stored = std::get_if<thread_event::SessionRowCreated>(&event);
            // The thread is held weakly by its own subscription, so the watch does not keep it
            // alive.
            auto live = weak.upgrade();
            if (!stored || !live) return;
            panel.m_chats.update(pcx.app(), [&](WorkspaceChats& c, WorkspaceChats::Cx& wcx) {
                c.insert(wcx, stored->row.id, live);
                // Made the active chat only if the panel still shows it.
                if (live == panel.m_thread) c.set_active(wcx, stored->row.id);
                // Every list of the workspace's chats (its screens, the
                // board) reads the new row now, not at the turn's end.
                wcx.emit(ChatsChanged{});
            });
        }));
}

// Only decides and changes nothing; submit and send_handed act on the answer. The order counts:
// the reasons for not sending come first, then the shared tabs, then the folder to prepare, so a
// chat that needs both has its tabs fetched before its start.
ChatPanel::SubmitStep ChatPanel::submit_step(std::string_view text, bool attached, const runtime::App& app) const {
    if (base::is_blank(text) && !attached) return SubmitStep::Nothing;
    if (m_start.step() || m_mentions.tabs_loading) return SubmitStep::Nothing;
    // Blocks only when the list is known and empty. While it is not known yet, the send may go on.
    if (auto installed = installed_agents(); installed && installed->empty()) return SubmitStep::Nothing;
    // The shared tabs are fetched first; the send comes again once they are there.
    if (!m_composer.tabs_chosen && m_sources && m_sources->tabs && keyword_mentions(text).tabs)
        return SubmitStep::SharedTabs;
    // A chat whose folder must be prepared first starts with the
    // preparation; the text stays in the composer until it is done.
    if (m_pending_start && m_pending_start->starter && m_pending_start->starter->run &&
        !has_started(m_thread.read(app)))
        return SubmitStep::Start;
    return SubmitStep::Send;
}

void ChatPanel::submit(Cx& cx) {
    switch (submit_step(m_composer.text(), !m_composer.attachments.empty(), cx.app())) {
        case SubmitStep::Nothing:
            return;
        case SubmitStep::SharedTabs:
            load_shared_tabs(true, cx);
            return;
        case SubmitStep::Start:
            start_from_submit(cx);
            return;
        case SubmitStep::Send:
            send(cx);
            return;
    }
}

// For text that comes from elsewhere than the user's typing. When it can go at once it is sent
// directly, and whatever the user has in the composer stays there.
void ChatPanel::send_handed(HandedPrompt handed, Cx& cx) {
    if (submit_step(handed.text, !handed.attachments.empty(), cx.app()) == SubmitStep::Send) {
        handed.text = trimmed(handed.text);
        send_message(std::move(handed), false, cx);
        return;
    }
    if (base::is_blank(handed.text) && handed.attachments.empty()) return;
    // It cannot go yet: it waits in the composer, its text in front of what
    // was typed as one edit that an undo takes back out, its attachments
    // beside the user's. From an empty composer it goes once it can; beside
    // what the user had, the user sends them, since that is not the door's.
    const bool users_own = has_unsent_input();
    // Whether the user had input was read before this line, because afterwards the handed text
    // would count as the user's own.
    hand_in_text(handed.text, cx);
    for (ComposerAttachment& attachment : handed.attachments) add_attachment(std::move(attachment), cx);
    if (handed.title) m_pending_title = std::move(handed.title);
    if (!users_own) submit(cx);
}

std::shared_ptr<ChatConnection> ChatPanel::connection_of(const ChatThread& current, runtime::App& app) {
    return m_chats.update(app, [&](WorkspaceChats& c) { return chat_connection(c, current, app); });
}

// Lists the thread among the workspace's loaded chats. A chat named by the command-line record
// goes before the thread's own row, and with neither id there is nothing to list it under.
void ChatPanel::record_chat(Cx& cx) {
    const ChatThread& current = m_thread.read(cx.app());
    std::optional<std::int64_t> chat_id = current.session() ? std::optional(current.session()->id) : std::nullopt;
    if (m_cli && m_cli->chat_id) chat_id = m_cli->chat_id;
    if (!chat_id) return;
    m_chats.update(cx.app(), [&](WorkspaceChats& c, WorkspaceChats::Cx& wcx) { c.insert(wcx, *chat_id, m_thread); });
}

void ChatPanel::clear_notice(Cx& cx) {
    m_notice.reset();
    cx.notify();
}

// ----- What the workspace puts into the chat

bool ChatPanel::pass_to_cli(const std::optional<ComposerAttachment>& attachment, std::string_view text, Cx& cx) {
    // The answer says who has the input: true means that the command line took it, even if it was
    // blank and no event went out, and the caller must then leave the composer alone.
    if (!m_cli) return false;
    std::string out;
    if (attachment) {
        if (const auto* mention = std::get_if<MentionAttachment>(&attachment->attachment)) {
            // The command line gets a path joined to the chat's folder in place of a mention: the
            // folder "/w", the mention "src/a.cpp" and the text "why" give "/w/src/a.cpp why".
            out = path_text(m_thread.read(cx.app()).spec().folder / mention->display_path) + " ";
        } else if (const auto* snippet = std::get_if<SnippetAttachment>(&attachment->attachment)) {
            out = fmt::format("{}:\n{}\n", snippet->label, base::trim_unicode_space_end(snippet->content));
        } else {
            // The last alternative is read without a test, so a new kind of attachment needs its
            // own branch above or this throws.
            out = path_text(std::get<FileAttachment>(attachment->attachment).path) + " ";
        }
    }
    out += base::trim_unicode_space(text);
    if (!base::is_blank(out)) cx.emit(ChatPanelEvent{panel_event::PassToCli{std::move(out)}});
    return true;
}

void ChatPanel::attach_with_note(ComposerAttachment attachment, std::string_view note, Cx& cx) {
    if (pass_to_cli(attachment, note, cx)) return;
    hand_in_text(note, cx);
    add_attachment(std::move(attachment), cx);
}

void ChatPanel::attach(ComposerAttachment attachment, std::optional<std::pair<std::string, std::string>> prepared,
                       Cx& cx) {
    if (pass_to_cli(attachment, prepared ? std::string_view(prepared->second) : std::string_view(), cx)) return;
    // A chat in the middle of a turn is left to work, and the attachment goes to a new one.
    if (!m_thread.read(cx.app()).turn().state.idle()) fresh_thread(cx);
    if (!prepared) {
        m_composer.attachments.push_back(std::move(attachment));
        focus_composer(cx);
    } else {
        // Set before the send, so that it is in place when the turn starts. In the prepared pair
        // the first part is the title and the second the text.
        m_thread.update(cx.app(), [](ChatThread& t, ChatThread::Cx& tcx) { t.let_turn_commands_pass(tcx); });
        std::vector<ComposerAttachment> handed;
        handed.push_back(std::move(attachment));
        send_handed({.text = std::move(prepared->second),
                     .title = std::move(prepared->first),
                     .attachments = std::move(handed)},
                    cx);
    }
    cx.notify();
}

// Starts a turn directly, past the tests of submit_step and without touching the composer. The
// connection is chosen from the thread as it stands, so it is fetched before the update that
// starts the turn.
void ChatPanel::start_prepared(std::string title, std::string shown_text, std::string prompt_text, Cx& cx) {
    const ChatThread& current = m_thread.read(cx.app());
    std::shared_ptr<ChatConnection> link = connection_of(current, cx.app());
    m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) {
        t.start_turn(shown_prompt(std::move(title), std::move(shown_text), std::move(prompt_text)), std::move(link),
                     tcx);
    });
}

void ChatPanel::send_prompt_now(std::string title, std::string shown_text, std::string prompt_text, Cx& cx) {
    end_pending(cx);
    m_notice.reset();
    fresh_thread(cx);
    m_thread.update(cx.app(), [](ChatThread& t, ChatThread::Cx& tcx) { t.let_turn_commands_pass(tcx); });
    start_prepared(std::move(title), std::move(shown_text), std::move(prompt_text), cx);
    // Lists the chat if it already has a row. If not, this does nothing, and the watch set in
    // watch_thread lists it when the row is made.
    record_chat(cx);
    focus_composer(cx);
    cx.notify();
}

// Unlike send_prompt_now this goes through send_handed, so a prompt that cannot go yet waits in
// the composer. What the turn is allowed is set on the thread beforehand and holds for that later
// send too.
void ChatPanel::new_chat_and_send(std::string title, std::string text, Cx& cx) {
    fresh_thread(cx);
    m_thread.update(cx.app(), [](ChatThread& t, ChatThread::Cx& tcx) {
        t.let_turn_commands_pass(tcx);
        t.let_turn_own_tools_pass(tcx);
    });
    send_handed({.text = std::move(text), .title = std::move(title)}, cx);
}

// Always makes its own thread, so that a job's links never land on a chat with a draft or a
// history. Without a job the turn's commands pass; a review round is linked to its review and its
// result awaited; any other job brings the harvest to expect. All of this is set before the turn
// starts.
void ChatPanel::start_job_chat(std::optional<JobLink> job, const SupportedAgent* agent,
                               std::optional<std::filesystem::path> job_folder, std::string title,
                               std::string shown_text, std::string prompt_text, Cx& cx) {
    end_pending(cx);
    m_notice.reset();
    m_cli.reset();
    const SupportedAgent& chosen = agent ? *agent : default_for_new_chat();
    ChatSpec spec = chat_spec();
    if (job_folder) {
        spec.folder = std::move(*job_folder);
        spec.extra_folders.clear();
    }
    auto next = ChatThread::create(cx.app(), chat_services(cx.app(), m_store), std::move(spec), chat_agent_of(chosen));
    next.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) {
        if (!job) {
            t.let_turn_commands_pass(tcx);
        } else if (const auto* round = std::get_if<ReviewRoundJob>(&*job)) {
            t.link_review(round->review_id, tcx);
            t.expect_harvest(Harvest{HarvestKind::Review, round->review_id}, tcx);
        } else {
            t.expect_harvest(std::get<Harvest>(*job), tcx);
        }
    });
    // Comes before start_prepared, which works on the thread the panel shows.
    set_thread(std::move(next), cx);
    start_prepared(std::move(title), std::move(shown_text), std::move(prompt_text), cx);
    focus_composer(cx);
    cx.notify();
}

void ChatPanel::start_side_chat(Cx& cx) {
    runtime::App& app = cx.app();
    runtime::Entity<ChatThread> parent = m_thread;
    // A reference into the parent thread. What is needed later is copied out here, before
    // fresh_thread and the updates that follow.
    const ChatThread& old = parent.read(app);
    std::string old_title = old.title();
    std::optional<store::Session> row = old.session();
    std::optional<std::string> note = aside_note(old.entries(), old_title);
    // Needs something to tell the side chat and a stored row, because side_chat_back returns to
    // the parent by the row's id.
    if (!note || !row) return;
    const SupportedAgent& agent = supported_agent_or_first(old.agent_id());
    const ChatSpec from = old.spec();

    fresh_thread(cx);
    choose_agent(agent, cx);
    stay_in_lane(from, cx);
    m_thread.update(app, [&](ChatThread& t, ChatThread::Cx& tcx) {
        t.set_pending_note(std::move(*note), tcx);
        t.push_entry(agent::notice(fmt::format("A side chat about \u201c{}\u201d: {} has read it, and nothing here "
                                               "goes back to it.",
                                               old_title, agent.name),
                                   false),
                     tcx);
    });
    m_side_parent = SideChatParent{std::move(parent), std::move(*row)};
    // Set after fresh_thread, which can bring in the pending title of a parked draft and would
    // overwrite this one.
    m_pending_title = fmt::format("Aside: {}", old_title);
    cx.emit(ChatPanelEvent{panel_event::Changed{}});
    refresh_agent_state(cx);
    focus_composer(cx);
}

void ChatPanel::set_context_sources(MentionSources sources, Cx& cx) {
    // A tabs source the panel already has outlives the change; the other sources are replaced.
    if (m_sources && m_sources->tabs) sources.tabs = std::move(m_sources->tabs);
    m_sources = std::move(sources);
    cx.notify();
}

void ChatPanel::set_workspace(WorkspaceInfo workspace, Cx& cx) {
    m_chats.update(cx.app(), [&](WorkspaceChats& c) { c.info = workspace; });
    // The spec is taken before and after the workspace changes, so that each thread is given both.
    // If the panel has a folder of its own, that folder is the same in the two.
    const ChatSpec before = chat_spec();
    m_workspace = std::move(workspace);
    const ChatSpec after = chat_spec();
    auto take = [&](const runtime::Entity<ChatThread>& thread) {
        thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { t.take_workspace(before, after, tcx); });
    };
    take(m_thread);
    // Chats parked with a draft are told as well, since some have no row and are reached through
    // this panel alone.
    for (const ChatDraft& draft : m_drafts) take(draft.thread);
    cx.notify();
}

void ChatPanel::set_artifact_title(std::string text, Cx& cx) {
    if (!m_artifact || m_artifact->title == text) return;
    // The empty view follows the new title only while it still shows the old one, so a title of
    // its own stays. The comparison has to come before the artifact's title is overwritten.
    if (m_custom_empty && m_custom_empty->title == m_artifact->title) m_custom_empty->title = text;
    m_artifact->title = std::move(text);
    cx.notify();
}

void ChatPanel::set_side_chat(ArtifactContext context, Cx& cx) {
    m_artifact = std::move(context);
    take_side_chat_words();
    cx.notify();
}

// ----- The add menu and the controls outside the chat's history

void ChatPanel::add_screenshot(Cx& cx) {
    if (!offers_screenshot()) return;
    std::optional<RequestedLook> shot = m_sources->screenshot(cx.app());
    if (!shot) {
        cx.emit(ChatPanelEvent{panel_event::WindowNotice{{PanelNotice::Kind::Info, std::string(no_screenshot)}}});
        return;
    }
    // The picture is the one on screen now; only its writing waits, on a worker.
    cx.spawn([shot = std::move(*shot)](runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
          auto saving = app.background().spawn(shot);
          base::Result<std::vector<ComposerAttachment>> saved = co_await std::move(saving);
          (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) {
              if (!saved) {
                  pcx.emit(ChatPanelEvent{
                      panel_event::WindowNotice{{PanelNotice::Kind::Error, saved.error().with_causes()}}});
                  return;
              }
              // One look can give several attachments. Each goes through add_attachment, which
              // drops duplicates and serves the command line if that is shown by now.
              for (ComposerAttachment& attachment : *saved) panel.add_attachment(std::move(attachment), pcx);
          });
      }).detach();
}

void ChatPanel::add_recent_logs(Cx& cx) {
    std::optional<ComposerAttachment> log;
    if (m_sources && m_sources->log) log = m_sources->log(cx.app());
    // A panel without a log source and a source with nothing to give end in the same notice.
    if (!log) {
        cx.emit(ChatPanelEvent{panel_event::WindowNotice{{PanelNotice::Kind::Info, std::string(no_recent_logs)}}});
        return;
    }
    add_attachment(std::move(*log), cx);
}

void ChatPanel::add_file_mention(Cx& cx) {
    // Start and end are both the length of the text, so this appends wherever the cursor stands.
    change_composer(m_composer.text().size(), m_composer.text().size(), "@");
    focus_composer(cx);
    cx.notify();
}

void ChatPanel::run_with_several_agents(Cx& cx) {
    // The text is handed over as a copy, and the composer keeps it.
    cx.emit(ChatPanelEvent{panel_event::RunWithSeveralAgents{trimmed(m_composer.text())}});
}

void ChatPanel::started_elsewhere(std::string agent_id, Cx& cx) {
    m_history.all_chats_view = false;
    cx.emit(ChatPanelEvent{panel_event::OutsideSession{std::move(agent_id)}});
}

// ----- The waiting prompts and the stop control

void ChatPanel::send_queued_now(Cx& cx) {
    m_thread.update(cx.app(), [](ChatThread& t, ChatThread::Cx& tcx) { t.steer(tcx); });
}

void ChatPanel::edit_queued(std::size_t position, Cx& cx) {
    auto taken =
        m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { return t.take_queued(position, tcx); });
    // With nothing taken from the queue, the composer and the focus stay as they are.
    if (!taken) return;
    // Only the text comes back, in front of what the user was writing; the
    // user sends it again as a new message.
    hand_in_text(taken->text, cx);
    focus_composer(cx);
    cx.notify();
}

void ChatPanel::remove_queued(std::size_t position, Cx& cx) {
    m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { (void)t.take_queued(position, tcx); });
}

void ChatPanel::stop_agent(Cx& cx) {
    m_thread.update(cx.app(), [](ChatThread& t, ChatThread::Cx& tcx) { t.stop(tcx); });
}

// ----- The panel's view controls

void ChatPanel::session_form(SessionFormSide side, Cx& cx) {
    // Asks the holder for the change of view and does not touch m_cli itself. The command-line
    // side does nothing while the agent menu is open or the record is already shown. The other
    // side closes an open agent menu first, and leaves the command line only when no menu was
    // open.
    if (side == SessionFormSide::Cli) {
        if (!m_picker.agent_menu_open && !m_cli) cx.emit(ChatPanelEvent{panel_event::CommandLineView{true}});
    } else if (m_picker.agent_menu_open) {
        m_picker.agent_menu_open = false;
        focus_composer(cx);
    } else if (m_cli) {
        cx.emit(ChatPanelEvent{panel_event::CommandLineView{false}});
    }
    cx.notify();
}

void ChatPanel::run_agent_in_terminal(Cx& cx) { cx.emit(ChatPanelEvent{panel_event::CommandLineView{true}}); }

void ChatPanel::cli_continue(Cx& cx) { cx.emit(ChatPanelEvent{panel_event::CommandLineView{true}}); }

void ChatPanel::cli_pick(const AccountRow& row, Cx& cx) {
    cx.emit(ChatPanelEvent{panel_event::AgentPick{row.value, std::string(row.agent->id)}});
}

void ChatPanel::side_chat_back(Cx& cx) {
    if (!m_side_parent) return;
    // Copied out before the reset, which destroys the row it is read from.
    std::int64_t parent_id = m_side_parent->row.id;
    m_side_parent.reset();
    cx.emit(ChatPanelEvent{panel_event::OpenChat{parent_id}});
}

void ChatPanel::chat_new(Cx& cx) {
    m_history.all_chats_view = false;
    // OpenChat without an id asks for a new chat; with one, as in side_chat_back, it asks for that
    // chat.
    cx.emit(ChatPanelEvent{panel_event::OpenChat{std::nullopt}});
}

void ChatPanel::toggle_subagents(Cx& cx) {
    m_subagents_open = !m_subagents_open;
    cx.notify();
}

void ChatPanel::starter(std::string text, Cx& cx) {
    // A second press while a start is under way is ignored, so that it does not ask for another.
    if (m_start.step()) return;
    cx.emit(ChatPanelEvent{panel_event::Starter{std::move(text)}});
}

bool ChatPanel::accepts_tree_drop() const { return !m_cli && !m_picker.agent_menu_open; }

void ChatPanel::drop_tree_entries(const std::vector<std::filesystem::path>& paths, Cx& cx) {
    if (!accepts_tree_drop()) return;
    // Each path becomes a mention of its own, and add_attachment passes over one that is already
    // there.
    for (const std::filesystem::path& path : paths) add_attachment({MentionAttachment{path_text(path)}, false}, cx);
}

}  // namespace agent
