/*
 * Runs the companion window that shows a slide deck beside an agent chat, from the request to open
 * it until its release. `open_deck` makes the deck's workspace, has its page served, then builds a
 * `DeckWindow` whose `start` creates the page view, the subscriptions and the chat. The page talks
 * back through deck events that end in `on_page_message`; the artifact list drives title, folder
 * and workspace through `on_artifacts_changed`. The `DeckWindows` global is shared by all of this:
 * it holds which decks are opening, which window shows which deck, and the chat column's
 * remembered state.
 */
#include "workspace/companion/slides_window.h"

#include <fmt/format.h>

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include "agent/panel_views/chat_panel_view.h"
#include "base/log.h"
#include "platform/make_folders.h"
#include "slides/deck_kind.h"
#include "slides/deck_record.h"
#include "slides/live_deck.h"
#include "slides_views/decks.h"
#include "slides_views/export_deck.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "ui/links.h"
#include "workspace/app_state.h"
#include "workspace/companion/error.h"
#include "workspace/root/windows.h"

namespace workspace::slides_window {

namespace fs = std::filesystem;
using slides_views::Decks;
using slides_views::DeckView;

namespace {

// `chosen_starter` finds a row by its id, and `on_chat_event` then sends the row's whole prompt to
// the chat. A reworded prompt therefore changes what the agent is told, while a changed id only
// has to stay distinct from the ids offered beside it.
constexpr DeckStarter draft_row{
    "draft", "Draft the deck", "From a few lines about it",
    "Draft this deck. Ask me in one message what it is for, who will see it and what they should take away (and for "
    "notes or files to work from). Then show me an outline of the slides, one line each, and make them once I "
    "agree."};
// Offered when the chat works in the deck's own workspace, which has no other documents to draft
// from; `workspace_row` takes this place otherwise.
constexpr DeckStarter file_row{
    "file", "Start from a file", "A document, a PDF, a sheet, a PowerPoint",
    "I will give you a file to make this deck from. Ask me for it (I can drop it on this chat), read it, then show me "
    "an outline of the slides, one line each, and make them once I agree."};
constexpr DeckStarter workspace_row{
    "workspace", "Draft from this workspace", "What its code and documents say",
    "Draft this deck from this workspace: read what matters here (the README, the documents, how the code is laid "
    "out), then show me an outline of the slides, one line each, and make them once I agree. Ask me first who the "
    "deck is for if that is not clear."};
constexpr DeckStarter design_row{
    "design", "Make it look better", "Layout, spacing, a picture or chart",
    "Look at every slide as drawn (deck_look with render) and improve its design within the deck's look: alignment, "
    "spacing, hierarchy, text that does not fit, and a chart or a diagram where one says it better than words. Tell "
    "me what you changed."};
constexpr DeckStarter tighten_row{
    "tighten", "Tighten the words", "Shorter, clearer slides",
    "Go through every slide and make the wording shorter and clearer: one idea a slide, short titles, at most six "
    "bullets, no full sentences where a phrase will do. Keep the facts. Tell me what you changed."};

// Both prefixes end in a colon and a space because the error's own text is appended directly.
constexpr std::string_view deck_could_not_be_made = "The deck could not be made: ";
constexpr std::string_view deck_could_not_be_opened = "The deck could not be opened: ";

// Logs the error with its causes, for failures that come when no caller is left to return them to.
void warn(std::string_view what, const base::Error& error) {
    QM_LOG_TO(log_target, base::log::Level::Warn, "{}{}", what, error.with_causes());
}

// Gives null for a value that is not an object as well as for a missing name, so page messages of
// any shape can be probed without a check first.
const base::Json* member(const base::Json& object, std::string_view name) {
    return object.is_object() ? base::json_member(object, name) : nullptr;
}

// A missing member and one of another type both read as the empty string. Callers use that
// emptiness as "not given", as with `tag` and `element` below.
std::string text_of(const base::Json& object, std::string_view name) {
    const base::Json* value = member(object, name);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Null until the program has its `AppState`. The pointer leads into that global, so it is fetched
// again where needed and not kept in the window.
const store::StoreHandle* app_store(const runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

// Empty when there is no `Decks` entity or when its kind has no live deck under this id. A present
// optional therefore always holds a non-null pointer, and callers dereference it twice without
// another check.
std::optional<std::shared_ptr<slides::LiveDeck>> live_deck(const std::string& deck_id, const runtime::App& app) {
    auto decks = Decks::global(app);
    if (!decks) return std::nullopt;
    std::shared_ptr<slides::LiveDeck> live = decks->read(app).kind()->find_live(deck_id);
    if (!live) return std::nullopt;
    return live;
}

// Creates the registry on first use. `app.global` and `update_global` on `DeckWindows` count on
// this having run, which is why `open_deck` and the window's constructor go through it.
void ensure_windows(runtime::App& app) {
    if (!app.has_global<DeckWindows>()) app.set_global(DeckWindows{});
}

// True only when the entry names this very window. If a deck's entry was replaced by window 9,
// window 5 being released gets false here and leaves the entry of window 9 alone.
bool listed_window(runtime::App& app, const std::string& deck_id, std::uint64_t window_id) {
    ensure_windows(app);
    const auto& windows = app.global<DeckWindows>().windows;
    const auto found = windows.find(deck_id);
    return found != windows.end() && found->second == window_id;
}

}  // namespace

// The reference leads into the global, so later updates show through it; copy what must stay as it
// was.
const DeckWindows& deck_windows(runtime::App& app) {
    ensure_windows(app);
    return app.global<DeckWindows>();
}

// ----- The chat's texts

std::vector<DeckStarter> deck_starter_rows(bool ordinary) {
    // Here and below, `ordinary` means that the chat works in one of the user's workspaces and not
    // in the deck's own. It changes the second row alone; there are four rows either way.
    return {draft_row, ordinary ? workspace_row : file_row, design_row, tighten_row};
}

// Copies the rows into owned strings and leaves the prompt out, since a card shows only title and
// subtitle.
std::vector<ChatStarter> deck_starters(bool ordinary) {
    std::vector<ChatStarter> starters;
    for (const DeckStarter& row : deck_starter_rows(ordinary))
        starters.push_back({std::string(row.id), std::string(row.title), std::string(row.subtitle)});
    return starters;
}

// Searches only the rows offered for this kind of chat: "file" with `ordinary` true finds nothing,
// because that chat was given "workspace" in its place.
std::optional<DeckStarter> chosen_starter(std::string_view id, bool ordinary) {
    for (const DeckStarter& row : deck_starter_rows(ordinary))
        if (row.id == id) return row;
    return std::nullopt;
}

std::string chat_title(std::string_view deck_title) { return fmt::format("Work on {} with an agent", deck_title); }

// No name means the chat sits in the deck's own workspace, so the text speaks of the deck alone.
// With a name it also says whose folders the agent works in.
std::string empty_chat_text(std::optional<std::string_view> workspace_name) {
    if (!workspace_name)
        return "Say what the deck is about, or what to change. Click something on a slide first and say \"this\". "
               "Each change shows at once and can be undone.";
    return fmt::format(
        "This is {}'s chat: the agent works in its folders and on this deck. Say what the deck should show, or click "
        "something on a slide and say \"this\". Each change shows at once and can be undone.",
        *workspace_name);
}

// Builds the note in a fixed order: the folder's layout, the deck's facts, what is selected, hand
// edits, and the deck's id. Without facts the note still tells the agent where the files are,
// which is enough to work on a deck that is not live.
std::string deck_note_text(std::string_view deck_id, const fs::path& folder, const std::optional<DeckFacts>& facts,
                           bool ordinary) {
    std::string note = fmt::format(
        "[Quillmarch Slides] The user is working on a deck beside this chat: a folder of web pages at {}. `deck.json` "
        "lists the slides in order (with their speaker notes), `deck.css` is the deck's look, each slide is one file "
        "in `slides/` holding one `<section class=\"slide\">`, pictures are in `media/`. Change the deck by editing "
        "those files with your own file tools: the user sees each change at once and can undo it. Read deck_guide "
        "before your first change to a deck in this chat. After changing slides, call deck_look: it says what does "
        "not fit on which slide (fix that before you answer), and with `render` shows slides as drawn. Files the user "
        "gives you to work from go in {}.",
        (folder / "site").string(), (folder / "references").string());
    if (facts) {
        // The plural follows the count: 1 gives "1 slide", 0 and 12 give "0 slides" and "12
        // slides".
        note += fmt::format(" The deck is \u201c{}\u201d, {} slide{}, {} \u00d7 {} pixels.", facts->title,
                            facts->slides, facts->slides == 1 ? "" : "s", facts->width, facts->height);
        if (facts->selection && facts->selection->is_object()) {
            const base::Json& selection = *facts->selection;
            // The selection comes from the page, so its slide number is checked: a missing,
            // non-integer or negative one is told as slide 1, while 3 is told as "slide 3".
            const base::Json* slide = member(selection, "slide");
            const std::int64_t number =
                slide && slide->is_number_integer() && slide->get<std::int64_t>() >= 0 ? slide->get<std::int64_t>() : 1;
            note += fmt::format(" On the stage: slide {} ({}).", number, text_of(selection, "file"));
            // An empty tag is what marks "only a slide, no element". With tag "h2", text "Costs"
            // and element "t1" the note says <h2> “Costs”, then the path and data-id="t1"; an
            // empty text or element drops just its own part.
            const std::string tag = text_of(selection, "tag");
            if (!tag.empty()) {
                const std::string text = text_of(selection, "text");
                const std::string element = text_of(selection, "element");
                note += fmt::format(" Selected: <{}>{} (at `{}`{}); \"this\" in the user's message means it.", tag,
                                    text.empty() ? std::string() : fmt::format(" \u201c{}\u201d", text),
                                    text_of(selection, "path"),
                                    element.empty() ? std::string() : fmt::format(", data-id=\"{}\"", element));
            } else {
                note += " Nothing on it is selected; \"this slide\" means that slide.";
            }
        }
        // The agent may hold file contents from an earlier turn, and writing from those would undo
        // what the user did by hand. The edits are joined with "; " into one sentence.
        if (!facts->hand_edits.empty())
            note += fmt::format(
                " Since your last turn the user changed the deck by hand ({}): read a file again before you change it.",
                fmt::join(facts->hand_edits, "; "));
    }
    // A chat in an ordinary workspace gets `own_tools` false in `chat_options`, so the deck has to
    // be named by id in the tool calls. The deck's own chat needs no such line.
    if (ordinary)
        note +=
            fmt::format(" This is the workspace's deck `{}`: name it (`deck`) when you call a deck_ tool.", deck_id);
    return note;
}

// Collects the facts from the live deck at the moment of the call, then leaves the wording to
// `deck_note_text`. A deck that is not live gives a note without facts.
std::string deck_note(const std::string& deck_id, const fs::path& folder, bool ordinary, runtime::App& app) {
    std::optional<DeckFacts> facts;
    if (auto live = live_deck(deck_id, app)) {
        const slides::Deck record = slides::read_deck_json(**live);
        facts = DeckFacts{record.title,  record.slides.size(), record.width,
                          record.height, (*live)->selection(), (*live)->take_recent_labels()};
    }
    return deck_note_text(deck_id, folder, facts, ordinary);
}

// Turns a page's comment into the prompt for the agent and the short text shown for it. A thread
// is judged by its newest reply: a comment "Too small" with the last reply "Make it 40 px" asks
// for "Make it 40 px".
CommentPrompt comment_prompt(const base::Json& comment) {
    std::string text = text_of(comment, "text");
    if (const base::Json* replies = member(comment, "replies"); replies && replies->is_array() && !replies->empty()) {
        // A last reply without a string text leaves the comment's own text in place.
        if (const base::Json* newest = member(replies->back(), "text"); newest && newest->is_string())
            text = newest->get<std::string>();
    }
    const std::string element = text_of(comment, "element");
    const std::string label = text_of(comment, "label");
    // The element's id decides first, so a label without an element still means the whole slide.
    // With both, the agent gets the readable label and the data-id it can search the file for.
    const std::string about = element.empty()  ? std::string("the slide as a whole")
                              : !label.empty() ? fmt::format("{} (data-id=\"{}\")", label, element)
                                               : fmt::format("the element with data-id=\"{}\"", element);
    // A braced list is evaluated left to right, so the prompt is formatted from `text` before the
    // second member moves it away. Swapping the two members would put an emptied text in the
    // prompt.
    return {fmt::format("Comment {} on {}, about {}:\n\n{}\n\nMake the change, then answer the comment with "
                        "deck_comments (reply, and resolve it when it is done).",
                        text_of(comment, "id"), text_of(comment, "file"), about, text),
            std::move(text)};
}

// ----- Presenting

Presenting presenting_named(const base::Json& value) {
    // Anything but the strings "full" and "notes" means None, so a page ends presenting by sending
    // any other value.
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (name == "full") return Presenting::Full;
        if (name == "notes") return Presenting::Notes;
    }
    return Presenting::None;
}

// Works out a change of mode without touching a window. It covers all pairs: for example None to
// Full from a normal window toggles to full screen, and going back to None toggles again, as the
// remembered state was false.
std::optional<PresentingSteps> presenting_steps(Presenting from, Presenting to, bool full_screen_now,
                                                bool was_full_screen) {
    // Asking for the current mode gives no steps, so a repeated message neither toggles the screen
    // nor reopens the audience's window.
    if (from == to) return std::nullopt;
    PresentingSteps steps;
    // The state before presenting is taken only when leaving None. Moving from Full to Notes keeps
    // the older value; reading the screen again there would record the presentation's own full
    // screen as the user's choice.
    steps.was_full_screen = from == Presenting::None ? full_screen_now : was_full_screen;
    switch (to) {
        case Presenting::Full:
            steps.toggle_full_screen = !full_screen_now;
            break;
        case Presenting::Notes:
            // In Notes the deck's window holds the presenter's notes and the audience has its own
            // window, so this one leaves full screen if it is in it.
            steps.toggle_full_screen = full_screen_now;
            break;
        case Presenting::None:
            // Toggles only on a difference: a window that was full screen before presenting and
            // still is stays so, and one the user already took out of full screen by hand is not
            // toggled twice.
            steps.toggle_full_screen = full_screen_now != steps.was_full_screen;
            break;
    }
    // Only Notes needs a second window, and only the end of presenting brings the deck's window
    // forward.
    steps.open_audience = to == Presenting::Notes;
    steps.bring_forward = to == Presenting::None;
    return steps;
}

// Marks the page as the audience's and says where to start. "deck?x=1" with "slides/a b.html"
// becomes "deck?x=1&audience=1&at=slides%2Fa%20b.html"; encoding keeps a space or an ampersand in
// the file name from breaking the query.
std::string audience_address(const std::string& address, const std::string& at) {
    std::string out = address + (address.find('?') == std::string::npos ? "?audience=1" : "&audience=1");
    if (!at.empty()) out += "&at=" + QUrl::toPercentEncoding(QString::fromStdString(at)).toStdString();
    return out;
}

gui::Element Audience::render(gui::Window&, Cx&) {
    return gui::div().id("deck-audience").size_full().child(gui::view(view));
}

// ----- The window

DeckWindow::DeckWindow(const artifacts::Artifact& deck, store::Project own, std::optional<store::Project> source,
                       std::string address, runtime::App& app)
    : m_deck_id(deck.manifest.id),
      m_folder(deck.folder),
      m_title(deck.manifest.title),
      m_address(std::move(address)),
      m_own(std::move(own)),
      m_first_source(std::move(source)),
      m_column(ChatColumn::remembered(deck_frame, deck_windows(app).chat)) {}

// Does the part of the setup that needs the gui window, so it must run once, after the window was
// opened around this entity. The window id comes first because `make_chat` looks the window up by
// it.
void DeckWindow::start(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    m_window_id = window.id();
    m_view = app.new_entity<DeckView>(
        [&](DeckView::Cx& vcx) { return DeckView::open_app_page("deck", m_deck_id, m_address, window, vcx); });
    // Registers the view and the window with `Decks` by weak handles, then listens to its events.
    // Those cover every deck, hence the comparison of ids in the handler.
    if (auto decks = Decks::global(app)) {
        decks->update(app, [&](Decks& d) { d.remember_window(m_deck_id, m_view.downgrade(), window.weak_handle()); });
        m_subscriptions.push_back(cx.subscribe<slides_views::DeckEvent>(
            *decks, [](DeckWindow& w, const slides_views::DeckEvent& event, Cx& c) {
                if (event.deck_id == w.m_deck_id) w.on_page_message(event.body, c);
            }));
    }
    if (auto artifacts = artifacts::Hub::artifacts_entity(app)) {
        // Remembers whether the list already had the deck. `on_artifacts_changed` reads a missing
        // deck as removed only after it was listed once.
        m_listed_once = artifacts->read(app).find(m_deck_id) != nullptr;
        m_subscriptions.push_back(cx.observe(*artifacts, [](DeckWindow& w, Cx& c) { w.on_artifacts_changed(c); }));
    }
    // The source given at the constructor is used up here; from now on `m_ordinary` and
    // `m_chat_workspace` say where the chat works, and they have to be set before `make_chat`
    // reads them.
    std::optional<store::Project> source = std::move(m_first_source);
    m_first_source.reset();
    m_ordinary = source.has_value();
    m_chat_workspace = source ? std::move(*source) : m_own;
    make_chat(cx);
    cx.on_release([](DeckWindow& w, runtime::App& a) { w.released(a); });
}

// Describes the chat for the workspace it is bound to now. The callbacks copy `m_ordinary`, the id
// and the folder, so a chat bound elsewhere needs fresh options, which `make_chat` gives it.
agent::ArtifactContext DeckWindow::chat_options(runtime::App& app) const {
    agent::ArtifactContext options;
    options.title = chat_title(m_title);
    options.own_tools = !m_ordinary;
    options.edit_folder = m_folder / "site";
    options.empty_text =
        empty_chat_text(m_ordinary ? std::optional<std::string_view>(m_chat_workspace.name) : std::nullopt);
    options.hint = std::string(deck_hint);
    // The agent's working folder is the user's workspace or the deck's folder, but the folder it
    // edits the deck in is the deck's "site" in both cases.
    options.folder = m_ordinary ? m_chat_workspace.path : m_folder;
    options.starters = [ordinary = m_ordinary] {
        std::vector<agent::CustomStarter> cards;
        // The card carries the starter's id; the window keeps the prompt.
        for (const DeckStarter& row : deck_starter_rows(ordinary))
            cards.push_back({std::string(row.title), std::string(row.subtitle), std::string(row.id)});
        return cards;
    };
    // Built when the panel sends, from the deck as it is then.
    options.context_text = [&app, id = m_deck_id, folder = m_folder, ordinary = m_ordinary] {
        return deck_note(id, folder, ordinary, app);
    };
    return options;
}

// Builds the panel, its subscription and the form for the current workspace; called at the start
// and again after each rebinding. Without a store nothing is made, `m_chat` stays as it was, and
// the window still shows its deck.
void DeckWindow::make_chat(Cx& cx) {
    runtime::App& app = cx.app();
    const store::StoreHandle* store = app_store(app);
    if (!store) return;
    // Only an ordinary workspace has a noted chat to return to, the one `note_chat` recorded for
    // this deck and workspace.
    std::optional<store::Session> chat =
        m_ordinary ? noted_artifact_chat(kind_name, m_deck_id, m_chat_workspace.id, app) : std::nullopt;
    m_chat = make_window_chat_panel(*store, m_chat_workspace, chat_options(app), std::move(chat), app);
    // The subscription is held in one member, so making a chat again replaces the listener of the
    // panel before it.
    m_chat_events = cx.subscribe<agent::ChatPanelEvent>(
        m_chat, [](DeckWindow& w, const agent::ChatPanelEvent& event, Cx& c) { w.on_chat_event(event, c); });
    m_cli_form = make_window_cli_form(m_chat, m_chat_workspace, find_companion_window(m_window_id),
                                      redraw_later(cx.weak_entity()), app);
    cx.notify();
}

// Records which chat the panel shows, so that a later `make_chat` for the same deck can bring it
// back. Must run while `m_chat` is still the panel meant.
void DeckWindow::note_chat(runtime::App& app) const {
    if (!m_ordinary || !m_chat) return;
    note_artifact_chat(kind_name, m_deck_id, shown_chat(m_chat, app), app);
}

void DeckWindow::released(runtime::App& app) {
    // While the program ends its entities go in no order: the panel may
    // have gone already, and no window opens again in this run.
    if (app.is_quitting()) return;
    // A window opened later for the deck keeps its own entry.
    if (m_window_id != 0 && listed_window(app, m_deck_id, m_window_id))
        app.update_global<DeckWindows>([&](DeckWindows& w) { w.windows.erase(m_deck_id); });
    // The audience's window has no use without the deck's window and would otherwise stay on the
    // other screen. The result is dropped, since that window may be gone already.
    if (m_audience) (void)close_companion_window(*m_audience, app);
    note_chat(app);
}

// Asks the top level and not the widget itself, as the full screen state belongs to the top level.
// Without a widget the answer is false.
bool DeckWindow::full_screen(const gui::Window& window) const {
    const QWidget* widget = window.widget();
    return widget && widget->window()->isFullScreen();
}

// Draws from the window's state; the chat frame does the layout and calls back for the workspace
// button, the toggle, the edge and the close.
gui::Element DeckWindow::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    ChatFrame frame;
    frame.kind = &deck_frame;
    frame.marker = ChatEdge{};
    frame.title = m_title;
    frame.chat_shown = m_column.shown;
    frame.chat_width = m_column.width;
    bool running = false;
    frame.shown_width = shown_chat_width(m_column, app.now(), running);
    // While presented the deck is alone; presented full, without the header too.
    if (m_chat && m_presenting == Presenting::None)
        frame.chat = agent::render_chat_panel(m_chat, window, app,
                                              agent::PanelViewOptions{.cli_handoff = m_cli_form != nullptr});
    // The page's area tracks `m_focus`, which is what the page's "focus" message and a change of
    // presenting mode put the focus on.
    frame.content =
        gui::div().id("deck-area").size_full().track_focus(m_focus).child(m_view ? gui::view(m_view) : gui::div());
    // The frame's callbacks hold the window weakly, so one that fires after the release does
    // nothing and none of them keeps the entity alive.
    const runtime::WeakEntity<DeckWindow> self = cx.weak_entity();
    frame.workspace =
        WorkspaceButton{m_ordinary ? std::optional<std::int64_t>(m_chat_workspace.id) : std::nullopt,
                        m_ordinary ? m_chat_workspace.name : std::string(),
                        [self](std::optional<store::Project> chosen, gui::Window&, runtime::App& a) {
                            (void)self.update(a, [&](DeckWindow& w, Cx& c) { w.bind_chat(std::move(chosen), c); });
                        }};
    frame.toggle = [self](gui::Window&, runtime::App& a) {
        (void)self.update(a, [](DeckWindow& w, Cx& c) { w.toggle_chat(c); });
    };
    frame.edge_moved = [self](float x, float left, float width, gui::Window&, runtime::App& a) {
        (void)self.update(a, [&](DeckWindow& w, Cx& c) { w.resize_chat(x, left, width, c); });
    };
    // Goes through `close_companion_window`, so the guard set by `PageClose` still gets to ask the
    // page before the window closes.
    frame.close = [](gui::Window& w, runtime::App& a) { (void)close_companion_window(w.id(), a); };
    frame.header = m_presenting != Presenting::Full;
    return render_chat_frame(std::move(frame), window, app);
}

// Updates this window's column and the remembered state in the global together, so the next deck
// window starts with the choice. The `workspace::` prefix is needed because this method's name
// hides the free function.
void DeckWindow::toggle_chat(Cx& cx) {
    runtime::App& app = cx.app();
    app.update_global<DeckWindows>(
        [&](DeckWindows& w) { workspace::toggle_chat(m_column, w.chat, deck_frame, app.now()); });
    cx.notify();
}

void DeckWindow::resize_chat(float pointer_x, float left, float width, Cx& cx) {
    bool changed = false;
    cx.app().update_global<DeckWindows>(
        [&](DeckWindows& w) { changed = drag_chat_edge(m_column, w.chat, deck_frame, pointer_x, left, width); });
    // Moves of the pointer that leave the width as it was, for instance past a limit, cause no
    // redraw.
    if (changed) cx.notify();
}

// ----- What the page tells

bool DeckWindow::ask_page(std::string_view script, runtime::App& app) const {
    // False means that there is no page to run a script in, which `PageClose` takes as nothing
    // waiting to be saved. It does not report whether the script worked.
    if (!m_view) return false;
    const auto& web = m_view.read(app).web;
    if (!web) return false;
    web.read(app).run_script(script);
    return true;
}

// Takes each message by the first key that matches and stops there. The close protocol goes first;
// `m_page_close` is null until `open_deck` has installed it, so messages before that fall through
// to the other keys.
void DeckWindow::on_page_message(const base::Json& message, Cx& cx) {
    runtime::App& app = cx.app();
    if (m_page_close && m_page_close->take_page_message(message, app)) return;
    // "at" is the place the audience's page should start from; anything but a string counts as
    // none.
    if (const base::Json* present = member(message, "present")) {
        const base::Json* at = member(message, "at");
        set_presenting(presenting_named(*present), cx, at && at->is_string() ? at->get<std::string>() : std::string());
        return;
    }
    if (member(message, "focus")) {
        if (gui::Window* window = find_companion_window(m_window_id)) window->focus(m_focus);
        return;
    }
    if (member(message, "share")) {
        share(cx);
        return;
    }
    if (const base::Json* comment = member(message, "comment"); comment && comment->is_object()) {
        CommentPrompt asked = comment_prompt(*comment);
        // Opens a hidden chat column so the user sees the comment being worked on, and remembers
        // it as shown. While presenting the column stays as it is, since the deck is shown alone
        // then.
        if (!m_column.shown && m_presenting == Presenting::None) {
            m_column.shown = true;
            m_column.slide.reset();
            app.update_global<DeckWindows>([](DeckWindows& w) { w.chat.shown = true; });
            cx.notify();
        }
        if (m_chat) hand_over(m_chat, std::move(asked.prompt), "Comment: " + asked.text, app);
        return;
    }
    // A message naming an unknown format is still consumed here and starts nothing. A "slide" that
    // is not a string is passed on as no slide.
    if (const base::Json* format = member(message, "export"); format && format->is_string()) {
        const std::optional<slides::ExportFormat> kind =
            slides::export_format_named(format->get_ref<const std::string&>());
        const base::Json* slide = member(message, "slide");
        if (kind)
            start_export(*kind, slide && slide->is_string() ? std::optional(slide->get<std::string>()) : std::nullopt,
                         cx);
        return;
    }
    if (const base::Json* file = member(message, "thumbnail"); file && file->is_string()) {
        // The choice is written before the picture is scheduled, with no delay, so that the user
        // sees the picked slide at once.
        write_thumbnail_choice(file->get<std::string>(), app);
        schedule_picture(runtime::Duration::zero(), cx);
        return;
    }
    // Three seconds pass after the last change, as each call replaces the waiting task: changes at
    // 0, 1 and 2 seconds give one picture at about 5 seconds.
    if (member(message, "changed") || member(message, "opened")) schedule_picture(std::chrono::seconds(3), cx);
}

// Rewrites deck.json through the live deck, starting from its current record, so that the other
// fields keep what was last written.
void DeckWindow::write_thumbnail_choice(const std::string& file, runtime::App& app) const {
    auto decks = Decks::global(app);
    auto live = live_deck(m_deck_id, app);
    if (!decks || !live) return;
    slides::Deck record = slides::read_deck_json(**live);
    // Every older entry is removed before the new one is added, so the record ends with exactly
    // one "thumbnail".
    std::erase_if(record.other, [](const auto& kept) { return kept.first == "thumbnail"; });
    record.other.emplace_back("thumbnail", base::Json(file));
    auto written = (*live)->apply({{"deck.json", slides::write_deck_json(record)}}, {}, "");
    // A choice that could not be written leaves the picture as it was chosen before.
    if (!written || written->paths.empty()) return;
    // Reached only when a file really changed; a refused write or one that touched no path is not
    // announced.
    decks->read(app).kind()->announce_deck_change(m_deck_id, *written, "page");
}

void DeckWindow::schedule_picture(runtime::Duration delay, Cx& cx) {
    auto decks = Decks::global(cx.app());
    if (!decks) return;
    // The task before is dropped with its wait, so a burst gives one picture.
    m_picture_task = cx.app().spawn(Decks::take_thumbnail(decks->downgrade(), m_deck_id, delay, cx.app()));
}

// Sends the toast as a command to the deck's page, which draws it. Without `Decks` the text is
// dropped.
void DeckWindow::show_page_toast(std::string text, bool error, runtime::App& app) const {
    auto decks = Decks::global(app);
    if (!decks) return;
    base::Json command = base::Json::object();
    command["toast"] = std::move(text);
    command["error"] = error;
    (void)decks->read(app).kind()->send_command(m_deck_id, command);
}

// A failure can come at two points, at once when the export cannot start or later from the task,
// and both end in the same error toast.
void DeckWindow::start_export(slides::ExportFormat format, std::optional<std::string> slide, Cx& cx) {
    runtime::App& app = cx.app();
    base::Result<slides_views::SavingTask> saving = slides_views::export_deck(m_deck_id, format, std::move(slide), app);
    if (!saving) {
        show_page_toast("The export failed: " + saving.error().with_causes(), true, app);
        return;
    }
    cx.spawn([saving = std::move(*saving)](runtime::WeakEntity<DeckWindow> self,
                                           runtime::App& app) mutable -> runtime::Task<void> {
          auto held = std::move(saving);
          base::Result<slides_views::SavedExport> written = co_await std::move(held);
          // The window may have closed during the export. The export has run to its end by then;
          // only the toast and revealing the file are skipped.
          auto window = self.upgrade();
          if (!window) co_return;
          if (!written) {
              window.read(app).show_page_toast("The export failed: " + written.error().with_causes(), true, app);
              co_return;
          }
          std::string told = fmt::format("Saved {} in the deck's exports folder", written->path.filename().string());
          // What was left out is appended after semicolons, and any such entry turns the toast
          // into an error one although a file was saved.
          for (const std::string& missing : written->left_out) told += "; " + missing;
          window.read(app).show_page_toast(std::move(told), !written->left_out.empty(), app);
          ui::reveal_path(app, written->path);
      }).detach();
}

// Does nothing when no share dialog was registered in the `ShareDialogs` global or when the window
// can no longer be found.
void DeckWindow::share(Cx& cx) {
    runtime::App& app = cx.app();
    const auto* dialogs = app.try_global<ShareDialogs>();
    gui::Window* window = find_companion_window(m_window_id);
    if (!dialogs || !dialogs->open || !window) return;
    dialogs->open(m_deck_id, *window, app);
}

// ----- Presenting

void DeckWindow::set_presenting(Presenting mode, Cx& cx, std::string at) {
    // Carries out what `presenting_steps` decided. The screen's state is read before anything
    // changes, because the steps are relative to it.
    runtime::App& app = cx.app();
    gui::Window* window = find_companion_window(m_window_id);
    const bool full_now = window && full_screen(*window);
    const std::optional<PresentingSteps> steps = presenting_steps(m_presenting, mode, full_now, m_was_full_screen);
    if (!steps) return;
    // Stored even when nothing is toggled: the step back to None compares against this value.
    m_was_full_screen = steps->was_full_screen;
    m_presenting = mode;
    if (window && steps->toggle_full_screen) {
        QWidget* top = window->widget()->window();
        if (full_now)
            top->showNormal();
        else
            top->showFullScreen();
    }
    // A mode change closes the audience's window of the mode before. The id is taken out of
    // `m_audience` first, so the member never names a window that is being closed.
    if (std::optional<std::uint64_t> audience = std::exchange(m_audience, std::nullopt))
        (void)close_companion_window(*audience, app);
    if (steps->open_audience && window) open_audience(*window, at, cx);
    if (steps->bring_forward) (void)bring_companion_forward(m_window_id);
    // The page inside the view and the gui's own focus are separate, and the keys reach the page
    // only when both point at it.
    if (m_view) m_view.read(app).focus_page(app);
    if (window) window->focus(m_focus);
    cx.notify();
}

// Opens the second window on a screen other than the deck's when there is one. A failure is logged
// and leaves `m_audience` empty, while the deck's window stays in Notes.
void DeckWindow::open_audience(gui::Window& window, const std::string& at, Cx& cx) {
    runtime::App& app = cx.app();
    std::vector<QRectF> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.emplace_back(screen->geometry());
    // Without a widget or a screen an empty rectangle stands for the deck's place.
    const QScreen* deck_screen = window.widget() ? window.widget()->window()->screen() : nullptr;
    const std::optional<QRectF> other =
        audience_screen(screens, deck_screen ? QRectF(deck_screen->geometry()) : QRectF());
    const std::string address = audience_address(m_address, at);
    const std::string id = m_deck_id;
    // The window needs its root entity to open, and the page view needs the window, so the entity
    // is made empty and gets its view afterwards.
    auto audience = app.new_entity<Audience>([&](Audience::Cx&) { return Audience{}; });
    base::Result<gui::Window*> opened = open_companion_window(app, gui::AnyView(audience), CompanionKind::Audience,
                                                              QString::fromStdString(m_title + " \u2014 Audience"));
    if (!opened) {
        warn("the audience's window could not be opened: ", opened.error());
        return;
    }
    gui::Window& shown = **opened;
    audience.update(app, [&](Audience& a, Audience::Cx& acx) {
        a.view = app.new_entity<DeckView>(
            [&](DeckView::Cx& vcx) { return DeckView::open_app_page("deck", id, address, shown, vcx); });
        acx.notify();
    });
    if (other) {
        QWidget* top = shown.widget()->window();
        // The window is moved onto the other screen first, because full screen takes the screen a
        // window is on. With a single screen it stays an ordinary window.
        top->setGeometry(other->toRect());
        top->showFullScreen();
    }
    // Set last, so it names only a window that did open.
    m_audience = shown.id();
}

// ----- The chat beside the deck

void DeckWindow::bind_chat(std::optional<store::Project> workspace, Cx& cx) {
    // Moves the chat to the given workspace, or to the deck's own when there is none. Used both by
    // the workspace button and by a change in the artifact list.
    runtime::App& app = cx.app();
    // This and the next line stop a request for the place the chat is already in; going on would
    // rebuild the panel and write the source for nothing.
    if (!workspace && !m_ordinary) return;
    if (workspace && m_ordinary && m_chat_workspace.id == workspace->id) return;
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts) return;
    const artifacts::Artifact* deck = artifacts->read(app).find(m_deck_id);
    if (!deck) return;
    const store::StoreHandle* store = app_store(app);
    if (!store) return;
    if (!workspace) {
        // The deck's own workspace is made or found on the writer lane, as at
        // the deck's opening: the workspace's removal that brought this here
        // runs on the UI thread.
        auto making = store::write_later(
            app, *store, [title = deck->manifest.title, folder = deck->folder](const store::StoreHandle& s) {
                return store::open_presentation_project(s, title, folder);
            });
        // Nothing else rebinds the chat while its workspace is made.
        m_rebinding = true;
        // The chat stays in its old workspace until the new one is there. On failure the flag is
        // cleared and nothing else changes.
        cx.spawn([making = std::move(making)](runtime::WeakEntity<DeckWindow> self,
                                              runtime::App& a) mutable -> runtime::Task<void> {
              auto held = std::move(making);
              base::Result<store::Project> own = co_await std::move(held);
              if (!own) {
                  warn("the deck's own chat could not be opened: ", own.error());
                  (void)self.update(a, [](DeckWindow& w, Cx&) { w.m_rebinding = false; });
                  co_return;
              }
              (void)self.update(a, [&](DeckWindow& w, Cx& wcx) {
                  // Cleared just before `bind_chat_to`, which sets it again for its own write.
                  // `m_own` gets a copy, since the next line moves the project away.
                  w.m_rebinding = false;
                  w.m_own = *own;
                  w.bind_chat_to(std::move(*own), false, wcx);
              });
          }).detach();
        return;
    }
    bind_chat_to(std::move(*workspace), true, cx);
}

