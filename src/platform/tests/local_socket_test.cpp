/*
 * Drives the local socket listener, the client connect and the streams against the real system,
 * and doubles as its own foreign peer. main sends a run started with a peer argument and a path to
 * run_peer_connect or run_peer_listen, and other runs to the tests. start_as_nobody starts such a
 * second copy as user nobody and gives a Peer, whose read_line takes the one word the copy prints
 * and whose end kills and reaps it. The two tests that need another user skip themselves unless
 * can_run_as_nobody holds. The LocalSocket fixture gives each test a new folder, so their socket
 * paths never clash.
 */
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/local_socket.h"

extern char** environ;

namespace fs = std::filesystem;
using platform::PlatformErrorKind;

namespace {

// The peer that runs as another user is this same program started with one of
// these first arguments; it uses plain system calls so that it judges the
// other side by what the system does, not by our own checks.
constexpr std::string_view peer_connect_arg = "--peer-connect";
constexpr std::string_view peer_listen_arg = "--peer-listen";

// The address starts as all zeros and at most one byte less than sun_path holds is copied, so the
// path always ends in a zero; a longer path would be cut short without a word, so callers pass
// short ones.
sockaddr_un address_of(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

// Connects and reports on stdout how the server treated us: "denied" (the
// socket's mode kept us out), "closed" (connected, then closed at once),
// "open" (still connected after a while) or "failed".
int run_peer_connect(const char* path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = address_of(path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // EACCES is what the system gives when the socket file's mode or a folder on the way keeps
        // this user out. Even then the exit code is 0, because the test judges by the printed word
        // alone.
        std::puts(errno == EACCES ? "denied" : "failed");
        return 0;
    }
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    // A close by the server makes the socket readable, and recv then gives 0, or -1 on a reset:
    // both count as closed. If nothing happens for 10 seconds poll gives 0, recv is not called and
    // the connection counts as open.
    if (::poll(&p, 1, 10000) == 1 && ::recv(fd, &byte, 1, 0) <= 0)
        std::puts("closed");
    else
        std::puts("open");
    return 0;
}

// Listens, says "ready" and waits to be killed.
int run_peer_listen(const char* path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = address_of(path);
    // Once listen has succeeded the system completes connects by itself, up to the queue's length,
    // so this peer never needs to call accept for a client to get through and look at its user.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        std::puts("failed");
        return 1;
    }
    std::puts("ready");
    // Standard output is a pipe here and so buffered in full; without the flush the test would
    // wait for "ready" while this process sleeps. The alarm below ends the process after 30
    // seconds should nobody kill it.
    std::fflush(stdout);
    ::alarm(30);
    while (true) ::pause();
}

// The link in /proc names the running program wherever it was started from, where argv[0] could be
// a relative name.
std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

// Runs this program as `nobody` with the given peer arguments; gives the pid
// and a pipe from which its standard output is read.
struct Peer {
    // The process to kill and reap, or -1 when there is none: never started, already ended or
    // moved away.
    pid_t pid = -1;
    // The read end of the peer's output, owned by this object, or -1.
    int out = -1;

    // Waits for one line and gives it without its newline. The end of the pipe or a failed read
    // stops it too, so a peer that died early gives what it had written, often an empty string,
    // which then fails the comparison in the test.
    std::string read_line() const {
        std::string line;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Killing comes before waiting, since a listening peer would otherwise sleep on until its
    // alarm; the wait leaves no zombie behind. Both fields go back to -1, so a second call, such
    // as the destructor's after an explicit one, does nothing.
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0) ::close(out);
        out = -1;
    }
    Peer() = default;
    // The source is left with -1 in both fields, so its destructor neither kills the process nor
    // closes the pipe that now belong to the new object. Declaring this also rules out copies,
    // which would end the same peer twice.
    Peer(Peer&& other) noexcept : pid(std::exchange(other.pid, -1)), out(std::exchange(other.out, -1)) {}
    Peer& operator=(Peer&&) = delete;
    ~Peer() { end(); }
};

// Builds a command that drops to nobody and then runs this program with mode and path, which
// arrive there as argv[1] and argv[2]. A failure shows only as a Peer without a process, whose
// read_line gives an empty string.
Peer start_as_nobody(std::string_view mode, const fs::path& path) {
    std::string exe = self_exe();
    std::vector<std::string> args;
    if (fs::exists("/usr/bin/setpriv"))
        args = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", exe};
    else
        args = {"/usr/sbin/runuser", "-u", "nobody", "--", exe};
    args.emplace_back(mode);
    args.push_back(path.string());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete before this loop: a
    // later push_back could move the strings and leave argv dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Peer peer;
    int fds[2];
    // Both ends close on exec, so the child keeps neither of them beyond the copy made for its
    // standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return peer;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy at descriptor 1 does not inherit close-on-exec, so it alone survives into the new
    // program.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (posix_spawn(&peer.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) peer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed just above; were it kept open, read_line would never see
    // the end of the pipe after the peer exits.
    peer.out = fds[0];
    return peer;
}

