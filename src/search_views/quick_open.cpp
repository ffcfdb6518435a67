/*
 * Two pickers, one over the workspace's files and one over its symbols. Each delegate starts its
 * search as a task that reaches it again only through a weak picker handle, and its rows are
 * positions or symbols checked against the current lists before they are drawn or opened. The file
 * picker opens at once on the list the find model keeps and, where that is missing or stale, ranks
 * again when a new one arrives. The symbol picker asks the folders' indexes, shows answers as they
 * are taken, and goes round again for drives that stayed silent.
 */
#include "search_views/quick_open.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "kit/label.h"
#include "kit/theme.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "remote/once_answered.h"
#include "search/quick_open_ranking.h"
#include "search/workspace_search.h"
#include "ui/file_icons.h"

namespace search_views {

using gui::rem;
using runtime::App;
using runtime::Context;
using runtime::Task;
using runtime::WeakEntity;

namespace {

// Both parts are views into `path` and last only as long as it does, so `render_row` copies them
// into strings for its elements. "main.cpp" alone gives an empty folder.
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {path, {}};
    return {path.substr(slash + 1), path.substr(0, slash)};
}

// Ranks on a background worker, then hands the result to the picker in `app`. The worker holds its
// own copy of the query and its own share of the list, so replacing the delegate's list meanwhile
// does not disturb it.
Task<void> rank(std::string query, search::FileIndex files, WeakEntity<kit::Picker> picker, App& app) {
    // A newer query's ranking drops this task, which stops the ranking.
    auto job = app.background().spawn([query, files](std::stop_token stop) {
        return search::match_files(query, *files, search::QUICK_OPEN_ROWS, search::Ties::ListOrder, stop);
    });
    auto matches = co_await std::move(job);
    (void)picker.update(app, [&](kit::Picker& p, Context<kit::Picker>& cx) {
        auto& d = p.delegate_as<QuickOpenDelegate>();
        // A result for another query or another list is stale.
        if (d.query() != query || d.files() != files) return;
        // The matches are positions in `files`, not paths, so they mean something only with that
        // very list; the test above compares which list it is, not what it contains.
        d.apply(std::move(matches));
        p.results_changed(cx, true);
    });
}

}  // namespace

// A missing list becomes an empty one, so the methods can dereference `m_files` without a test.
// The ranking for the empty query runs right here rather than in a task, so the picker has its
// rows before anything is typed.
QuickOpenDelegate::QuickOpenDelegate(search::FileIndex files, OpenPath on_confirm)
    : m_files(files ? std::move(files) : std::make_shared<const search::FileList>()),
      m_on_confirm(std::move(on_confirm)) {
    m_matches = search::match_files("", *m_files);
}

// `m_query` is set before the ranking starts, because `rank` compares it with its own query when
// it comes back and drops the result if they differ.
Task<void> QuickOpenDelegate::search(std::string query, WeakEntity<kit::Picker> picker, App& app) {
    m_query = query;
    return rank(std::move(query), m_files, std::move(picker), app);
}

// Ranks the new list for the query already typed. The list must not be null, since only the
// constructor puts an empty one in its place. Until the ranking is applied, `m_matches` still
// holds positions from the former list, and the bounds tests in `render_row` and `confirm` keep
// them from reading past a shorter one.
Task<void> QuickOpenDelegate::set_files(search::FileIndex files, WeakEntity<kit::Picker> picker, App& app) {
    m_files = std::move(files);
    return rank(m_query, m_files, std::move(picker), app);
}

void QuickOpenDelegate::apply(std::vector<std::size_t> matches) { m_matches = std::move(matches); }

std::optional<gui::Element> QuickOpenDelegate::render_row(const kit::IndexPath& index, gui::Window& window,
                                                          App& app) const {
    // Two bounds are tested: the row within the matches, and the position found there within the
    // list.
    if (index.row >= m_matches.size() || m_matches[index.row] >= m_files->size()) return std::nullopt;
    const std::string& path = (*m_files)[m_matches[index.row]];
    auto [name, folder] = split_last(path);
    return kit::picker_row(window, m_selected == index)
        .child(ui::file_icon(name, 16).flex_none())
        .child(gui::div().flex_none().child(std::string(name)))
        .child(gui::div()
                   .min_w(gui::px(0))
                   .truncate()
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::string(folder)));
}

// With nothing selected, or a position the list no longer has, the dialog stays open. The path is
// copied out before the dialog closes, and the callback runs after that.
void QuickOpenDelegate::confirm(bool, const kit::PickerPlace& place) {
    if (!m_selected) return;
    if (m_selected->row >= m_matches.size() || m_matches[m_selected->row] >= m_files->size()) return;
    std::string path = (*m_files)[m_matches[m_selected->row]];
    place.close_dialog();
    if (m_on_confirm) m_on_confirm(path, place.window, place.app);
}