// Switches the window at once and records the new source in the background. `ordinary` says
// whether `target` is a user's workspace, which is what the deck's record then names; the deck's
// own workspace is recorded as no source.
void DeckWindow::bind_chat_to(store::Project target, bool ordinary, Cx& cx) {
    runtime::App& app = cx.app();
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts) return;
    const std::optional<store::Project> workspace = ordinary ? std::optional(target) : std::nullopt;
    // Has to come before `m_ordinary` and `m_chat` change, as it records the chat of the workspace
    // being left.
    note_chat(app);
    std::optional<artifacts::Source> source;
    if (workspace) source = artifacts::Source{target.id, target.name, target.path};
    // Until the record is written the list still names the old source. Moving from workspace 3 to
    // 7, `on_artifacts_changed` would see 3 against 7 and move the chat straight back; the flag
    // holds it off.
    m_rebinding = true;
    auto recording = artifacts->update(app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& acx) {
        return a.set_source(m_deck_id, source, acx);
    });
    cx.spawn([recording = std::move(recording)](runtime::WeakEntity<DeckWindow> self,
                                                runtime::App& app) mutable -> runtime::Task<void> {
          auto held = std::move(recording);
          base::Result<void> recorded = co_await std::move(held);
          // A failed write leaves the chat where the user put it for now; the next change of the
          // list compares it with the record again.
          if (!recorded) warn("a deck's workspace could not be noted: ", recorded.error());
          (void)self.update(app, [](DeckWindow& w, Cx&) { w.m_rebinding = false; });
      }).detach();
    m_ordinary = workspace.has_value();
    m_chat_workspace = std::move(target);
    make_chat(cx);
}

