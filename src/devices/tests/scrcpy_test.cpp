/*
 * Checks the client side of the screen server from its smallest parts upwards: reading its log,
 * the shell script that starts it, the bytes of control messages, and the messages that come back.
 * The Launcher tests then put these together through adb and a fake phone, where a launch yields a
 * video socket, a control connection and a server handle, and copied text arrives on a channel.
 * They also check the way down: a failed launch, a stop and a dropped connection must leave no adb
 * forward behind.
 */
#include "devices/scrcpy.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "devices/socket_io.h"
#include "devices/video_socket.h"
#include "test_support/fake_phone.h"

namespace {

using namespace devices::scrcpy;

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Taken as unsigned, since a negative char would give a negative index after the shift.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(ServerLog, KeepsTheFirstErrorTheLastLineAndTheEncoder) {
    ServerLog log;
    log.file_line("[server] INFO: Device: phone");
    // With no error seen so far, the latest line serves as the reason, without its server tag.
    EXPECT_EQ(log.reason_text(), "INFO: Device: phone");
    log.file_line("  [server] ERROR: Encoding error: boom \r");
    // Stack lines begin with a tab and say less than the error above them.
    log.file_line("\tat com.example.Encoder.run(Encoder.java:12)");
    EXPECT_EQ(log.reason_text(), "ERROR: Encoding error: boom");
    log.file_line("ERROR: a later one");
    log.file_line("");
    log.file_line("[server] ");
    // The first error stays the reason; stack lines and blanks leave the last line alone.
    EXPECT_EQ(log.reason_text(), "ERROR: Encoding error: boom");

    EXPECT_FALSE(log.encoder());
    // The encoder is noted even after an error, apart from the reason.
    log.file_line("[server] INFO: Using video encoder: 'c2.qti.avc.encoder'");
    EXPECT_EQ(log.encoder(), "c2.qti.avc.encoder");
    // A later line replaces the earlier encoder. Neither the server tag nor the closing quote is
    // needed.
    log.file_line("Creating encoder by name: 'OMX.google.h264.encoder");
    EXPECT_EQ(log.encoder(), "OMX.google.h264.encoder");
}

TEST(ServerLog, CutsTheReasonAt240Characters) {
    struct Case {
        std::string line;
        std::string reason;
    };
    // 240 characters in 241 bytes, because the last one takes two. A limit counted in bytes would
    // cut it.
    const std::string e240 = std::string(239, 'x') + "\u00e9";
    const Case cases[] = {
        {std::string(240, 'a'), std::string(240, 'a')},
        {std::string(241, 'a'), std::string(240, 'a') + "\u2026"},
        // Characters of several bytes count as one.
        {e240, e240},
        {e240 + "z", e240 + "\u2026"},
    };
    for (const auto& c : cases) {
        ServerLog log;
        log.file_line(c.line);
        EXPECT_EQ(log.reason_text(), c.reason) << c.line.size();
    }
}

TEST(LineReader, SplitsLinesAndMendsBadBytes) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes = "one\r\ntwo\n\xff!\nlast";
    // The few bytes fit into the pipe's buffer, so writing before anyone reads does not block. The
    // write end is closed next, which lets the reader find the end.
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    LineReader lines(ends[0]);
    EXPECT_EQ(lines.next(), "one");
    EXPECT_EQ(lines.next(), "two");
    // The byte ff is not valid UTF-8 and is replaced by U+FFFD, while the rest of the line
    // survives.
    EXPECT_EQ(lines.next(), "\ufffd!");
    // The last line has no newline and must still be handed out before the end is reported.
    EXPECT_EQ(lines.next(), "last");
    EXPECT_FALSE(lines.next());
    ::close(ends[0]);
}

TEST(StartScript, NamesTheOptionsInOrder) {
    const VideoOptions low{.max_size = 854, .bit_rate = 3000000, .max_fps = 60, .alignment = 8, .encoder = {}};
    // 0xab becomes the eight hex digits of scid, and 733930 is the file size the script waits for.
    // Its loop sleeps 0.1 s up to 100 times, about ten seconds, before it prints an error in the
    // form that ServerLog picks up. The stderr redirect brings such lines into the same stream.
    const std::string script = start_script(low, 0xab, 733930);
    EXPECT_EQ(script,
              "f=/data/local/tmp/quillmarch-scrcpy-server.jar; n=0; while [ \"$(($(wc -c 2>/dev/null <$f)+0))\" != "
              "733930 ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done; [ $n -lt 100 ] || echo \"ERROR: the "
              "screen server's file did not arrive whole\"; export CLASSPATH=$f; exec app_process / "
              "com.genymobile.scrcpy.Server 5.0.1 scid=000000ab log_level=debug audio=false tunnel_forward=true "
              "cleanup=false send_device_meta=false clipboard_autosync=false max_size=854 video_bit_rate=3000000 "
              "max_fps=60 min_size_alignment=8 2>&1");

    struct Case {
        VideoOptions options;
        std::string tail;
    };
    // Options without effect are left out: alignment 1 gives no min_size_alignment, and no encoder
    // gives no video_encoder.
    const Case cases[] = {
        {{0, 16000000, 60, 1, {}}, " max_size=0 video_bit_rate=16000000 max_fps=60 2>&1"},
        {{1024, 2000000, 30, 16, "c2.android.avc.encoder"},
         " max_size=1024 video_bit_rate=2000000 max_fps=30 min_size_alignment=16 video_encoder=c2.android.avc.encoder "
         "2>&1"},
    };
    for (const auto& c : cases) EXPECT_TRUE(start_script(c.options, 1, 5).ends_with(c.tail)) << c.tail;
    EXPECT_EQ(debug_text(low),
              "VideoOptions { max_size: 854, bit_rate: 3000000, max_fps: 60, alignment: 8, encoder: None }");
}

