// The emulator channel: its bytes, its endpoint files, and calls against the
// fake's grpcio server and a scripted raw socket.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "devices/grpc.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"

namespace devices::grpc {
namespace {

namespace fs = std::filesystem;

// The loop variable is unsigned so that a byte such as 0xff prints as ff and not as a negative
// number.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

// Decodes with protoc and the fake's proto file, a reading independent of the encoder under test.
// The bytes go through a file because they may hold zeros, which a command line cannot carry. If
// protoc is missing or refuses the input, the output does not match and the caller's comparison
// fails.
std::string protoc_decode(std::string_view type, std::string_view bytes) {
    qm_test::TempDir dir;
    fs::path in = dir.write("in.bin", bytes);
    auto run = qm_test::run_program({"sh", "-c",
                                     fmt::format("protoc --decode={} -I {} emulator_control.proto < {}", type,
                                                 qm_test::fake_phone_dir().string(), in.string())});
    return run.out;
}

TEST(GrpcMessages, image_requests_read_back_with_protoc) {
    // Field 1 holds the format, 2. A width and height of zero are left out, as proto3 does with
    // default values.
    EXPECT_EQ(hex(image_request(0, 0)), "0802");
    EXPECT_EQ(hex(image_request(64, 64)), "080218402040");
    // 640 is 5 * 128 + 0, so its varint is 80 05; 1280 is 10 * 128 + 0, giving 80 0a. The tags 18
    // and 20 stand for fields 3 and 4.
    EXPECT_EQ(hex(image_request(640, 1280)),
              "0802188005208"
              "00a");
    EXPECT_EQ(protoc_decode("android.emulation.control.ImageFormat", image_request(640, 1280)),
              "format: 2\nwidth: 640\nheight: 1280\n");
}

TEST(GrpcMessages, input_messages_leave_out_zeros_and_widen_negatives) {
    struct Case {
        std::string message;
        std::string_view bytes;
    };
    // The empty text is still written, as tag 2a with length 0, although zero numbers are left
    // out. In the first touch the nested message is ten bytes: two for x, three for y, three for
    // the pressure and two for the expiration. A negative number is sign-extended to 64 bits, and
    // at seven bits a byte that takes ten bytes, so the release's nested length is 1 + 10 + 2 =
    // 13, or 0d.
    for (const Case& c : std::initializer_list<Case>{{key_press_message("GoHome"), "10022206476f486f6d65"},
                                                     {key_text_message("hi"), "2a026869"},
                                                     {key_text_message(""), "2a00"},
                                                     // x 100, y 200, pressure 1024, expiration 1.
                                                     {touch_message(100, 200, true), "0a0a086410c8012080083801"},
                                                     // A release has no pressure; x 0 is left out, -1 takes ten bytes.
                                                     {touch_message(0, -1, false), "0a0d10ffffffffffffffffff013801"}}) {
        EXPECT_EQ(hex(c.message), c.bytes);
    }
}

TEST(GrpcMessages, decodes_images_and_skips_what_it_does_not_read) {
    // Builds an image reply by hand: field 1 is the nested format with its width and height, field
    // 4 the pixels. Each nested part is preceded by its length as a varint, so the format has to
    // be complete before it is appended.
    auto reply = [](std::uint32_t w, std::uint32_t h, std::string pixels) {
        std::string format = "\x08\x02";
        format += '\x18';
        put_varint(format, w);
        format += '\x20';
        put_varint(format, h);
        std::string out = "\x0a";
        put_varint(out, format.size());
        out += format + "\x10\x07";  // a field the reader skips
        out += '\x22';
        put_varint(out, pixels.size());
        return out + pixels;
    };
    auto rgb = decode_image(reply(2, 1, std::string("\x10\x20\x30\x40\x50\x60", 6)));
    ASSERT_TRUE(rgb);
    // Three bytes a pixel are reversed and given an opaque alpha: 10 20 30 becomes 30 20 10 ff.
    EXPECT_EQ(hex(rgb->bgra), "302010ff605040ff");
    // The format still says 2, but four bytes for one pixel are read as having an alpha, which is
    // kept: 01 02 03 04 becomes 03 02 01 04.
    EXPECT_EQ(hex(decode_image(reply(1, 1, std::string("\x01\x02\x03\x04", 4)))->bgra), "03020104");
    // Two pixels need six or eight bytes, so five are refused. Below, a width of zero is refused
    // though pixel bytes are there.
    EXPECT_FALSE(decode_image(reply(2, 1, "12345")));
    EXPECT_FALSE(decode_image(reply(0, 1, "123")));
    // The last of repeated fields counts.
    auto twice = decode_image(reply(9, 9, "x") + reply(1, 1, "abc"));
    // Two protobuf messages joined end to end read as one. The first alone would fail, with a
    // single byte for 81 pixels, so success shows that the second's size and pixels replaced it.
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->width, 1u);
    // Checks the hand-built reply itself. The skipped field shows up as an outer width of 7, while
    // the decoder takes its size from the nested format.
    EXPECT_EQ(protoc_decode("android.emulation.control.Image", reply(1, 1, "abc")),
              "format {\n  format: 2\n  width: 1\n  height: 1\n}\nwidth: 7\nimage: \"abc\"\n");
    // Cut short: what was read before counts.
    EXPECT_EQ(parse_fields(std::string("\x08\x05\x12\x09", 4)).size(), 1u);
}

TEST(GrpcMessages, header_strings_and_frames) {
    std::string block;
    put_string(block, std::string(127, 'a'));
    // HPACK gives a string's length seven bits in the first byte. 127 fills them all, which means
    // that more follows, so a zero byte has to come after it.
    EXPECT_EQ(hex(block.substr(0, 2)), "7f00");
    block.clear();
    put_string(block, std::string(300, 'a'));
    // 300 - 127 leaves 173, sent in groups of seven bits with the lowest first: 45 with the
    // continuation bit is ad, then 01.
    EXPECT_EQ(hex(block.substr(0, 3)), "7fad01");
    // Three bytes of length, one of type, one of flags and four of stream id: an empty SETTINGS
    // acknowledgement.
    EXPECT_EQ(hex(frame_bytes(4, 1, 0, "")), "000000040100000000");
}

TEST(GrpcEndpoints, the_latest_matching_file_wins) {
    qm_test::TempDir dir;
    fs::path a = dir.mkdir("a"), b = dir.mkdir("b");
    dir.write("a/pid_1.ini", "port.serial=5554\ngrpc.port=8554\n");
    // Written after pid_1.ini with the same serial, this file and the next would win as the later
    // ones if their names matched. The extension has to be lower case, and a bare .ini counts as a
    // name without one.
    dir.write("a/x.INI", "port.serial=5554\ngrpc.port=1\n");
    dir.write("a/.ini", "port.serial=5554\ngrpc.port=2\n");
    // Line ends of the Windows kind and spaces around a value are trimmed, or neither the port nor
    // the token would match below.
    dir.write("b/pid_2.ini", "port.serial=5556\r\ngrpc.port= 8556 \r\ngrpc.token=secret\r\n");
    // The space before the equals sign keeps this key from matching, so the file offers no port
    // although its serial is right and it is newer.
    dir.write("b/pid_3.ini", "port.serial=5554\ngrpc.port = 9\n");
    auto first = find_endpoint(5554, {a, b});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port, 8554);
    EXPECT_EQ(first->token, std::nullopt);
    EXPECT_EQ(find_endpoint(5556, {a, b})->token, "secret");
    // Moved back an hour so that the next file is clearly the later one even where file times are
    // coarse.
    fs::last_write_time(a / "pid_1.ini", fs::file_time_type::clock::now() - std::chrono::hours(1));
    dir.write("b/pid_4.ini", "port.serial=5554\ngrpc.port=8600\n");
    EXPECT_EQ(find_endpoint(5554, {a, b})->port, 8600);
    EXPECT_EQ(find_endpoint(5558, {a, b}), std::nullopt);
    EXPECT_EQ(ini_value("grpc.port=\n", "grpc.port"), "");