// The picker opens on whatever list the state has, even none, and the walk of the folders goes on
// behind it.
runtime::Entity<kit::Picker> open_quick_open(gui::Window& window, const runtime::Entity<search::FindInProject>& state,
                                             OpenPath on_open) {
    App& app = window.app();
    const search::FindInProject& find = state.read(app);
    bool rebuild = !find.file_list || find.file_list_stale;
    auto picker = kit::Picker::create(app, std::make_unique<QuickOpenDelegate>(find.file_list, std::move(on_open)),
                                      "Go to file\u2026");
    kit::open_picker_dialog(window, picker, "quick-open");
    if (rebuild) {
        auto folders = find.folders();
        auto weak_state = state.downgrade();
        auto weak_picker = picker.downgrade();
        // Detached and holding only weak handles, so closing the picker does not end the walk: the
        // state still gets the list, and the next opening can start from it.
        app.spawn([folders, weak_state, weak_picker](App& app) -> Task<void> {
               auto job = search::workspace_files_where_they_lie(app, folders);
               auto list = co_await std::move(job);
               (void)weak_state.update(app, [&](search::FindInProject& f, Context<search::FindInProject>& cx) {
                   f.file_list = list;
                   f.file_list_stale = false;
                   cx.notify();
               });
               // The ranking task is taken out of the update and awaited after it, because `rank`
               // updates the same picker itself when it finishes. If the picker is gone, there is
               // no task to await.
               std::optional<Task<void>> rerank;
               (void)weak_picker.update(app, [&](kit::Picker& p, Context<kit::Picker>&) {
                   rerank = p.delegate_as<QuickOpenDelegate>().set_files(list, weak_picker, app);
               });
               if (rerank) co_await std::move(*rerank);
           })
            .detach();
    }
    return picker;
}

SymbolSearchDelegate::SymbolSearchDelegate(std::vector<Folder> folders, OpenSymbol on_confirm)
    : m_folders(std::move(folders)), m_on_confirm(std::move(on_confirm)) {}