// Only root may switch to another user, the account must exist, and one of the two helper programs
// must be there. start_as_nobody prefers setpriv and takes runuser for granted otherwise, so call
// this first.
bool can_run_as_nobody() {
    return ::geteuid() == 0 && ::getpwnam("nobody") &&
           (fs::exists("/usr/bin/setpriv") || fs::exists("/usr/sbin/runuser"));
}

class LocalSocket : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-sock-XXXXXX").string();
        // mkdtemp writes the name it chose over the six X's in the string itself, which is why
        // pattern is the real folder afterwards. The folder has mode 0700, so other users cannot
        // enter until a test opens it up.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

// Does a single read of at most 64 bytes. An empty string means the end of the stream, and
// "<error>" keeps a failed read apart from it.
std::string read_some(const platform::LocalStream& stream) {
    char buffer[64];
    auto n = stream.read(buffer);
    return n ? std::string(buffer, *n) : std::string("<error>");
}

TEST_F(LocalSocket, round_trip_between_listener_and_client) {
    fs::path path = m_dir / "quillmarch-test";
    auto listener = platform::LocalListener::listen(path);
    ASSERT_TRUE(listener) << listener.error().with_causes();

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto connected = platform::connect_local(path);
    ASSERT_TRUE(connected) << connected.error().with_causes();
    // Held in an optional so that reset can close this end in the middle of the test while the
    // server's end lives on.
    std::optional<platform::LocalStream> client(std::move(*connected));
    // One thread can play both sides, because the finished connection waits in the listener's
    // queue until it is accepted.
    auto server = listener->accept();
    ASSERT_TRUE(server) << server.error().with_causes();

    for (int fd : {client->fd(), server->fd()}) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(::fcntl(client->fd(), F_GETFL) & O_NONBLOCK, 0) << "the client stream blocks again";
    EXPECT_EQ(*platform::peer_uid(*server), ::geteuid());

    std::string hello = "hello\n";
    ASSERT_EQ(*client->write(hello), hello.size());
    EXPECT_EQ(read_some(*server), hello);
    ASSERT_EQ(*server->write(std::string_view("back")), 4u);
    EXPECT_EQ(read_some(*client), "back");

    // The end of the stream, then writes to a gone peer fail without SIGPIPE.
    client.reset();
    EXPECT_EQ(read_some(*server), "");
    auto written = server->write(std::string_view("x"));
    EXPECT_FALSE(written);
}

