// The readers of adb's answers, on answers recorded from devices.

#include <gtest/gtest.h>

#include "devices/commands.h"
#include "devices/modules.h"
#include "devices/ui_tree.h"

namespace devices {
namespace {

TEST(DeviceLine, reads_the_long_listing_lines_adb_prints) {
    struct Case {
        std::string line;
        // Serial, state, name and whether it is an emulator; empty when the line names no device.
        std::optional<std::tuple<std::string, std::string, std::string, bool>> want;
    };
    // The name is the model with its underscores turned into spaces, and the serial where no model
    // is given. A model that is present but blank stays blank. The state may be two words: "no
    // permissions" ends before the parenthesis. A lone "emulator-" has no state and is no device.
    const Case cases[] = {
        {"emulator-5554          device product:sdk_gphone64 model:sdk_gphone64_x86_64 device:emu64x transport_id:1",
         std::tuple{"emulator-5554", "device", "sdk gphone64 x86 64", true}},
        {"192.168.1.20:5555      offline", std::tuple{"192.168.1.20:5555", "offline", "192.168.1.20:5555", false}},
        // A USB phone without a udev rule, as Debian's adb prints it.
        {"0123456789ABCDEF       no permissions (missing udev rules? user is in the plugdev group); see "
         "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:3",
         std::tuple{"0123456789ABCDEF", "no permissions", "0123456789ABCDEF", false}},
        // Found by adb's own discovery on the local network.
        {"adb-38021FDH2000CX-kGh0Rv._adb-tls-connect._tcp device product:oriole model:Pixel_6 device:oriole "
         "transport_id:4",
         std::tuple{"adb-38021FDH2000CX-kGh0Rv._adb-tls-connect._tcp", "device", "Pixel 6", false}},
        {"emulator-", std::nullopt},
        {"R58M123 unauthorized usb:1-2 transport_id:5", std::tuple{"R58M123", "unauthorized", "R58M123", false}},
        {"abc device model:", std::tuple{"abc", "device", "", false}},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto device = parse_device_line(c.line);
        // Fatal, because the code below opens both optionals after looking at one of them.
        ASSERT_EQ(device.has_value(), c.want.has_value()) << c.line;
        if (!device) continue;
        auto [serial, state, name, emulator] = *c.want;
        EXPECT_EQ(device->serial, serial) << c.line;
        EXPECT_EQ(device->state, state) << c.line;
        EXPECT_EQ(device->name, name) << c.line;
        EXPECT_EQ(device->emulator, emulator) << c.line;
        // Tests one direction: a device in another state must not count as online.
        EXPECT_FALSE(device->online() && state != "device");
    }
    // Index 2 is the line about missing permissions; keep it in place when adding cases.
    EXPECT_EQ(parse_device_line(cases[2].line)->hint, no_permissions_hint);
}

TEST(DeviceLine, the_listing_starts_after_its_header) {
    // The two daemon lines before the header and the blank line at the end are not devices, and an
    // unauthorized phone is.
    EXPECT_EQ(parse_device_list("* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
                                "List of devices attached\nemulator-5554\tdevice\nR58M\tunauthorized\n\n")
                  .size(),
              2u);
    // Without the header even a well-formed line is not taken, since nothing shows where the list
    // begins.
    EXPECT_TRUE(parse_device_list("emulator-5554\tdevice\n").empty());
}

TEST(Readers, status_bar_frames) {
    // A frame needs a visible window, exactly four numbers and some height. The 3 in "Window #3"
    // stands before the frame and does not count, while a fifth number behind it makes the line
    // unusable.
    const std::pair<std::string, std::optional<StatusBarFrame>> cases[] = {
        {"  Window #3: ty=STATUS_BAR visible=true frame=[0,0][1080,136] type=statusBars",
         StatusBarFrame{0, 0, 1080, 136}},
        {"  Window #3: visible=false frame=[0,0][1080,136]", std::nullopt},
        {"visible=true frame=[0,0][1080,0]", std::nullopt},
        {"visible=true frame=[0,0][1080,136][5]", std::nullopt},
        // A frame that starts off screen keeps its sign.
        {"visible=true frame=[-10,0][1070,63]", StatusBarFrame{-10, 0, 1070, 63}},
        {"visible=true", std::nullopt},
    };
    for (const auto& [output, want] : cases) EXPECT_EQ(parse_status_bar(output), want) << output;
    // The dash is a sign only directly before a digit, so "-rc3" gives 3.
    EXPECT_EQ(numbers_in("v1.2-rc3"), (std::vector<std::int32_t>{1, 2, 3}));
    // A number too large for 32 bits is left out, not clipped to the largest value.
    EXPECT_TRUE(numbers_in("99999999999").empty());
}

TEST(Readers, screen_sizes_prefer_the_override) {
    // The override wins although it comes second, and the carriage returns do not upset the
    // numbers.
    EXPECT_EQ(parse_screen_size("Physical size: 1080x2400\r\nOverride size: 720x1600\r\n"), (ScreenSize{720, 1600}));
    EXPECT_EQ(parse_screen_size("Physical size: 1080x2400\n"), (ScreenSize{1080, 2400}));
    EXPECT_EQ(parse_screen_size("Physical size: unknown\n"), std::nullopt);
}

TEST(Readers, pids_front_apps_and_avd_names) {
    EXPECT_EQ(parse_pids("123 456\n"), (std::set<std::uint32_t>{123, 456}));
    // A word counts when it is digits throughout: "12a" is dropped whole instead of giving 12, and
    // bare signs are dropped too.
    EXPECT_EQ(parse_pids("12a 7 + -"), (std::set<std::uint32_t>{7}));
    EXPECT_TRUE(parse_pids("").empty());
    // The package is what stands before the slash; the activity after it is cut off.
    EXPECT_EQ(parse_front_app("  mResumedActivity: ActivityRecord{4c1 u0 com.example.app/.MainActivity t12}"),
              "com.example.app");
    EXPECT_EQ(parse_front_app("mFocusedApp=null"), std::nullopt);
    EXPECT_EQ(parse_avd_name("Pixel_8_API_35\r\nOK\r\n"), "Pixel_8_API_35");
    // The closing OK is the console's answer, so alone it must not be taken for a name.
    EXPECT_EQ(parse_avd_name("OK\r\n"), std::nullopt);
}

TEST(Readers, device_details_from_getprop) {
    auto details = parse_device_details("38021FDH2000CX\n14\n34\n");
    ASSERT_TRUE(details);
    EXPECT_EQ(*details, (DeviceDetails{"38021FDH2000CX", "14", 34}));
    // A missing third line leaves the sdk empty but does not discard the other details.
    EXPECT_EQ(parse_device_details("X\n14\n")->sdk, std::nullopt);
    // The blank first line keeps its place; skipping it would move 14 into the hardware field.
    EXPECT_EQ(parse_device_details("\n14\n34\n")->hardware, "");
    EXPECT_EQ(parse_device_details(""), std::nullopt);
}

TEST(Readers, raw_screencaps_or_nothing) {
    // Builds a capture: width, height and format as little-endian words, zeros up to the header
    // length, then four bytes for each pixel. The header length varies because both 12 and 16
    // bytes are accepted.
    auto raw = [](std::uint32_t w, std::uint32_t h, std::uint32_t format, std::size_t header) {
        std::string bytes(header, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>(w >> (8 * i));
            bytes[4 + i] = static_cast<char>(h >> (8 * i));
            bytes[8 + i] = static_cast<char>(format >> (8 * i));
        }
        for (std::uint32_t i = 0; i < w * h; ++i) bytes += std::string("\x10\x20\x30\x40", 4);
        return bytes;
    };
    auto picture = parse_raw_screencap(raw(2, 1, 1, 16));
    ASSERT_TRUE(picture);
    // Red and blue change places and alpha is kept: 10 20 30 40 becomes 30 20 10 40.
    EXPECT_EQ(picture->bgra, std::string("\x30\x20\x10\x40\x30\x20\x10\x40", 8));
    // In format 2 the fourth byte is not alpha, so 40 is replaced by the opaque ff. This one also
    // has the short header.
    EXPECT_EQ(parse_raw_screencap(raw(1, 1, 2, 12))->bgra, std::string("\x30\x20\x10\xff", 4));
    // Format 4 is refused although the byte count would fit.
    EXPECT_FALSE(parse_raw_screencap(raw(2, 1, 4, 16)));
    // A header of 20 bytes leaves four bytes more than two pixels need, and the size must match
    // exactly.
    EXPECT_FALSE(parse_raw_screencap(raw(2, 1, 1, 20)));
    EXPECT_FALSE(parse_raw_screencap("short"));
}

TEST(Texts, typed_text_layout_lines_and_crashes) {
    // A single quote cannot stand inside a quoted shell word, so the word is closed, an escaped
    // quote added and the word opened again. The space travels as %s, which the input command
    // turns back.
    EXPECT_EQ(input_text_command("it's here"), "input text 'it'\\''s%shere'");
    UiNode button{.class_name = "android.widget.Button",
                  .resource_id = "android:id/button1",
                  .text = "OK",
                  .content_desc = "",
                  .left = 0,
                  .top = 100,
                  .right = 200,
                  .bottom = 300,
                  .clickable = true};
    // The centre is halfway between the edges: (0 + 200) / 2 = 100 and (100 + 300) / 2 = 200. The
    // empty description leaves no trace in the line.
    EXPECT_EQ(ui_node_line(button),
              "Button \"OK\" id=android:id/button1 clickable bounds=[0,100][200,300] center=(100,200)");
    DeviceCrash crash{{"E AndroidRuntime: FATAL EXCEPTION: main", "E AndroidRuntime: Process: com.example, PID: 1",
                       "E AndroidRuntime: java.lang.IllegalStateException: boom"},
                      "com.example"};
    // The title is the exception's own line without the log tag, not the heading or the process
    // line above it.
    EXPECT_EQ(crash_title(crash), "java.lang.IllegalStateException: boom");
    // With no line to take a title from, a general one is used.
    EXPECT_EQ(crash_title(DeviceCrash{{"nothing here"}, std::nullopt}), "The app crashed");
    EXPECT_EQ(crash_report(DeviceCrash{{"a", "b"}, std::nullopt}), "The app crashed on the device:\n```\na\nb\n```");
    // A dash is not allowed in a package name, while digits and underscores are.
    EXPECT_FALSE(is_package_name("com.example-app"));
    EXPECT_FALSE(is_package_name(""));
    EXPECT_TRUE(is_package_name("com.example.app_2"));
}

TEST(Texts, connect_failures_in_friendly_words) {
    // Matching ignores case, as the line in capitals shows. A text that reports a successful
    // pairing is read as a failed connect, even though it also holds "pairing" and "refused", so
    // that test has to win over the one for a wrong code. Text that fits no case comes back as it
    // is.
    const std::pair<std::string, std::string> cases[] = {
        // adb 29's own words for a refused connect (printed on stdout, exit 0).
        {"failed to connect to '10.0.0.5:5555': Connection refused", "Nothing answers at 10.0.0.5:5555."},
        {"CONNECTION REFUSED", "Nothing answers at 10.0.0.5:5555."},
        {"failed to connect to '10.0.0.5:5555': Connection timed out", "10.0.0.5:5555 cannot be reached."},
        {"running adb connect 10.0.0.5:5555: no answer within 15 seconds", "10.0.0.5:5555 cannot be reached."},
        {"failed to authenticate to 10.0.0.5:5555", "The device did not accept this computer."},
        {"pairing refused", "The phone did not take the code."},
        {"Successfully paired, but pairing then refused", "Nothing answers at"},
        {"something else", "something else"},
        {"", ""},
    };
    for (const auto& [failure, starts] : cases)
        EXPECT_TRUE(explain_connect_failure("10.0.0.5:5555", failure).starts_with(starts)) << failure;
}

}  // namespace
}  // namespace devices

