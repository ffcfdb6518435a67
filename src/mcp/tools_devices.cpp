// The tools on Android devices and emulators.

#include <array>

#include "mcp/catalogue.h"
#include "mcp/schema.h"

namespace mcp {

using base::Json;
using namespace schema;

namespace {

// Each schema that takes a serial calls this, so a change of wording reaches them together. None
// of those schemas puts `serial` among its required names, and that is what makes the "Optional"
// in the text true.
Json serial() { return Prop("string").about("Device serial from device_list. Optional."); }

// Builds two blocks, the connected devices and the emulators that could be started, and each falls
// back to "none" by itself. One device with serial "emulator-5554", name "Pixel", state "online"
// and `emulator` true gives the line "emulator-5554 — Pixel (emulator, online)".
std::string device_list_result(const Json& answer) {
    std::string lines;
    if (const Json* devices = array_member(answer, "devices")) {
        for (const Json& device : *devices) {
            // Stays false unless the entry holds a real boolean, so a missing, null or text
            // `emulator` is shown as "device".
            bool emulator = false;
            if (device.is_object())
                if (auto it = device.find("emulator"); it != device.end() && it->is_boolean())
                    emulator = it->get<bool>();
            // The break goes before an entry, not after it, so the list has no trailing newline.
            // An entry always adds at least its fixed punctuation, so `lines` is empty only when
            // no device was listed.
            if (!lines.empty()) lines += "\n";
            lines += string_member(device, "serial") + " \u2014 " + string_member(device, "name") + " (" +
                     (emulator ? "emulator" : "device") + ", " + string_member(device, "state") + ")";
        }
    }
    std::string avds = joined_strings(answer, "avds", ", ");
    return "Connected:\n" + (lines.empty() ? std::string("none") : lines) +
           "\n\nEmulators available to start: " + (avds.empty() ? std::string("none") : avds);
}

std::string start_emulator_result(const Json& answer) {
    // The order matters: operator[] on a const Json may only be used with a key that exists, so
    // `contains` has to come first. When any check fails the reply says "the emulator" instead of
    // a serial.
    bool named = answer.is_object() && answer.contains("serial") && answer["serial"].is_string();
    return "Started " + (named ? answer["serial"].get<std::string>() : std::string("the emulator")) + ".";
}

std::string screenshot_result(const Json& answer) {
    // Width 1080 and height 2400 give "1080×2400 px".
    return json_member_text(answer, "width") + "\u00d7" + json_member_text(answer, "height") + " px";
}

std::string logcat_result(const Json& answer) {
    std::string text = string_member(answer, "text");
    // A missing `text` and an empty one get the same sentence, so the caller never receives a
    // blank reply.
    return text.empty() ? "No matching log lines." : text;
}

// Makes one result function for each text, with the signature the table expects. The answer is
// ignored, so the reply is the same whatever it holds; a tool that must report something from its
// answer needs a function of its own.
template <const char* Text>
std::string fixed(const Json&) {
    return Text;
}
// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char tapped[] = "Tapped.";
constexpr char swiped[] = "Swiped.";
constexpr char typed[] = "Typed.";
constexpr char pressed[] = "Pressed.";
constexpr char installed[] = "Installed.";
constexpr char launched[] = "Launched.";

// A row holds the tool's name, its description, a function that builds the argument schema, the
// request, and the function that turns the answer into text. The size is written by hand: a row
// too many does not compile, while a size larger than the rows would leave blank entries at the
// end, so change both together.
const std::array<ToolDef, 11> tools = {{
    {"device_list", "List connected Android devices and emulators, and the emulators (AVDs) that can be started.",
     no_arguments_schema, QM_MCP_PROJECT("device.list"), device_list_result},
    {"device_start_emulator",
     "Start an Android emulator (AVD) by name and wait until it has booted. It is shown in the Quillmarch Devices "
     "pane.",
     [] {
         return required_first(names({"avd"}), props({{"avd", type_only("string")}}));
     },
     QM_MCP_PROJECT("device.start_emulator"), start_emulator_result},
    {"device_screenshot",
     "Take a screenshot of the device screen. Coordinates in the image are device pixels, as device_tap expects.",
     [] {
         return object_schema(props({{"serial", serial()}}));
     },
     QM_MCP_PROJECT("device.screenshot"), screenshot_result},
    {"device_ui",
     "The on-screen UI hierarchy (uiautomator): each element's text, resource id, class and bounds, so you can tap "
     "the center of an element.",
     [] {
         return object_schema(props({{"serial", serial()}}));
     },
     QM_MCP_PROJECT("device.ui"), answer_text},
    {"device_tap", "Tap the screen at device-pixel coordinates.",
     [] {
         // `x` and `y` are whole pixels in the same scale as the screenshot, so a point read off
         // the image needs no conversion.
         return required_first(names({"x", "y"}),
                               props({{"x", type_only("integer")}, {"y", type_only("integer")}, {"serial", serial()}}));
     },
     QM_MCP_PROJECT("device.tap"), fixed<tapped>},
    {"device_swipe",
     "Swipe from (x1, y1) to (x2, y2) in device pixels. A long press is a swipe that does not move, with a duration "
     "of 800 ms or more.",
     [] {
         // The default duration stands only in the text, not as a schema value. A long press uses
         // equal ends, such as x1 = x2 = 500, y1 = y2 = 900 and duration_ms = 800.
         return required_first(names({"x1", "y1", "x2", "y2"}),
                               props({
                                   {"x1", type_only("integer")},
                                   {"y1", type_only("integer")},
                                   {"x2", type_only("integer")},
                                   {"y2", type_only("integer")},
                                   {"duration_ms", Prop("integer").about("Default 300.")},
                                   {"serial", serial()},
                               }));
     },
     QM_MCP_PROJECT("device.swipe"), fixed<swiped>},
    {"device_type", "Type text into the focused field on the device.",
     [] {
         // There is no argument for the target field, so the field has to be focused first, for
         // example with device_tap.
         return required_first(names({"text"}), props({{"text", type_only("string")}, {"serial", serial()}}));
     },
     QM_MCP_PROJECT("device.type"), fixed<typed>},
    {"device_key",
     "Press a key: back, home, enter, delete, tab, menu, recents, up, down, left, right, volume_up, volume_down, "
     "power.",
     [] {
         // The accepted names are listed only in the description; to the schema `key` is any
         // string. A new key therefore has to be added to that text for a caller to learn of it.
         return required_first(names({"key"}), props({{"key", type_only("string")}, {"serial", serial()}}));
     },
     QM_MCP_PROJECT("device.key"), fixed<pressed>},
    {"device_logcat",
     "Recent logcat lines from the device, oldest first. Pass `package` to read one app's lines only (those of an "
     "app that crashed too): the rest of the phone's log is noise.",
     [] {
         // Nothing is required, so an empty object is a valid call. `errors_only` is another way
         // to say level "error", and the schema does not stop both from being given.
         return object_schema(props({
             {"lines", Prop("integer").about("Default 100.")},
             {"package", Prop("string").about("Only this app's lines, by its application id, e.g. com.example.app.")},
             {"level", Prop("string").about("The lowest level kept: verbose, debug, info, warn, error or fatal.")},
             {"filter", Prop("string").about("Only lines containing this text (a tag or part of a message).")},
             {"errors_only", Prop("boolean").about("The same as level: error.")},
             {"serial", serial()},
         }));
     },
     QM_MCP_PROJECT("device.logcat"), logcat_result},
    {"device_install", "Install (or update) an APK on the device.",
     [] {
         return required_first(names({"apk"}),
                               props({{"apk", Prop("string").about("Path to the .apk file.")}, {"serial", serial()}}));
     },
     QM_MCP_PROJECT("device.install"), fixed<installed>},
    {"device_launch", "Launch an installed app by package name, e.g. com.example.app.",
     [] {
         return required_first(names({"package"}), props({{"package", type_only("string")}, {"serial", serial()}}));
     },
     QM_MCP_PROJECT("device.launch"), fixed<launched>},
}};

}  // namespace

// The span points into the static table and copies nothing, so it stays valid while the program
// runs.
std::span<const ToolDef> device_tools() { return tools; }

}  // namespace mcp