TEST_F(LocalSocket, dropping_the_listener_removes_its_socket_file) {
    fs::path path = m_dir / "s";
    {
        auto listener = platform::LocalListener::listen(path);
        ASSERT_TRUE(listener) << listener.error().with_causes();
        // The failed second listen must also leave the first one's socket file alone, as the next
        // line checks. symlink_status looks at the name itself without following it.
        EXPECT_FALSE(platform::LocalListener::listen(path)) << "the path is taken";
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(LocalSocket, shutdown_wakes_a_blocked_accept_and_a_blocked_read) {
    fs::path path = m_dir / "s";
    auto listener = platform::LocalListener::listen(path);
    ASSERT_TRUE(listener) << listener.error().with_causes();
    auto client = platform::connect_local(path);
    ASSERT_TRUE(client) << client.error().with_causes();
    auto server = listener->accept();
    ASSERT_TRUE(server) << server.error().with_causes();

    // Each of these two is written by one thread and read here only after the joins, so they need
    // no lock.
    std::string read_result;
    bool accept_failed = false;
    std::thread reader([&] { read_result = read_some(*server); });
    std::thread acceptor([&] { accept_failed = !listener->accept(); });
    // Both threads may or may not have blocked yet: shutting down first
    // makes the calls fail at once just the same.
    server->shutdown();
    listener->shutdown();
    reader.join();
    acceptor.join();
    EXPECT_EQ(read_result, "") << "the end of the stream";
    EXPECT_TRUE(accept_failed);
    EXPECT_EQ(read_some(*client), "") << "the peer sees the end too";
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "the file stays until the listener goes";
}

TEST_F(LocalSocket, connect_failures_say_why) {
    // No socket at all.
    auto missing = platform::connect_local(m_dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(PlatformErrorKind::NotFound)) << missing.error().with_causes();

    // A socket file left behind by a listener that is gone.
    fs::path stale = m_dir / "stale";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = address_of(stale.c_str());
        // Binding alone creates the socket file, and closing the descriptor does not remove it, so
        // a name stays that nothing listens on. Connecting to it is refused by the system, which
        // must come out as Closed, not NotFound.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    auto refused = platform::connect_local(stale);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(PlatformErrorKind::Closed)) << refused.error().with_causes();

    // A path the socket address cannot hold.
    auto too_long = platform::connect_local(m_dir / std::string(120, 'x'));
    ASSERT_FALSE(too_long);
    // sun_path has 108 bytes on Linux and one goes to the closing zero, which leaves 107. The name
    // of 120 letters is over that by itself, however short the temporary folder's path.
    EXPECT_NE(too_long.error().message().find("107 bytes"), std::string::npos) << too_long.error().with_causes();
    EXPECT_FALSE(platform::LocalListener::listen(m_dir / std::string(120, 'x')));
}

TEST_F(LocalSocket, a_full_queue_is_busy_at_once) {
    fs::path path = m_dir / "busy";
    // A queue of length zero still holds one waiting connection.
    auto listener = platform::LocalListener::listen(path, {.backlog = 0});
    ASSERT_TRUE(listener);
    auto first = platform::connect_local(path);
    ASSERT_TRUE(first) << first.error().with_causes();
    // The first connection still waits, so the queue is full. A connect that blocked would hang
    // for good here, since the accept that makes room comes later on this same thread.
    auto second = platform::connect_local(path);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().is(PlatformErrorKind::Busy)) << second.error().with_causes();

    ASSERT_TRUE(listener->accept());
    auto third = platform::connect_local(path);
    EXPECT_TRUE(third) << "room again once the waiting one was accepted";
}

TEST_F(LocalSocket, a_peer_of_another_user_is_closed_at_once) {
    if (!can_run_as_nobody()) GTEST_SKIP() << "running a peer as another user needs root and setpriv or runuser";
    // The peer must reach the socket for the check of its user to matter.
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::path path = m_dir / "guarded";
    auto listener = platform::LocalListener::listen(path);
    ASSERT_TRUE(listener);

    {
        // Entering the folder is allowed by now, so it is the socket file's own mode that gives
        // "denied".
        Peer denied = start_as_nobody(peer_connect_arg, path);
        EXPECT_EQ(denied.read_line(), "denied") << "mode 0600 keeps other users out";
    }

    // With the file open to everyone the mode no longer stops the peer, and only the check of its
    // user is left to do so.
    fs::permissions(path, fs::perms::all);
    std::jthread server([&] {
        // A single accept meets both connections: the foreign one must be closed inside it, and
        // the call must go on to give back the one made later by this user.
        auto accepted = listener->accept();
        ASSERT_TRUE(accepted);
        EXPECT_EQ(*platform::peer_uid(*accepted), ::geteuid());
        EXPECT_EQ(read_some(*accepted), "me");
    });
    {
        Peer foreign = start_as_nobody(peer_connect_arg, path);
        EXPECT_EQ(foreign.read_line(), "closed");
    }
    auto own = platform::connect_local(path);
    ASSERT_TRUE(own) << own.error().with_causes();
    // The thread reads these bytes, and its jthread is joined at the end of the test, before the
    // listener declared ahead of it goes away.
    ASSERT_TRUE(own->write(std::string_view("me")));
}

TEST_F(LocalSocket, a_client_refuses_a_server_of_another_user) {
    if (!can_run_as_nobody()) GTEST_SKIP() << "running a server as another user needs root and setpriv or runuser";
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::path folder = m_dir / "theirs";
    fs::create_directory(folder);
    // nobody must own the folder to create a socket file in it. The group id of -1 leaves the
    // group as it is.
    ASSERT_EQ(::chown(folder.c_str(), ::getpwnam("nobody")->pw_uid, static_cast<gid_t>(-1)), 0);
    fs::path path = folder / "server";

    Peer server = start_as_nobody(peer_listen_arg, path);
    // Waiting for the word makes sure the socket is bound and listening, so a failed connect below
    // cannot come from being too early.
    ASSERT_EQ(server.read_line(), "ready");
    auto client = platform::connect_local(path);
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().is(PlatformErrorKind::Refused)) << client.error().with_causes();
    EXPECT_NE(client.error().message().find("another user"), std::string::npos) << client.error().with_causes();
}

}  // namespace

int main(int argc, char** argv) {
    // Looked at before GoogleTest starts, so a peer run executes no tests. The comparison with a
    // string_view is by content, not by pointer.
    if (argc == 3 && argv[1] == peer_connect_arg) return run_peer_connect(argv[2]);
    if (argc == 3 && argv[1] == peer_listen_arg) return run_peer_listen(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