    // Refused are an empty number, a sign, a value beyond 16 bits, trailing letters and a serial
    // without the emulator prefix.
    for (std::string_view bad : {"emulator-", "emulator-+", "emulator--1", "emulator-70000", "emulator-55a", "R58"})
        EXPECT_FALSE(console_port(bad)) << bad;
    EXPECT_EQ(*console_port("emulator-5554"), 5554);
}

TEST(GrpcChannel, screenshots_from_the_fake_emulator_service) {
    // Port 0 lets the system choose a free one, which is read back once the fake is ready.
    qm_test::FakePhone fake(
        {"--grpc-port", "0", "--grpc-token", "tok", "--screen", "640", "1280", "--stream-frames", "3"});
    ASSERT_TRUE(fake.ready() && fake.grpc_port() > 0);
    auto channel = open_channel(static_cast<std::uint16_t>(fake.grpc_port()), std::string("tok"));
    ASSERT_TRUE(channel) << channel.error().with_causes();
    auto picture = get_screenshot(*channel, 0, 0);
    ASSERT_TRUE(picture) << picture.error().with_causes();
    EXPECT_EQ(picture->width, 640u);
    EXPECT_EQ(picture->height, 1280u);
    EXPECT_EQ(hex(picture->bgra.substr(0, 4)), "302010ff");
    // The 640 by 1280 screen is fitted into 64 by 64 with its shape kept: the height becomes 64
    // and the width 32.
    EXPECT_EQ(get_screenshot(*channel, 64, 64)->width, 32u);

    auto stream = stream_screenshots(*channel, 64, 64);
    ASSERT_TRUE(stream);
    int frames = 0;
    // The loop ends when the stream does or when ten seconds pass without a message; the count
    // afterwards shows whether frames were missed.
    while (auto message = (*stream)->pop(std::chrono::seconds(10))) {
        // A popped message still carries gRPC's prefix of one flag byte and four length bytes,
        // which the image decoder does not expect.
        EXPECT_TRUE(decode_image(std::string_view(*message).substr(5)));
        ++frames;
    }
    EXPECT_EQ(frames, 3);

    // The server refuses an unknown method at once, and a missing token.
    auto unknown = call(*channel, "noSuchMethod", "");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(),
              "the emulator refused /android.emulation.control.EmulatorController/noSuchMethod");
    auto anonymous = open_channel(static_cast<std::uint16_t>(fake.grpc_port()), std::nullopt);
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(get_screenshot(*anonymous, 64, 64).error().message(),
              "the emulator refused /android.emulation.control.EmulatorController/getScreenshot");
    // Two screenshots and one stream. The refused calls are not recorded, which puts the first
    // input call below at index 3.
    EXPECT_EQ(fake.lines("grpc").size(), 3u);

    // Input calls go out in order on the channel's own thread.
    {
        // The inner scope destroys the emulator handle before the record is read. The checks below
        // do not wait, so both inputs have to be out by then.
        EmulatorGrpc emulator = with_input(*channel, "emulator-5554");
        // The literal is split because B and a are hex digits and would be taken into the \x04
        // escape.
        emulator.send_input("sendKey", std::string("\x0a\x04", 2) + "Back");
        emulator.send_input("sendTouch", "");
    }
    EXPECT_EQ(fake.lines("grpc").back(), "sendTouch ");
    EXPECT_EQ(fake.lines("grpc")[3], "sendKey 0a044261636b");
}

