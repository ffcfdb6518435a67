#pragma once

// Explanations shared as Markdown files under `.quillmarch/explanations`,
// so that they travel with the code: the file's format and name, writing
// it, reading the folder back, and the queries that put shared files and
// stored explanations side by side for a set of changes, a commit or a path.
// A file is known by its path and blob; an explanation covers a change when
// it lists exactly that pair.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "platform/root.h"
#include "store/handle.h"
#include "store/records.h"

namespace review {

inline constexpr std::string_view explanations_dir = ".quillmarch/explanations";
// What a SHA-1 repository names a deleted file's content; a SHA-256 one
// writes 64 zeros.
inline constexpr std::string_view deleted_blob = "0000000000000000000000000000000000000000";

struct ExplainedFile {
    std::string path = {};
    std::string blob = {};
    friend bool operator==(const ExplainedFile&, const ExplainedFile&) = default;
    friend auto operator<=>(const ExplainedFile&, const ExplainedFile&) = default;
};

struct ExplanationFile {
    std::string body = {};
    std::string author = {};
    std::string agent = {};
    std::vector<ExplainedFile> files = {};
    std::int64_t written = 0;
    friend bool operator==(const ExplanationFile&, const ExplanationFile&) = default;
};

struct SharedExplanation {
    std::string path = {};
    ExplanationFile file = {};
};

struct StoredSource {
    std::int64_t id = 0;
    std::optional<std::int64_t> session_id = {};
    friend bool operator==(const StoredSource&, const StoredSource&) = default;
};
struct SharedFileSource {
    std::string path = {};
    friend bool operator==(const SharedFileSource&, const SharedFileSource&) = default;
};
using ExplanationSource = std::variant<StoredSource, SharedFileSource>;

struct ExplanationEntry {
    ExplanationSource source = StoredSource{};
    std::string title = {};
    std::string body = {};
    std::string author = {};
    std::string agent = {};
    std::vector<ExplainedFile> files = {};
    std::string asked = {};
    std::int64_t written = 0;

    static ExplanationEntry from_shared(const SharedExplanation& shared);
    static ExplanationEntry from_stored(const store::StoredExplanation& stored);
    // False for a stored entry; else the same pairs in any order.
    bool has_same_files(const std::vector<ExplainedFile>& files) const;
    bool covers(const ExplainedFile& file) const;
};

std::string render_explanation_file(const ExplanationFile& file);
std::optional<ExplanationFile> parse_explanation_file(std::string_view text);
std::string explanation_file_name(std::string_view title, std::int64_t written);
// Writes the shared file from the repository's root (its top folder, reached
// from the held workspace) and gives its path under the root; an existing
// file is never replaced.
[[nodiscard]] base::Result<std::string> share_explanation(const platform::Root& root, const ExplanationFile& file);
std::vector<SharedExplanation> read_shared_explanations(const std::filesystem::path& root);

// Inline code naming a file under `top` (with a line after a colon or "#L")
// becomes a link to it in the program; fenced blocks and code already the
// text of a link stay as they are, and so does code naming no such file.
std::string link_code_references(const std::filesystem::path& top, std::string_view text);

std::vector<ExplanationEntry> explanations_for_changes(const store::StoreHandle& store,
                                                       const std::filesystem::path& root,
                                                       const std::vector<ExplainedFile>& changes,
                                                       const std::optional<std::string>& selected);
[[nodiscard]] base::Result<std::vector<ExplanationEntry>> explanations_of_commit(
    const store::StoreHandle& store, const std::filesystem::path& root, std::string_view commit,
    const std::optional<std::string>& selected);
std::vector<ExplanationEntry> explanations_of_file(const store::StoreHandle& store, const std::filesystem::path& root,
                                                   std::string_view path);
std::optional<ExplanationEntry> newest_explanation_of_paths(const store::StoreHandle& store,
                                                            const std::filesystem::path& root,
                                                            const std::vector<ExplainedFile>& files);
std::vector<std::string> stale_files(const std::filesystem::path& root, const ExplanationEntry& entry);
std::optional<ExplanationEntry> newer_explanation(const store::StoreHandle& store, const std::filesystem::path& root,
                                                  const ExplanationEntry& entry);

}  // namespace review