// Follows the artifact list: closes the window of a removed deck, moves the chat when the deck's
// source changed, and takes over a new folder or title.
void DeckWindow::on_artifacts_changed(Cx& cx) {
    runtime::App& app = cx.app();
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts) return;
    const artifacts::Artifacts& listed = artifacts->read(app);
    const artifacts::Artifact* deck = listed.find(m_deck_id);
    if (!deck || deck->manifest.id != m_deck_id) {
        // A window opened before the list was first read is not closed.
        if (m_listed_once) (void)close_companion_window(m_window_id, app);
        return;
    }
    m_listed_once = true;
    // A copy, because `bind_chat` updates the artifact list, and the pointer into it need not
    // outlive that.
    const artifacts::Artifact record = *deck;
    std::optional<store::Project> source = source_workspace(record.manifest.source, app);
    if (!m_rebinding) {
        // An ordinary chat moves when its source is gone or has another id: bound to 4 with the
        // source now 7 it goes to 7, with none it goes to the deck's own. A chat in the deck's own
        // workspace moves as soon as there is a source.
        const bool move = m_ordinary ? (!source || source->id != m_chat_workspace.id) : source.has_value();
        if (move) bind_chat(source, cx);
    }
    m_folder = record.folder;
    if (record.manifest.title != m_title) {
        m_title = record.manifest.title;
        if (gui::Window* window = find_companion_window(m_window_id))
            window->set_title(QString::fromStdString(m_title + " \u2014 Slides"));
        // Renames the existing panel, so the chat goes on under the new title without being
        // rebuilt.
        if (m_chat) rename_window_chat(m_chat, chat_title(m_title), app);
        cx.notify();
    }
}

