/*
 * Runs a UI test step by step against the browser or an Android device and leaves pictures and a
 * report in a run folder. run_once and run_variants call run_test, which prepares the target, then
 * sends each step to look_check, run_action or wait_for_screen_check and photographs the result.
 * After the first failed step the rest are recorded as skipped, so a failed test still yields a
 * report; an error result means that the run itself could not be carried out. Work on files goes
 * to background tasks that are awaited before the next stage, because later stages read what
 * earlier ones wrote. Old run folders are trimmed once the runs are over.
 */
#include "uitest/runner/run.h"

#include <system_error>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/errno_text.h"
#include "base/error_text.h"
#include "base/json.h"
#include "base/utf8.h"
#include "browser/own_scripts.h"
#include "platform/make_folders.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "store/paths.h"
#include "uitest/runner/look.h"
#include "uitest/runner/recording.h"
#include "uitest/runner/requests.h"
#include "uitest/runner/support.h"
#include "uitest/test_files.h"

namespace uitest {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// In order: the pause before a second attempt, after a device action, and before a look capture,
// then the limit and the pause between reads of a polled check.
constexpr auto kRetryWait = 800ms;
constexpr auto kDeviceSettle = 400ms;
constexpr auto kLookSettle = 600ms;
constexpr auto kCheckWait = 8s;
constexpr auto kCheckPass = 300ms;
constexpr std::size_t kRunsKept = 20;
constexpr std::size_t kShownScreenText = 240;

// Accepts exactly four integers that each fit in 32 bits, and gives none for anything else. [0, 0,
// 1080, 72] is an area; [0, 0, -1, 72] and [0, 0, 10.5, 72] are not.
std::optional<Area> area_of(const Json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    Area area{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& n = value[i];
        if (!n.is_number_integer()) return std::nullopt;
        // Each number is compared in the type it is stored in, since a huge unsigned value read as
        // signed could turn negative.
        if (n.is_number_unsigned() ? n.get<std::uint64_t>() > 0xFFFFFFFFu
                                   : (n.get<std::int64_t>() < 0 || n.get<std::int64_t>() > 0xFFFFFFFFll))
            return std::nullopt;
        area[i] = static_cast<std::uint32_t>(n.get<std::uint64_t>());
    }
    return area;
}

// The first `count` characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Moves on by whole decoded characters, so the cut does not fall inside a multi-byte one, and
    // a short text is kept whole.
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += base::decode_utf8(text, at).length;
    return text.substr(0, at);
}

