/*
 * Checks when a failed sign-in is explained as a folder the agent does not trust. The fixture
 * builds a temporary home and workspace on disk and points TrustInputs at them. A test writes the
 * key file, the settings or the trusted-folders file, and then asks explain_untrusted_folder,
 * mostly through special(), which keeps just whether an explanation came back. Several tests
 * change files or variables between two calls and expect the second answer to follow, so nothing
 * may be remembered from an earlier call.
 */
#include "agent/thread/folder_trust.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>

namespace agent {
namespace {

namespace fs = std::filesystem;

class FolderTrust : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters in place, so it needs a string of
        // its own to change; root is taken from that string afterwards.
        std::string pattern = (fs::temp_directory_path() / "qm-trust-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "home" / ".gemini");
        fs::create_directories(root / "work" / "app" / "src");
        inputs.agent_id = "gemini";
        inputs.agent_name = "Gemini CLI";
        inputs.folder = root / "work" / "app";
        inputs.profile_folder = root / "home";
        // The lookup reads the login map at call time, so a test can add variables after SetUp. An
        // absent name gives nullopt, which differs from a name set to an empty value.
        inputs.login_var = [this](std::string_view name) -> std::optional<std::string> {
            auto found = login.find(std::string(name));
            if (found == login.end()) return std::nullopt;
            return found->second;
        };
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path settings() const { return root / "home" / ".gemini"; }
    // The message and the flag are fixed to values that allow an explanation, so the answer
    // depends on the agent, the files and the variables alone.
    bool special() { return explain_untrusted_folder(inputs, "Authentication required", true).has_value(); }

    fs::path root;
    TrustInputs inputs;
    std::map<std::string, std::string> login;
};

TEST_F(FolderTrust, an_untrusted_folder_with_a_saved_key_is_explained) {
    write(settings() / ".env", "GEMINI_API_KEY=abc\n");
    auto explained = explain_untrusted_folder(inputs, "Authentication required", true);
    ASSERT_TRUE(explained);
    EXPECT_EQ(explained->title, "Gemini CLI does not trust this folder");
    EXPECT_TRUE(explained->message.starts_with(
        "Gemini reads the key saved in ~/.gemini/.env only in folders it trusts, and this one is not: " +
        inputs.folder.string() + "\n\nTo use that key here:\n"));
    EXPECT_TRUE(explained->message.ends_with("\n\nOr sign in another way:"));

    // Plain cases: another agent, no sign-in words, no methods, no profile folder.
    EXPECT_FALSE(explain_untrusted_folder(inputs, "Network unreachable", true));
    EXPECT_FALSE(explain_untrusted_folder(inputs, "Authentication required", false));
    inputs.agent_id = "claude";
    EXPECT_FALSE(special());
    inputs.agent_id = "gemini";
    // Without a profile folder there is no place to look for the saved key, even though the file
    // is still on disk.
    inputs.profile_folder.reset();
    EXPECT_FALSE(special());
}

TEST_F(FolderTrust, switches_are_read_from_the_launch_environment_before_the_login_shell) {
    write(settings() / ".env", "GEMINI_API_KEY=abc\n");
    write(settings() / "trustedFolders.json", R"({")" + inputs.folder.string() + R"(":"TRUST_FOLDER"})");
    EXPECT_FALSE(special());
    // Restricted mode wins over trusting the workspace.
    login["GEMINI_CLI_TRUST_WORKSPACE"] = "true";
    login["GEMINI_RESTRICTED_MODE"] = "true";
    EXPECT_TRUE(special());
    // The launch list's empty value hides the login shell's and counts as unset.
    inputs.launch_environment = {{"GEMINI_RESTRICTED_MODE", ""}};
    // Restricted mode now counts as unset, so the login shell's "true" and the file's entry both
    // speak for trust.
    EXPECT_FALSE(special());
    // "false" skips the trusted-folders file.
    inputs.launch_environment.emplace_back("GEMINI_CLI_TRUST_WORKSPACE", "false");
    // The launch list's "false" also hides the login shell's "true". The entry that names this
    // very folder no longer helps, so the folder is untrusted again.
    EXPECT_TRUE(special());
    // The settings folder moves with GEMINI_CLI_HOME.
    inputs.launch_environment.emplace_back("GEMINI_CLI_HOME", (root / "elsewhere").string());
    // Nothing was ever written under "elsewhere", so no saved key is found there and there is
    // nothing to explain.
    EXPECT_FALSE(special());
}

TEST_F(FolderTrust, settings_and_trusted_folders_decide) {
    write(settings() / ".env", "GEMINI_API_KEY=abc\n");
    const std::string app = inputs.folder.string();
    const std::string work = (root / "work").string();
    struct Case {
        std::string settings;
        std::optional<std::string> folders;
        bool special;
    };
    // A missing setting counts as enabled, and the text "false" does not switch trust off. A
    // trusted-folders file that is not a JSON object gives no explanation. The nearest listed
    // folder wins over its parent. TRUST_PARENT on work/app.txt trusts work, and so app inside it;
    // "/ap" is no parent of "/app"; letter case, a closing slash and ".." do not prevent a match.
    const std::vector<Case> cases = {
        {"", std::nullopt, true},
        {R"({"security":{"folderTrust":{"enabled":false}}})", std::nullopt, false},
        {R"({"security":{"folderTrust":{"enabled":true}}})", std::nullopt, true},
        {R"({"security":{"folderTrust":{"enabled":"false"}}})", std::nullopt, true},
        {"", "not json", false},
        {"", "[1]", false},
        {"", R"({")" + work + R"(":"DO_NOT_TRUST",")" + app + R"(":"TRUST_FOLDER"})", false},
        {"", R"({")" + work + R"(":"TRUST_FOLDER",")" + app + R"(":"DO_NOT_TRUST"})", true},
        {"", R"({")" + work + R"(/app.txt":"TRUST_PARENT"})", false},
        {"", R"({")" + work + R"(/ap":"TRUST_FOLDER"})", true},
        {"", R"({")" + work + R"(/APP/":"TRUST_FOLDER"})", false},
        {"", R"({")" + work + R"(/app/src/..":"TRUST_FOLDER"})", false},
        {"", R"({")" + app + R"(":7})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings + " | " + c.folders.value_or("(none)"));
        // Both files go before each case, or a case that leaves one out would be judged by the
        // file of the case before it.
        fs::remove(settings() / "settings.json");
        fs::remove(settings() / "trustedFolders.json");
        if (!c.settings.empty()) write(settings() / "settings.json", c.settings);
        if (c.folders) write(settings() / "trustedFolders.json", *c.folders);
        EXPECT_EQ(special(), c.special);
    }
}

TEST_F(FolderTrust, only_a_key_assignment_in_the_env_file_counts) {
    // Spaces, "export" and Windows line ends are accepted around an assignment. A comment, a
    // longer name such as GEMINI_API_KEYS and a name without "=" are not saved keys.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"  export   GOOGLE_API_KEY  = x\n", true},
        {"# GEMINI_API_KEY=x\nOTHER=1\n", false},
        {"GEMINI_API_KEYS=x\n", false},
        {"GEMINI_API_KEY\n", false},
        {"FOO=1\r\nGEMINI_API_KEY=x\r\n", true},
    };
    for (const auto& [text, saved] : cases) {
        SCOPED_TRACE(text);
        write(settings() / ".env", text);
        EXPECT_EQ(special(), saved);
    }
    fs::remove(settings() / ".env");
    EXPECT_FALSE(special());
}

}  // namespace
}  // namespace agent