// A server that writes scripted frames after the client's request.
TEST(GrpcChannel, frames_from_a_scripted_socket) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::listen(listener, 1);
    // The address was bound with port 0, so the port the system picked has to be read back for the
    // client.
    socklen_t size = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::string from_client;
    std::thread server([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        // A single recv may return less than asked for, so this loops until n bytes are there. If
        // the client closes early, the rest stays zero and the string keeps its full length.
        auto take = [&](std::size_t n) {
            std::string got(n, '\0');
            std::size_t done = 0;
            while (done < n) {
                ssize_t r = ::recv(fd, got.data() + done, n - done, 0);
                if (r <= 0) break;
                done += static_cast<std::size_t>(r);
            }
            return got;
        };
        // HTTP/2's client preface is 24 bytes. The other two sizes fit frames with a nine-byte
        // header and six or four bytes of payload.
        std::string opening = take(24 + 15 + 13);
        std::string headers = take(9);
        // Reads just the lowest of the three length bytes, which is enough while the header block
        // stays below 256 bytes.
        take(static_cast<unsigned char>(headers[2]));
        take(9 + 5 + 2);  // the request: DATA with an empty-width request
        std::string message = std::string("\x00\x00\x00\x00\x03", 5) + "abc";
        // A setting, a PING to be answered, a PING acknowledgement that must not be, a window
        // update, and a frame of an unknown type, which HTTP/2 tells receivers to ignore. None of
        // them may disturb the message that follows.
        std::string script = frame_bytes(4, 0, 0, std::string("\x00\x03\x00\x00\x00\x64", 6)) +
                             frame_bytes(6, 0, 0, "12345678") + frame_bytes(6, 1, 0, "ackedack") +
                             frame_bytes(8, 0, 1, std::string("\x00\x00\x00\x01", 4)) + frame_bytes(12, 0, 1, "junk");
        // The message in two frames, the first padded; then trailers.
        script += frame_bytes(0, 0x8, 1, std::string("\x02", 1) + message.substr(0, 4) + "PP");
        // The cut falls inside the five-byte prefix: its last byte, 03, arrives here with abc. The
        // reader must therefore join frames before it reads the length.
        script += frame_bytes(0, 0, 1, message.substr(4));
        // Flags 0x5 end both the headers and the stream. The block is empty and so carries no
        // status, yet the call succeeds with the message it has.
        script += frame_bytes(1, 0x5, 1, "");
        ::send(fd, script.data(), script.size(), 0);
        // Waits for the SETTINGS acknowledgement, nine bytes, and the PING answer, nine and eight,
        // before closing the socket.
        from_client = take(9 + 9 + 8);
        ::close(fd);
    });
    auto channel = open_channel(ntohs(address.sin_port), std::nullopt);
    ASSERT_TRUE(channel);
    auto reply = call(*channel, "getScreenshot", image_request(0, 0), std::chrono::seconds(10));
    // The thread writes from_client without a lock, so it is joined before the string is read, and
    // before an ASSERT can return past a thread still joinable.
    server.join();
    ::close(listener);
    ASSERT_TRUE(reply) << reply.error().with_causes();
    // The prefix stays in the reply; the pad length byte and the two P bytes are gone.
    EXPECT_EQ(hex(*reply), "0000000003616263");
    EXPECT_EQ(hex(from_client),
              "000000040100000000"
              "000008060100000000" +
                  hex("12345678"));
    // The peer went away: later calls end at once.
    EXPECT_FALSE(call(*channel, "getScreenshot", "", std::chrono::seconds(5)));
}

