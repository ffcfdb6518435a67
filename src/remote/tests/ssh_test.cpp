/*
 * Tests the code that turns text into decisions: ssh's exit status and error output into sentences
 * and states, known_hosts lines into keys, and a drive into options or a command to paste. Fixed
 * strings stand for what ssh would print. Two of the tests for keys also run the built command's
 * last part in a real shell, to see that it arrives as one unchanged word. The login environment
 * is shared by the whole process, so the test that sets it also resets it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

#include "remote/keys.h"
#include "remote/ssh.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace {

using remote::NetworkDrive;

TEST(Ssh, words_are_quoted_for_a_posix_shell) {
    // A word of plain characters stays bare. Inside single quotes a shell has no escape, so for
    // it's the quotes are closed, an escaped quote follows and they are opened again.
    const std::pair<std::string, std::string> cases[] = {
        {"abc-1.2/x", "abc-1.2/x"}, {"", "''"}, {"a b", "'a b'"}, {"it's", "'it'\\''s'"}, {"caf\u00e9", "'caf\u00e9'"}};
    for (const auto& [text, quoted] : cases) EXPECT_EQ(remote::shell_quote(text), quoted) << text;
}

TEST(Ssh, failures_of_ssh_itself_get_their_own_sentences) {
    // ssh can print other lines before its reason. In the fourth case the line starting with @ and
    // the blank one are passed over, and the next line is trimmed and quoted.
    const std::pair<std::string, std::string> cases[] = {
        {"@@@@@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n",
         "box's key is not the one trusted before. This can mean someone is intercepting the connection: check with "
         "whoever runs the server before trusting it again."},
        {"@@@@@@@@\nHost key verification failed.\n", "box is not trusted yet. Check it in Settings → Network drives."},
        {"user@box: Permission denied (publickey).\n",
         "box did not accept your SSH key. Set one up in Settings → Network drives."},
        {"@@@ banner\n\n  ssh: connect to host box port 22: Connection refused \n",
         "Cannot reach box over SSH: ssh: connect to host box port 22: Connection refused"},
        {"", "Cannot reach box over SSH: no details"},
    };
    for (const auto& [error, sentence] : cases) EXPECT_EQ(remote::ssh_failure(255, error, "box"), sentence);
    // ssh ends with 255 when it fails itself; another status belongs to the command it ran, so
    // text that looks like ssh's own is left alone. The same goes for a run without a status.
    EXPECT_EQ(remote::ssh_failure(1, "Permission denied", "box"), std::nullopt);
    EXPECT_EQ(remote::ssh_failure(std::nullopt, "Permission denied", "box"), std::nullopt);
}

TEST(Ssh, connection_outcomes_are_read_from_the_error_output) {
    using Kind = remote::ConnectionState::Kind;
    // Status 0 decides alone: a server can print such words and still have let the user in.
    EXPECT_EQ(remote::classify_connection(0, "Permission denied").kind, Kind::Connected);
    EXPECT_EQ(remote::classify_connection(255, "@@@\nREMOTE HOST IDENTIFICATION HAS CHANGED").kind, Kind::KeyChanged);
    EXPECT_EQ(remote::classify_connection(255, "No ED25519 host key is known for x").kind, Kind::NotTrusted);
    EXPECT_EQ(remote::classify_connection(255, "a@b: Permission denied (publickey).").kind, Kind::KeyRefused);
    // The detail is the first line that is not blank, trimmed: "\n  refused \nmore" gives
    // "refused".
    EXPECT_EQ(remote::classify_connection(255, "\n  refused \nmore"),
              (remote::ConnectionState{Kind::Failed, "refused"}));
    EXPECT_EQ(remote::classify_connection(255, "").text, "ssh failed");
}

// The start hands the login environment over while the login shell may
// still run: it is asked for once, by the first ssh started, and every ssh
// started meanwhile waits for that one answer.
TEST(Ssh, the_login_environment_is_asked_for_once_by_the_first_ssh_started) {
    std::atomic<int> asked{0};
    std::promise<void> asking;
    std::promise<void> release;
    const std::shared_future<void> answer = release.get_future().share();
    remote::set_login_environment([&] {
        ++asked;
        asking.set_value();
        answer.wait();
        return remote::LoginSsh{.auth_sock = "/run/agent.sock", .path = "/opt/login/bin"};
    });
    EXPECT_EQ(asked.load(), 0) << "handing it over asks nothing";
    auto first = std::async(std::launch::async, [] { return remote::ssh_base(); });
    // Once this returns, the first start is inside the callback and held there by the unanswered
    // future, so the second is sure to begin after the question was asked.
    asking.get_future().wait();
    auto second = std::async(std::launch::async, [] { return remote::ssh_base(); });
    release.set_value();
    for (auto* started : {&first, &second}) {
        const platform::ProcessSpec spec = started->get();
        EXPECT_EQ(spec.environment.at("SSH_AUTH_SOCK"), "/run/agent.sock");
        EXPECT_EQ(spec.environment.at("PATH"), "/opt/login/bin");
    }
    EXPECT_EQ(asked.load(), 1);
    // The callback refers to this test's local variables, so it must not stay installed after the
    // test ends.
    remote::set_login_environment(std::nullopt, std::nullopt);
}

TEST(Ssh, options_name_the_port_last_and_isolate_when_asked) {
    NetworkDrive drive{.local = "/mnt/a", .resolved = {}, .host = "box", .port = 2222, .remote = "/srv"};
    auto options = remote::ssh_options(drive, false, true);
    ASSERT_GE(options.size(), 4u);
    EXPECT_EQ(options.front(), "-T");
    EXPECT_EQ(options[options.size() - 2], "-p");
    EXPECT_EQ(options.back(), "2222");
    // ControlPath=none turns connection sharing off, and BatchMode=yes makes ssh fail instead of
    // asking. A terminal has a user to answer, so it goes without BatchMode.
    EXPECT_NE(std::ranges::find(options, "ControlPath=none"), options.end());
    EXPECT_NE(std::ranges::find(options, "BatchMode=yes"), options.end());
    auto interactive = remote::ssh_options(drive, true, false);
    EXPECT_EQ(interactive.front(), "-t");
    EXPECT_EQ(std::ranges::find(interactive, "BatchMode=yes"), interactive.end());
    drive.port.reset();
    // With no port in the drive ssh's own configuration decides, so -p must be absent and not
    // given a default.
    const auto portless = remote::ssh_options(drive, false, true);
    EXPECT_EQ(std::ranges::find(portless, "-p"), portless.end());
}

TEST(Ssh, the_first_config_line_of_a_key_gives_its_value) {
    const std::string output = "user dev\nhostname h.example\nport 2222\nhostname second\nuserknownhostsfile a b\n";
    // ssh takes the first value it reads for a key, hence h.example and not second. The key must
    // match as a whole word: host does not find hostname.
    EXPECT_EQ(remote::ssh_config_value(output, "hostname"), "h.example");
    EXPECT_EQ(remote::ssh_config_value(output, "host"), std::nullopt);
}

TEST(Keys, public_keys_are_one_line_of_plain_characters) {
    EXPECT_TRUE(remote::valid_public_key("ssh-rsa AAAAB3Nza me@box"));
    EXPECT_TRUE(remote::valid_public_key("ecdsa-sha2-nistp256 AAAAE2V"));
    for (const char* bad : {"ssh-rsa\tAAAA", "ssh-rsa \"AAAA\"", "ssh-rsa AAAA\nssh-rsa BBBB", "ssh-rsa", "ecdsa AAAA",
                            "ssh-rsa AAAA (me)"})
        EXPECT_FALSE(remote::valid_public_key(bad)) << bad;
}

// sshfs's echo of its ssh's end comes last among its causes.
TEST(Mount, a_failed_mount_tells_sshs_own_cause) {
    const std::string refused = "ssh: connect to host 127.0.0.1 port 44099: Connection refused";
    // A line that starts with "ssh: " wins wherever it stands, and loses its carriage return.
    // Without one the line that was printed is used, and the exit text only when nothing was said.
    const std::pair<std::string, std::string> cases[] = {
        {"read: Connection reset by peer\n" + refused + "\n", refused},
        {refused + "\r\nread: Connection reset by peer\n", refused},
        {"remote host has disconnected\n\nssh: Could not resolve hostname nowhere: Name or service not known\n",
         "ssh: Could not resolve hostname nowhere: Name or service not known"},
        {"read: Connection reset by peer\n", "read: Connection reset by peer"},
        {"fuse: mountpoint is not empty\n", "fuse: mountpoint is not empty"},
        {"", "exit code 1"},
    };
    for (const auto& [said, detail] : cases)
        EXPECT_EQ(remote::mount_failure_detail(said, "exit code 1"), detail) << said;
}

TEST(Keys, known_hosts_lines_give_one_key_per_fingerprint_in_a_row) {
    const std::string text =
        "# comment\n\nbox ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n"
        "10.0.0.1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n"
        "box ssh-rsa not*base64\nshort line\n";
    // The first two keys are the same under two names and follow each other, so they count once.
    // The comment, the blank line, the key that is not base64 and the short line are dropped
    // without an error.
    auto keys = remote::host_keys_of(text);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key_type, "ssh-ed25519");
    EXPECT_TRUE(keys[0].fingerprint.starts_with("SHA256:"));
    // 7 characters of "SHA256:" and 43 of base64: a 32-byte digest has 256 bits, which at 6 bits a
    // character need 43, written without padding.
    EXPECT_EQ(keys[0].fingerprint.size(), 7u + 43u);
}

// ssh names the file that holds the key it refused; the command to forget
// it names that file as one word.
TEST(Keys, the_changed_keys_command_names_the_file_ssh_named) {
    struct Case {
        const char* words;
        std::optional<std::string> file;
    };
    // Only a colon followed by a number ends the path, so /k:x keeps its colon. A relative path
    // gives nothing, as the line does not tell from which folder it counts.
    const Case cases[] = {
        {"Offending ED25519 key in /home/u/.ssh/known_hosts:3\r\n", "/home/u/.ssh/known_hosts"},
        {"Warning\nOffending key for IP in /a b/it's:12\n", "/a b/it's"},
        {"Offending RSA key in /k:x\n", "/k:x"},
        {"Offending ED25519 key in known_hosts:3\n", std::nullopt},
        {"Host key verification failed.\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto file = remote::offending_known_hosts(c.words);
        EXPECT_EQ(file ? std::optional(file->string()) : std::nullopt, c.file) << c.words;
    }
    qm_test::TempDir dir;
    NetworkDrive drive{.local = "/mnt/x", .resolved = {}, .host = "box", .port = std::nullopt, .remote = "/"};
    const std::string command =
        remote::forget_changed_key_command(drive, "Offending ED25519 key in /tmp/it's $(here)/kh:4\n");
    const std::string lead = remote::forget_key_command(drive) + " -f ";
    ASSERT_TRUE(command.starts_with(lead)) << command;
    // printf repeats its format for each argument, so a path split in two would give two bars. One
    // word gives its text and one bar.
    dir.write("paste.sh",
              "printf '%s|' " + command.substr(lead.size()) + " > '" + (dir.path() / "out").string() + "'\n");
    ASSERT_EQ(qm_test::run_shell("sh '" + (dir.path() / "paste.sh").string() + "'"), 0) << command;
    std::ifstream in(dir.path() / "out");
    std::stringstream out;
    out << in.rdbuf();
    EXPECT_EQ(out.str(), "/tmp/it's $(here)/kh|");
}

TEST(Keys, the_forget_command_names_the_server_as_one_word_that_a_shell_never_runs) {
    qm_test::TempDir dir;
    const std::string ran = (dir.path() / "ran").string();
    // Several names hold characters that a shell acts on. If one were run, its touch would create
    // the file looked for at the end; ${IFS} stands for a space without putting one in the name.
    const std::string hosts[] = {"box",
                                 "[10.0.0.1]:2222",
                                 "box$(touch${IFS}" + ran + ")",
                                 "box`touch${IFS}" + ran + "`",
                                 "box;touch${IFS}" + ran,
                                 "it's\\here"};
    for (const std::string& host : hosts) {
        NetworkDrive drive{.local = "/mnt/x", .resolved = {}, .host = host, .port = std::nullopt, .remote = "/"};
        const std::string command = remote::forget_key_command(drive);
        const std::string lead = "ssh-keygen -R ";
        ASSERT_TRUE(command.starts_with(lead)) << command;
        // What ssh itself calls the server, or the name as given when it calls it nothing.
        auto resolved = remote::resolve_host(drive);
        const std::string named = resolved ? resolved->known_hosts_name : host;
        // The shell hands the rest over as one argument, unchanged.
        dir.write("paste.sh", "printf '%s|' " + command.substr(lead.size()) + " > '" + ran + ".out'\n");
        ASSERT_EQ(qm_test::run_shell("sh '" + (dir.path() / "paste.sh").string() + "'"), 0) << command;
        std::ifstream in(ran + ".out");
        std::stringstream out;
        out << in.rdbuf();
        EXPECT_EQ(out.str(), named + "|") << command;
        EXPECT_FALSE(std::filesystem::exists(ran)) << command;
    }
}

}  // namespace