void DeckWindow::on_chat_event(const agent::ChatPanelEvent& event, Cx& cx) {
    runtime::App& app = cx.app();
    if (const auto* starter = std::get_if<agent::panel_event::Starter>(&event)) {
        // The event's text is the id that `chat_options` put on the card, and an id not offered
        // for this kind of chat sends nothing.
        if (auto row = chosen_starter(starter->text, ordinary()))
            send_starter(m_chat, std::string(row->prompt), std::string(row->title), app);
        return;
    }
    if (const auto* open = std::get_if<agent::panel_event::OpenChat>(&event)) {
        // The row stays empty when the event has no chat id or when the store does not find that
        // chat; the panel is then opened without one.
        std::optional<store::Session> row;
        if (const store::StoreHandle* store = app_store(app); store && open->chat_id)
            if (auto read = store::get_session(*store, *open->chat_id); read && *read) row = std::move(**read);
        open_window_chat(m_chat, chat_options(app), std::move(row), app);
        return;
    }
    // Other panel events need no action of their own, only a redraw.
    cx.notify();
}

// ----- Opening

namespace {

// Hears a refusal that comes after the opening's answer (the deck's own
// workspace refused by the store); without one the log has it.
using Refused = std::function<void(const base::Error&, runtime::App&)>;

// Holds the asking window weakly, as the refusal may come long after the request; with the window
// closed or the program quitting it shows nothing.
Refused notice_in(gui::Window& window) {
    return [asked = window.weak_handle()](const base::Error& error, runtime::App& app) {
        const auto shown = asked.lock();
        if (app.is_quitting() || !shown || !*shown) return;
        show_notice(**shown, "deck-open", std::string(deck_could_not_be_opened) + error.with_causes(),
                    gui::NotificationKind::Error);
    };
}

// Success means that the request was taken, not that a window is open: the work goes on in a task
// after the return. A failure returned here comes from missing artifacts or a missing store.
base::Result<void> open_deck(const artifacts::Artifact& deck, runtime::App& app, Refused refused) {
    ensure_windows(app);
    const std::string id = deck.manifest.id;
    const DeckWindows& windows = app.global<DeckWindows>();
    // A second request while the first is still under way counts as done, so a double click does
    // not open two windows.
    if (windows.opening.contains(id)) return {};
    if (const auto found = windows.windows.find(id); found != windows.windows.end()) {
        // An entry whose window cannot be brought forward is stale; it is erased and the deck
        // opened anew.
        if (bring_companion_forward(found->second)) return {};
        app.update_global<DeckWindows>([&](DeckWindows& w) { w.windows.erase(id); });
    }
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts) return base::fail(CompanionErrorKind::Missing, std::string(slides_views::no_artifacts));
    const store::StoreHandle* store = app_store(app);
    if (!store) return base::fail(CompanionErrorKind::Missing, "the program has no store");
    // The deck's own workspace is made or found on the writer lane.
    auto making = store::write_later(app, *store,
                                     [title = deck.manifest.title, folder = deck.folder](const store::StoreHandle& s) {
                                         return store::open_presentation_project(s, title, folder);
                                     });
    std::optional<store::Project> source = source_workspace(deck.manifest.source, app);
    // Where the user's files to work from go; a folder that cannot be made is the agent's to find out.
    app.background()
        .spawn([references = deck.folder / "references"] {
            // A folder that cannot be made shows when a reference is added to it.
            (void)platform::make_folders(references);
        })
        .detach();
    // Marked before the task is spawned, so there is no gap for a second request. Each way out of
    // the task before the window opens has to erase the mark, or the deck could not be opened
    // again in this run.
    app.update_global<DeckWindows>([&](DeckWindows& w) { w.opening.insert(id); });
    app.spawn([making = std::move(making), deck, source = std::move(source),
               refused = std::move(refused)](runtime::App& app) mutable -> runtime::Task<void> {
           const std::string id = deck.manifest.id;
           auto made = std::move(making);
           base::Result<store::Project> own = co_await std::move(made);
           // Looked up again, as the hub may have changed while the workspace was being made. A
           // missing one is folded into `own`, so that one branch handles both failures.
           auto artifacts = artifacts::Hub::artifacts_entity(app);
           if (own && !artifacts)
               own = base::fail(CompanionErrorKind::Missing, std::string(slides_views::no_artifacts));
           if (!own) {
               app.update_global<DeckWindows>([&](DeckWindows& w) { w.opening.erase(id); });
               warn("a deck could not be opened: ", own.error());
               if (refused) refused(own.error(), app);
               co_return;
           }
           auto held = artifacts->update(
               app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& acx) { return a.serve(id, acx); });
           base::Result<std::string> address = co_await std::move(held);
           // Erased once for both outcomes. From here to the entry in `windows` the task does not
           // suspend, so no other request finds the deck in neither list while its window is being
           // built.
           app.update_global<DeckWindows>([&](DeckWindows& w) { w.opening.erase(id); });
           if (!address) {
               warn("a deck could not be opened: ", address.error());
               co_return;
           }
           auto root = app.new_entity<DeckWindow>([&](DeckWindow::Cx&) {
               return DeckWindow(deck, std::move(*own), std::move(source), std::move(*address), app);
           });
           base::Result<gui::Window*> opened =
               open_companion_window(app, gui::AnyView(root), CompanionKind::Deck,
                                     QString::fromStdString(deck.manifest.title + " \u2014 Slides"));
           if (!opened) {
               warn("a deck could not be opened: ", base::Error(std::move(opened.error())).context("opening the deck"));
               co_return;
           }
           gui::Window& window = **opened;
           // `start` must run before the close rule is installed, since `ask_page` needs the page
           // view that is made there.
           root.update(app, [&](DeckWindow& w, DeckWindow::Cx& cx) { w.start(window, cx); });
           auto page_close = PageClose::install(
               window,
               [weak = root.downgrade()](runtime::App& a) {
                   // The guard holds the window weakly; with the entity gone it answers false,
                   // which lets the close go on.
                   auto deck = weak.upgrade();
                   return deck && deck.read(a).ask_page(settle_script, a);
               },
               app);
           root.update(app, [&](DeckWindow& w, DeckWindow::Cx&) { w.set_page_close(std::move(page_close)); });
           // Listed last, once the window is complete. `released` later erases the entry only if
           // it still names this window.
           app.update_global<DeckWindows>([&](DeckWindows& w) { w.windows[id] = window.id(); });
       })
        .detach();
    return {};
}

}  // namespace

