#pragma once

// The UI tests of a project: one JSON file a test in the project's
// `.quillmarch/tests` folder, named by the test's slug.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "uitest/test_case.h"

namespace uitest {

// A test as the store lists it: its file and what the file holds.
struct ListedTest {
    std::filesystem::path path = {};
    TestCase test = {};
};

// The 32-bit FNV-1a hash of the bytes.
std::uint32_t fnv1a(std::string_view bytes);
// The hash as 8 lower-case hexadecimal digits.
std::string fnv1a_hex(std::string_view bytes);

std::filesystem::path tests_folder(const std::filesystem::path& project_folder);
// The file-name stem of a test's file: "Sign in & out" gives "sign-in-out";
// a name of punctuation only gives "test-" and its hash; a blank one nothing.
std::string test_slug(std::string_view name);
// The prefix, "-", and the text with every character but letters and digits
// turned into "-": "suite-web-npm" for the suite "web/npm".
std::string element_id(std::string_view prefix, std::string_view text);

// A whole file as text: "reading <path>" with the system's error, or with
// "it is not UTF-8 text", when it cannot be read as such.
[[nodiscard]] base::Result<std::string> read_text_file(const std::filesystem::path& path);
[[nodiscard]] base::Result<TestCase> read_test_file(const std::filesystem::path& path);
// Creates the folder when missing and replaces the file in one step.
[[nodiscard]] base::Result<void> write_test_file(const std::filesystem::path& path, const TestCase& test);

// Whether the first test comes before the second: names lower-cased in full
// Unicode, then compared byte by byte. For a stable sort.
bool test_name_order(const ListedTest& a, const ListedTest& b);
// The tests that read, sorted by name; files that do not read are left out.
std::vector<ListedTest> list_tests(const std::filesystem::path& project_folder);
// Writes a new test under its slug; refuses a blank name or a taken slug.
[[nodiscard]] base::Result<std::filesystem::path> create_test(const std::filesystem::path& project_folder,
                                                              const TestCase& test);
// Every occurrence of each non-empty password replaced by "(the saved password)".
std::string hide_saved_passwords(std::string_view text, const std::vector<std::string>& passwords);

}  // namespace uitest
