/*
 * Turns what a test run leaves behind, its output or its report files, into cases with an outcome,
 * a message and a source position. SuiteCaseReader ties it together: its constructor creates a
 * line reader for Cargo and Go, add_output feeds that reader whole lines as the pieces arrive, and
 * finish collects its cases or reads the reports of the other tools. finish then shortens the
 * messages and looks in them for a source line. The line readers give their cases away when they
 * finish, so finish belongs once at the end. Input that cannot be read or parsed yields no cases,
 * not an error.
 */
#include "uitest/suite_read.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_map>

#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/path_looks.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "uitest/record_values.h"
#include "uitest/test_files.h"

namespace uitest {

namespace fs = std::filesystem;

namespace {

// Digits with an optional plus; a sign, other characters, empty text or a value beyond 32 bits
// give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::string_view trim(std::string_view text) {
    // Whether char is signed depends on the platform, so bytes from 0x80 up are excluded
    // explicitly; they may belong to a Unicode space.
    const auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    // Text that starts and ends with visible ASCII has nothing to trim and skips the slower
    // Unicode scan.
    if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
    return base::trim_unicode_space(text);
}

// Seconds as whole milliseconds, halves away from zero, held to the u64 range.
std::uint64_t seconds_to_millis(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    if (std::isnan(ms) || ms <= 0) return 0;
    // The literal rounds up to 2^64 as a double, and casting a value that large would be
    // undefined, hence >= and not >.
    if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

// A path made relative to the folder, with "/" between its parts, when it
// lies inside it; none otherwise.
std::optional<std::string> inside(const fs::path& path, const fs::path& folder) {
    const std::optional<fs::path> below = platform::lexically_below(folder, path);
    if (!below) return std::nullopt;
    // The folder itself has an empty relative path, written as ".".
    std::string text = below->empty() ? std::string(".") : platform::path_text(*below);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// "a\r\n\nb\n" gives "a", "" and "b": blank lines are passed on, while the final line break opens
// no further line. The lines are views into `text` and must not outlive it.
template <typename Each>
void each_line(std::string_view text, Each&& each) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, end - from);
        if (line.ends_with('\r')) line.remove_suffix(1);
        each(line);
        from = end + 1;
    }
}

// The line without its leading white space; most lines have none.
std::string_view without_lead(std::string_view line) {
    // Text that starts with visible ASCII comes back unchanged, without the Unicode scan.
    if (line.empty() || (line[0] > ' ' && static_cast<unsigned char>(line[0]) < 0x80)) return line;
    return base::trim_unicode_space_start(line);
}

// Follows the output of `cargo test` line by line. A "Running" or "Doc-tests" line sets the group
// for the results after it. The output of failed tests comes later than their result lines, under
// headers of its own, so it is gathered in blocks and joined to the cases by name in finish.
class CargoReader final : public CaseLineReader {
public:
    void expect_lines(std::size_t lines) override { m_cases.reserve(lines); }
    void add_line(std::string_view line) override {
        const std::string_view lead = without_lead(line);
        if (lead.starts_with("Running ")) {
            start_program(lead.substr(8));
            m_capture = false;
        } else if (lead.starts_with("Doc-tests ")) {
            m_group = std::string(lead.substr(10)) + " (docs)";
            // Tested on the line as it stands, so an indented line of this form is not taken for a
            // result.
            m_capture = false;
        } else if (line.starts_with("test ") && line.find(" ... ") != std::string_view::npos) {
            // add_result relies on both checks made here: the prefix and a " ... " within the
            // line.
            add_result(line);
        } else if (line.size() >= 10 && line.starts_with("---- ") && line.ends_with(" ----")) {
            // "---- tests::adds stdout ----" leaves "tests::adds stdout". The length check keeps
            // the subtraction from wrapping: "---- ----" has nine characters and would match both
            // the start and the end.
            std::string_view name = line.substr(5, line.size() - 10);
            // Cuts off the stream's name at the last space, so a documentation test's name keeps
            // the spaces it contains.
            if (const std::size_t space = name.rfind(' '); space != std::string_view::npos)
                name = name.substr(0, space);
            m_blocks.push_back({std::string(name), {}});
            m_capture = true;
        } else if (line == "failures:" || line.starts_with("test result:")) {
            // "failures:" stands before the blocks and again before the closing list of names, so
            // the last block ends here and does not swallow that list.
            m_capture = false;
        } else if (m_capture) {
            // m_capture is switched on only after a block has been pushed, so there is a last
            // block to append to.
            m_blocks.back().second.append(line);
            m_blocks.back().second += '\n';
        }
    }

