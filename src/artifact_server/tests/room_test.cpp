/*
 * Tests the room where the open pages of one artifact meet: who is in it, what they send each
 * other, and where its limits lie. Apart from two tests that call the outbox and the name cleaner
 * directly, they talk to a running server over sockets. A Page holds one event stream open, while
 * post() sends on a separate connection and names its sender by the page number that `hello` gave.
 * Frames come in order and event() takes whichever is next, so a test must read even the frames it
 * doesn't check.
 */
#include "artifact_server/room.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "artifact_server/routes.h"
#include "served.h"

namespace artifacts {
namespace {

using testing::ask;
using testing::connect_to;
using testing::Served;

// One open page: its stream, read frame by frame.
class Page {
public:
    // Only sends the request and reads nothing back, so the page is sure to have joined only once
    // hello() has answered. `who` and `name` go into the address as they are: the caller does the
    // percent-encoding.
    Page(const Served& served, const std::string& who, const std::string& name = "") {
        m_fd = connect_to(served.port);
        const std::string request =
            "GET /_artifact/events?who=" + who + "&name=" + name + " HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n";
        (void)send_all(m_fd.get(), request);
    }
    // The next piece ended by an empty line; empty when the stream ended.
    std::string next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        // One deadline covers the whole call, however many reads a long frame takes.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The buffer is searched before the socket, since one read may bring several frames:
            // from "a\n\nb\n\n" this returns "a\n\n" and keeps the rest for the next call.
            if (const std::size_t at = m_buffer.find("\n\n"); at != std::string::npos) {
                std::string piece = m_buffer.substr(0, at + 2);
                m_buffer.erase(0, at + 2);
                return piece;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd.get(), POLLIN, 0};
            // A timeout answers "" as well, and a half-read frame stays in the buffer. Checking
            // `left` first matters because poll() takes a negative time as no limit.
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return "";
            char buffer[8192];
            const ssize_t got = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
            if (got <= 0) return "";
            m_buffer.append(buffer, std::size_t(got));
        }
    }
    // Skips the head, "retry" and the version event, then answers `hello`'s data.
    base::Json hello() {
        // The HTTP head ends in "\r\n\r\n", which holds no "\n\n", so next() returns the head and
        // the retry line as one piece. A mismatch yields null, which fails the callers' checks.
        const std::string head = next();
        if (head.find("\r\n\r\nretry: 1500\n\n") == std::string::npos) return {};
        if (next() != "event: version\ndata: 1\n\n") return {};
        return data_of(next(), "hello");
    }
    base::Json event(const std::string& name) { return data_of(next_frame(), name); }
    // The next frame, past keep-alive comments.
    std::string next_frame() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            std::string piece = next(std::chrono::seconds(1));
            // Silence for a second gives "", which is returned at once. Only keep-alive comments
            // make the loop go round, for three seconds at most.
            if (piece != ": still here\n\n") return piece;
        }
        return "";
    }
    void close() { m_fd = Fd(); }

    static base::Json data_of(const std::string& frame, const std::string& name) {
        const std::string prefix = "event: " + name + "\ndata: ";
        // A frame of another kind comes back as a string in brackets, so a failed comparison shows
        // what arrived instead.
        if (!frame.starts_with(prefix)) return "(" + frame + ")";
        return base::parse_json(frame.substr(prefix.size())).value_or(base::Json());
    }

private:
    Fd m_fd;
    std::string m_buffer;
};

