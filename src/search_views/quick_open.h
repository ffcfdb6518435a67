#pragma once

// Quick open and symbol search: the kit's picker with the program's
// delegates. Quick open ranks the workspace's file list with the fuzzy
// matcher in the background and applies a result only while its query and
// its list are still the current ones; symbol search merges the folders'
// code indexes. Both hand the choice to a callback of their host.
//
//   search_views::open_quick_open(window, find, [](std::string path, gui::Window&, runtime::App&) { ... });

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/picker.h"
#include "search/find_in_project.h"
#include "search/symbols.h"

namespace search_views {

using OpenPath = std::function<void(const std::string& display_path, gui::Window&, runtime::App&)>;

class QuickOpenDelegate final : public kit::PickerDelegate {
public:
    QuickOpenDelegate(search::FileIndex files, OpenPath on_confirm);

    std::size_t row_count() const override { return m_matches.size(); }
    runtime::Task<void> search(std::string query, runtime::WeakEntity<kit::Picker> picker, runtime::App& app) override;
    std::optional<gui::Element> render_row(const kit::IndexPath& index, gui::Window& window,
                                           runtime::App& app) const override;
    void select(std::optional<kit::IndexPath> index) override { m_selected = index; }
    void confirm(bool secondary, const kit::PickerPlace& place) override;
    void cancel(const kit::PickerPlace& place) override { place.close_dialog(); }

    // A new list (a build finished): the current query is ranked again.
    // Returns the task, which runs to its end on its own.
    runtime::Task<void> set_files(search::FileIndex files, runtime::WeakEntity<kit::Picker> picker, runtime::App& app);

    const search::FileIndex& files() const { return m_files; }
    const std::vector<std::size_t>& matches() const { return m_matches; }
    const std::string& query() const { return m_query; }
    // The ranking of the current query and list.
    void apply(std::vector<std::size_t> matches);

private:
    search::FileIndex m_files;
    OpenPath m_on_confirm;
    std::vector<std::size_t> m_matches;
    std::string m_query;
    std::optional<kit::IndexPath> m_selected;
};

// Opens quick open over the state's file list, building the list first when
// there is none or it is stale (the build is stored in the state even when
// the dialog closes first).
runtime::Entity<kit::Picker> open_quick_open(gui::Window& window, const runtime::Entity<search::FindInProject>& state,
                                             OpenPath on_open);

// A symbol's place: the display path and the zero-based line.
using OpenSymbol =
    std::function<void(const std::string& display_path, std::uint32_t line, gui::Window&, runtime::App&)>;

class SymbolSearchDelegate final : public kit::PickerDelegate {
public:
    struct Folder {
        std::string name;
        std::shared_ptr<search::SymbolIndex> index;
        // Where its index reads: its searches run where looks at it belong.
        std::filesystem::path path = {};
    };
    SymbolSearchDelegate(std::vector<Folder> folders, OpenSymbol on_confirm);

    std::size_t row_count() const override { return m_matches.size(); }
    runtime::Task<void> search(std::string query, runtime::WeakEntity<kit::Picker> picker, runtime::App& app) override;
    std::optional<gui::Element> render_row(const kit::IndexPath& index, gui::Window& window,
                                           runtime::App& app) const override;
    void select(std::optional<kit::IndexPath> index) override { m_selected = index; }
    void confirm(bool secondary, const kit::PickerPlace& place) override;
    void cancel(const kit::PickerPlace& place) override { place.close_dialog(); }
    std::string footnote() const override;

    const std::vector<std::pair<std::size_t, search::IndexedSymbol>>& matches() const { return m_matches; }
    // The sentence of each drive below a folder whose symbols the last
    // search could not read.
    const std::vector<std::string>& unanswered() const { return m_unanswered; }

private:
    std::vector<Folder> m_folders;
    OpenSymbol m_on_confirm;
    std::vector<std::pair<std::size_t, search::IndexedSymbol>> m_matches;
    std::vector<std::string> m_unanswered;
    std::optional<kit::IndexPath> m_selected;
};

// Opens symbol search over the folders' indexes (the `SymbolIndexes`
// global's, empty ones without it), warming each index in the background.
runtime::Entity<kit::Picker> open_symbol_search(gui::Window& window, const std::vector<files::WorkspaceRoot>& folders,
                                                OpenSymbol on_open);

}  // namespace search_views