namespace devices {
namespace {

TEST(Modules, remembered_variants_come_back_once) {
    // Two modules share the name app and differ in path, which matters because choices are kept by
    // name.
    std::vector<AndroidModule> modules = {
        {"app", "/p/app", {{"debug", {}, "debug"}}},
        {"app", "/p/other", {}},
        {"lib", "/p/lib", {{"release", {}, "release"}}},
    };
    // Variants and the selection are remembered by position. Positions 0 and 1 are both called
    // app, so their choices fall together into one entry, and position 2 selects lib.
    auto remembered = remembered_variants(modules, {"staging", "staging"}, 2);
    EXPECT_EQ(remembered.chosen, (std::map<std::string, std::string>{{"app", "staging"}}));
    EXPECT_EQ(remembered.selected_module, "lib");
    // Position 7 is past the end, which selects nothing instead of failing.
    EXPECT_EQ(remembered_variants(modules, {}, 7).selected_module, "");

    auto kept = keep_chosen_variants(modules, {{"app", "staging"}, {"lib", "release"}});
    // The build no longer lists staging, so it is added to keep the choice valid.
    EXPECT_EQ(kept[0].variants.back(), (BuildVariant{"staging", {}, "staging"}));
    // The second app had no variants, so the one counted here is the added staging.
    EXPECT_EQ(kept[1].variants.size(), 1u);
    // lib already has release, and it is not added twice.
    EXPECT_EQ(kept[2].variants.size(), 1u);
    EXPECT_EQ(keep_chosen_variants(modules, {}), modules);
}

}  // namespace
}  // namespace devices
