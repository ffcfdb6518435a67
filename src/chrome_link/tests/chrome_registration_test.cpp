/*
 * Tests setting up, checking and removing the native host's registration with four browsers,
 * inside a temporary folder. A context names the home, config and data folders and the program;
 * `install_native_host` then leaves a wrapper script and a host manifest for that data folder,
 * plus a copy of the manifest in each browser's config folder. A browser counts as set up for a
 * data folder only while its copy names that folder's wrapper and the wrapper exists. Contexts
 * from one fixture share the config folder, so a later install takes the browsers over from an
 * earlier one.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/chrome_host.h"
#include "chrome_link/chrome_registration.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using browser::NativeHostContext;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Parent folders are made first, because opening an output stream does not create them. The stream
// is a temporary, so the file is closed and complete when `put` returns.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns standard output only; the exit status is dropped, so a command that fails shows up as
// missing text.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

class NativeHostRegistration : public ::testing::Test {
protected:
    NativeHostContext context_in(const std::string& data_name) {
        NativeHostContext context;
        context.home = m_root.path();
        context.data_dir = m_root.mkdir(data_name);
        context.config_home = m_root.path() / "config";
        // Stands for the program: prints the data folder it was given and its arguments.
        context.program = m_root.write("bin/quill march's $x `y` %z",
                                       "#!/bin/sh\nprintf '%s\\n' \"$QUILLMARCH_DATA_DIR\" \"$@\"\n", 0755);
        return context;
    }

    qm_test::TempDir m_root;
};

TEST_F(NativeHostRegistration, sets_up_every_browser_with_a_wrapper_that_runs) {
    // The names of the data folder and the program hold quotes, spaces, percent signs, dollar
    // signs and backticks, so a wrapper that quoted either badly would split or expand it and the
    // output below would differ.
    NativeHostContext context = context_in("data ' % $HOME `id`");
    auto names = browser::install_native_host(context);
    ASSERT_TRUE(names) << names.error().with_causes();
    EXPECT_EQ(*names, (std::vector<std::string>{"Google Chrome", "Chromium", "Microsoft Edge", "Brave"}));
    EXPECT_EQ(browser::set_up_notice(names).message,
              "Set up for Google Chrome, Chromium, Microsoft Edge, Brave. Load the extension (below) if you have not, "
              "then restart Chrome once.");

    const fs::path wrapper = browser::host_wrapper_path(context);
    struct stat info {};
    ASSERT_EQ(::stat(wrapper.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(read(wrapper).find('\r'), std::string::npos);
    // The wrapper sets QUILLMARCH_DATA_DIR, puts chrome-host first and passes its own arguments
    // on; the program prints each on a line, so two arguments give four lines.
    EXPECT_EQ(run(browser::shell_quote(wrapper.native()) + " chrome-extension://x/ '--parent-window=0'"),
              context.data_dir.string() + "\nchrome-host\nchrome-extension://x/\n--parent-window=0\n");

    for (const char* folder : {"google-chrome", "chromium", "microsoft-edge", "BraveSoftware/Brave-Browser"}) {
        SCOPED_TRACE(folder);
        fs::path copy = context.config_home / folder / "NativeMessagingHosts" / "com.tamberline.quillmarch.json";
        std::string text = read(copy);
        EXPECT_EQ(text, read(browser::host_manifest_path(context)));
        EXPECT_NE(text.back(), '\n');
        auto manifest = base::parse_json(text);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(base::to_json_text(*manifest),
                  base::to_json_text(base::Json{
                      {"name", "com.tamberline.quillmarch"},
                      {"description", "Quillmarch: lets its Chrome extension reach the app"},
                      {"path", wrapper.native()},
                      {"type", "stdio"},
                      {"allowed_origins", base::Json::array({browser::allowed_origin()})},
                  }));
    }
    EXPECT_EQ(browser::check_native_host(context).browsers, *names);
}

TEST_F(NativeHostRegistration, leaves_another_data_folders_copies_alone) {
    NativeHostContext ours = context_in("ours");
    NativeHostContext theirs = context_in("theirs");
    ASSERT_TRUE(browser::install_native_host(ours));
    ASSERT_TRUE(browser::install_native_host(theirs));
    // The other data folder set up last, so it holds every browser but one.
    put(browser::browser_manifest_path(ours, browser::chrome_browsers()[1]), browser::host_manifest_text(ours));

    auto status = browser::check_native_host(ours);
    EXPECT_EQ(status.browsers, std::vector<std::string>{"Chromium"});
    EXPECT_TRUE(status.other_data_folder);

    // Removal takes away the wrapper, the manifest and the Chromium copy, which names this
    // wrapper, but leaves the folder itself and the three copies that name the other wrapper.
    auto removed = browser::remove_native_host(ours);
    ASSERT_TRUE(removed) << removed.error().with_causes();
    EXPECT_EQ(browser::removal_notice(removed).message,
              "Removed. Remove the extension in chrome://extensions too, if you like.");
    EXPECT_FALSE(fs::exists(browser::host_wrapper_path(ours)));
    EXPECT_FALSE(fs::exists(browser::host_manifest_path(ours)));
    EXPECT_TRUE(fs::exists(browser::host_folder(ours)));
    EXPECT_FALSE(fs::exists(browser::browser_manifest_path(ours, browser::chrome_browsers()[1])));
    for (std::size_t i : {0u, 2u, 3u})
        EXPECT_EQ(browser::registered_host_path(theirs, browser::chrome_browsers()[i]),
                  browser::host_wrapper_path(theirs).native());
    // With its own wrapper gone, a data folder reports a default status, even though three
    // browsers still hold copies for the other one.
    EXPECT_EQ(browser::check_native_host(ours), browser::NativeHostStatus{});
    EXPECT_EQ(browser::check_native_host(theirs).browsers,
              (std::vector<std::string>{"Google Chrome", "Microsoft Edge", "Brave"}));
}

TEST_F(NativeHostRegistration, status_needs_the_wrapper_and_a_copy_naming_it) {
    NativeHostContext context = context_in("data");
    EXPECT_TRUE(browser::remove_native_host(context)) << "removal with nothing set up";
    ASSERT_TRUE(browser::install_native_host(context));
    const auto& chrome = browser::chrome_browsers()[0];
    const auto& chromium = browser::chrome_browsers()[1];
    auto manifest = *base::parse_json(browser::host_manifest_text(context));
    // A copy counts only if it parses and carries the host's own name; here the path is still
    // right, so the name alone disqualifies it.
    manifest["name"] = "com.example.other";
    put(browser::browser_manifest_path(context, chrome), base::to_json_text(manifest));
    put(browser::browser_manifest_path(context, chromium), "not json");
    auto status = browser::check_native_host(context);
    EXPECT_EQ(status.browsers, (std::vector<std::string>{"Microsoft Edge", "Brave"}));
    // No other data folder was set up in this test, so the flag can also come from a copy that is
    // merely spoiled.
    EXPECT_TRUE(status.other_data_folder);

    // The Edge and Brave copies are still good, yet without the wrapper they have nothing to
    // start, so the status falls back to the default.
    fs::remove(browser::host_wrapper_path(context));
    EXPECT_EQ(browser::check_native_host(context), browser::NativeHostStatus{});
}

TEST_F(NativeHostRegistration, failures_name_the_path) {
    NativeHostContext context = context_in("data");
    // A file where a browser's folder should be.
    m_root.write("config/chromium", "in the way");
    auto names = browser::install_native_host(context);
    ASSERT_FALSE(names);
    auto notice = browser::set_up_notice(names);
    EXPECT_FALSE(notice.ok);
    EXPECT_TRUE(notice.message.starts_with(
        "writing " + browser::browser_manifest_path(context, browser::chrome_browsers()[1]).string() + ": "))
        << notice.message;

    NativeHostContext unnamable = context_in("data");
    unnamable.data_dir = m_root.mkdir("bad\xff");
    // The byte FF never occurs in UTF-8, and the manifest is JSON, which can't name such a path,
    // so the install is refused before the manifest is written.
    auto refused = browser::install_native_host(unnamable);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("is not valid UTF-8 text"), std::string::npos);
    EXPECT_FALSE(fs::exists(browser::host_manifest_path(unnamable)));
}

}  // namespace