TEST(ControlMessages, HaveTheServersLayout) {
    // In the bytes below, these are 64, c8, 02d0 and 0500.
    const Position at{100, 200, 720, 1280};
    struct Case {
        std::string message;
        std::string bytes;
    };
    // Numbers are big-endian. A touch carries full pressure, ffff, when down and zero when up. In
    // the scroll message, 1800 is 3 / 16 of 8000 in hex. The two bytes of the accented letter give
    // the clipboard text a length of 2, not 1.
    const Case cases[] = {
        {keycode_message(KeyAction::Down, 3), "0000000000030000000000000000"},
        {keycode_message(KeyAction::Up, 187), "0001000000bb0000000000000000"},
        {touch_message(TouchAction::Down, at), "0200fffffffffffffffe00000064000000c802d00500ffff0000000000000000"},
        {touch_message(TouchAction::Up, at), "0201fffffffffffffffe00000064000000c802d0050000000000000000000000"},
        // dy -120 is three steps up: 3 / 16 of the range.
        {scroll_message(at, 0, -120), "0300000064000000c802d005000000180000000000"},
        {back_message(KeyAction::Down), "0400"},
        {get_clipboard_message(true), "0802"},
        {text_message("hi"), "01000000026869"},
        {set_clipboard_message("\u00e9"), "0900000000000000000100000002c3a9"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.message), c.bytes);
    // Typed text is cut at 300 bytes, behind one type byte and four length bytes.
    EXPECT_EQ(text_message(std::string(400, 'a')).size(), 5u + 300u);
    // Cut to the limit, never inside a character.
    const std::string long_text = std::string(clipboard_limit - 1, 'a') + "\u00e9";
    // The last letter takes two bytes and would pass the limit by one, so it is dropped whole. The
    // 14 bytes in front are type 1, sequence 8, paste flag 1 and length 4.
    EXPECT_EQ(set_clipboard_message(long_text).size(), 14u + clipboard_limit - 1);
}

TEST(DeviceMessages, ClipboardTextsArriveAndOversizeOnesArePassedOver) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    platform::UniqueFd ours(pair[0]);
    auto [tx, rx] = runtime::bounded_channel<std::string>(4);
    // The reader thread owns its end of the socket and the sender.
    std::thread reader(read_device_messages, platform::UniqueFd(pair[1]), std::move(tx));
    auto text_message_of = [](const std::string& text) {
        // A clipboard message is a zero type byte, a big-endian length of four bytes and the text.
        std::string out(1, '\0');
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(text.size() >> shift);
        return out + text;
    };
    std::string stream = text_message_of("first");
    // Messages of types 1 and 2 carry nothing for the clipboard, but their bytes must be consumed
    // exactly, or the next message would be read from the middle.
    stream += std::string("\x01", 1) + std::string(8, 'x');
    stream += std::string("\x02\x00\x00\x00\x03", 5) + "abc";
    // One byte over the limit: this text must be drained without being delivered.
    stream += text_message_of(std::string(0x40000 + 1, 'o'));
    // Exactly at the limit, so it is delivered.
    stream += text_message_of(std::string(0x40000, 'k'));
    // An empty text is a message like the others, not a sign of the end.
    stream += text_message_of("");
    // The stream is over half a megabyte, more than a socket may buffer, so it is written from a
    // thread of its own while the texts are taken here.
    std::thread writer([&] { ASSERT_TRUE(devices::write_all(ours.get(), stream)); });
    std::vector<std::string> got;
    while (got.size() < 3) {
        if (auto text = rx.recv_blocking()) got.push_back(*text);
    }
    writer.join();
    ::shutdown(ours.get(), SHUT_RDWR);
    // The shutdown just before ends the reader's wait; without it this join could hang.
    reader.join();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "first");
    EXPECT_EQ(got[1].size(), 0x40000u);
    EXPECT_EQ(got[2], "");
}

