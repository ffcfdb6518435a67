/*
 * Tests the desktop entry that puts the program into a file manager's menu: its text, its writing
 * and removal, and its failures. A small reader undoes the escaping of the command line, so the
 * tests compare arguments rather than escaped text. Tests that go through the switch point
 * XDG_DATA_HOME at a temporary folder first, since that is where the entry is written. The last
 * test hands the entry to an outside validator when one is installed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/program_lookup.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "test_support/environment.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "workspace/app/explorer_menu.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty text, so a missing file fails the comparisons that
// follow instead of throwing.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the first line that starts with the key and an equals sign, whatever section it is in. A
// missing key and an empty value both give an empty text.
std::string key_of(const std::string& text, std::string_view key) {
    std::istringstream in(text);
    const std::string prefix = std::string(key) + "=";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    return {};
}

// A command line as a desktop reader takes it apart: first the string
// escapes of the value, then the split into arguments with double quotes,
// and "%%" standing for one percent sign.
std::vector<std::string> exec_arguments(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        // Any other escaped character stands for itself. Four backslashes in the value thus become
        // two here, and the quoted pass below turns those two into one.
        text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    std::vector<std::string> out;
    std::string current;
    // The any flag tells that an argument has begun even if it has no characters, so an empty pair
    // of quotes counts as an argument while a run of spaces yields none.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\' && i + 1 < text.size()) {
            // Inside quotes a backslash takes the next character literally, so an escaped quote
            // does not end the quoted part. Outside quotes the backslash is an ordinary character.
            current += text[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            // Two percent signs fold into one, quoted or not. A single one, as in %F, falls
            // through to the last branch and stays as written.
            current += '%';
            ++i;
            any = true;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no space after it to push it out.
    if (any) out.push_back(current);
    return out;
}

// Points XDG_DATA_HOME elsewhere for one scope. Declare it after the temporary folder it names, so
// that the variable is restored before the folder is removed.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const fs::path& path) : m_before(platform::env_var("XDG_DATA_HOME")) {
        qm_test::set_env_var("XDG_DATA_HOME", path.string());
    }
    ~ScopedDataHome() {
        if (m_before)
            qm_test::set_env_var("XDG_DATA_HOME", *m_before);
        else
            qm_test::remove_env_var("XDG_DATA_HOME");
    }

private:
    // Empty when the variable was not set, in which case the destructor removes it rather than
    // setting it to an empty text.
    std::optional<std::string> m_before;
};

// Each path has to come back as exactly one argument, followed by %F. For /x/100% done/q the space
// must not split it, and the percent sign must not be taken for a field code.
TEST(ExplorerMenu, the_command_keeps_an_awkward_program_path_one_argument) {
    for (const char* exe : {"/opt/My Apps/quillmarch", "/home/a \"quoted\" name/q", "/x/$HOME and $(id)/q",
                            "/x/back\\slash/q", "/x/`tick`/q", "/x/100% done/q", "/x/it's here/q", "/x/tab\there/q"}) {
        auto text = desktop_entry_text(exe, "/icons/quillmarch.png");
        ASSERT_TRUE(text) << text.error().with_causes();
        EXPECT_EQ(exec_arguments(key_of(*text, "Exec")), (std::vector<std::string>{exe, "%F"})) << exe;
    }
    // A path that is not valid UTF-8 is refused, as the byte 0xff cannot occur in such text.
    EXPECT_FALSE(desktop_entry_text("/x/\xff/q", "/icons/quillmarch.png"));
}

TEST(ExplorerMenu, switching_on_writes_the_entry_and_off_removes_it_twice_without_a_word) {
    qm_test::TempDir home;
    ScopedDataHome scoped(home.path());
    runtime::TestApp app;
    // Captures the log from before the first switch, so the check at the end covers switching on
    // as well as both times off.
    qm_test::LogCapture log;
    const fs::path entry = home.path() / "applications" / "quillmarch.desktop";
    ASSERT_EQ(explorer_menu_file(), entry);
    EXPECT_FALSE(explorer_menu_present());

    set_explorer_menu(true, app);
    ASSERT_TRUE(explorer_menu_present());
    const std::string text = read(entry);
    EXPECT_EQ(key_of(text, "Name"), "Quillmarch");
    EXPECT_EQ(key_of(text, "MimeType"), "inode/directory;text/plain;application/octet-stream;");
    EXPECT_EQ(exec_arguments(key_of(text, "Exec")),
              (std::vector<std::string>{platform::current_exe()->string(), "%F"}));
    // The icon's place is taken from the entry itself, as a desktop would find it. It is kept in a
    // variable because the entry is gone when the removal is checked.
    const fs::path icon = key_of(text, "Icon");
    EXPECT_TRUE(icon.is_absolute());
    // These are the opening bytes of every PNG file, so the icon was written with real image
    // content.
    EXPECT_TRUE(read(icon).starts_with("\x89PNG"));
    // Only the entry: no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

    set_explorer_menu(false, app);
    EXPECT_FALSE(explorer_menu_present());
    EXPECT_FALSE(fs::exists(icon));
    // Switching off with nothing there counts as done. A failed change would log a warning with
    // the word failed, which is what the last line looks for.
    set_explorer_menu(false, app);
    EXPECT_FALSE(explorer_menu_present());
    EXPECT_EQ(log.text().find("failed"), std::string::npos) << log.text();
}

TEST(ExplorerMenu, a_folder_that_cannot_be_written_is_logged_and_leaves_the_switch_off) {
    struct Case {
        const char* name;
        // Root is not held back by permission bits, so a case that relies on them could not fail
        // for root and is skipped.
        bool root_writes_anyway;
        std::function<void(const fs::path&)> spoil;
    } cases[] = {
        {"applications is a file", false,
         [](const fs::path& home) { std::ofstream(home / "applications") << "in the way"; }},
        {"the data home is read-only", true,
         [](const fs::path& home) { fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec); }},
    };
    for (const Case& c : cases) {
        if (c.root_writes_anyway && ::geteuid() == 0) continue;
        qm_test::TempDir home;
        c.spoil(home.path());
        ScopedDataHome scoped(home.path());
        runtime::TestApp app;
        qm_test::LogCapture log;
        set_explorer_menu(true, app);
        // Write access comes back before the checks, because a failed ASSERT leaves the test at
        // once and the temporary folder must still be removable.
        fs::permissions(home.path(), fs::perms::owner_all);
        EXPECT_FALSE(explorer_menu_present()) << c.name;
        const auto warnings = log.messages("WARN", "qm_workspace");
        // One failed switch gives one warning, not one for each step that could not be done.
        ASSERT_EQ(warnings.size(), 1u) << c.name << "\n" << log.text();
        EXPECT_TRUE(warnings[0].starts_with("changing the file manager menu failed: ")) << warnings[0];
    }
}

TEST(ExplorerMenu, the_desktop_validator_accepts_the_entry_of_a_path_with_spaces) {
    const auto validator = env::ProgramLookup([](std::string_view name) {
                               return platform::env_var(name);
                           }).find_program("desktop-file-validate");
    // The validator is an optional tool, so its absence skips the test instead of failing it.
    if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
    qm_test::TempDir home;
    // The path combines a space, quotes, a dollar sign, backticks, a backslash and a percent sign.
    // The call returns the folder that holds the entry.
    auto written = write_explorer_menu(home.path(), "/opt/My Apps/quill \"march\" $1 `x` \\ 100%/quillmarch");
    ASSERT_TRUE(written) << written.error().with_causes();
    auto child = platform::ChildProcess::spawn({.program = *validator,
                                                .arguments = {(*written / "quillmarch.desktop").string()},
                                                .environment = platform::current_environment(),
                                                .stdout_mode = platform::Stdio::MemoryFile,
                                                .stderr_mode = platform::Stdio::Inherit});
    ASSERT_TRUE(child) << child.error().with_causes();
    auto status = child->wait();
    ASSERT_TRUE(status);
    // Standard output is read after the child has ended. Standard error goes straight to the
    // test's own output.
    const std::string said = child->read_stdout_file().value_or("");
    EXPECT_TRUE(status->success()) << said;
    // The exit status and the text are both checked; remarks that do not contain the word error
    // are let through.
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
}

}  // namespace
}  // namespace workspace
