/*
 * Tests the control client and the endpoint it talks to over real local sockets in a temporary
 * folder. A server thread accepts clients one by one, records the lines they send and answers from
 * a function the test gives. The name file links the two sides: the endpoint writes its socket
 * path there and the client reads it back. The recorded lines have no lock, so a test joins the
 * server thread before it looks at them.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control/client.h"
#include "control/endpoint.h"
#include "control/messages.h"
#include "fixture.h"

namespace {

using base::Json;
namespace fs = std::filesystem;

class ControlClientTest : public control_test::TempFolder {
protected:
    // Serves `connections` clients one after another; `answer` sees each line
    // a client sent and says what to write back (nothing: close the connection).
    void serve(int connections, std::function<std::optional<std::string>(const std::string&)> answer) {
        // Made on the test's thread, so the name is published and the socket listens before this
        // function returns. A client can then connect at once, even if the server thread has not
        // yet started.
        auto endpoint = control::create_endpoint(m_name_file, m_dir);
        ASSERT_TRUE(endpoint) << endpoint.error().with_causes();
        m_server =
            std::jthread([this, connections, answer = std::move(answer), endpoint = std::move(*endpoint)]() mutable {
                for (int i = 0; i < connections; ++i) {
                    // Blocks until a client comes, and the jthread's stop request is not looked
                    // at. A test must therefore bring as many connections as it announced, or the
                    // join would wait without end.
                    auto connection = endpoint.accept();
                    if (!connection) return;
                    // A new reader per connection, so bytes buffered from one client can't be
                    // taken for the next one's.
                    control::LineReader reader(connection->reader);
                    std::string line;
                    while (true) {
                        line.clear();
                        auto n = reader.read_line(line);
                        // A read error and the client's end of stream (0 bytes) are handled alike:
                        // this connection is over and the loop goes on to the next client.
                        if (!n || *n == 0) break;
                        m_lines.push_back(line);
                        auto reply = answer(line);
                        if (!reply) break;
                        if (!connection->writer.write_all(*reply)) break;
                    }
                }
            });
    }

    // The join has to come before the fields are destroyed: `m_lines` is declared after
    // `m_server`, so it would go first while the thread might still add to it.
    void TearDown() override {
        // The server's endpoint removes its socket file as the thread ends.
        if (m_server.joinable()) m_server.join();
        TempFolder::TearDown();
    }

    std::jthread m_server;
    std::vector<std::string> m_lines;
};

TEST_F(ControlClientTest, a_missing_or_odd_name_file_is_not_running) {
    auto missing = control::connect(m_name_file);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().with_causes(),
              "Quillmarch is not running (no control pipe): No such file or directory (os error 2)");
    EXPECT_TRUE(control::is_connection_lost(missing.error()));

    // These two bytes are not UTF-8, so the file has no readable name. The outer message is the
    // same as for a missing file.
    write_file(m_name_file, "\xff\xfe");
    auto not_text = control::connect(m_name_file);
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().message(), "Quillmarch is not running (no control pipe)");

    // Names that break the expected form in different ways: no folder, a capital letter, another
    // file name, a Windows pipe path, and a trailing slash, which leaves the last path component
    // empty.
    for (const char* name : {"", "quillmarch-0123", "/tmp/Quillmarch-0123", "/tmp/other", "\\\\.\\pipe\\quillmarch-1",
                             "/tmp/quillmarch-1/"}) {
        write_file(m_name_file, name);
        auto odd = control::connect(m_name_file);
        ASSERT_FALSE(odd) << name;
        EXPECT_EQ(odd.error().with_causes(), "unexpected control pipe name in " + m_name_file.string()) << name;
        // Unlike a missing file, an odd name is not counted as a lost connection.
        EXPECT_FALSE(control::is_connection_lost(odd.error()));
    }

    // The bare prefix passes the check; opening then decides.
    write_file(m_name_file, (m_dir / "quillmarch-").string());
    auto bare = control::connect(m_name_file);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().with_causes(),
              "Quillmarch is not running (cannot open its control pipe): No such file or directory (os error 2)");
}

TEST_F(ControlClientTest, a_name_with_blanks_around_it_is_accepted) {
    serve(1, [](const std::string&) { return std::string("{\"id\":1,\"result\":\"pong\"}\n"); });
    std::string name = read_file(m_name_file);
    // Written after serve(), because creating the endpoint replaces the file's content. The client
    // has to trim both ends to get back to the socket's path.
    write_file(m_name_file, "  " + name + "\n");
    auto client = control::open_client(m_name_file);
    ASSERT_TRUE(client) << client.error().with_causes();
    auto result = control::control_call(*client, "app.ping", Json::object());
    ASSERT_TRUE(result) << result.error().with_causes();
    EXPECT_EQ(*result, Json("pong"));
}

TEST_F(ControlClientTest, calls_are_numbered_and_take_whatever_line_comes_back) {
    // One entry per request line, in order. The ids need not fit: the first call is sent with id
    // 1, is answered with id 7 and still takes the result.
    std::vector<std::string> answers = {
        "{\"id\":7,\"result\":5}\n",
        "{\"id\":2,\"error\":null}\n",
        "{\"id\":3,\"result\":1,\"error\":\"it broke\"}\n{\"id\":4,\"result\":\"next\"}\n",
        "",
        "not json\n",
    };
    // The server thread changes this through a reference, so the thread has to be joined before
    // the locals of this test go away.
    std::size_t index = 0;
    serve(1, [&](const std::string&) -> std::optional<std::string> { return answers.at(index++); });
    auto client = control::open_client(m_name_file);
    ASSERT_TRUE(client);

    EXPECT_EQ(*control::control_call(*client, "a.one", Json::object()), Json(5));
    // An answer with neither a result nor an error is a success whose value is null.
    auto null_result = control::control_call(*client, "a.two", nullptr);
    ASSERT_TRUE(null_result);
    EXPECT_TRUE(null_result->is_null());
    auto failed = control::control_call(*client, "a.three", Json{{"k", 1}});
    ASSERT_FALSE(failed);
    // When an answer has both a result and an error, the error wins and the result 1 is dropped. A
    // failed method leaves the connection usable, as the next call shows.
    EXPECT_EQ(failed.error().with_causes(), "it broke");
    EXPECT_FALSE(control::is_connection_lost(failed.error()));
    // The second line of that answer is the answer to the next call.
    EXPECT_EQ(*control::control_call(*client, "a.four", nullptr), Json("next"));
    auto unreadable = control::control_call(*client, "a.five", nullptr);
    ASSERT_FALSE(unreadable);
    // After a line that is not JSON the stream can't be relied on, so this counts as a lost
    // connection and not as a failed method.
    EXPECT_TRUE(control::is_connection_lost(unreadable.error()));

    // Overwriting the result destroys the client and closes its socket. The server's read then
    // ends; without this the join below would wait for a sixth line.
    client = std::unexpected(base::Error("released"));
    m_server.join();
    ASSERT_EQ(m_lines.size(), 5u);
    EXPECT_EQ(m_lines[0], "{\"id\":1,\"method\":\"a.one\",\"params\":{}}\n");
    EXPECT_EQ(m_lines[1], "{\"id\":2,\"method\":\"a.two\",\"params\":null}\n");
    EXPECT_EQ(m_lines[2], "{\"id\":3,\"method\":\"a.three\",\"params\":{\"k\":1}}\n");
    EXPECT_EQ(m_lines[3], "{\"id\":4,\"method\":\"a.four\",\"params\":null}\n");
}

TEST_F(ControlClientTest, a_server_that_closes_without_answering) {
    serve(2, [](const std::string&) { return std::nullopt; });
    auto client = control::open_client(m_name_file);
    ASSERT_TRUE(client);
    // The server reads the request and closes, so the client meets the end of the stream where it
    // expected an answer.
    auto closed = control::control_call(*client, "app.ping", nullptr);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().with_causes(), "Quillmarch closed the control connection");
    EXPECT_TRUE(control::is_connection_lost(closed.error()));

    // A request alone does not wait for any answer.
    auto second = control::open_client(m_name_file);
    ASSERT_TRUE(second);
    EXPECT_TRUE(control::control_request(*second, "agent.event", Json{{"pane", "1"}}));
    // The second client is still open, but the server drops the connection after one line, so the
    // join ends. The id is 1 again because the count belongs to the client, not to the server.
    m_server.join();
    EXPECT_EQ(m_lines.back(), "{\"id\":1,\"method\":\"agent.event\",\"params\":{\"pane\":\"1\"}}\n");
}

// A listener whose queue holds one waiting connection and no more, so that
// the next client finds it busy until that one is accepted.
class BusyServer {
public:
    explicit BusyServer(const fs::path& dir, const fs::path& name_file) {
        fs::path path = dir / "quillmarch-busy";
        // On Linux a backlog of 0 still lets one connection queue. `waiting` takes that place
        // below, and a further connect finds the queue full.
        listener.emplace(std::move(*platform::LocalListener::listen(path, {.backlog = 0})));
        std::ofstream(name_file) << path.string();
        waiting.emplace(std::move(*platform::connect_local(path)));
    }
    std::optional<platform::LocalListener> listener;
    std::optional<platform::LocalStream> waiting;
};

TEST_F(ControlClientTest, a_busy_endpoint_is_tried_again_for_about_a_second) {
    BusyServer server(m_dir, m_name_file);
    // Busy throughout: the client gives up.
    auto busy = control::connect(m_name_file);
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().message() == "Quillmarch is not running (cannot open its control pipe)");
    // The outer message says the program is not running, yet the Busy kind can still be found in
    // the error, which tells a full queue from a socket that is gone.
    EXPECT_TRUE(busy.error().is(platform::PlatformErrorKind::Busy)) << busy.error().with_causes();

    // Busy for a moment: a later attempt gets through.
    std::jthread accepter([&] {
        // 300 ms lies well within the second or so of retries. The accept takes `waiting` off the
        // queue, and the client needs no accept of its own: being queued is enough to connect. The
        // thread is declared after `server`, so it is joined before the listener goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)server.listener->accept();
    });
    auto reached = control::connect(m_name_file);
    EXPECT_TRUE(reached) << reached.error().with_causes();
}

TEST_F(ControlClientTest, the_endpoint_replaces_stale_and_odd_name_files) {
    // A name file from an earlier run whose socket is gone, one whose socket
    // file stayed behind, and one that is not ours at all.
    fs::path left_behind = m_dir / "quillmarch-0000000000000000000000000000dead";
    {
        // Binding creates the socket file and closing the descriptor does not remove it. What
        // stays is a file that nobody listens on, as after a crash.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, left_behind.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    for (std::string old : {(m_dir / "quillmarch-0123456789abcdef0123456789abcdef").string(), left_behind.string(),
                            std::string("\\\\.\\pipe\\other")}) {
        write_file(m_name_file, old);
        auto endpoint = control::create_endpoint(m_name_file, m_dir);
        ASSERT_TRUE(endpoint) << old << ": " << endpoint.error().with_causes();
        std::string name = read_file(m_name_file);
        EXPECT_EQ(name, endpoint->pipe_name()) << "the whole content, no line feed";
        EXPECT_EQ(name, (m_dir / fs::path(name).filename()).string());
        EXPECT_TRUE(fs::path(name).filename().string().starts_with("quillmarch-"));
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        // The mask leaves the permission bits: read and write for the owner, nothing for group and
        // others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // It already listens when the name is published.
        EXPECT_TRUE(control::connect(m_name_file)) << old;
    }
    // symlink_status looks at the entry itself and does not follow a link, so a dangling link
    // would count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(left_behind))) << "the dead socket file was removed";
}

TEST_F(ControlClientTest, a_second_endpoint_on_a_served_name_file_fails_and_leaves_it) {
    serve(1, [](const std::string&) { return std::nullopt; });
    // Kept to show that the failed attempt did not touch the file, so clients still find the first
    // endpoint through it.
    std::string before = read_file(m_name_file);
    auto second = control::create_endpoint(m_name_file, m_dir);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().with_causes(),
              "another Quillmarch is running with this data folder (" + m_name_file.string() + ")");
    EXPECT_EQ(read_file(m_name_file), before);
}

TEST_F(ControlClientTest, an_unwritable_name_file_fails_and_closes_the_socket) {
    // The folder is absent and create_endpoint does not make it, so writing the name fails after a
    // socket may already exist. The loop below checks that no socket file stays behind.
    fs::path name_file = m_dir / "missing-folder" / "control.pipe";
    auto endpoint = control::create_endpoint(name_file, m_dir);
    ASSERT_FALSE(endpoint);
    EXPECT_EQ(endpoint.error().with_causes(),
              "The file " + name_file.string() + " could not be written: No such file or directory.");
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with("quillmarch-")) << entry.path();

    // A socket address on Linux holds 108 bytes of path. Even with `/tmp` as the temporary folder,
    // 18 characters of test folder, a slash, 100 of `d`, a slash and the 11 of `quillmarch-` make
    // 131.
    auto too_long = control::create_endpoint(m_name_file, m_dir / std::string(100, 'd'));
    ASSERT_FALSE(too_long);
    EXPECT_TRUE(too_long.error().message().starts_with("creating the control pipe " + m_dir.string()));
}

}  // namespace
