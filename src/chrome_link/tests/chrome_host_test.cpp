/*
 * Tests the messages that pass between Chrome and the program, first through library functions and
 * then through a running host process. The `NativeMessage` tests call `write_native_message` and
 * `is_json_object` directly, with `frames_of` splitting the output back into frames and `joined`
 * rebuilding a chunked message. The `ChromeHost` tests play both ends: `HostProcess` speaks for
 * Chrome, and an endpoint in a temporary data folder speaks for the program. `listen` has to run
 * before the host starts, because a host that finds no endpoint reports the program as not running
 * and ends.
 */
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/chrome_host.h"
#include "control/endpoint.h"
#include "host_process.h"
#include "platform/unique_fd.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
using browser_test::HostProcess;

// Reads every frame `write_native_message` wrote into one end of a pair.
std::vector<std::string> frames_of(std::string_view text, std::uint64_t id) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::UniqueFd reading(fds[0]);
    std::string bytes;
    // A thread empties the socket while the message is written, since a message larger than the
    // socket's buffer would otherwise block the writer. It is declared after `bytes` and
    // `reading`, so it is also joined before they go away.
    std::jthread drain([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(reading.get(), buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(browser::write_native_message(browser::FrameSink{fds[1]}, text, id));
    ::close(fds[1]);
    drain.join();
    std::vector<std::string> frames;
    std::string_view rest = bytes;
    while (rest.size() >= 4) {
        // Each frame opens with its length in four bytes, lowest first: 00 01 00 00 means 256. The
        // cast to unsigned char keeps a byte such as C8 at 200, where a signed char would spread
        // its sign over the upper bits.
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
        frames.emplace_back(rest.substr(4, length));
        rest.remove_prefix(4 + length);
    }
    EXPECT_TRUE(rest.empty());
    return frames;
}

// Joins the chunk messages of one message, checking their numbering.
std::string joined(const std::vector<std::string>& frames, std::uint64_t id) {
    std::string text;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto chunk = base::parse_json(frames[i]);
        EXPECT_TRUE(chunk);
        // Every frame must carry the same id and the total count, and the index runs from 0 in the
        // order of writing, so the pieces join by simple appending.
        const Json& c = (*chunk)["chunk"];
        EXPECT_EQ(c["id"], id);
        EXPECT_EQ(c["index"], i);
        EXPECT_EQ(c["count"], frames.size());
        text += c["data"].get<std::string>();
    }
    return text;
}

// The result is exactly `bytes` long: 6 for the opening, `bytes` - 8 letters, and 2 for the close.
// `wide_char_at` is an offset in the whole text, not in the fill, so it must be 6 or more; the
// three-byte character replaces three letters and the length stays the same.
std::string object_of_size(std::size_t bytes, std::size_t wide_char_at = std::string::npos) {
    std::string text = R"({"s":")";
    std::size_t fill = bytes - text.size() - 2;
    std::string body(fill, 'a');
    if (wide_char_at != std::string::npos) body.replace(wide_char_at - text.size(), 3, "\xE2\x82\xAC");
    return text + body + R"("})";
}

// The object counts as the first level, so `depth` must be at least 1: nested(3) gives
// {"a":[[1]]}, one object and two arrays.
std::string nested(int depth) {
    return std::string(depth - 1, '[').insert(0, "{\"a\":") + "1" + std::string(depth - 1, ']') + "}";
}

TEST(NativeMessage, goes_whole_below_one_mebibyte_and_in_character_safe_chunks_from_it) {
    auto just_below = object_of_size(browser::whole_frame_limit - 1);
    auto frames = frames_of(just_below, 7);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], just_below);

    auto at_limit = object_of_size(browser::whole_frame_limit);
    frames = frames_of(at_limit, 7);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(joined(frames, 7), at_limit);

    // A three-byte character starting one byte before the cut moves the cut back.
    auto across = object_of_size(browser::whole_frame_limit + 10, browser::chunk_piece_bytes - 1);
    frames = frames_of(across, 3);
    auto first = base::parse_json(frames[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["chunk"]["data"].get<std::string>().size(), browser::chunk_piece_bytes - 1);
    EXPECT_EQ(joined(frames, 3), across);
}