// Searches in rounds. The first shows each folder's symbols as its answer is taken; every later
// one waits for the drives that stayed silent, asks again and adds what is new below the rows
// shown.
Task<void> SymbolSearchDelegate::search(std::string query, WeakEntity<kit::Picker> picker, App& app) {
    // A coroutine lambda without captures: its parameters are copied into the coroutine's frame,
    // whereas captures would go with the lambda object at the end of this statement. Nor does it
    // hold the delegate, which it finds through the picker each time.
    return [](std::string query, std::vector<Folder> folders, WeakEntity<kit::Picker> picker, App& app) -> Task<void> {
        std::string trimmed(base::trim_unicode_space(query));
        // One slot for each folder, so a folder's newer answer replaces its older one and the
        // others keep theirs.
        std::vector<std::vector<search::IndexedSymbol>> found(folders.size());
        // A drive's sentence stays from the last search until this one has
        // heard from the drive, so that it does not blink as one types.
        std::optional<std::vector<std::string>> unanswered;
        // Copies the symbols instead of moving them, because `found` is ranked anew after each
        // further answer. Each symbol carries its folder's index, which `render_row` and `confirm`
        // use to name the folder.
        const auto ranked_found = [&] {
            std::vector<std::pair<std::size_t, search::IndexedSymbol>> merged;
            for (std::size_t f = 0; f < found.size(); ++f)
                for (const search::IndexedSymbol& symbol : found[f]) merged.emplace_back(f, symbol);
            return search::rank_symbols(trimmed, std::move(merged));
        };
        const auto show = [&] {
            auto ranked = ranked_found();
            (void)picker.update(app, [&](kit::Picker& p, Context<kit::Picker>& cx) {
                auto& delegate = p.delegate_as<SymbolSearchDelegate>();
                delegate.m_matches = std::move(ranked);
                // Unset means leave the sentences of the last search; set but empty means clear
                // them.
                if (unanswered) delegate.m_unanswered = *unanswered;
                p.results_changed(cx, true);
            });
        };
        if (trimmed.empty()) {
            // Sets an empty list, not an unset one, so that clearing the query takes away the
            // sentences along with the rows.
            unanswered.emplace();
            show();
            co_return;
        }
        // With its drive's deadline: a folder on a drive that does not
        // answer tells its sentence under the others' symbols.
        const auto search_here = [&](std::size_t i) {
            // The work takes the query and a share of the index by value, so it does not depend on
            // this coroutine's frame while it runs elsewhere. The symbol limit is passed for each
            // folder, before the results are merged.
            return remote::look_handing_over(
                app, {folders[i].path},
                [trimmed, index = folders[i].index]() -> base::Result<std::vector<search::IndexedSymbol>> {
                    return index->search(trimmed, search::MAX_SYMBOLS);
                },
                remote::Handover::Again, remote::Late::FillsIn);
        };
        std::vector<std::string> held;
        // The lanes of the drives that did not answer by their deadline.
        std::vector<std::string> silent;
        // A drive is listed once however many folders lie on it, so a later round waits for it
        // once.
        const auto silent_too = [&](std::string lane) {
            if (std::ranges::find(silent, lane) == silent.end()) silent.push_back(std::move(lane));
        };
        // Stores an answer and returns true. A failure returns false and leaves the slot as it
        // was, so symbols found earlier stay; its sentence is kept once even if several folders
        // report it.
        const auto take = [&](std::size_t i, base::Result<std::vector<search::IndexedSymbol>> answer) {
            if (answer) {
                found[i] = std::move(*answer);
                return true;
            }
            const std::string& sentence = answer.error().message();
            if (std::ranges::find(held, sentence) == held.end()) held.push_back(sentence);
            // Only an unreachable drive brings on another round. Other errors are told in the
            // footnote and not tried again.
            if (answer.error().is(remote::RemoteErrorKind::Unreachable))
                if (std::optional<std::string> lane = remote::drive_of(folders[i].path)) silent_too(std::move(*lane));
            return false;
        };
        // What a drive gives after its deadline goes below the rows shown,
        // the highlight kept, and its sentence goes.
        const auto join = [&] {
            auto ranked = ranked_found();
            (void)picker.update(app, [&](kit::Picker& p, Context<kit::Picker>& cx) {
                auto& delegate = p.delegate_as<SymbolSearchDelegate>();
                // Read before the rows are replaced. Where there were rows, a plain redraw keeps
                // the highlight; where there were none, the picker is told of new results as after
                // a first search.
                const bool had_rows = !delegate.m_matches.empty();
                delegate.m_matches = search::join_symbols(std::move(delegate.m_matches), std::move(ranked));
                delegate.m_unanswered = held;
                if (had_rows)
                    cx.notify();
                else
                    p.results_changed(cx, true);
            });
        };
        // Each folder is searched where looks at it belong, all at once and
        // shown local ones first: a folder on a drive that does not answer
        // holds back only its own symbols, and the others show as each
        // folder answers. While the picker is open, a drive silent past its
        // deadline is asked again once it answers.
        std::vector<std::size_t> order;
        // Folders without an index are left out. The partition then keeps the workspace's order
        // within each half: with folder 0 on a drive and folders 1 and 2 local, the order is 1, 2,
        // 0.
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (folders[i].index) order.push_back(i);
        std::ranges::stable_partition(order,
                                      [&](std::size_t i) { return !remote::drive_of(folders[i].path).has_value(); });
        // `late` is false in the first round only. The loop ends after the first round that leaves
        // no drive silent.
        for (bool late = false;; late = true) {
            if (late) {
                // Waits until every silent drive has answered, one after another. Both lists are
                // cleared only then, so after the new round they name just the drives that failed
                // in it.
                for (const std::string& lane : silent) {
                    auto answered = remote::once_drive_answers(app, lane);
                    co_await std::move(answered);
                }
                held.clear();
                silent.clear();
            }
            std::vector<std::pair<std::size_t, Task<base::Result<std::vector<search::IndexedSymbol>>>>> looks;
            for (const std::size_t i : order) looks.emplace_back(i, search_here(i));
            std::vector<std::size_t> answered;
            // The looks are all made before the first is awaited, but their answers are taken in
            // `order`: a slow folder holds up the showing of those behind it, which is why the
            // local ones lead.
            for (auto& [i, look] : looks) {
                base::Result<std::vector<search::IndexedSymbol>> answer = co_await std::move(look);
                if (!take(i, std::move(answer))) continue;
                // Only folders that answered have the drives below them read in this round.
                answered.push_back(i);
                if (!late) show();
            }
            // Then the drives mounted below the folders that answered, each
            // on its own thread with its own deadline: held, the symbols
            // found here stay shown and the drive's sentence is put under
            // them.
            std::vector<std::pair<std::size_t, Task<search::DrivesRead>>> readings;
            for (const std::size_t i : answered)
                readings.emplace_back(i, app.spawn(folders[i].index->read_drives_below(app)));
            for (auto& [i, reading] : readings) {
                search::DrivesRead read = co_await std::move(reading);
                for (std::string& sentence : read.unanswered)
                    if (std::ranges::find(held, sentence) == held.end()) held.push_back(std::move(sentence));
                for (std::string& lane : read.unanswered_lanes) silent_too(std::move(lane));
                // Nothing newly read means the index has nothing to add, so the second search is
                // spared.
                if (!read.read) continue;
                // Searches the whole folder again, now with the drive's symbols in the index; the
                // answer replaces the folder's slot, so the earlier symbols are not doubled.
                auto look = search_here(i);
                base::Result<std::vector<search::IndexedSymbol>> answer = co_await std::move(look);
                (void)take(i, std::move(answer));
                if (!late) show();
            }
            if (late) {
                join();
            } else {
                // Only here, with every folder and drive of the first round heard or past its
                // deadline, do this search's sentences replace those of the last one.
                unanswered = held;
                show();
            }
            if (silent.empty()) co_return;
        }
    }(std::move(query), m_folders, std::move(picker), app);
}

