/*
 * Turns test names into file names and carries tests between memory and the JSON files in a
 * project's tests folder. Reading goes from the raw file through a UTF-8 check to the parser, and
 * listing takes each file along that same path before sorting by lower-cased name. Both ways of
 * writing place the path beneath a held folder, so the caller must have the workspace around the
 * project held beforehand. One replaces what is there; the other, for new tests, refuses a taken
 * file name.
 */
#include "uitest/test_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/path_looks.h"
#include "platform/path_text.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "search/find_in_project.h"
#include "uitest/error.h"

namespace uitest {

// Unsigned arithmetic wraps modulo 2^32, which the hash relies on. Empty input skips the loop and
// gives the starting value, 811c9dc5 in hexadecimal.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

std::string fnv1a_hex(std::string_view bytes) { return fmt::format("{:08x}", fnv1a(bytes)); }

std::filesystem::path tests_folder(const std::filesystem::path& project_folder) {
    return project_folder / ".quillmarch" / "tests";
}

namespace detail {

// Alphabetic takes in the letters of all scripts; the number categories add digits and signs such
// as ² and ½. A combining accent such as U+0301 is neither, so the callers treat it as a
// separator.
bool is_letter_or_digit(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(u);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace detail

// Walks the lower-cased name and joins its runs of letters and digits with single dashes: "  Cart
// -- 2!" becomes "cart-2".
std::string test_slug(std::string_view name) {
    const std::string lowered = search::unicode_lower(name);
    std::string slug;
    bool dash = false;
    for (std::size_t at = 0; at < lowered.size();) {
        const base::Utf8Char c = base::decode_utf8(lowered, at);
        if (detail::is_letter_or_digit(c.code_point)) {
            // A dash is written only when a letter or digit follows and something stands before
            // it, so none leads, trails or doubles.
            if (dash && !slug.empty()) slug += '-';
            dash = false;
            slug.append(lowered, at, c.length);
        } else {
            dash = true;
        }
        at += c.length;
    }
    // Hashes the name as given, not its lower-cased form. A name like "!!!" thus still gets a
    // file, while a blank one returns empty, which create_test refuses.
    if (slug.empty() && !base::is_blank(name)) return "test-" + fnv1a_hex(name);
    return slug;
}

// Unlike test_slug, keeps the case and gives each other character its own dash: prefix "x" and
// text "a//B" give "x-a--B".
std::string element_id(std::string_view prefix, std::string_view text) {
    std::string id = std::string(prefix) + "-";
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        if (detail::is_letter_or_digit(c.code_point))
            id.append(text.substr(at, c.length));
        else
            id += '-';
        at += c.length;
    }
    return id;
}

namespace {

// A test, a report or a result is some kilobytes; one of this size is no
// test's own.
constexpr std::size_t most_text_file_bytes = 64 * 1024 * 1024;

std::unexpected<base::Error> reading_failed(const std::string& shown, std::string cause) {
    return base::fail(base::Error(UitestErrorKind::Read, std::move(cause)).context("reading " + shown));
}

}  // namespace

base::Result<std::string> read_text_file(const std::filesystem::path& path) {
    const std::string shown = platform::path_text(path);
    // A pipe an agent puts among the tests is refused, never waited for.
    auto read = platform::read_named_file(path, most_text_file_bytes);
    if (!read) return reading_failed(shown, read.error().message());
    std::string text = std::move(*read);
    if (!base::is_valid_utf8(text)) return reading_failed(shown, "it is not UTF-8 text");
    return text;
}

base::Result<TestCase> read_test_file(const std::filesystem::path& path) {
    const std::string text = QM_TRY(read_text_file(path));
    auto test = parse_test_case(text);
    if (!test) return base::fail(std::move(test).error().context(platform::path_text(path) + " is not a test"));
    return std::move(*test);
}

namespace {

// The project a test's file belongs to: its tests live in
// ".quillmarch/tests" there; a file elsewhere stands in its own folder.
std::filesystem::path project_of(const std::filesystem::path& test_file) {
    // Both folder names must match: "/p/.quillmarch/tests/cart.json" gives "/p", but
    // "/p/tests/cart.json" gives "/p/tests".
    const std::filesystem::path folder = test_file.parent_path();
    if (folder.filename() == "tests" && folder.parent_path().filename() == ".quillmarch")
        return folder.parent_path().parent_path();
    return folder;
}

std::unexpected<base::Error> writing_failed(const std::filesystem::path& path, base::Error error) {
    return base::fail(
        std::move(error).context("writing " + platform::path_text(path)).with_kind(UitestErrorKind::Write));
}

// An agent may have put links in the project: the test's folder is reached
// from the project and never outside it.
const platform::AtomicWrite making_folders{.make_folders = true};

}  // namespace

base::Result<void> write_test_file(const std::filesystem::path& path, const TestCase& test) {
    // Beneath the held workspace that holds the project, so that the root is
    // never made from the path being written; a project no open workspace
    // holds is refused.
    base::Result<void> written = [&]() -> base::Result<void> {
        // QM_TRY returns from the lambda, not the function, so a refused folder, a refused place
        // and a failed write all reach the one check below and get the path and the Write kind.
        const platform::Root project = QM_TRY(platform::Root::held_folder(project_of(path)));
        const platform::Place place = QM_TRY(project.place(path));
        return platform::write_file_atomically(place, test_case_text(test), making_folders);
    }();
    if (!written) return writing_failed(path, std::move(written).error());
    return {};
}

// Of two names that differ only in case neither comes first, so a stable sort leaves them as they
// stood.
bool test_name_order(const ListedTest& a, const ListedTest& b) {
    return search::unicode_lower(a.test.name) < search::unicode_lower(b.test.name);
}

std::vector<ListedTest> list_tests(const std::filesystem::path& project_folder) {
    std::vector<std::pair<std::string, ListedTest>> found;
    const std::filesystem::path folder = tests_folder(project_folder);
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    // A folder that cannot be listed gives an empty list, not an error.
    if (!entries) return {};
    for (const platform::FolderEntry& entry : *entries) {
        const std::filesystem::path path = folder / entry.name;
        const std::string& file_name = entry.name;
        // A name that only begins with "." has no extension.
        const std::size_t dot = file_name.rfind('.');
        // The match is case-sensitive: "cart.json" is read, "cart.JSON" and ".json" are not.
        if (dot == std::string::npos || dot == 0 || file_name.substr(dot + 1) != "json") continue;
        auto test = read_test_file(path);
        if (!test) continue;
        std::string key = search::unicode_lower(test->name);
        found.emplace_back(std::move(key), ListedTest{path, std::move(*test)});
    }
    // Keys are lower-cased once while reading, not at every comparison; equal keys keep the order
    // in which the folder gave them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ListedTest> out;
    out.reserve(found.size());
    for (auto& [key, test] : found) out.push_back(std::move(test));
    return out;
}

base::Result<std::filesystem::path> create_test(const std::filesystem::path& project_folder, const TestCase& test) {
    const std::string slug = test_slug(test.name);
    if (slug.empty()) return base::fail(UitestErrorKind::Refused, "Give the test a name.");
    const std::filesystem::path path = tests_folder(project_folder) / (slug + ".json");
    // The name is taken only by the rename that refuses to replace, in the
    // folder opened for the write: nothing swapped in between is written.
    auto file = [&]() -> base::Result<platform::AtomicFile> {
        const platform::Root project = QM_TRY(platform::Root::held_folder(project_folder));
        const platform::Place place = QM_TRY(project.place(path));
        return platform::AtomicFile::create(place, making_folders);
    }();
    if (!file) return writing_failed(path, std::move(file).error());
    const std::string text = test_case_text(test);
    const std::string_view pieces[] = {text};
    if (auto written = file->write(pieces); !written) return writing_failed(path, std::move(written).error());
    // The text is complete before the file gets its name. The slug decides what is taken: with
    // "Sign in" stored, "SIGN IN!" is refused too, as both give "sign-in.json".
    if (const int code = file->commit_as(path.filename().string(), false); code == EEXIST)
        return base::fail(UitestErrorKind::Refused,
                          fmt::format("There is already a test named \u201c{}\u201d.", test.name));
    else if (code != 0)
        return writing_failed(path, base::Error(base::errno_text(code)));
    return path;
}

std::string hide_saved_passwords(std::string_view text, const std::vector<std::string>& passwords) {
    std::string out(text);
    for (const std::string& password : passwords) {
        // An empty password would be found at the same place for ever, since `from` would not
        // move.
        if (password.empty()) continue;
        std::string next;
        std::size_t from = 0;
        // Copies the text between matches into `next` and searches on in `out`, so the words put
        // in are not searched again for the same password.
        for (std::size_t at = out.find(password); at != std::string::npos; at = out.find(password, from)) {
            next.append(out, from, at - from);
            next += "(the saved password)";
            from = at + password.size();
        }
        next.append(out, from);
        out = std::move(next);
    }
    return out;
}

}  // namespace uitest