std::uint64_t millis_since(runtime::Instant start, runtime::Instant now) {
    // A negative span cast to unsigned would become an enormous duration, so it counts as zero.
    if (now < start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

Json device_serial(const std::optional<std::string>& serial) { return serial ? Json(*serial) : Json(nullptr); }

// The error is set only when no picture could be taken. Differences from the accepted picture
// travel in `visual` and leave the error empty, so run_test counts such a step as passed.
struct LookResult {
    std::optional<std::string> picture;
    std::optional<Visual> visual;
    std::optional<std::string> error;
};

// Captures the screen under the step's index, compares it in the background with the accepted
// picture named after the step's id, and works out which differing areas could be ignored.
runtime::Task<LookResult> look_check(runtime::App& app, steps::ExpectLook step, std::size_t index, std::int64_t project,
                                     std::optional<std::string> serial, bool android, fs::path folder,
                                     fs::path baseline) {
    const fs::path accepted = baseline / (step.id + ".png");
    co_await app.timer(kLookSettle);
    // The page is held still just for the capture. let_move comes before the test for a failed
    // capture, so that the early return does not leave the page held. Replies of both scripts are
    // dropped: a script that fails does not end the check.
    if (!android) (void)co_await browser::run_own_script(app, project, browser::OwnScript::hold_still());
    std::optional<Capture> capture = co_await capture_screen(app, project, serial, android, android, folder, index);
    if (!android) (void)co_await browser::run_own_script(app, project, browser::OwnScript::let_move());
    if (!capture) co_return LookResult{{}, {}, base::as_sentence("The screen could not be captured.")};
    std::vector<Area> left_out = step.ignore;
    // The status bar joins the step's own ignored areas, so what it shows does not count as a
    // difference.
    if (capture->status_bar) left_out.push_back(*capture->status_bar);
    const fs::path fresh = folder / capture->file;
    fs::path diff = folder / capture->file;
    // Turns "003.png" into "003-diff.png", next to the fresh picture.
    diff.replace_extension();
    diff += "-diff.png";
    auto comparing = app.background().spawn(
        [accepted, fresh, left_out, diff] { return look::compare_files(accepted, fresh, left_out, diff); });
    std::optional<Visual> visual = co_await std::move(comparing);
    if (visual && !visual->areas.empty()) {
        // Box k belongs to area k. A box stays empty on Android, when the script fails, when its
        // reply is too short, or when the entry is not a valid area.
        std::vector<std::optional<Area>> boxes(visual->areas.size());
        if (!android) {
            auto reply =
                co_await browser::run_own_script(app, project, browser::OwnScript::element_boxes(visual->areas));
            const Json* value = reply && reply->is_array() ? &*reply : nullptr;
            for (std::size_t k = 0; value && k < boxes.size() && k < value->size(); ++k)
                boxes[k] = area_of((*value)[k]);
        }
        visual->ignorable = ignorable_areas(visual->areas, boxes);
    }
    co_return LookResult{capture->file, std::move(visual), {}};
}

// No error means that the action succeeded. The hint is filled only when a secret is missing.
struct ActionOutcome {
    std::optional<std::string> error;
    std::optional<Hint> hint;
};

// Fills placeholders in the text, sends the request, and repeats it once if its handler had no
// wait of its own. `launch_done` belongs to the caller and carries over from step to step, so the
// caller must await this task while that variable lives.
runtime::Task<ActionOutcome> run_action(runtime::App& app, StepRequest request, std::int64_t project, bool clean,
                                        bool android, bool& launch_done) {
    // The first launch of a run alone gets these two parameters, so a later launch step in the
    // same test does not clear what the test has built up. The flag is set before sending, so a
    // failed first launch uses it up too.
    if (request.method == "device.launch" && !launch_done) {
        launch_done = true;
        request.params["fresh"] = true;
        request.params["clear"] = clean;
    }
    std::vector<std::string> filled_values;
    // A password field takes the filled text, and nothing else, while the step types it.
    std::shared_ptr<const KeptTextTyping> typing;
    // Text without "{{" has no placeholder and skips the background task.
    if (const auto text = base::json_string(request.params, "text"); text && text->find("{{") != std::string::npos) {
        auto filling = app.background().spawn([text = *text, project] { return fill_secrets(text, project); });
        std::variant<FilledText, Unfilled> filled = co_await std::move(filling);
        if (const auto* missing = std::get_if<Unfilled>(&filled)) {
            std::optional<Hint> hint;
            // Other kinds of unfilled placeholder are explained by the error text alone.
            if (const auto* secret = std::get_if<unfilled::Secret>(missing)) hint = hints::Secret{secret->name};
            co_return ActionOutcome{unfilled_text(*missing), std::move(hint)};
        }
        auto& text_filled = std::get<FilledText>(filled);
        // The mark must exist before the request goes out, and it lasts until this coroutine ends,
        // which covers the second attempt. It takes a copy because the text itself is moved into
        // the request next. Text filled without any values gets no mark.
        if (!text_filled.values.empty()) typing = typing_kept_text(project, text_filled.text, app);
        request.params["text"] = std::move(text_filled.text);
        filled_values = std::move(text_filled.values);
    }
    // Method and parameters are copied, not moved, because the second attempt below needs them
    // again.
    base::Result<Json> reply = co_await call_control(app, request.method, request.params);
    // A request with wait_ms has already given its handler time to find the element. Others, such
    // as browser.open, get one more try after 800 ms, and the second reply replaces the first.
    if (!reply && !request.params.contains("wait_ms")) {
        co_await app.timer(kRetryWait);
        reply = co_await call_control(app, request.method, request.params);
    }
    // Also waited after a failure, so that the picture run_test takes next shows a settled screen.
    if (android) co_await app.timer(kDeviceSettle);
    if (reply) co_return ActionOutcome{};
    // A failed reply may echo what was typed: a filled password stays hidden.
    co_return ActionOutcome{hide_saved_passwords(base::error_sentence(reply.error()), filled_values), {}};
}

// For preparation requests, where only success or failure matters: the reply's content is dropped
// and its error passed on.
runtime::Task<base::Result<void>> send_or_fail(runtime::App& app, std::string method, Json params) {
    auto reply = co_await call_control(app, std::move(method), std::move(params));
    if (!reply) co_return base::fail(std::move(reply).error());
    co_return base::Result<void>{};
}

}  // namespace

// The first entry is the one start_test_run uses for web tests. The names feed variant_key and so
// the folder of accepted pictures: renaming a screen makes look checks search in another folder.
const std::array<variants::Screen, 3>& built_in_screens() {
    static const std::array<variants::Screen, 3> screens{{
        {"Desktop", 1280, 800, false},
        {"Tablet", 820, 1180, true},
        {"Phone", 390, 844, true},
    }};
    return screens;
}

// Names the folder of accepted pictures for a variant. A device is keyed by serial, not by name,
// so two devices of the same name keep separate pictures.
std::string variant_key(const std::optional<Variant>& variant) {
    if (!variant) return "default";
    if (const auto* screen = std::get_if<variants::Screen>(&*variant)) return test_slug(screen->name);
    return test_slug(std::get<variants::Device>(*variant).serial);
}

// Step 3 gives "003.png". The padding keeps files in step order when sorted by name, up to step
// 999.
std::string picture_name(std::size_t index) { return fmt::format("{:03}.png", index); }

// Gives none for every failure alike: a refused request, a reply without image data, undecodable
// data or a failed write. run_test then goes on without a picture, while look_check reports an
// error.
runtime::Task<std::optional<Capture>> capture_screen(runtime::App& app, std::int64_t project_id,
                                                     std::optional<std::string> serial, bool android, bool status_bar,
                                                     fs::path folder, std::size_t index) {
    std::string method = android ? "device.screenshot" : "browser.screenshot";
    Json params = Json::object();
    if (android) {
        params["serial"] = device_serial(serial);
        params["status_bar"] = status_bar;
    } else {
        params = browser_params(project_id);
    }
    base::Result<Json> reply = co_await call_control(app, std::move(method), std::move(params));
    if (!reply) co_return std::nullopt;
    const Json* images = base::json_array(*reply, "images");
    // Only the first image of the reply is used.
    if (!images || images->empty() || !(*images)[0].is_object()) co_return std::nullopt;
    auto data = base::json_string((*images)[0], "data");
    if (!data) co_return std::nullopt;
    Capture capture{picture_name(index), {}};
    // A missing or malformed status bar leaves the field empty and does not spoil the capture.
    if (const Json* bar = base::json_member(*reply, "status_bar")) capture.status_bar = area_of(*bar);
    auto writing = app.background().spawn([data = std::move(*data), path = folder / capture.file]() -> bool {
        auto bytes = base::base64_decode(data);
        return bytes && platform::replace_file_unsynced(platform::Unconfined{path}, *bytes).has_value();
    });
    // Waiting for the write means that callers can read the file as soon as they have its name.
    if (!co_await std::move(writing)) co_return std::nullopt;
    co_return capture;
}

// Reads the screen again and again until the step's check holds or the time is up, so a page that
// is still loading gets its chance. The failure text quotes what the last successful read found.
runtime::Task<base::Result<void>> wait_for_screen_check(runtime::App& app, Step step, std::int64_t project_id,
                                                        std::optional<std::string> serial, bool android) {
    const runtime::Instant deadline = app.now() + kCheckWait;
    std::string text, address;
    std::optional<base::Error> failed_read;
    while (true) {
        Json params = Json::object();
        if (android) {
            params["serial"] = device_serial(serial);
        } else {
            params = browser_params(project_id);
        }
        base::Result<Json> reply =
            co_await call_control(app, android ? "device.ui" : "browser.text", std::move(params));
        if (reply) {
            // Only the latest read counts. A success clears an earlier failure, so one lost read
            // in the middle does not end up as the reported reason.
            failed_read.reset();
            const Json empty = Json::object();
            const Json& value = reply->is_object() ? *reply : empty;
            // "texts" wins over "text", and a reply with neither counts as an empty screen.
            text = base::json_string(value, "texts").value_or(base::json_string(value, "text").value_or(""));
            address = base::json_string(value, "url").value_or("");
            if (check_screen(step, text, address)) co_return base::Result<void>{};
        } else {
            failed_read = std::move(reply).error();
        }
        // Tested after a read, so there is at least one read, and the last may finish a little
        // past the 8 seconds.
        if (app.now() >= deadline) break;
        co_await app.timer(kCheckPass);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kCheckWait).count();
    // Comes first because the text and address kept from an older read may no longer be what the
    // screen shows.
    if (failed_read) co_return base::fail(std::move(*failed_read).context("the screen could not be read"));
    if (const auto* shows = std::get_if<steps::ExpectText>(&step)) {
        std::string shown = collapse_space(text);
        // `cut` is a view into `shown`, which must stay alive until the message is formatted.
        // Spaces are collapsed before cutting, so the 240 characters are not spent on blank runs.
        const std::string_view cut = first_chars(shown, kShownScreenText);
        co_return base::fail(
            fmt::format("\u201c{}\u201d did not show within {} s. The screen shows: {}", shows->text, seconds, cut));
    }
    if (const auto* gone = std::get_if<steps::ExpectNoText>(&step))
        co_return base::fail(fmt::format("\u201c{}\u201d still shows after {} s.", gone->text, seconds));
    if (const auto* url = std::get_if<steps::ExpectUrl>(&step))
        co_return base::fail(
            fmt::format("The address is {}, without \u201c{}\u201d, after {} s.", address, url->contains, seconds));
    co_return base::fail(fmt::format("The check did not hold within {} s.", seconds));
}

// Runs one test on one variant. It fails only if the folder, the browser preparation or the report
// goes wrong; a step that fails is an entry in the report. `on_step` hears of each step that was
// tried, but not of skipped ones.
runtime::Task<base::Result<Report>> run_test(runtime::App& app, TestCase test, std::int64_t project_id,
                                             std::optional<Variant> variant, std::size_t variant_index,
                                             fs::path run_folder, ProgressCallback on_step) {
    // Made first, because the pictures and the report are all written into it.
    if (auto made = platform::make_folders(run_folder); !made) co_return base::fail(std::move(made).error());

    const bool android = test.target.kind == TargetKind::Android;
    // Stays empty for a web test or when no device was chosen, and is then sent as null.
    std::optional<std::string> serial;
    if (variant)
        if (const auto* device = std::get_if<variants::Device>(&*variant)) serial = device->serial;
    const bool clean = test.starts_clean();
    const fs::path baseline = look::accepted_folder(project_id, test_slug(test.name), variant_key(variant));
    const std::vector<Step> to_run = test.steps_with_start();

    std::optional<std::string> start_problem;
    // front() relies on steps_with_start giving at least one step.
    if (const auto* open = std::get_if<steps::Open>(&to_run.front())) {
        if (auto address = local_address(open->url)) {
            auto probing = app.background().spawn([address = *address] { return answers(address); });
            // A local app that does not answer is found before anything in the browser is cleared
            // or resized. It does not end the run: the first step takes the blame below, and the
            // rest are skipped.
            if (!co_await std::move(probing)) start_problem = *address;
        }
    }
    const auto* screen = variant ? std::get_if<variants::Screen>(&*variant) : nullptr;
    if (!android && !start_problem) {
        // Gathers the address of every open step, not just the first, so a site that the test
        // visits later starts cleared as well.
        Json urls = Json::array();
        for (const Step& step : to_run)
            if (const auto* open = std::get_if<steps::Open>(&step)) urls.push_back(open->url);
        Json clearing = Json::object();
        if (clean) clearing["urls"] = std::move(urls);
        // A test that does not start clean has only the cache cleared, and no addresses are sent.
        auto cleared = co_await send_or_fail(app, clean ? "browser.clear_sites" : "browser.clear_cache",
                                             browser_params(project_id, std::move(clearing)));
        if (!cleared) co_return base::fail(std::move(cleared).error());
        // The size is set before the first step, so the page already opens in it.
        if (screen) {
            Json size = Json::object();
            size["width"] = screen->width;
            size["height"] = screen->height;
            size["mobile"] = screen->mobile;
            auto sized = co_await send_or_fail(app, "browser.emulate", browser_params(project_id, std::move(size)));
            if (!sized) co_return base::fail(std::move(sized).error());
        }
    }

    Report report;
    report.test = test.name;
    // A system clock set before 1970 would give a negative time, which is stored as 0.
    report.started_at = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count());
    report.device = serial;
    report.variant = variant;
    bool failed = false;
    bool launch_done = false;
    for (std::size_t i = 0; i < to_run.size(); ++i) {
        const Step& step = to_run[i];
        const runtime::Instant start = app.now();
        StepResult result;
        result.step = step;
        // Skipped steps still enter the report, so its entries line up with the steps of the test.
        if (failed) {
            result.outcome = StepOutcome::Skipped;
            report.steps.push_back(std::move(result));
            continue;
        }
        bool look_captured = false;
        // Only the first step gets here with a start problem, since its error sets `failed` for
        // all that follow.
        if (start_problem) {
            result.error =
                fmt::format("Nothing answers at {}: the app is not running. Start it, then run again.", *start_problem);
            result.hint = hints::StartApp{*start_problem};
        } else if (const auto* look = std::get_if<steps::ExpectLook>(&step)) {
            LookResult checked = co_await look_check(app, *look, i, project_id, serial, android, run_folder, baseline);
            result.error = std::move(checked.error);
            result.visual = std::move(checked.visual);
            result.screenshot = std::move(checked.picture);
            look_captured = result.screenshot.has_value();
        } else if (auto request = step_request(step, project_id, serial)) {
            ActionOutcome done = co_await run_action(app, std::move(*request), project_id, clean, android, launch_done);
            result.error = std::move(done.error);
            result.hint = std::move(done.hint);
        } else {
            base::Result<void> held = co_await wait_for_screen_check(app, step, project_id, serial, android);
            if (!held) result.error = base::error_sentence(held.error());
        }
        // Measured before the picture below, so that capture is not charged to the step. A look
        // step does include its own settling and capture.
        result.millis = millis_since(start, app.now());
        // A look step's picture serves as its screenshot. Other steps are photographed even after
        // failing, to show the screen they failed on. A missing picture does not fail the step.
        if (!look_captured && !start_problem) {
            if (auto shot = co_await capture_screen(app, project_id, serial, android, false, run_folder, i))
                result.screenshot = shot->file;
        }
        // Once the report has a picture size, later steps leave it alone.
        if (!report.picture && result.screenshot) {
            auto sizing = app.background().spawn([file = run_folder / *result.screenshot] { return png_size(file); });
            report.picture = co_await std::move(sizing);
        }
        result.outcome = result.error ? StepOutcome::Failed : StepOutcome::Passed;
        failed = failed || result.error.has_value();
        // Told before the result is moved into the report on the next line, which would leave it
        // emptied.
        if (on_step) (*on_step)(StepProgress{result, run_folder, variant_index, i}, app);
        report.steps.push_back(std::move(result));
    }
    // Unlike the request before the steps, this one carries no size. It is reached after a failed
    // step too, because failures do not leave the loop, and its reply does not affect the report.
    if (screen && !start_problem) (void)co_await call_control(app, "browser.emulate", browser_params(project_id));

    // The task gets its own copy, as the report is also returned. If it cannot be written, the
    // whole run counts as an error.
    auto writing = app.background().spawn([run_folder, report] { return write_report(run_folder, report); });
    base::Result<void> written = co_await std::move(writing);
    if (!written) co_return base::fail(std::move(written).error());
    co_return report;
}