// Replenishes the windows once more than 8,388,607 bytes came, never after
// the stream's end, and ends every call at GOAWAY.
TEST(GrpcChannel, window_updates_and_goaway) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::listen(listener, 1);
    socklen_t size = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::string from_client;
    std::thread server([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        auto take = [&](std::size_t n) {
            std::string got(n, '\0');
            std::size_t done = 0;
            while (done < n) {
                ssize_t r = ::recv(fd, got.data() + done, n - done, 0);
                if (r <= 0) break;
                done += static_cast<std::size_t>(r);
            }
            return got;
        };
        take(24 + 15 + 13);
        // Both requests are read before anything is answered, so both calls are open when GOAWAY
        // arrives.
        for (int call = 0; call < 2; ++call) {
            std::string headers = take(9);
            take(static_cast<unsigned char>(headers[2]));
            take(9 + 5);
        }
        // Stream 1: one message of 8,388,608 bytes in frames of 16,383,
        // ended by trailers; the last byte crosses the line.
        const std::size_t message = 8388607 - 5 + 1;
        // The prefix holds the length 8,388,603 with the highest byte first. With its five bytes
        // the body comes to 8,388,608.
        std::string body = std::string("\0", 1) + std::string(1, static_cast<char>(message >> 24)) +
                           static_cast<char>(message >> 16) + static_cast<char>(message >> 8) +
                           static_cast<char>(message) + std::string(message, 'm');
        std::string script;
        // 512 full frames make 8,388,096 bytes, still under the threshold. The 513th brings the
        // remaining 512 and crosses it.
        for (std::size_t at = 0; at < body.size(); at += 16383) {
            script += frame_bytes(0, 0, 1, std::string_view(body).substr(at, 16383));
        }
        script += frame_bytes(1, 0x5, 1, "");
        // GOAWAY with a last stream id of 0 and error code 0, hence eight zero bytes.
        script += frame_bytes(7, 0, 0, std::string(8, '\0'));
        ::send(fd, script.data(), script.size(), 0);
        from_client = take(2 * (9 + 4));
        ::close(fd);
    });
    auto channel = open_channel(ntohs(address.sin_port), std::nullopt);
    ASSERT_TRUE(channel);
    // Client streams take odd numbers in the order they are opened, so this call is stream 1,
    // which the script answers, and the next gets nothing but the GOAWAY.
    auto first = start_call(*channel, "streamScreenshot", "");
    auto second = start_call(*channel, "getScreenshot", "");
    ASSERT_TRUE(first && second);
    auto message = (*first)->pop(std::chrono::seconds(20));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->size(), 8388608u);
    // GOAWAY ends the call that never got an answer.
    bool timed_out = true;
    // The flag starts out true, so finding it false shows that pop ended because the call did and
    // not because 20 seconds had passed.
    EXPECT_FALSE((*second)->pop(std::chrono::seconds(20), &timed_out));
    EXPECT_FALSE(timed_out);
    server.join();
    ::close(listener);
    // One update for the connection, stream 0, and one for stream 1. Each gives back 0x00800000,
    // the 8,388,608 bytes received.
    EXPECT_EQ(hex(from_client),
              "000004080000000000"
              "00800000"
              "000004080000000001"
              "00800000");
}

}  // namespace
}  // namespace devices::grpc
