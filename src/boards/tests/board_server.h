/*
 * Sends raw HTTP requests to a running board server and splits the replies, so tests see the exact
 * bytes. Building a `BoardServer` writes the manifest, registers the kind, puts two pages in the
 * room and opens the share, in that order. After that `owner` and `guest` make requests from
 * either side, and `save` and `hand_over` build on `owner`. What the server does in return is read
 * from `messages` and from the two outboxes, and reading either takes the items out.
 */
#pragma once

// One board served on a real socket with the board kind registered, for
// the tests of its routes and of its page.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "artifact_server/tests/served.h"
#include "artifacts/library.h"
#include "boards/board_kind.h"

namespace boards::testing {
namespace fs = std::filesystem;
using artifacts::testing::Served;
using namespace std::chrono_literals;

// The hex escape ends at P, which is not a hex digit, so the first byte is 0x89 alone.
inline const std::string png_signature("\x89PNG\r\n\x1a\n", 8);

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

// In "HTTP/1.1 200 OK" the status is the three characters from offset 9. A reply too short for
// that keeps status 0, and one without a blank line is all head and no body.
inline Reply parse(const std::string& raw) {
    Reply reply;
    if (raw.size() > 12) reply.status = std::atoi(raw.substr(9, 3).c_str());
    const std::size_t end = raw.find("\r\n\r\n");
    reply.head = raw.substr(0, end);
    if (end != std::string::npos) reply.body = raw.substr(end + 4);
    return reply;
}

// `extra` is placed among the headers as it is, so each header in it must end with its own CRLF. A
// POST states its length even when the body is empty; a GET without a body states none.
inline std::string request_bytes(const std::string& method, const std::string& target, const std::string& host,
                                 const std::string& body, const std::string& extra) {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
           (method == "POST" || !body.empty() ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
           "\r\n" + body;
}

// Built as JSON rather than by joining strings, because board text is full of quotes and line
// breaks that need escaping.
inline std::string save_body(const std::string& text, const std::string& base) {
    base::Json body = base::Json::object();
    body["text"] = text;
    body["base"] = base;
    return base::to_json_text(body);
}

// One board served on a real socket with the board kind registered, two
// stand-in pages in its room, and a guest's share open on 127.0.0.2.
struct BoardServer {
    // The settings are changed inside the initializer because `Served` takes them as it is built.
    // The second loopback address keeps the guest's listener apart from the owner's.
    Served served{[] {
        auto settings = artifacts::testing::test_settings();
        settings.network = {127, 0, 0, 2};
        return settings;
    }()};
    runtime::Receiver<BoardMessage> messages;
    std::shared_ptr<BoardKind> kind;
    // Shared with the room's members, so a test can read here what the room queues for each page.
    std::shared_ptr<artifacts::Outbox> first = std::make_shared<artifacts::Outbox>();
    std::shared_ptr<artifacts::Outbox> second = std::make_shared<artifacts::Outbox>();
    // Far above the numbers the room gives real pages.
    static constexpr int first_page = 1001;
    static constexpr int second_page = 1002;
    // Stays 0 when the share could not be opened.
    std::uint16_t guest_port = 0;
    // Given to the share when it opens and sent back in the guest's cookie, so the two must match.
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";

    explicit BoardServer(std::string title = "Plan") {
        auto artifact = *artifacts::read_artifact(served.folder);
        artifact.manifest.title = std::move(title);
        artifact.manifest.kind = "whiteboard";
        (void)artifacts::write_manifest(artifact);
        auto [sender, receiver] = runtime::unbounded_channel<BoardMessage>();
        messages = std::move(receiver);
        auto disk = files::DiskWatch::start();
        BoardKindOptions options;
        options.disk = disk ? *disk : nullptr;
        // The kind keeps this function for as long as it lives. A strong pointer in it would let
        // the kind keep the servers alive.
        std::weak_ptr<artifacts::Servers> weak = served.servers;
        options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
            auto servers = weak.lock();
            auto server = servers ? servers->find_room(id) : nullptr;
            // Points at the room but shares ownership of the whole server, so the room cannot
            // vanish while a caller holds it.
            return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
        };
        options.messages = std::move(sender);
        kind = std::make_shared<BoardKind>(std::move(options));
        artifacts::register_kind(*served.server()->kinds, "whiteboard", kind);
        auto server = served.server();
        {
            // The server already exists and may be answering on other threads, so its kind and its
            // room are each changed under their own lock. The blocks let go of both before the
            // share is opened.
            std::unique_lock lock(server->kind_lock);
            server->kind = "whiteboard";
        }
        {
            std::lock_guard hold(server->room.lock);
            server->room.contents.members[first_page] = artifacts::RoomMember{"me", "", true, first, false};
            server->room.contents.members[second_page] = artifacts::RoomMember{"me", "", true, second, false};
        }
        if (auto port = served.servers->share_on_network({artifact}, artifact, key, true)) guest_port = *port;
    }
    fs::path site() const { return served.folder / "site"; }

    Reply owner(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& extra = "") const {
        return parse(artifacts::testing::ask(served.port, request_bytes(method, target, served.host(), body, extra)));
    }
    // A failed connection gives an empty reply with status 0. Closing the sending side marks the
    // end of the request, while the reply can still be read until the server closes.
    Reply guest(const std::string& method, const std::string& target, const std::string& body = "") const {
        artifacts::Fd fd = artifacts::testing::connect_to(guest_port, {127, 0, 0, 2});
        if (!fd) return {};
        (void)artifacts::send_all(
            fd.get(), request_bytes(method, target, "192.0.2.1:1", body, "Cookie: artifact_abc234=" + key + "\r\n"));
        ::shutdown(fd.get(), SHUT_WR);
        return parse(artifacts::testing::read_until_closed(fd.get()));
    }
    // The header says which page is saving; pass `second_page` to save as the other one.
    Reply save(const std::string& text, const std::string& base, int page = first_page) const {
        return owner("POST", "/_artifact/whiteboard/save", save_body(text, base),
                     "X-Artifact-Page: " + std::to_string(page) + "\r\n");
    }
    // What the page sends as each change is made, before its save.
    Reply hand_over(const std::string& text, const std::string& base, int page = first_page) const {
        return owner("POST", "/_artifact/whiteboard/unsent", save_body(text, base),
                     "X-Artifact-Page: " + std::to_string(page) + "\r\n");
    }
    // Asked of the server on each call, not kept between calls.
    std::string mark() const { return base::parse_json(owner("GET", "/_artifact/whiteboard/board").body)->at("mark"); }
    // Waits out the whole time even when messages come early, so an empty result means none came
    // in that span. With a wait of zero the loop never runs and nothing is taken.
    std::vector<BoardMessage> messages_for(std::chrono::milliseconds wait) {
        std::vector<BoardMessage> got;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            while (auto message = messages.try_recv()) got.push_back(std::move(*message));
            std::this_thread::sleep_for(20ms);
        }
        return got;
    }
    // The "board" events a page's outbox holds, taken out of it.
    static std::vector<std::string> board_events(artifacts::Outbox& outbox) {
        std::lock_guard hold(outbox.lock);
        std::vector<std::string> events;
        for (const artifacts::Frame& frame : outbox.queue)
            if (frame->find("board") != std::string::npos && frame->find("\"by\"") != std::string::npos)
                events.push_back(*frame);
        outbox.queue.clear();
        return events;
    }
};

}  // namespace boards::testing