// Trims the folder that holds this run and its neighbours: for "test-runs/a/b", the runs inside
// "test-runs/a" are cut back to 20.
runtime::Task<void> prune_runs(runtime::App& app, fs::path run_folder) {
    const fs::path parent = run_folder.parent_path();
    // A bare name has an empty parent, and a root is its own parent. Neither has neighbours to
    // trim.
    if (parent.empty() || parent == run_folder) co_return;
    const fs::path runs = store::data_dir() / "test-runs";
    // A run folder placed outside the program's own test-runs folder is left alone, so nothing
    // beside it gets deleted.
    if (!platform::lexically_holds(runs, parent)) co_return;
    auto trimming = app.background().spawn([parent] { trim_run_folders(parent, kRunsKept); });
    co_await std::move(trimming);
}

// The index keeps apart variants that share a name: index 2 gives a folder starting with "02-".
std::string variant_folder_name(std::size_t index, const Variant& variant) {
    const std::string& name = std::holds_alternative<variants::Screen>(variant)
                                  ? std::get<variants::Screen>(variant).name
                                  : std::get<variants::Device>(variant).name;
    return fmt::format("{:02}-{}", index, test_slug(name));
}

// Runs the variants one after another, each in its own subfolder. The first run that errors ends
// the series and drops the reports gathered so far, though their files stay in the subfolders. A
// failed step is no such error, and the next variant still runs.
runtime::Task<base::Result<std::vector<Report>>> run_variants(runtime::App& app, TestCase test, std::int64_t project_id,
                                                              fs::path run_folder, std::vector<Variant> variants,
                                                              ProgressCallback on_step) {
    std::vector<Report> reports;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        auto run = co_await run_test(app, test, project_id, variants[i], i,
                                     run_folder / variant_folder_name(i, variants[i]), on_step);
        if (!run) {
            // Pruning takes the outer folder, not a variant's subfolder, whose neighbours are the
            // other variants of this same run.
            co_await prune_runs(app, run_folder);
            co_return base::fail(std::move(run).error());
        }
        reports.push_back(std::move(*run));
    }
    co_await prune_runs(app, run_folder);
    co_return reports;
}