    std::vector<Case> finish() override {
        if (m_blocks.empty()) return std::move(m_cases);
        // Each block goes to the last case of its name that has no message yet.
        // A cheap sieve first: most cases have no block.
        const auto sieve_bit = [](std::string_view name) -> std::size_t {
            if (name.empty()) return 0;
            // Equal names give equal bits, so no match can be lost. Different names may share a
            // bit, which costs one needless look-up in the map.
            return (name.size() * 131 + static_cast<unsigned char>(name.back()) * 31 +
                    static_cast<unsigned char>(name[name.size() / 2]) * 7 +
                    static_cast<unsigned char>(name[name.size() > 1 ? name.size() - 2 : 0])) %
                   4096;
        };
        std::bitset<4096> sieve;
        // The keys are views into the names in m_blocks, so m_blocks must not change while this
        // map is in use.
        std::unordered_map<std::string_view, std::vector<std::size_t>> open;
        open.reserve(m_blocks.size());
        for (const auto& block : m_blocks) {
            open.try_emplace(block.first);
            sieve.set(sieve_bit(block.first));
        }
        for (std::size_t i = 0; i < m_cases.size(); ++i) {
            // A case that already has a message, such as the reason of an ignored test, takes no
            // block.
            if (m_cases[i].message || !sieve.test(sieve_bit(m_cases[i].name))) continue;
            if (auto it = open.find(m_cases[i].name); it != open.end()) it->second.push_back(i);
        }
        for (auto& [name, text] : m_blocks) {
            auto it = open.find(name);
            if (it == open.end() || it->second.empty()) continue;
            Case& c = m_cases[it->second.back()];
            // The index is used up, so a second block of the same name cannot overwrite this
            // message.
            it->second.pop_back();
            c.message = std::string(trim(text));
            // Searches the untrimmed block; without a recognisable panic the case keeps no
            // position.
            if (auto at = panic_location(text)) {
                c.file = std::move(at->first);
                c.line = at->second;
            }
        }
        return std::move(m_cases);
    }

private:
    // "unittests src/lib.rs (target/debug/deps/calc-1a2b)" gives the group "calc", and
    // "tests/api.rs (target/debug/deps/api-3c4d)" gives "api (tests/api.rs)". When no program name
    // can be read from the brackets, an integration test's group is its path alone.
    void start_program(std::string_view rest) {
        const std::string_view head = rest.substr(0, rest.find(" ("));
        std::string program;
        if (const std::size_t open = rest.rfind('('); open != std::string_view::npos) {
            std::string_view binary = rest.substr(open + 1);
            while (binary.ends_with(')')) binary.remove_suffix(1);
            if (const std::size_t slash = binary.find_last_of("/\\"); slash != std::string_view::npos)
                binary = binary.substr(slash + 1);
            // Cargo ends the binary's name with a dash and a hash. The last dash is the one to cut
            // at, as the name may contain others.
            if (const std::size_t dash = binary.rfind('-'); dash != std::string_view::npos)
                program = binary.substr(0, dash);
        }
        if (head.starts_with("unittests ")) {
            m_group = program;
        } else if (!program.empty()) {
            m_group = program + " (" + std::string(head) + ")";
        } else {
            m_group = head;
        }
    }

    void add_result(std::string_view line) {
        // The last " ... " separates the status, so one inside the name does no harm.
        const std::size_t split = line.rfind(" ... ");
        const std::string_view status = trim(line.substr(split + 5));
        CaseOutcome outcome = CaseOutcome::Passed;
        std::string_view reason;
        if (status == "ok") {
            outcome = CaseOutcome::Passed;
        } else if (status == "FAILED") {
            outcome = CaseOutcome::Failed;
        } else if (status == "ignored") {
            outcome = CaseOutcome::Skipped;
        } else if (status.starts_with("ignored, ")) {
            // An ignore with a reason is still a skipped case, its reason kept.
            outcome = CaseOutcome::Skipped;
            reason = status.substr(9);
        } else {
            // With any other status the line is dropped, so text that merely looks like a result
            // adds no case.
            return;
        }
        std::string_view name = line.substr(5, split - 5);
        // The result line carries this mark but the failure block's header does not. It must go
        // for finish to match the two, and for the name to work with --exact when the case is run
        // again.
        if (const std::size_t panic = name.find(" - should panic"); panic != std::string_view::npos)
            name = name.substr(0, panic);
        Case& c = m_cases.emplace_back();
        c.group = m_group;
        c.name = name;
        c.outcome = outcome;
        if (!reason.empty()) c.message = std::string(reason);
    }

