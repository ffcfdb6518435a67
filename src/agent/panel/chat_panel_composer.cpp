// The composer's side of the chat panel: each edit with its mention menu,
// the keys the menu takes first, the mode key, the mention sources and the
// attachments that arrive as dropped or copied paths.

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "agent/connection/unicode_text.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel/dropped.h"
#include "agent/panel/mention_names.h"
#include "base/log.h"
#include "base/text.h"
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "remote/look_handing_over.h"
#include "remote/looks_by_drive.h"

namespace agent {

namespace {

// Mention sources count as fresh this long after a load finished.
constexpr runtime::Duration mention_sources_fresh = std::chrono::seconds(60);

constexpr std::array<std::string_view, 6> unsafe_mode_words = {"bypass",      "full-access", "full_access",
                                                               "full access", "yolo",        "danger"};

bool unsafe_choice(const OptionChoice& choice) {
    const std::string words = text::to_lower(fmt::format("{} {}", choice.value, choice.name));
    return std::any_of(unsafe_mode_words.begin(), unsafe_mode_words.end(),
                       [&](std::string_view word) { return words.find(word) != std::string::npos; });
}

// Whether two menus draw alike: the word they stand for is not drawn.
bool same_menu(const std::optional<MentionMenu>& a, const std::optional<MentionMenu>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->selected == b->selected && a->candidates == b->candidates;
}

}  // namespace

void ChatPanel::composer_edited(Cx& cx) {
    const bool was_blank = m_composer.blank;
    const std::optional<MentionMenu> before = m_mentions.menu.shown();
    m_composer.blank = base::is_blank(m_composer.text());
    update_mentions(cx);
    // A keystroke need not draw the panel again, but it is kept at once.
    keep_composer(cx);
    if (was_blank != m_composer.blank || !same_menu(before, m_mentions.menu.shown())) cx.notify();
}

void ChatPanel::edit_composer(std::string text, std::size_t cursor, Cx& cx) {
    const bool was_blank = m_composer.blank;
    // Only the span that differs is replaced, as one step, so that an undo
    // brings back what was there.
    const std::string& now = m_composer.text();
    const std::size_t prefix = std::ranges::mismatch(now, text).in1 - now.begin();
    std::size_t suffix = 0;
    while (suffix < now.size() - prefix && suffix < text.size() - prefix &&
           now[now.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    change_composer(prefix, now.size() - suffix, std::string_view(text).substr(prefix, text.size() - prefix - suffix));
    cursor = std::min(cursor, m_composer.text().size());
    m_composer.input.model().set_selection({cursor, cursor});
    m_composer.blank = was_blank;
    composer_edited(cx);
}

namespace {

// What a match reads, owned, for the background executor: the word, and
// copies of the short lists beside the shared names.
struct MentionMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    char trigger = '@';
    std::string query;
    SharedPaths files;
    SharedSymbols symbols;
    std::vector<ChatPullRequest> pull_requests;
    std::vector<std::pair<std::string, std::string>> commands;
    bool shared_tabs = false;

    std::optional<MentionMenu> run(const std::stop_token& stop) const {
        const MentionWord word{start, end, trigger, query};
        const MentionInputs inputs{.files = files,
                                   .symbols = symbols,
                                   .pull_requests = &pull_requests,
                                   .commands = &commands,
                                   .shared_tabs = shared_tabs};
        return complete_mention(word, inputs, nullptr, stop);
    }
};

}  // namespace

void ChatPanel::update_mentions(Cx& cx, MentionRows rows, Matched when) {
    std::optional<MentionWord> word = mention_word(m_composer.text(), m_composer.cursor());
    if (!word) {
        m_mentions.menu.close();
        return;
    }
    if (word->trigger == '@') refresh_mention_sources(cx);
    MentionMatch match{.start = word->start,
                       .end = word->end,
                       .trigger = word->trigger,
                       .query = std::string(word->query),
                       .files = m_mentions.files,
                       .symbols = m_mentions.symbols,
                       .pull_requests = {},
                       .commands = m_thread.read(cx.app()).available_commands(),
                       .shared_tabs = m_sources && m_sources->tabs};
    if (word->trigger == '@' && is_pr_query(word->query)) {
        if (m_pull_requests)
            match.pull_requests = m_pull_requests();
        else
            cx.emit(ChatPanelEvent{panel_event::PullRequestsWanted{}});
    }
    // The rows shown stay until the match of what is typed now replaces
    // them, but they stand for the word as it is now, so that a row taken
    // meanwhile replaces all of it. A menu of another word goes at once.
    if (MentionMenu* open = m_mentions.menu.open();
        open && open->start == word->start && open->trigger == word->trigger) {
        open->query = match.query;
        open->cursor = word->end;
    } else {
        m_mentions.menu.close();
    }
    if (when == Matched::Now) {
        const MentionWord asked{match.start, match.end, match.trigger, match.query};
        take_mention_match(asked, match.run(std::stop_token{}), rows, cx);
        return;
    }
    m_mentions.menu.matching(cx.spawn([match = std::move(match), rows](runtime::WeakEntity<ChatPanel> weak,
                                                                       runtime::App& app) -> runtime::Task<void> {
        auto job = app.background().spawn([match](std::stop_token stop) { return match.run(stop); });
        std::optional<MentionMenu> menu = co_await std::move(job);
        const MentionWord asked{match.start, match.end, match.trigger, match.query};
        (void)weak.update(
            app, [&](ChatPanel& panel, Cx& pcx) { panel.take_mention_match(asked, std::move(menu), rows, pcx); });
    }));
}

void ChatPanel::take_mention_match(const MentionWord& asked, std::optional<MentionMenu> fresh, MentionRows rows,
                                   Cx& cx) {
    m_mentions.menu.match_ended();
    // A match of a word the composer no longer holds there is stale: a
    // newer key's match, or none, has taken its place.
    const std::optional<MentionWord> word = mention_word(m_composer.text(), m_composer.cursor());
    if (!word || word->start != asked.start || word->end != asked.end || word->trigger != asked.trigger ||
        word->query != asked.query)
        return;
    const std::optional<MentionMenu> shown = m_mentions.menu.shown();
    if (fresh && shown && shown->start == fresh->start) {
        // The highlight keeps its row; names that join a menu drawn from
        // the names read so far go where no row moves under the pointer.
        fresh->selected = std::min(shown->selected, fresh->candidates.size() - 1);
        if (rows == MentionRows::JoinShown) fresh = keep_rows_in_place(*shown, std::move(*fresh));
    }
    m_mentions.menu.show(std::move(fresh));
    if (!same_menu(shown, m_mentions.menu.shown())) cx.notify();
}

void ChatPanel::set_pull_requests(std::vector<ChatPullRequest> pulls, Cx& cx) {
    m_pull_requests = [list = std::make_shared<const std::vector<ChatPullRequest>>(std::move(pulls))] { return *list; };
    if (m_mentions.menu.shown() || m_mentions.menu.matching()) update_mentions(cx);
    cx.notify();
}

void ChatPanel::refresh_mention_sources(Cx& cx) {
    std::vector<LabelledFolder> roots = chat_roots(cx.app());
    // Another chat's folders (a parallel run's lane's copy, or back): what
    // was found in the others is never offered here, nor what a load under
    // way finds there.
    if (m_mentions.roots != roots) {
        m_mentions.files = std::make_shared<const std::vector<std::string>>();
        m_mentions.symbols = std::make_shared<const std::vector<MentionSymbol>>();
        m_mentions.loaded_at.reset();
        m_mentions.load.reset();
        m_mentions.drive_unanswered.reset();
        m_mentions.drive_reading.reset();
        m_mentions.so_far = false;
        m_mentions.late.reset();
        m_mentions.roots = roots;
    }
    if (m_mentions.load) return;
    const runtime::Instant now = cx.app().now();
    // A drive's names still awaited join by themselves once it answers; a
    // load that lacked them and awaits them no longer is tried again sooner.
    const runtime::Duration fresh =
        m_mentions.drive_unanswered && !m_mentions.late ? remote::look_deadline : mention_sources_fresh;
    if (m_mentions.loaded_at && now - *m_mentions.loaded_at <= fresh) return;
    // A new load reads every drive again.
    m_mentions.late.reset();
    m_mentions.load = cx.spawn(
        [roots = std::move(roots)](runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
            auto reading = read_mention_names(app, roots, [weak, roots, &app](MentionNamesRead so_far) {
                (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) {
                    panel.offer_mention_names_so_far(std::move(so_far.symbols), std::move(so_far.files), roots,
                                                     std::move(so_far.reading), pcx);
                });
            });
            MentionNamesRead read = co_await std::move(reading);
            (void)weak.update(
                app, [&](ChatPanel& panel, Cx& pcx) { panel.take_mention_names(std::move(read), roots, pcx); });
        });
}

namespace {

// The names of the drives a load lacked, told to the panel once they answer.
runtime::Task<void> join_when_answered(runtime::Task<MentionNamesRead> late, runtime::WeakEntity<ChatPanel> weak,
                                       std::vector<LabelledFolder> roots, runtime::App& app) {
    MentionNamesRead whole = co_await std::move(late);
    (void)weak.update(app, [&](ChatPanel& panel, ChatPanel::Cx& pcx) {
        panel.join_late_mention_names(std::move(whole), std::move(roots), pcx);
    });
}

}  // namespace

void ChatPanel::take_mention_names(MentionNamesRead read, std::vector<LabelledFolder> roots, Cx& cx) {
    if (roots != chat_roots(cx.app())) return;
    std::optional<runtime::Task<MentionNamesRead>> late = std::move(read.late);
    store_mention_sources(std::move(read.symbols), std::move(read.files), roots, std::move(read.unanswered), cx);
    if (late)
        m_mentions.late =
            cx.app().spawn(join_when_answered(std::move(*late), cx.weak_entity(), std::move(roots), cx.app()));
}

void ChatPanel::join_late_mention_names(MentionNamesRead read, std::vector<LabelledFolder> roots, Cx& cx) {
    // The task is the caller; it ends on its own once this returns.
    if (m_mentions.late) m_mentions.late->detach();
    m_mentions.late.reset();
    if (roots != m_mentions.roots) return;
    // They join the menu shown where no row moves under the pointer.
    m_mentions.so_far = true;
    take_mention_names(std::move(read), std::move(roots), cx);
}

void ChatPanel::store_mention_sources(SharedSymbols symbols, SharedPaths files, std::vector<LabelledFolder> roots,
                                      std::optional<std::string> drive_unanswered, Cx& cx) {
    // A load for folders the panel has left since.
    if (roots != chat_roots(cx.app())) return;
    m_mentions.roots = std::move(roots);
    m_mentions.drive_unanswered = std::move(drive_unanswered);
    m_mentions.symbols = std::move(symbols);
    m_mentions.loaded_at = cx.app().now();
    m_mentions.files = std::move(files);
    // The task is the caller; it ends on its own once this returns.
    if (m_mentions.load) m_mentions.load->detach();
    m_mentions.load.reset();
    // Names that join a menu drawn from the names read so far go where no
    // row moves under the pointer.
    const bool joining = std::exchange(m_mentions.so_far, false);
    m_mentions.drive_reading.reset();
    update_mentions(cx, joining ? MentionRows::JoinShown : MentionRows::Afresh);
    cx.notify();
}

void ChatPanel::offer_mention_names_so_far(SharedSymbols symbols, SharedPaths files,
                                           const std::vector<LabelledFolder>& roots, std::optional<std::string> reading,
                                           Cx& cx) {
    if (!m_mentions.load || roots != chat_roots(cx.app())) return;
    // Names from a load that read every drive stay offered until this one
    // has read them all.
    if (m_mentions.loaded_at && !m_mentions.drive_unanswered) return;
    // None read yet: the names shown stay while the line is told.
    if (symbols && files) {
        m_mentions.symbols = std::move(symbols);
        m_mentions.files = std::move(files);
    }
    m_mentions.drive_reading = std::move(reading);
    m_mentions.so_far = true;
    update_mentions(cx);
    cx.notify();
}

void ChatPanel::accept_mention(std::size_t index, Cx& cx) {
    std::optional<MentionMenu> menu = m_mentions.menu.shown();
    m_mentions.menu.close();
    if (!menu || index >= menu->candidates.size()) {
        cx.notify();
        return;
    }
    // The tabs row leaves no word behind: the tabs arrive as attachments.
    const bool tabs = base::trim_unicode_space(menu->candidates[index].insert) == "@tabs";
    const std::string insert = tabs ? std::string() : menu->candidates[index].insert;
    const std::size_t start = std::min(menu->start, m_composer.text().size());
    const std::size_t end = std::clamp(menu->cursor, start, m_composer.text().size());
    change_composer(start, end, insert);
    update_mentions(cx);
    cx.notify();
    if (tabs) load_shared_tabs(false, cx);
}

bool ChatPanel::mention_menu_up(Cx& cx) {
    MentionMenu* menu = m_mentions.menu.open();
    if (!menu) return false;
    const auto n = static_cast<std::ptrdiff_t>(std::max<std::size_t>(menu->candidates.size(), 1));
    const auto selected = static_cast<std::ptrdiff_t>(menu->selected);
    menu->selected = static_cast<std::size_t>(((selected - 1) % n + n) % n);
    cx.notify();
    return true;
}

bool ChatPanel::mention_menu_down(Cx& cx) {
    MentionMenu* menu = m_mentions.menu.open();
    if (!menu) return false;
    const std::size_t n = std::max<std::size_t>(menu->candidates.size(), 1);
    menu->selected = (menu->selected + 1) % n;
    cx.notify();
    return true;
}

bool ChatPanel::accept_selected_mention(Cx& cx) {
    // A word typed just now whose first match has not come yet is matched
    // here, so that Enter or Tab takes its first row as it did before the
    // match went to the workers, rather than sending the message.
    if (!m_mentions.menu.open() && m_mentions.menu.matching()) {
        m_mentions.menu.close();
        update_mentions(cx, MentionRows::Afresh, Matched::Now);
    }
    const MentionMenu* menu = m_mentions.menu.open();
    if (!menu) return false;
    accept_mention(menu->selected, cx);
    return true;
}

bool ChatPanel::close_mention_menu(Cx& cx) {
    // A match under way opens nothing once the menu is closed, shown or not.
    const bool shown = m_mentions.menu.shown().has_value();
    m_mentions.menu.close();
    if (!shown) return false;
    cx.notify();
    return true;
}

bool ChatPanel::cycle_mode(Cx& cx) {
    const std::vector<AgentOption>& options = m_thread.read(cx.app()).options();
    auto mode = std::find_if(options.begin(), options.end(),
                             [](const AgentOption& o) { return o.category == OptionCategory::Mode; });
    if (mode == options.end()) return false;
    const auto* select = std::get_if<OptionSelect>(&mode->kind);
    if (!select) return false;
    std::vector<const OptionChoice*> safe;
    for (const OptionChoice& choice : select->choices)
        if (!unsafe_choice(choice)) safe.push_back(&choice);
    if (safe.empty()) return false;
    auto found =
        std::find_if(safe.begin(), safe.end(), [&](const OptionChoice* c) { return c->value == mode->current; });
    const std::size_t next =
        found == safe.end() ? 0 : (static_cast<std::size_t>(found - safe.begin()) + 1) % safe.size();
    if (safe[next]->value == mode->current) return false;
    const std::string id = mode->id;
    const std::string value = safe[next]->value;
    m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { t.set_session_option(id, value, tcx); });
    refresh_agent_state(cx);
    return true;
}