// Writes straight into the run folder, with no subfolder for the variant. Pruning happens whether
// or not the run succeeded, and the run's own result is returned afterwards.
runtime::Task<base::Result<Report>> run_once(runtime::App& app, TestCase test, std::int64_t project_id,
                                             fs::path run_folder, std::optional<Variant> variant,
                                             ProgressCallback on_step) {
    auto run = co_await run_test(app, std::move(test), project_id, std::move(variant), 0, run_folder, on_step);
    co_await prune_runs(app, run_folder);
    co_return run;
}

runtime::Task<base::Result<std::vector<Variant>>> list_ready_devices(runtime::App& app) {
    auto reply = co_await call_control(app, "device.list", Json::object());
    if (!reply) co_return base::fail(std::move(reply).error());
    std::vector<Variant> devices;
    if (const Json* list = base::json_array(*reply, "devices")) {
        for (const Json& entry : *list) {
            // "device" is adb's state for a connected, usable device. Entries in another state,
            // such as "offline", or with none at all are passed over.
            if (!entry.is_object() || base::json_string(entry, "state") != "device") continue;
            auto serial = base::json_string(entry, "serial");
            // Without a serial the device could not be addressed, so the entry is dropped. A
            // missing name is merely replaced.
            if (!serial) continue;
            devices.emplace_back(variants::Device{*serial, base::json_string(entry, "name").value_or("Device")});
        }
    }
    co_return devices;
}