TEST(NativeMessage, only_objects_within_the_nesting_limit_pass) {
    struct Case {
        const char* name;
        std::string text;
        bool object;
    };
    const Case cases[] = {
        {"object with white space around", " \t{\"a\":[1,{}]}  \r", true},
        {"array", "[1,2]", false},
        {"string", "\"x\"", false},
        {"empty", "", false},
        {"blank", "  ", false},
        {"two objects", "{}{}", false},
        {"unterminated", "{\"a\":", false},
        {"every kind of value", R"({"a":[true,false,null,-0.5e+3,0,"\u00e9\ud83d\ude00\n",{}],"b":"é€😀"})", true},
        {"leading zero", R"({"a":01})", false},
        {"raw control character in a string", "{\"a\":\"\t\"}", false},
        {"unknown escape", R"({"a":"\x"})", false},
        {"lone surrogate", R"({"a":"\udc00"})", false},
        {"invalid UTF-8", "{\"a\":\"\xC0\xAF\"}", false},
        {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}", false},
        {"key without quotes", "{a:1}", false},
        {"trailing comma", R"({"a":1,})", false},
        {"128 levels", nested(128), true},
        {"129 levels", nested(129), false},
    };
    for (const auto& c : cases) EXPECT_EQ(browser::is_json_object(c.text), c.object) << c.name;
}

// Strings are scanned many bytes at a time: a byte that needs a second look
// counts wherever it falls in the block, as the full reader says.
TEST(NativeMessage, a_string_byte_counts_wherever_it_falls) {
    // A lone backslash takes its meaning from what follows: before a 'b' it makes the valid escape
    // \b, but at position 40 it meets the closing quote and leaves the string open.
    const std::string bytes[] = {"\x01", "\x1f", "\x7f", "\"", "\\", "\\n", "\xC3\xA9", "\xFF", "\xE2\x82"};
    for (const auto& byte : bytes) {
        // The fill totals 40 letters, so the byte visits 41 places, from right after the opening
        // quote to right before the closing one.
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string text = "{\"k\":\"" + std::string(at, 'a') + byte + std::string(40 - at, 'b') + "\"}";
            EXPECT_EQ(browser::is_json_object(text), base::parse_json(text).has_value()) << text;
        }
    }
}

class ChromeHost : public ::testing::Test {
protected:
    std::string data_dir() const { return m_data.path().string(); }
    // Publishes a bridge endpoint in the data folder, as the program does.
    control::PipeEndpoint listen() {
        auto endpoint = control::create_endpoint(m_data.path() / "chrome-bridge.pipe", m_data.path());
        EXPECT_TRUE(endpoint) << endpoint.error().with_causes();
        return std::move(*endpoint);
    }

    qm_test::TempDir m_data;
};

TEST_F(ChromeHost, checks_who_started_it) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const std::string origin = browser::allowed_origin();
    const Case cases[] = {
        {"no arguments", {}, 2, "quillmarch chrome-host is started by Chrome for Quillmarch's extension\n"},
        {"another extension",
         {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"},
         1,
         "quillmarch chrome-host: refusing chrome-extension://abcdefghijklmnopabcdefghijklmnop/: only Quillmarch's "
         "extension may use it\n"},
        {"origin in other letter case",
         {"CHROME-EXTENSION://kfoggenapnilokebialplfmamlaebiej/"},
         1,
         "quillmarch chrome-host: refusing CHROME-EXTENSION://kfoggenapnilokebialplfmamlaebiej/: only Quillmarch's "
         "extension may use it\n"},
        {"an unknown extra argument",
         {origin, "--verbose"},
         1,
         "quillmarch chrome-host: refusing " + origin + ": only Quillmarch's extension may use it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostProcess host(c.args, data_dir());
        EXPECT_EQ(host.exit_status(), c.status);
        EXPECT_EQ(host.error_text(), c.error);
        // The data folder has no endpoint, so a host that got past the check would send the
        // not-running message; no frame at all shows that the refusal comes first.
        EXPECT_FALSE(host.read_frame());
    }
}

TEST_F(ChromeHost, says_once_that_the_program_is_not_running) {
    HostProcess host({browser::allowed_origin(), "--parent-window=0"}, data_dir());
    auto frame = host.read_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, R"({"method":"Quillmarch.unavailable","params":{"message":"Quillmarch is not running"}})");
    EXPECT_FALSE(host.read_frame());
    EXPECT_EQ(host.exit_status(), 0);
    EXPECT_EQ(host.error_text(), "");
}