TEST(Launcher, WithoutAnArchiveFailsBeforeTouchingTheDevice) {
    Launcher launcher(std::nullopt);
    auto [tx, rx] = runtime::bounded_channel<std::string>(4);
    // The adb path does not exist, so an attempt to run it would give a different error from the
    // one expected.
    auto result = launcher.launch("/nonexistent/adb", "serial", {}, tx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().with_causes(), "This build holds no screen server.");
}

// The stand-in archive: the fake server checks only that it arrives whole.
std::string stand_in_archive() { return "PK\x03\x04" + std::string(5000, 'j'); }

TEST(Launcher, StartsTheServerThroughAdbAndHandsOverItsConnections) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    ASSERT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
    Launcher launcher(stand_in_archive());
    auto [tx, rx] = runtime::bounded_channel<std::string>(4);
    const VideoOptions options{.max_size = 1280, .bit_rate = 8000000, .max_fps = 60, .alignment = 8, .encoder = {}};
    auto connection = launcher.launch("adb", phone.address(), options, tx);
    ASSERT_TRUE(connection) << connection.error().with_causes();
    // The video connection stands after the codec; a size packet comes first.
    auto packet = devices::screen::read_packet(connection->video.get(), std::chrono::seconds(5));
    ASSERT_TRUE(packet);
    EXPECT_EQ(std::get<devices::screen::VideoSize>(*packet), (devices::screen::VideoSize{720, 1280}));

    // Control messages reach the device in order; the device answers a copy.
    ASSERT_TRUE(connection->control.send(keycode_message(KeyAction::Down, 3)));
    ASSERT_TRUE(connection->control.send(get_clipboard_message(false)));
    // Waiting for this copy first means that the device has received both messages before its
    // record is read.
    EXPECT_EQ(rx.recv_blocking(), "fake clipboard");
    EXPECT_EQ(phone.lines("control"), (std::vector<std::string>{"0000000000030000000000000000", "0801"}));
    // The server's own lines come on the log thread, in no order with the
    // sockets': the encoder is named once its line has been read.
    const auto named_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps a lost log line from hanging the test; the check below then fails
    // instead.
    while (!connection->server->log()->encoder() && std::chrono::steady_clock::now() < named_by)
        std::this_thread::yield();
    EXPECT_EQ(connection->server->log()->encoder(), "c2.fake.avc.encoder");

    // The pushed file is gone once the codec was read.
    const auto shell = phone.lines("shell");
    EXPECT_NE(std::find(shell.begin(), shell.end(), "rm -f /data/local/tmp/quillmarch-scrcpy-server.jar"), shell.end());

    // Stopping ends the video and removes the forward, once.
    connection->server->stop();
    // The second stop must do no harm, since a connection that is dropped later stops its server
    // too.
    connection->server->stop();
    // Asks for a megabyte so that leftover video cannot satisfy the read, which has to run into
    // the end of the stream.
    EXPECT_FALSE(devices::screen::read_exact(connection->video.get(), 1 << 20, std::chrono::seconds(5)));
    EXPECT_EQ(server.adb({"forward", "--list"}).out.find("scrcpy_"), std::string::npos);
}

// Dropping the connection stops the server and joins its threads: the
// clipboard thread's sender is gone by the time the drop returns.
TEST(Launcher, DroppingTheConnectionStopsTheServerAndEndsItsThreads) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    ASSERT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
    Launcher launcher(stand_in_archive());
    auto [tx, rx] = runtime::bounded_channel<std::string>(4);
    // The sender is moved in, so the test keeps none itself, and a closed channel proves that the
    // clipboard thread has let go of its own.
    auto connection = launcher.launch("adb", phone.address(), {}, std::move(tx));
    ASSERT_TRUE(connection) << connection.error().with_causes();
    EXPECT_FALSE(rx.is_closed());
    // Assigning an error destroys the connection on the spot, in this thread.
    connection = std::unexpected(base::Error("dropped"));
    EXPECT_TRUE(rx.is_closed());
    EXPECT_EQ(server.adb({"forward", "--list"}).out.find("scrcpy_"), std::string::npos);
}

TEST(Launcher, AServerThatEndsEarlyGivesItsFirstError) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone({"--server-variant", "error-exit"});
    ASSERT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
    Launcher launcher(stand_in_archive());
    auto [tx, rx] = runtime::bounded_channel<std::string>(4);
    auto connection = launcher.launch("adb", phone.address(), {}, tx);
    ASSERT_FALSE(connection);
    // The reason comes from the server's log, which says more than a closed socket would.
    EXPECT_EQ(connection.error().with_causes(), "the screen server stopped: ERROR: Could not open the video encoder");
    // The forward was set up before the server failed, so the failed launch has to remove it.
    EXPECT_EQ(server.adb({"forward", "--list"}).out.find("scrcpy_"), std::string::npos);
}

}  // namespace