    static std::optional<std::pair<std::string, std::uint32_t>> panic_location(std::string_view text) {
        constexpr std::string_view kPanic = "panicked at ";
        const std::size_t at = text.find(kPanic);
        if (at == std::string_view::npos) return std::nullopt;
        std::string_view after = text.substr(at + kPanic.size());
        // Limits the search to the first panic, so the position of a later one in the same block
        // is not picked up.
        after = after.substr(0, after.find(kPanic));
        // Before Rust 1.73 the message came first, over as many lines as it
        // has: "panicked at 'msg', src/lib.rs:5:25".
        if (after.starts_with('\'')) {
            // The last "', " ends the message, as the message may contain the same characters:
            // "'bad', src/lib.rs:5:25" leaves "src/lib.rs:5:25".
            const std::size_t end = after.rfind("', ");
            if (end != std::string_view::npos) after = after.substr(end + 3);
        }
        // In the newer form the position ends the first line with a colon, which parse_location
        // removes.
        return parse_location(after.substr(0, after.find('\n')));
    }

    // Set by the last program line and copied into each case that follows it.
    std::string m_group;
    std::vector<Case> m_cases;
    // Test name and captured output, in the order of the headers.
    std::vector<std::pair<std::string, std::string>> m_blocks;
    bool m_capture = false;
};

// Reads the event stream of `go test -json`, one JSON object a line. Output events are collected
// for each package and test until a pass, fail or skip event closes that test and makes it a case.
// Lines that are not JSON objects are passed over.
class GoReader final : public CaseLineReader {
public:
    void add_line(std::string_view line) override {
        auto parsed = base::parse_json(line);
        if (!parsed || !parsed->is_object()) return;
        const base::Json& event = *parsed;
        const std::string package = base::json_string(event, "Package").value_or("");
        const std::string test = base::json_string(event, "Test").value_or("");
        const std::string action = base::json_string(event, "Action").value_or("");
        // An empty test name stands for the package itself, whose output is collected apart from
        // that of its tests.
        const auto key = std::pair{package, test};
        if (action == "output") {
            std::string& text = m_output[key];
            if (auto output = base::json_string(event, "Output")) text += *output;
            return;
        }
        // Other events, such as "run" and "pause", say nothing about the result.
        if (action != "pass" && action != "fail" && action != "skip") return;
        std::optional<std::string> entry;
        // Taken out of the map, so finished tests hold no memory and a test of the same name that
        // runs again starts with empty output.
        if (auto it = m_output.find(key); it != m_output.end()) {
            entry = std::move(it->second);
            m_output.erase(it);
        }
        if (!test.empty()) {
            Case c;
            c.group = package;
            c.name = test;
            c.outcome = action == "pass"   ? CaseOutcome::Passed
                        : action == "fail" ? CaseOutcome::Failed
                                           : CaseOutcome::Skipped;
            if (auto elapsed = base::json_f64(event, "Elapsed")) c.millis = seconds_to_millis(*elapsed);
            // Output of tests that passed or were skipped is discarded.
            if (c.outcome == CaseOutcome::Failed && entry) add_message(c, *entry);
            m_cases.push_back(std::move(c));
            return;
        }
        // From here on the event concerns the package. Passing or skipped packages make no case,
        // as their tests speak for them.
        if (action != "fail") return;
        // A package also fails when one of its tests does. A case of its own is added only if no
        // failed test accounts for it, as when the package does not compile.
        const bool failed_already = std::ranges::any_of(
            m_cases, [&](const Case& c) { return c.group == package && c.outcome == CaseOutcome::Failed; });
        if (failed_already) return;
        Case c;
        c.group = package;
        c.name = "The package could not be tested";
        c.outcome = CaseOutcome::Failed;
        if (entry) c.message = std::string(trim(*entry));
        m_cases.push_back(std::move(c));
    }