void ChatPanel::send_and_start_new(Cx& cx) {
    const runtime::Entity<ChatThread> sent = m_thread;
    const std::size_t queued = sent.read(cx.app()).queue().size();
    submit(cx);
    const ChatThread& after = sent.read(cx.app());
    if (after.queue().size() > queued || m_notice || !has_started(after) || m_thread != sent) return;
    when_stored(sent, {}, cx);
    fresh_thread(cx);
    focus_composer(cx);
}

void ChatPanel::load_shared_tabs(bool resubmit, Cx& cx) {
    if (m_mentions.tabs_loading || !m_sources || !m_sources->tabs) return;
    auto pending = m_sources->tabs(cx.app());
    m_mentions.tabs_loading = true;
    cx.notify();
    m_mentions.tabs_task =
        cx.spawn([pending = std::move(pending), resubmit](runtime::WeakEntity<ChatPanel> weak,
                                                          runtime::App& app) mutable -> runtime::Task<void> {
            base::Result<std::vector<ComposerAttachment>> tabs = co_await std::move(pending);
            (void)weak.update(
                app, [&](ChatPanel& panel, Cx& pcx) { panel.take_shared_tabs(std::move(tabs), resubmit, pcx); });
        });
}

void ChatPanel::take_shared_tabs(base::Result<std::vector<ComposerAttachment>> tabs, bool resubmit, Cx& cx) {
    m_mentions.tabs_loading = false;
    // This runs inside the fetch's own task, which ends on its own.
    m_mentions.tabs_task.detach();
    cx.notify();
    if (!tabs) {
        cx.emit(ChatPanelEvent{
            panel_event::WindowNotice{{PanelNotice::Kind::Error, fmt::format("Could not read the shared tabs: {}",
                                                                             tabs.error().with_causes())}}});
        return;
    }
    if (tabs->empty()) {
        cx.emit(ChatPanelEvent{panel_event::WindowNotice{
            {PanelNotice::Kind::Info,
             "No tab is shared yet. In Chrome, put tabs in the purple Quillmarch group (Quillmarch\u2019s button in "
             "the toolbar: \u201cLet agents use this tab\u201d), then try again."}}});
        return;
    }
    for (ComposerAttachment& tab : *tabs) add_attachment(std::move(tab), cx);
    if (!resubmit) return;
    m_composer.tabs_chosen = true;
    submit(cx);
}