// For callers without a window to show a notice in: what fails after the return is found in the
// log alone.
base::Result<void> open_deck_window(const artifacts::Artifact& deck, runtime::App& app) {
    return open_deck(deck, app, {});
}

// Shows a failure known at once here, and hands `open_deck` the same notice for one that comes
// while the workspace is made.
void open_deck_from_view(const artifacts::Artifact& deck, gui::Window& window, runtime::App& app) {
    if (auto opened = open_deck(deck, app, notice_in(window)); !opened)
        show_notice(window, "deck-open", std::string(deck_could_not_be_opened) + opened.error().with_causes(),
                    gui::NotificationKind::Error);
}

// Waits for a deck that is still being created or imported, then opens it. Failing to make it and
// failing to start opening it end in the same notice; a later refusal goes through `refused`.
void open_when_ready(runtime::Task<base::Result<artifacts::Artifact>> making, gui::Window& window, runtime::App& app) {
    app.spawn([making = std::move(making), asked = window.weak_handle(),
               refused = notice_in(window)](runtime::App& app) mutable -> runtime::Task<void> {
           auto held = std::move(making);
           base::Result<artifacts::Artifact> made = co_await std::move(held);
           base::Result<void> opened =
               made ? open_deck(*made, app, std::move(refused)) : base::Result<void>(base::fail(made.error()));
           // Checked after the wait, as the asking window may have closed or the program begun to
           // quit in the meantime.
           if (opened || app.is_quitting()) co_return;
           const auto shown = asked.lock();
           if (!shown || !*shown) co_return;
           show_notice(**shown, "slides", std::string(deck_could_not_be_made) + opened.error().with_causes(),
                       gui::NotificationKind::Error);
       })
        .detach();
}