// Joins the sentences with spaces and closes each with a full stop where it lacks one: "A" and
// "B." become "A. B.".
std::string SymbolSearchDelegate::footnote() const {
    std::string note;
    for (const std::string& sentence : m_unanswered) {
        if (!note.empty()) note += ' ';
        note += sentence;
        if (!sentence.empty() && sentence.back() != '.') note += '.';
    }
    return note;
}

std::optional<gui::Element> SymbolSearchDelegate::render_row(const kit::IndexPath& index, gui::Window& window,
                                                             App& app) const {
    if (index.row >= m_matches.size()) return std::nullopt;
    const auto& [folder, symbol] = m_matches[index.row];
    std::string path = symbol.path ? *symbol.path : std::string();
    // The folder's name goes in front only with two folders or more: "app/src/main.cpp:12",
    // otherwise "src/main.cpp:12". The line is shown as the index counts it, while `confirm`
    // passes it on less one.
    std::string location = m_folders.size() >= 2 && folder < m_folders.size()
                               ? fmt::format("{}/{}:{}", m_folders[folder].name, path, symbol.line)
                               : fmt::format("{}:{}", path, symbol.line);
    QColor muted = kit::color(app, "muted.foreground");
    return kit::picker_row(window, m_selected == index)
        .child(gui::div().flex_none().w(rem(3)).text_xs().text_color(muted).child(symbol.kind))
        .child(gui::div().flex_none().child(symbol.name))
        .child(gui::div().min_w(gui::px(0)).truncate().text_xs().text_color(muted).child(location));
}

void SymbolSearchDelegate::confirm(bool, const kit::PickerPlace& place) {
    if (!m_selected || m_selected->row >= m_matches.size()) return;
    // A copy, not a reference into `m_matches`, so the symbol stays whole whatever closing the
    // dialog does to the rows.
    auto [folder, symbol] = m_matches[m_selected->row];
    place.close_dialog();
    if (folder >= m_folders.size() || !m_on_confirm) return;
    std::string path = symbol.path ? *symbol.path : std::string();
    if (m_folders.size() >= 2) path = fmt::format("{}/{}", m_folders[folder].name, path);
    m_on_confirm(path, symbol.line > 0 ? symbol.line - 1 : 0, place.window, place.app);
}

// Every folder gets an index: where no global is set, it has no `for_root`, or that gives null, an
// empty index stands in, so the folder simply adds no symbols.
runtime::Entity<kit::Picker> open_symbol_search(gui::Window& window, const std::vector<files::WorkspaceRoot>& folders,
                                                OpenSymbol on_open) {
    App& app = window.app();
    const auto* indexes = app.try_global<search::SymbolIndexes>();
    std::vector<SymbolSearchDelegate::Folder> list;
    for (const auto& root : folders) {
        std::shared_ptr<search::SymbolIndex> index =
            indexes && indexes->for_root ? indexes->for_root(root.path) : nullptr;
        if (!index) index = std::make_shared<search::EmptySymbolIndex>();
        // The first query should not wait for the index's first build, nor
        // for the first reading of a drive below the folder.
        app.spawn([index, path = root.path](App& app) -> Task<void> {
               // The refresh runs where looks at this path belong and is awaited before the drives
               // below the folder are read. The task is detached and shares the index, so it goes
               // on even if the picker closes first.
               auto here = remote::look_at(app, path, [index] { index->refresh(); });
               co_await std::move(here);
               auto drives = index->read_drives_below(app);
               (void)co_await std::move(drives);
           })
            .detach();
        // The index is moved only now, after the task above has taken its own share of it.
        list.push_back({root.name, std::move(index), root.path});
    }
    auto picker = kit::Picker::create(app, std::make_unique<SymbolSearchDelegate>(std::move(list), std::move(on_open)),
                                      "Go to symbol (function, class, type)\u2026");
    // Near the top, so that neither the rows nor a drive's sentence under
    // them move as the list changes its length.
    kit::open_picker_dialog(window, picker, kit::PickerDialog{.id = "symbol-search", .near_top = true});
    return picker;
}

}  // namespace search_views