void ChatPanel::composer_blurred(Cx& cx) { close_mention_menu(cx); }

void ChatPanel::drop_paths(std::vector<std::filesystem::path> paths, Cx& cx) {
    const std::size_t left_out = paths.size() > max_dropped_paths ? paths.size() - max_dropped_paths : 0;
    if (left_out) paths.resize(max_dropped_paths);
    // The task is not kept: several drops may be under way, each adding its
    // attachments when it ends, and a panel gone by then gets nothing.
    cx.spawn([paths = std::move(paths), roots = chat_roots(cx.app()), left_out](
                 runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
          if (left_out)
              (void)weak.update(app, [&](ChatPanel&, Cx& pcx) {
                  pcx.emit(
                      ChatPanelEvent{panel_event::WindowNotice{{PanelNotice::Kind::Info, left_out_notice(left_out)}}});
              });
          // Each drive's paths are read on that drive's own thread, each
          // drive with its own deadline: one that does not answer holds back
          // only its own files, and what the others hold is attached.
          auto reading = remote::looks_by_drive(app, paths, [paths, roots](std::size_t i) {
              return base::Result<std::vector<ComposerAttachment>>(attachments_from_paths({paths[i]}, roots));
          });
          remote::ByDrive<std::vector<ComposerAttachment>> read = co_await std::move(reading);
          (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) {
              for (base::Result<std::vector<ComposerAttachment>>& attachments : read.answers)
                  if (attachments)
                      for (ComposerAttachment& attachment : *attachments)
                          panel.add_attachment(std::move(attachment), pcx);
              if (read.unanswered)
                  pcx.emit(ChatPanelEvent{panel_event::WindowNotice{
                      {PanelNotice::Kind::Error, fmt::format("{}, so the files on it were not attached.",
                                                             remote::unanswered_at(*read.unanswered).sentence)}}});
          });
      }).detach();
}

std::optional<ComposerAttachment> ChatPanel::remove_attachment(std::size_t index, Cx& cx) {
    if (index >= m_composer.attachments.size()) return std::nullopt;
    ComposerAttachment removed = std::move(m_composer.attachments[index]);
    m_composer.attachments.erase(m_composer.attachments.begin() + static_cast<std::ptrdiff_t>(index));
    cx.notify();
    return removed;
}

}  // namespace agent