    std::vector<Case> finish() override { return std::move(m_cases); }

private:
    // Removes the progress lines of the Go test runner and keeps the test's own words. If nothing
    // but white space remains, the case gets no message and no position.
    static void add_message(Case& c, std::string_view entry) {
        static constexpr std::string_view kFramework[] = {"=== RUN",  "=== PAUSE", "=== CONT",
                                                          "--- FAIL", "--- PASS",  "--- SKIP"};
        std::string kept;
        bool first = true;
        each_line(entry, [&](std::string_view line) {
            const std::string_view lead = without_lead(line);
            if (std::ranges::any_of(kFramework, [&](std::string_view p) { return lead.starts_with(p); })) return;
            if (!first) kept += '\n';
            kept.append(line);
            first = false;
        });
        const std::string_view message = trim(kept);
        if (message.empty()) return;
        c.message = std::string(message);
        each_line(message, [&, done = false](std::string_view line) mutable {
            if (done) return;
            if (auto at = parse_location(line)) {
                done = true;
                if (at->first.ends_with(".go")) {
                    c.file = std::move(at->first);
                    c.line = at->second;
                }
            }
        });
    }

    std::vector<Case> m_cases;
    // Output of the tests still open, by package and test name.
    std::map<std::pair<std::string, std::string>, std::string> m_output;
};

}  // namespace

// Reads "file:line" with an optional column: "src/lib.rs:5:25:" gives src/lib.rs and 5. Without a
// colon, or with something other than a number after the file, the result is none.
std::optional<std::pair<std::string, std::uint32_t>> parse_location(std::string_view text) {
    text = trim(text);
    while (text.ends_with(':')) text.remove_suffix(1);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string file(trim(text.substr(0, colon)));
    std::string_view rest = text.substr(colon + 1);
    // A single letter followed by a slash or backslash is a Windows drive, so the file reaches to
    // the next colon: "C:\a\b.rs:7" gives "C:\a\b.rs" and 7.
    if (file.size() == 1 && (rest.starts_with('/') || rest.starts_with('\\'))) {
        const std::size_t next = rest.find(':');
        if (next == std::string_view::npos) return std::nullopt;
        file += ':';
        file += rest.substr(0, next);
        rest = rest.substr(next + 1);
    }
    const auto line = parse_u32(trim(rest.substr(0, rest.find(':'))));
    if (!line) return std::nullopt;
    return std::pair{std::move(file), *line};
}

std::unique_ptr<CaseLineReader> cargo_test_reader() { return std::make_unique<CargoReader>(); }
std::unique_ptr<CaseLineReader> go_test_reader() { return std::make_unique<GoReader>(); }

namespace {

std::vector<Case> read_lines(std::unique_ptr<CaseLineReader> reader, std::string_view output) {
    // One more than the line breaks, for a last line without one; an upper bound that lets the
    // reader reserve its space once.
    reader->expect_lines(static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1);
    each_line(output, [&](std::string_view line) { reader->add_line(line); });
    return reader->finish();
}

}  // namespace

std::vector<Case> read_cargo_test(std::string_view output) { return read_lines(cargo_test_reader(), output); }
std::vector<Case> read_go_test(std::string_view output) { return read_lines(go_test_reader(), output); }