std::string post(const Served& served, const std::string& body) {
    return ask(served.port, "POST /_artifact/room HTTP/1.1\r\nHost: " + served.host() +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST(Room, pages_meet_talk_and_leave) {
    Served served;
    Page maya(served, "maya", "%20%20Maya%07%20");
    const base::Json hello = maya.hello();
    EXPECT_EQ(
        base::to_json_text(hello),
        R"({"page":1,"you":{"id":"maya","name":"Maya","host":true},"people":[{"id":"maya","name":"Maya","host":true}],"change":true})");
    // The same person opens a second page with no name: the page number goes up, but the list
    // keeps one entry, still called Maya.
    Page second(served, "maya");
    EXPECT_EQ(second.hello()["page"], 2);
    EXPECT_EQ(base::to_json_text(maya.event("people")), R"([{"id":"maya","name":"Maya","host":true}])");
    Page lee(served, "lee");
    EXPECT_EQ(lee.hello()["people"].size(), 2u);
    (void)maya.event("people");
    (void)second.event("people");

    // Without `to` everyone but the sender; with `to` only that person's pages.
    EXPECT_TRUE(post(served, R"({"page":1,"messages":[{"data":{"n":1}},{"to":"maya","data":2},7]})")
                    .starts_with("HTTP/1.1 204 "));
    EXPECT_EQ(base::to_json_text(lee.event("message")), R"({"from":"maya","data":{"n":1}})");
    // The bare 7 in the list has neither `to` nor `data`, so it goes to everyone else with null.
    EXPECT_EQ(base::to_json_text(lee.event("message")), R"({"from":"maya","data":null})");
    EXPECT_EQ(base::to_json_text(second.event("message")), R"({"from":"maya","data":{"n":1}})");
    EXPECT_EQ(base::to_json_text(second.event("message")), R"({"from":"maya","data":2})");

    EXPECT_TRUE(post(served, R"({"page":2,"name":"M."})").starts_with("HTTP/1.1 204 "));
    // A person's pages share one name, so page 1 sees what page 2 changed. That `people` is its
    // next frame also shows that page 1 got no copy of its own message to "maya".
    EXPECT_EQ(maya.event("people")[0]["name"], "M.");

    // 65535 letters and two quotes make 65537 bytes, one over 64 KB. The last body is only spaces,
    // yet gets 413 and not 400, so its size counts before its content.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"page":9})", "409 "},
        {R"([1])", "409 "},
        {"{", "400 "},
        {R"({"page":1,"messages":[{"data":")" + std::string(65535, 'a') + R"("}]})", "413 "},
        {std::string(512 * 1024 + 1, ' '), "413 "},
    };
    for (const auto& [body, status] : refused)
        EXPECT_TRUE(post(served, body).starts_with("HTTP/1.1 " + status)) << body.substr(0, 40);
    // Exactly 64 KB of compact data is still delivered.
    EXPECT_TRUE(post(served, R"({"page":3,"messages":[{"data":")" + std::string(65534, 'b') + R"("}]})")
                    .starts_with("HTTP/1.1 204 "));
    EXPECT_EQ(maya.event("message")["data"].get<std::string>().size(), 65534u);

    lee.close();
    // Lee's only page is gone, so the person goes too; Maya's two pages still count as one.
    EXPECT_EQ(maya.event("people").size(), 1u);
}

TEST(Room, the_hundred_and_first_page_is_refused_until_one_leaves) {
    Served served;
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < 100; ++i) {
        // A hundred pages from just seven people, p0 to p6, as the limit counts pages. Reading
        // each `hello` makes sure the page is in before the next one comes.
        pages.push_back(std::make_unique<Page>(served, "p" + std::to_string(i % 7)));
        ASSERT_TRUE(pages.back()->hello().is_object()) << i;
    }
    EXPECT_TRUE(ask(served.port, "GET /_artifact/events?who=late HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n")
                    .starts_with("HTTP/1.1 503 "));
    pages.front()->close();
    pages.erase(pages.begin());
    // The leaving page is noticed at its stream's next idle check, which a
    // loaded machine may run late: the late page comes once the room let go.
    const std::shared_ptr<ArtifactServer> room = served.server();
    ASSERT_TRUE(room);
    const auto pages_in_room = [&] {
        // The server's own threads change the members, so even a count needs the room's lock.
        std::lock_guard lock(room->room.lock);
        return room->room.contents.members.size();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pages_in_room() == room_page_limit) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the closed page was never let go";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Page late(served, "late");
    // Page numbers aren't reused, and the refused page took none.
    EXPECT_EQ(late.hello()["page"], 101);
    const std::vector<std::string> bad = {"", std::string(41, 'a'), "a.b", "a%20b"};
    // The room is full again by now, so 400 instead of 503 shows that the id is checked before the
    // room's limit.
    for (const std::string& who : bad)
        EXPECT_TRUE(
            ask(served.port, "GET /_artifact/events?who=" + who + " HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n")
                .starts_with("HTTP/1.1 400 "))
            << who;
}

TEST(Room, broadcasts_from_many_threads_reach_every_page_in_one_order) {
    Served served;
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < 20; ++i) {
        pages.push_back(std::make_unique<Page>(served, "p" + std::to_string(i)));
        ASSERT_TRUE(pages.back()->hello().is_object());
    }
    // Joining sends `people` frames to the pages already there. They are read away until a page is
    // quiet for 200 ms, so that only the broadcasts remain.
    for (auto& page : pages)
        while (!page->next(std::chrono::milliseconds(200)).empty()) {
        }
    auto server = served.server();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each value occurs once: thread 3 with i = 4 sends 304. Two frames that changed
            // places can't pass as equal.
            for (int i = 0; i < 40; ++i) room_broadcast(server->room, "deck", base::Json(t * 100 + i));
        });
    for (auto& thread : threads) thread.join();
    std::vector<std::string> first;
    // The threads may interleave in any way, so what page 0 received (8 × 40 = 320 frames) is the
    // order the others must match.
    for (int i = 0; i < 320; ++i) first.push_back(pages[0]->next_frame());
    // Without this, streams that ended early would all give "" and still agree.
    EXPECT_TRUE(first.back().starts_with("event: deck\n"));
    for (std::size_t p = 1; p < pages.size(); ++p)
        for (std::size_t i = 0; i < 320; ++i) ASSERT_EQ(pages[p]->next_frame(), first[i]) << p << " " << i;
}

TEST(Room, a_full_outbox_drops_and_closes) {
    Outbox outbox;
    // One frame more than fits: the last is dropped and the outbox closed, while the frames queued
    // before it stay.
    for (std::size_t i = 0; i < outbox_frame_limit + 1; ++i) queue_room_frame(outbox, "f");
    EXPECT_EQ(outbox.queue.size(), outbox_frame_limit);
    EXPECT_TRUE(outbox.closed);
}

TEST(Room, names_are_cleaned) {
    EXPECT_EQ(clean_person_name("  Maya\a "), "Maya");
    EXPECT_EQ(clean_person_name(std::string(50, 'x')), std::string(40, 'x'));
    EXPECT_EQ(clean_person_name(""), "");
}

// An outside reader checks the stream's grammar as a browser would read it.
TEST(Room, a_python_reader_accepts_the_stream_and_its_keep_alive) {
    if (std::system("python3 -c 'pass' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    Served served;
    const std::string script = std::string(QM_ARTIFACT_SERVER_TESTS) + "/sse_reader.py";
    // The status is 0 only if the script ran and itself ended with 0.
    const int status = std::system(("python3 " + script + " " + std::to_string(served.port)).c_str());
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace artifacts