// Narrows the ready devices to the one in front. The list is empty, not an error, when that device
// is not ready; start_test_run turns this into its message.
runtime::Task<base::Result<std::vector<Variant>>> front_device(runtime::App& app) {
    auto front = co_await call_control(app, "device.front", Json::object());
    if (!front) co_return base::fail(std::move(front).error());
    const std::string serial = base::json_string(*front, "serial").value_or("");
    auto ready = co_await list_ready_devices(app);
    if (!ready) co_return base::fail(std::move(ready).error());
    // std::get cannot throw here, since list_ready_devices puts only devices in the list.
    std::erase_if(*ready, [&](const Variant& v) { return std::get<variants::Device>(v).serial != serial; });
    co_return std::move(*ready);
}

base::Result<runtime::Task<base::Result<Report>>> start_test_run(TestCase test, std::int64_t project_id,
                                                                 fs::path run_dir, runtime::App& app) {
    // A web test can start at once on the first built-in screen. An Android test must first ask
    // for the front device, so it needs a task of its own, and a missing device shows up as that
    // task's error, not in the result returned here.
    if (test.target.kind == TargetKind::Web)
        return run_once(app, std::move(test), project_id, std::move(run_dir), Variant{built_in_screens()[0]}, {});
    // `mutable` lets the test and the folder be moved out of the closure; const captures would be
    // copied instead. `app` is captured by reference and must outlive the task.
    return app.spawn([test = std::move(test), project_id, run_dir = std::move(run_dir),
                      &app]() mutable -> runtime::Task<base::Result<Report>> {
        auto devices = co_await front_device(app);
        if (!devices) co_return base::fail(std::move(devices).error());
        if (devices->empty()) co_return base::fail(std::string(kNoDeviceReady));
        co_return co_await run_once(app, std::move(test), project_id, std::move(run_dir), devices->front(), {});
    });
}

}  // namespace uitest