// Reads Jest's JSON report: one case for each assertion result, or a single failed case for a file
// that failed without any, for example because it could not be loaded.
std::vector<Case> read_jest(std::string_view report, const fs::path& folder) {
    auto parsed = base::parse_json(report);
    if (!parsed || !parsed->is_object()) return {};
    const base::Json* results = base::json_array(*parsed, "testResults");
    if (!results) return {};
    std::vector<Case> out;
    for (const base::Json& item : *results) {
        std::string path = base::json_string(item, "name").value_or("");
        // Jest reports absolute paths. One inside the suite's folder is made relative to it, any
        // other stays as it is.
        if (auto relative = inside(path, folder); relative && fs::path(path).is_absolute()) path = std::move(*relative);
        const base::Json* assertions = base::json_array(item, "assertionResults");
        if (assertions && !assertions->empty()) {
            for (const base::Json& a : *assertions) {
                Case c;
                c.group = path;
                c.file = path;
                std::vector<std::string> titles;
                if (const base::Json* ancestors = base::json_array(a, "ancestorTitles"))
                    for (const base::Json& t : *ancestors)
                        if (t.is_string()) titles.push_back(t.get<std::string>());
                if (auto title = base::json_string(a, "title")) titles.push_back(*title);
                // The titles of the enclosing blocks come first: "math > adds > two numbers".
                for (std::size_t i = 0; i < titles.size(); ++i) c.name += (i ? " > " : "") + titles[i];
                const std::string status = base::json_string(a, "status").value_or("");
                c.outcome = status == "passed"   ? CaseOutcome::Passed
                            : status == "failed" ? CaseOutcome::Failed
                                                 : CaseOutcome::Skipped;
                if (auto duration = base::json_f64(a, "duration")) {
                    // Jest's durations are milliseconds already, so fractions are cut off and
                    // nothing is multiplied.
                    const double d = std::trunc(*duration);
                    c.millis = d <= 0                        ? 0
                               : d >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                             : static_cast<std::uint64_t>(d);
                }
                if (const base::Json* failures = base::json_array(a, "failureMessages")) {
                    std::string message;
                    // Tells a list without any text, which leaves the message unset, from one that
                    // holds an empty text.
                    bool any = false;
                    for (const base::Json& m : *failures) {
                        if (!m.is_string()) continue;
                        if (any) message += "\n\n";
                        message += m.get<std::string>();
                        any = true;
                    }
                    if (any) c.message = std::move(message);
                }
                if (const base::Json* location = base::json_object(a, "location"))
                    if (auto line = base::json_u64(*location, "line")) c.line = static_cast<std::uint32_t>(*line);
                out.push_back(std::move(c));
            }
        } else if (base::json_string(item, "status") == "failed") {
            Case c;
            c.group = path;
            c.name = "The file could not be run";
            c.outcome = CaseOutcome::Failed;
            c.message = base::json_string(item, "message");
            c.file = path;
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Looks for the path made of `names` below the root and, for builds with several modules, below
// its sub-folders down to `depth` levels. With "target" and "surefire-reports" it finds both
// "target/surefire-reports" and "core/target/surefire-reports".
void find_report_dirs(const fs::path& root, const std::vector<std::string>& names, int depth,
                      std::vector<fs::path>& found) {
    fs::path candidate = root;
    for (const std::string& name : names) candidate /= name;
    if (platform::path_kind(candidate, platform::Links::Followed) == platform::PathKind::Folder)
        found.push_back(candidate);
    if (depth <= 0) return;
    auto entries = platform::folder_entries(root, platform::Links::Followed);
    if (!entries) return;
    for (const platform::FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        // Output folders are not entered, because the wanted path through them has already been
        // tried from their parent.
        if (name.starts_with('.') || name == "src" || name == "build" || name == "target" || name == "node_modules")
            continue;
        if (entry.kind == platform::PathKind::Folder) find_report_dirs(root / name, names, depth - 1, found);
    }
}

// Reads the .xml files lying directly in the folders. With `since` set, files written before that
// time are left out, so results of an earlier run do not mix with this one's.
std::vector<Case> read_junit_folders(const std::vector<fs::path>& folders, std::optional<fs::file_time_type> since) {
    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        auto entries = platform::folder_entries(folder, platform::Links::Refused);
        if (!entries) continue;
        for (const platform::FolderEntry& entry : *entries) {
            const std::string& name = entry.name;
            const std::size_t dot = name.rfind('.');
            // A name without a dot, or with its only dot in front as in ".xml", is no report.
            if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "xml") continue;
            if (since) {
                const auto facts = platform::path_facts(folder / name);
                // A file whose time cannot be read is left out as well.
                if (!facts || std::chrono::file_clock::from_sys(platform::written_at(*facts)) < *since) continue;
            }
            files.push_back(folder / name);
        }
    }
    // Makes the order of the cases independent of the order in which the disk lists the files.
    std::stable_sort(files.begin(), files.end());
    std::vector<Case> out;
    for (const fs::path& file : files) {
        auto text = read_text_file(file);
        if (!text) continue;
        std::vector<Case> cases = read_junit(*text);
        std::move(cases.begin(), cases.end(), std::back_inserter(out));
    }
    return out;
}

// Shortens a long message to at most 6000 bytes plus the closing line with the ellipsis.
void limit_message(Case& c) {
    constexpr std::size_t kMost = 6000;
    if (!c.message || c.message->size() <= kMost) return;
    // Moves back to the start of a character, so none is split. If a three-byte character begins
    // at 5998, bytes 6000 and 5999 continue it and the cut falls at 5998.
    std::size_t cut = kMost;
    while (cut > 0 && base::is_utf8_continuation(*c.message, cut)) --cut;
    c.message->resize(cut);
    *c.message += "\n\u2026";
}

namespace {

// Space, colon and round brackets are not among these, so in "add (src/calc.ts:12:5)" the path
// begins after the bracket. Square brackets and "$" are, as route files have names like "[id].ts".
bool is_path_char(char32_t c) {
    return detail::is_letter_or_digit(c) || std::u32string_view(U"_-./\\@+[]$").find(c) != std::u32string_view::npos;
}

// Compared in lower case with what follows the last dot, so "a.test.ts" counts as "ts".
constexpr std::string_view kSourceExtensions[] = {"rs",  "py",  "ts",  "js",  "kt",  "go",   "rb",   "cs",    "tsx",
                                                  "jsx", "mjs", "cjs", "vue", "php", "java", "dart", "swift", "svelte"};

bool is_file(const fs::path& path) {
    return platform::path_kind(path, platform::Links::Followed) == platform::PathKind::File;
}

// The path of a file named `name` below the folder, found by a bounded walk.
std::optional<std::string> find_bare(const fs::path& folder, std::string_view name) {
    // Depth first with a stack of its own; the first match is returned, which need not be the one
    // nearest to the folder.
    std::vector<fs::path> stack{folder};
    std::size_t listed = 0;
    while (!stack.empty()) {
        const fs::path at = std::move(stack.back());
        stack.pop_back();
        auto entries = platform::folder_entries(at, platform::Links::Followed);
        if (!entries) continue;
        for (const platform::FolderEntry& listed_entry : *entries) {
            // Counts files and folders across the whole walk. Beyond 5000 it gives up, so a huge
            // tree cannot hold up the reading of results.
            if (++listed > 5000) return std::nullopt;
            const std::string& entry = listed_entry.name;
            if (listed_entry.kind == platform::PathKind::Folder) {
                if (!entry.starts_with('.') && entry != "out" && entry != "dist" && entry != "build" &&
                    entry != "target" && entry != "node_modules")
                    stack.push_back(at / entry);
            } else if (entry == name) {
                return inside(at / entry, folder);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// Tries the colons of a failed case's message from the front and takes the first "path:line" that
// names an existing source file. In "at add (src/calc.ts:12:5)" that is src/calc.ts and 12. A hit
// replaces the position the report gave; without one the case stays unchanged.
void locate_from_message(Case& c, const fs::path& folder) {
    if (c.outcome != CaseOutcome::Failed || !c.message) return;
    const std::string& message = *c.message;
    // Remembers misses too, so a name repeated throughout a stack trace costs one walk of the
    // tree.
    std::map<std::string, std::optional<std::string>> bare_found;
    for (std::size_t colon = message.find(':'); colon != std::string::npos; colon = message.find(':', colon + 1)) {
        std::size_t start = colon;
        while (start > 0) {
            // Steps back by whole UTF-8 characters, since a single byte cannot be judged as a
            // letter.
            std::size_t lead = start - 1;
            while (lead > 0 && base::is_utf8_continuation(message, lead)) --lead;
            if (!is_path_char(base::decode_utf8(message, lead).code_point)) break;
            start = lead;
        }
        const std::string path = message.substr(start, colon - start);
        std::size_t digits = colon + 1;
        while (digits < message.size() && message[digits] >= '0' && message[digits] <= '9') ++digits;
        const auto line = parse_u32(std::string_view(message).substr(colon + 1, digits - colon - 1));
        // No digits after the colon, as in "Error: text", so the next colon is tried.
        if (!line) continue;
        const std::size_t dot = path.rfind('.');
        if (dot == std::string::npos ||
            std::ranges::find(kSourceExtensions, std::string_view(path).substr(dot + 1)) == std::end(kSourceExtensions))
            continue;
        // Frames inside installed packages are passed over in favour of the project's own code.
        if (path.find("node_modules") != std::string::npos) continue;
        std::optional<std::string> file;
        if (fs::path(path).is_absolute()) {
            // An absolute path must exist and lie inside the folder; otherwise the search goes on.
            if (is_file(path)) file = inside(path, folder);
        } else if (is_file(folder / path)) {
            file = path;
        } else if (path.find_first_of("/\\") == std::string::npos) {
            // A name without a folder, as Go and Java print it, is looked up in the tree. A
            // relative path with a slash that does not exist is not.
            auto [it, fresh] = bare_found.try_emplace(path);
            if (fresh) it->second = find_bare(folder, path);
            file = it->second;
        }
        if (!file) continue;
        c.file = std::move(*file);
        c.line = *line;
        return;
    }
}

SuiteCaseReader::SuiteCaseReader(Suite suite, fs::path report, std::optional<fs::file_time_type> since)
    : m_suite(std::move(suite)), m_report(std::move(report)), m_since(since) {
    // For the other kinds m_lines stays null, and add_output then ignores what it is given.
    if (m_suite.kind == SuiteKind::Cargo) m_lines = cargo_test_reader();
    if (m_suite.kind == SuiteKind::Go) m_lines = go_test_reader();
}

SuiteCaseReader::~SuiteCaseReader() = default;
SuiteCaseReader::SuiteCaseReader(SuiteCaseReader&&) noexcept = default;
SuiteCaseReader& SuiteCaseReader::operator=(SuiteCaseReader&&) noexcept = default;

// Pieces may break anywhere. After "test a ... o" and then "k\ntest b", the reader has received
// "test a ... ok", and "test b" waits in m_pending.
void SuiteCaseReader::add_output(std::string_view piece) {
    if (!m_lines) return;
    std::size_t from = 0;
    for (std::size_t end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n', from)) {
        std::string_view line = piece.substr(from, end - from);
        if (!m_pending.empty()) {
            m_pending.append(line);
            line = m_pending;
        }
        // Done after joining, because "\r" and "\n" can arrive in different pieces.
        if (line.ends_with('\r')) line.remove_suffix(1);
        m_lines->add_line(line);
        // Only now, since `line` may be a view into m_pending while add_line runs.
        m_pending.clear();
        from = end + 1;
    }
    m_pending.append(piece.substr(from));
}

std::vector<Case> SuiteCaseReader::finish() {
    std::vector<Case> cases;
    const auto report_text = [&] {
        auto text = read_text_file(m_report);
        return text ? std::move(*text) : std::string();
    };
    switch (m_suite.kind) {
        case SuiteKind::Cargo:
        case SuiteKind::Go:
            // The output may end without a line break, which leaves its last line still waiting.
            if (!m_pending.empty()) {
                std::string_view last = m_pending;
                if (last.ends_with('\r')) last.remove_suffix(1);
                m_lines->add_line(last);
                m_pending.clear();
            }
            cases = m_lines->finish();
            break;
        case SuiteKind::Pytest:
        case SuiteKind::Vitest:
        case SuiteKind::Playwright:
            cases = read_junit(report_text());
            break;
        case SuiteKind::Jest:
            cases = read_jest(report_text(), m_suite.folder);
            break;
        case SuiteKind::Gradle:
        case SuiteKind::Maven: {
            std::vector<std::string> names;
            if (m_suite.kind == SuiteKind::Gradle) {
                // Gradle writes its reports to build/test-results under the name of the task,
                // which is the last word of the suite's own command: "./gradlew test" leads to
                // "test". The filters of a repeated run are not part of that command.
                const std::size_t space = m_suite.command.rfind(' ');
                names = {"build", "test-results",
                         space == std::string::npos ? m_suite.command : m_suite.command.substr(space + 1)};
            } else {
                names = {"target", "surefire-reports"};
            }
            std::vector<fs::path> folders;
            // Searches the suite's folder and up to three levels of modules below it.
            find_report_dirs(m_suite.folder, names, 3, folders);
            std::stable_sort(folders.begin(), folders.end());
            cases = read_junit_folders(folders, m_since);
            break;
        }
        case SuiteKind::Other:
            break;
    }
    for (Case& c : cases) {
        // Shortening comes first, so positions are looked for only in the part of the message that
        // is kept.
        limit_message(c);
        locate_from_message(c, m_suite.folder);
    }
    return cases;
}

// For output that is already complete: the whole text goes in as one piece.
std::vector<Case> read_suite_cases(const Suite& suite, std::string_view output, const fs::path& report) {
    SuiteCaseReader reader(suite, report);
    reader.add_output(output);
    return reader.finish();
}

}  // namespace uitest
