#pragma once

// The documents' outline and references lists: the file's language server
// is asked first (its document symbols, its references), and the rows are
// shown in a searchable dialog whose choice opens the place.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/file_view/file_view.h"
#include "kit/picker.h"
#include "runtime/app.h"

namespace code_intel_views {

// One row of a list dialog.
struct ListRow {
    std::string name;
    // Muted beside the name: the symbol's detail, or the reference's line.
    std::string detail;
    // The place's file and line (from 0) shown at the row's end.
    std::string place;
    std::uint64_t depth = 0;
    std::filesystem::path path;
    std::uint32_t line = 0;
};

// The rows whose name, detail or place holds the trimmed query, ignoring
// ASCII case, in their order.
std::vector<std::size_t> matching_rows(const std::vector<ListRow>& rows, std::string_view query);

class ListDelegate final : public kit::PickerDelegate {
public:
    enum class Kind : std::uint8_t { Symbols, Places };
    ListDelegate(std::vector<ListRow> rows, std::shared_ptr<const documents::Navigate> navigate,
                 Kind kind = Kind::Symbols)
        : m_rows(std::move(rows)), m_navigate(std::move(navigate)), m_places(kind == Kind::Places) {}

    std::size_t row_count() const override { return m_shown.size(); }
    runtime::Task<void> search(std::string query, runtime::WeakEntity<kit::Picker> picker, runtime::App& app) override;
    std::optional<gui::Element> render_row(const kit::IndexPath& index, gui::Window& window,
                                           runtime::App& app) const override;
    void select(std::optional<kit::IndexPath> index) override { m_selected = index; }
    void confirm(bool secondary, const kit::PickerPlace& place) override;
    void cancel(const kit::PickerPlace& place) override { place.close_dialog(); }
    // A list of places with none at all found nothing; one filtered to
    // nothing has no match.
    std::string empty_text() const override { return m_places && m_rows.empty() ? "Nothing found." : "No matches"; }

    const std::vector<std::size_t>& shown() const { return m_shown; }

private:
    std::vector<ListRow> m_rows;
    std::vector<std::size_t> m_shown;
    std::optional<kit::IndexPath> m_selected;
    std::shared_ptr<const documents::Navigate> m_navigate;
    bool m_places = false;
};

// The outline's and the references' rows.
std::vector<ListRow> outline_rows(const std::filesystem::path& path,
                                  const std::vector<documents::OutlineEntry>& entries);
std::vector<ListRow> reference_rows(const std::vector<documents::ReferenceEntry>& entries);

// The file's server's outline, or none when no server holds the file open
// or the request fails.
runtime::Task<std::optional<std::vector<documents::OutlineEntry>>> server_outline(runtime::App& app,
                                                                                  std::filesystem::path root,
                                                                                  std::filesystem::path path);
// The server's references at the position, with each place's line as the
// file holds it; none as above.
runtime::Task<std::optional<std::vector<documents::ReferenceEntry>>> server_references(
    runtime::App& app, std::filesystem::path root, std::filesystem::path path,
    documents::TextDocumentPosition position);

// A WorkspaceEdit ("changes" or "documentChanges") as each file's edits, in
// the order given; entries that name no file are left out.
std::vector<editing::FileEdits> workspace_edits(const base::Json& edit);
// How long a rename waits for its server before saying it is not answering.
inline constexpr runtime::Duration rename_deadline = std::chrono::seconds(15);

// The server's rename at the position; none when it answers with no edit,
// an error when no server holds the file open, the server refuses or does
// not answer in time, or a file it names changed after it was asked.
runtime::Task<documents::RenameAnswer> server_rename(runtime::App& app, std::filesystem::path root,
                                                     std::filesystem::path path,
                                                     documents::TextDocumentPosition position, std::string new_name);

// Installs `documents::CodeLists`: the server's rows first, the dialogs.
void install_code_lists(runtime::App& app);

}  // namespace code_intel_views