// Creates an untitled deck with the "paper" look and leaves the waiting and the opening to
// `open_when_ready`.
void new_deck_window(gui::Window& window, runtime::App& app) {
    auto decks = Decks::global(app);
    if (!decks) return;
    auto making = decks->update(app, [](Decks& d, Decks::Cx& cx) {
        return d.create(std::string(slides_views::untitled_deck), "paper", std::nullopt, cx);
    });
    open_when_ready(std::move(making), window, app);
}

// Differs from a new deck only in where the artifact comes from, so errors of the import reach the
// user by the same notice.
void open_file_as_deck(const fs::path& path, gui::Window& window, runtime::App& app) {
    auto decks = Decks::global(app);
    if (!decks) return;
    auto making = decks->update(app, [&](Decks& d, Decks::Cx& cx) { return d.import_file(path, cx); });
    open_when_ready(std::move(making), window, app);
}

// Ties deck windows into the program: the kind's row for the artifact list, the deck events, and
// the opener that `Decks` calls. It needs the `Decks` entity to exist already and otherwise
// installs nothing.
void install_deck_windows(runtime::App& app) {
    auto decks = Decks::global(app);
    if (!decks) return;
    ArtifactWindowKind row;
    row.kind = std::string(kind_name);
    row.open = &open_deck_window;
    // The app is const here, so the registry is only looked up and not created; a missing one
    // means that no deck window is open.
    row.window_of = [](const std::string& id, const runtime::App& a) -> std::optional<std::uint64_t> {
        const auto* registry = a.try_global<DeckWindows>();
        if (!registry) return std::nullopt;
        const auto open = registry->windows.find(id);
        if (open == registry->windows.end()) return std::nullopt;
        return open->second;
    };
    // The deck takes its artifact's new title; its window follows the list.
    row.folder_moved = [](const artifacts::Artifact& deck, runtime::App& a) {
        if (auto hub = Decks::global(a))
            hub->update(a, [&](Decks& d, Decks::Cx& cx) { d.follow_artifact_title(deck, cx); });
    };
    register_artifact_window_kind(row, app);
    // The subscription is handed to `keep_artifact_events`, as no window owns it, and the handler
    // carries its own copy of the row.
    keep_artifact_events(app.subscribe<slides_views::DeckEvent>(
                             *decks, [row](const slides_views::DeckEvent& event,
                                           runtime::App& a) { on_artifact_event(row, event.deck_id, event.body, a); }),
                         app);
    decks->update(app, [](Decks& d) {
        d.use_window_opener([](const std::string& deck_id, runtime::App& app) {
            auto artifacts = artifacts::Hub::artifacts_entity(app);
            if (!artifacts) return;
            // The deck is looked up by id when the opener is called, not when it is installed, so
            // it opens as the list has it then. An id no longer listed is ignored.
            const artifacts::Artifact* deck = artifacts->read(app).find(deck_id);
            if (!deck) return;
            if (auto opened = open_deck_window(*deck, app); !opened)
                warn("an artifact's window could not be opened: ", opened.error());
        });
    });
}

}  // namespace workspace::slides_window