TEST_F(ChromeHost, relays_the_programs_object_lines_as_numbered_frames) {
    auto endpoint = listen();
    HostProcess host({browser::allowed_origin()}, data_dir());
    auto connection = endpoint.accept();
    ASSERT_TRUE(connection) << connection.error().with_causes();
    std::string big = object_of_size(browser::whole_frame_limit);
    // Only objects are passed on and counted: the array, the empty line and the 129-level object
    // vanish without using a number, so {"a":1} is message 1 and the large one is message 2.
    std::string lines = "[1,2]\n\n{\"a\":1}\n" + big + "\n{\"b\":2}\r\n" + nested(129) + "\n{\"c\":3}";
    // The host writes to Chrome while it reads, so the lines go from a thread
    // of their own.
    std::jthread program([&] {
        EXPECT_TRUE(connection->writer.write_all(lines));
        connection->reader.shutdown();
    });

    auto first = host.read_frame();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, R"({"a":1})");
    std::vector<std::string> chunks;
    for (int i = 0; i < 4; ++i) chunks.push_back(host.read_frame().value_or(""));
    EXPECT_EQ(joined(chunks, 2), big);
    // Lines are cut at the line feed alone; the carriage return stays, as it is white space to
    // JSON.
    EXPECT_EQ(host.read_frame(), "{\"b\":2}\r");
    // The last line counts without its line feed.
    EXPECT_EQ(host.read_frame(), "{\"c\":3}");
    EXPECT_FALSE(host.read_frame());
    EXPECT_EQ(host.exit_status(), 0);
}

TEST_F(ChromeHost, relays_chromes_object_frames_as_lines) {
    auto endpoint = listen();
    HostProcess host({browser::allowed_origin()}, data_dir());
    auto connection = endpoint.accept();
    ASSERT_TRUE(connection) << connection.error().with_causes();
    host.send_frame("");
    host.send_frame("{\"x\":1}  ");
    host.send_frame(nested(129));
    host.send_frame("[]");
    host.send_frame("{\"a\":\n1,\n\"b\":[\n]}");
    host.send_frame(nested(128));
    host.close_input();

    control::LineReader reader(connection->reader);
    std::vector<std::string> lines;
    std::string line;
    while (true) {
        line.clear();
        auto n = reader.read_line(line);
        if (!n || *n == 0) break;
        lines.push_back(line);
    }
    // The empty frame, the array and the 129-level object are dropped. A line feed inside an
    // object would end the line early, so each one becomes a space; valid JSON has raw line feeds
    // only between tokens, so no value changes.
    const std::vector<std::string> expected = {"{\"x\":1}  \n", "{\"a\": 1, \"b\":[ ]}\n", nested(128) + "\n"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(host.exit_status(), 0);
}

TEST_F(ChromeHost, ends_at_a_frame_over_the_limit) {
    auto endpoint = listen();
    HostProcess host({browser::allowed_origin()}, data_dir());
    auto connection = endpoint.accept();
    ASSERT_TRUE(connection);
    // Only the length is sent, with no body and no end of input, so the host must give up on the
    // number alone.
    host.write_raw(HostProcess::length_bytes(browser::browser_frame_limit + 1));
    EXPECT_EQ(host.exit_status(), 0);
    control::LineReader reader(connection->reader);
    std::string line;
    // 0 is the end of the stream; a read error turns into 99 and fails too.
    EXPECT_EQ(reader.read_line(line).value_or(99), 0u);
}

}  // namespace
