/*
 * Records a test from the control calls made while it runs, and saves the result into a test file.
 * `begin_recording` prepares the target, then `open_recording` fills the `TestRecordingSlot`
 * global and sets `on_call` as observer, which appends the steps `step_from_call` makes. Ending
 * empties the slot, saves in the background and reopens the recording if the save fails. Typed
 * secrets are held beside the steps, which carry numbered placeholders instead. There is at most
 * one recording for the whole app, and the slot, the observer and the device's recording mode are
 * switched together.
 */
#include "uitest/runner/recording.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "uitest/runner/password_typist.h"
#include "uitest/runner/requests.h"
#include "uitest/runner/run.h"
#include "uitest/runner/support.h"
#include "uitest/secrets.h"
#include "uitest/test_files.h"

namespace uitest {

namespace {

constexpr double kDefaultScroll = 600;

// Starts a control method whose answer nobody waits for.
void send_unawaited(runtime::App& app, std::string method, Json params) {
    // The reply is detached, so the caller does not wait for it and an error in it is not reported
    // here.
    control::CallOutcome outcome = control::call_method(std::move(method), std::move(params), app);
    if (outcome.pending) app.spawn(std::move(outcome.reply)).detach();
}

void set_device_recording(runtime::App& app, bool on) { send_unawaited(app, "device.record", Json{{"on", on}}); }

// An empty `project` tells that recording has stopped. A missing watch or callback is no error.
void tell_watch(std::optional<std::int64_t> project, runtime::App& app) {
    const auto* watch = app.try_global<RecordingWatch>();
    if (watch && watch->changed) watch->changed(project, app);
}

// An unsigned value above the signed maximum is refused, since reading it as signed would give
// another number. A value written as 3.0 is refused too, being a float to the JSON type.
std::optional<std::int64_t> whole_i64(const Json& params, std::string_view key) {
    const Json* value = base::json_member(params, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return value->get<std::int64_t>();
}

std::optional<std::int64_t> rounded(const Json& params, std::string_view key) {
    const Json* value = base::json_member(params, key);
    if (!value || !value->is_number()) return std::nullopt;
    const double d = value->get<double>();
    // NaN and values beyond the range are handled before the cast, which would be undefined for
    // them. The limit is 2^63, the first double past the maximum, hence the `>=`. Halves round
    // away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (std::isnan(d)) return 0;
    const double r = std::round(d);
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::optional<ScreenSize> screen_size(const Json& reply) {
    const Json* screen = base::json_array(reply, "screen");
    if (!screen || screen->size() < 2) return std::nullopt;
    // Wrapped in an object so that `whole_i64` can check both numbers; one that is not whole drops
    // the pair.
    const Json pair = Json{{"w", (*screen)[0]}, {"h", (*screen)[1]}};
    auto w = whole_i64(pair, "w"), h = whole_i64(pair, "h");
    if (!w || !h) return std::nullopt;
    return ScreenSize{*w, *h};
}

// A role alone can fit several fields, so it is not enough for `on_call` to take two typings as
// going to the same one.
bool names_field(const Element& e) { return e.name || e.selector; }

// The element a call aimed at, as the agent named it: under `target`, or by
// the same members flat, as the pages read them. `within` and `nth` alone
// name nothing.
std::optional<Element> aimed_element(const Json& params) {
    const Json* target = base::json_member(params, "target");
    auto read = read_element(target && target->is_object() ? *target : params);
    if (!read || (!read->role && !read->name && !read->selector)) return std::nullopt;
    return read;
}

// What the page answered it found, when it tells; else the element as the
// call named it, which is all the built-in browser's replies leave.
std::optional<Element> element_of_call(const Json& params, const Json& reply) {
    if (const Json* element = base::json_member(reply, "element"))
        if (auto read = read_element(*element)) return read;
    return aimed_element(params);
}

// Takes the lowest free number: with look-1 and look-3 among the steps, the next is look-2.
std::string next_look_id(const std::vector<Step>& steps) {
    std::set<std::string> taken;
    for (const Step& step : steps)
        if (const auto* look = std::get_if<steps::ExpectLook>(&step)) taken.insert(look->id);
    for (std::size_t n = 1;; ++n) {
        std::string id = fmt::format("look-{}", n);
        if (!taken.contains(id)) return id;
    }
}

}  // namespace

// Members come by name, or as an array in the order of `kKeys`, where ["button", "Save"] sets role
// and name. Nulls count as absent, while a wrong type or more than five entries refuses the whole
// value. An object with none of the keys still gives an element with nothing set, so a caller that
// needs a name has to check.
std::optional<Element> read_element(const Json& value) {
    static constexpr std::string_view kKeys[] = {"role", "name", "within", "nth", "selector"};
    Json object = Json::object();
    if (value.is_array()) {
        if (value.size() > 5) return std::nullopt;
        for (std::size_t i = 0; i < value.size(); ++i) object[std::string(kKeys[i])] = value[i];
    } else if (value.is_object()) {
        object = value;
    } else {
        return std::nullopt;
    }
    Element element;
    // Goes by index with `kKeys`; the fourth entry is null because `nth` is a number and is read
    // on its own.
    std::optional<std::string>* texts[] = {&element.role, &element.name, &element.within, nullptr, &element.selector};
    for (std::size_t i = 0; i < 5; ++i) {
        const Json* member = base::json_member(object, kKeys[i]);
        if (!member || member->is_null()) continue;
        if (i == 3) {
            // A JSON value may hold a positive whole number in signed form, so both forms are let
            // in and negatives refused.
            if (!member->is_number_unsigned() && !(member->is_number_integer() && member->get<std::int64_t>() >= 0))
                return std::nullopt;
            element.nth = member->get<std::uint64_t>();
        } else {
            if (!member->is_string()) return std::nullopt;
            *texts[i] = member->get<std::string>();
        }
    }
    return element;
}

// Unlike in `read_element`, a null inside the array form refuses the mark instead of being
// skipped. Missing members leave empty strings.
std::optional<Mark> read_mark(const Json& value) {
    static constexpr std::string_view kKeys[] = {"id", "text", "desc"};
    Mark mark;
    std::string* fields[] = {&mark.id, &mark.text, &mark.desc};
    for (std::size_t i = 0; i < 3; ++i) {
        const Json* member = nullptr;
        if (value.is_array()) {
            if (value.size() > 3) return std::nullopt;
            if (i < value.size()) member = &value[i];
        } else if (value.is_object()) {
            member = base::json_member(value, kKeys[i]);
        } else {
            return std::nullopt;
        }
        if (!member) continue;
        if (!member->is_string()) return std::nullopt;
        *fields[i] = member->get<std::string>();
    }
    return mark;
}

base::Result<Step> expectation(const Json& params) {
    const std::string kind = base::json_string(params, "kind").value_or("text");
    // A look needs no value, so it is answered before that check. Its id is left for `on_call` to
    // give, once the other steps are known.
    if (kind == "look") return Step{steps::ExpectLook{}};
    const std::string value = base::json_string(params, "value").value_or("");
    if (value.empty()) return base::fail("`value` is required");
    if (kind == "text") return Step{steps::ExpectText{value}};
    if (kind == "no_text") return Step{steps::ExpectNoText{value}};
    if (kind == "url") return Step{steps::ExpectUrl{value}};
    return base::fail(fmt::format("unknown kind `{}`: use text, no_text, url or look", kind));
}

// None means that the call adds no step: its method is not one of these, or something it needs is
// missing.
std::optional<Step> step_from_call(const std::string& method, const Json& params, const Json& reply) {
    const auto text = [&](std::string_view key) { return base::json_string(params, key); };
    if (method == "browser.open") {
        if (auto url = text("url")) return Step{steps::Open{*url}};
    } else if (method == "browser.click") {
        // An element goes before a point: the coordinates are used when neither the reply nor the
        // call gives an element.
        if (auto element = element_of_call(params, reply)) return Step{steps::Click{*element}};
        auto x = base::json_f64(params, "x"), y = base::json_f64(params, "y");
        if (x && y) return Step{steps::ClickAt{*x, *y}};
    } else if (method == "browser.type") {
        // Typing is recorded even when the field is not known; the target is then empty.
        if (auto typed = text("text"))
            return Step{steps::Type{*typed, element_of_call(params, reply).value_or(Element{}),
                                    base::json_bool(params, "submit") == true}};
    } else if (method == "browser.press") {
        if (auto key = text("key")) return Step{steps::Press{*key}};
    } else if (method == "browser.scroll") {
        return Step{steps::Scroll{base::json_f64(params, "dy").value_or(kDefaultScroll)}};
    } else if (method == "device.tap") {
        // A tap asked by element keeps the element, which the replay finds
        // again, and the point it hit, which the reply tells.
        Mark asked{.id = text("id").value_or(""), .text = text("text").value_or(""), .desc = text("desc").value_or("")};
        const bool by_element = !(asked == Mark{});
        auto x = rounded(params, "x"), y = rounded(params, "y");
        // The call's own coordinates count just for a tap by point. If either is missing, both
        // come from the reply, so the two are not mixed from different sources.
        if (by_element || !x || !y) x = rounded(reply, "x"), y = rounded(reply, "y");
        if (!x || !y) return std::nullopt;
        const Json* element = base::json_member(reply, "element");
        // For a tap by point, the mark is what the reply says was hit and the screen size is kept
        // too. A tap by element keeps the mark as asked and leaves the size out.
        std::optional<Mark> mark = by_element ? std::optional(asked) : element ? read_mark(*element) : std::nullopt;
        return Step{steps::Tap{*x, *y, mark.value_or(Mark{}), by_element ? std::nullopt : screen_size(reply)}};
    } else if (method == "device.swipe") {
        auto x1 = rounded(params, "x1"), y1 = rounded(params, "y1"), x2 = rounded(params, "x2"),
             y2 = rounded(params, "y2");
        if (x1 && y1 && x2 && y2) return Step{steps::Swipe{*x1, *y1, *x2, *y2, screen_size(reply)}};
    } else if (method == "device.type") {
        if (auto typed = text("text")) return Step{steps::TypeText{*typed}};
    } else if (method == "device.key") {
        if (auto key = text("key")) return Step{steps::Key{*key}};
    } else if (method == "device.launch") {
        if (auto package = text("package")) return Step{steps::Launch{*package}};
    } else if (method == "test.expect") {
        if (auto step = expectation(params)) return std::move(*step);
    }
    return std::nullopt;
}

void on_call(const std::string& method, const Json& params, const Json& reply, runtime::App& app) {
    const auto* slot = app.try_global<TestRecordingSlot>();
    if (!slot || !slot->current) return;
    // Quiet calls, calls for another project and browser calls that name no project are not
    // recorded. Other calls without a project, such as the device's, are taken as part of the
    // current recording.
    if (base::json_bool(params, "quiet") == true) return;
    const auto project = whole_i64(params, "project_id");
    if (project && *project != slot->current->project) return;
    if (method.starts_with("browser.") && !project) return;
    std::optional<Step> made = step_from_call(method, params, reply);
    if (!made) return;
    app.update_global<TestRecordingSlot>([&](TestRecordingSlot& s) {
        TestRecording& recording = *s.current;
        Step step = std::move(*made);
        // The device answers that it typed a secret; the browser's typing is
        // told so by the agent's own parameter.
        const bool secret = base::json_bool(reply, "secret") == true || base::json_bool(params, "secret") == true;
        std::string* typed = nullptr;
        if (auto* type = std::get_if<steps::Type>(&step)) typed = &type->text;
        if (auto* type = std::get_if<steps::TypeText>(&step)) typed = &type->text;
        // The plain text goes into `secrets` once and the step gets its index: the first secret
        // becomes {{secret:?0}}, and typing it again reuses 0. This happens before the step is
        // stored, so the steps hold the placeholder.
        if (typed && secret) {
            auto found = std::find(recording.secrets.begin(), recording.secrets.end(), *typed);
            if (found == recording.secrets.end()) found = recording.secrets.insert(found, *typed);
            *typed = fmt::format("{{{{secret:?{}}}}}", found - recording.secrets.begin());
        }
        // Typing again into the same named field replaces the typing just before it, so the last
        // text counts. Unnamed targets are left alone, since two empty ones may stand for
        // different fields. A secret of the replaced step stays in the list, which keeps the other
        // indexes valid.
        if (const auto* type = std::get_if<steps::Type>(&step);
            type && names_field(type->target) && !recording.steps.empty()) {
            const auto* last = std::get_if<steps::Type>(&recording.steps.back());
            if (last && last->target == type->target) recording.steps.pop_back();
        }
        if (auto* look = std::get_if<steps::ExpectLook>(&step)) look->id = next_look_id(recording.steps);
        recording.steps.push_back(std::move(step));
    });
}

base::Result<void> open_recording(std::int64_t project, std::filesystem::path file, std::vector<Step> steps,
                                  runtime::App& app) {
    // Needed even after the check in `begin_recording`, which awaits a control call in between:
    // another recording may have started meanwhile.
    if (const auto* slot = app.try_global<TestRecordingSlot>(); slot && slot->current) {
        if (slot->current->project == project)
            return base::fail("A test is already being recorded here: stop it first.");
        return base::fail("A test is being recorded in another workspace: stop it there first.");
    }
    app.set_global(TestRecordingSlot{TestRecording{project, std::move(file), std::move(steps), {}}});
    control::ControlRegistry::set_observer(
        app, std::make_shared<const std::function<void(const std::string&, const Json&, const Json&, runtime::App&)>>(
                 on_call));
    set_device_recording(app, true);
    tell_watch(project, app);
    return {};
}

runtime::Task<base::Result<void>> begin_recording(std::int64_t project, std::filesystem::path file, TestCase test,
                                                  runtime::App& app) {
    // Refused before the launch or clearing below, which would disturb the recording that is
    // running.
    if (const auto* slot = app.try_global<TestRecordingSlot>(); slot && slot->current)
        co_return base::fail("A test is already being recorded: stop it first.");
    // An unset `clean` means different things here: `clear` is sent as true for Android just on an
    // explicit true, while sites are cleared unless it is an explicit false. This runs before the
    // observer is set, so the launch does not become a step. The replies are dropped, and a failed
    // preparation does not stop the recording.
    if (test.target.kind == TargetKind::Android) {
        Json params = Json::object();
        params["package"] = test.target.text;
        params["fresh"] = true;
        params["clear"] = test.clean.value_or(false);
        (void)co_await call_control(app, "device.launch", std::move(params));
    } else if (test.clean != false) {
        Json urls = Json::object();
        urls["urls"] = Json::array();
        urls["urls"].push_back(test.target.text);
        (void)co_await call_control(app, "browser.clear_sites", browser_params(project, std::move(urls)));
    }
    co_return open_recording(project, std::move(file), {}, app);
}

std::optional<TestRecording> stop_device_recording(runtime::App& app) {
    // The device is told to stop even when nothing is being recorded. The watch is told last, when
    // the slot is already empty and a lookup agrees with the news.
    set_device_recording(app, false);
    const auto* slot = app.try_global<TestRecordingSlot>();
    if (!slot || !slot->current) return std::nullopt;
    control::ControlRegistry::set_observer(app, nullptr);
    std::optional<TestRecording> taken;
    app.update_global<TestRecordingSlot>([&](TestRecordingSlot& s) {
        taken = std::move(s.current);
        s.current.reset();
    });
    tell_watch(std::nullopt, app);
    return taken;
}

control::MethodReply expect(Json params, runtime::App& app) {
    auto step = expectation(params);
    if (!step) return control::MethodReply::ready(base::fail(std::move(step).error()));
    // A look is answered at once, as there is nothing to wait for on the screen. No step is added
    // in this function: `on_call` does that when it sees the `test.expect` call.
    if (std::holds_alternative<steps::ExpectLook>(*step))
        return control::MethodReply::ready(
            Json{{"ok", true},
                 {"note", "Recorded: the screen here is compared with the look the user accepts after a run."}});
    const std::int64_t project = whole_i64(params, "project_id").value_or(0);
    const bool device = base::json_bool(params, "device") == true;
    return app.spawn([step = std::move(*step), project, device, &app]() -> control::MethodReply {
        base::Result<void> held = co_await wait_for_screen_check(app, step, project, std::nullopt, device);
        if (!held) co_return base::fail(std::move(held).error());
        Json out = Json::object();
        out["ok"] = true;
        out["note"] = "It holds; recorded as a check if a test is being recorded.";
        co_return out;
    });
}

// None, rather than a task, when nothing is being recorded. The slot is emptied before the save
// starts, so calls made during the save are not recorded.
std::optional<runtime::Task<base::Result<SavedRecording>>> end_recording(runtime::App& app, RecordingSave save) {
    std::optional<TestRecording> taken = stop_device_recording(app);
    if (!taken) return std::nullopt;
    return app.spawn([recording = std::move(*taken), save = std::move(save),
                      &app]() mutable -> runtime::Task<base::Result<SavedRecording>> {
        // The background work gets a copy, because the original is needed to reopen the recording
        // when the save fails.
        auto saving = app.background().spawn([recording, save]() mutable { return save(std::move(recording)); });
        base::Result<SavedRecording> saved = co_await std::move(saving);
        if (!saved) reopen_recording(std::move(recording), app);
        co_return saved;
    });
}

bool discard_recording(std::int64_t project, runtime::App& app) {
    const auto* slot = app.try_global<TestRecordingSlot>();
    // A recording of another project is left running.
    if (!slot || !slot->current || slot->current->project != project) return false;
    return stop_device_recording(app).has_value();
}

TestRecording without_password_steps(TestRecording recording) {
    // Drops the typing steps whose text holds a numbered placeholder, which `on_call` puts in no
    // other kind of step. After that no recorded step points into `secrets`, so the list can be
    // emptied.
    std::erase_if(recording.steps, [](const Step& step) {
        const auto uses_kept = [](std::string_view text) { return text.find("{{secret:?") != std::string_view::npos; };
        if (const auto* typed = std::get_if<steps::Type>(&step)) return uses_kept(typed->text);
        if (const auto* typed = std::get_if<steps::TypeText>(&step)) return uses_kept(typed->text);
        return false;
    });
    recording.secrets.clear();
    return recording;
}

void reopen_recording(TestRecording recording, runtime::App& app) {
    // A recording begun during the save keeps the slot, and this one is given up.
    if (const auto* slot = app.try_global<TestRecordingSlot>(); slot && slot->current) return;
    const std::int64_t project = recording.project;
    app.set_global(TestRecordingSlot{std::move(recording)});
    control::ControlRegistry::set_observer(
        app, std::make_shared<const std::function<void(const std::string&, const Json&, const Json&, runtime::App&)>>(
                 on_call));
    set_device_recording(app, true);
    tell_watch(project, app);
}

// The entry counts for as long as the caller holds the returned pointer: the global list has weak
// references, and expired ones are removed at the next call. Dropping the result at once would
// leave `password_typist` without a match.
std::shared_ptr<const KeptTextTyping> typing_kept_text(std::int64_t project, std::string text, runtime::App& app) {
    auto typing = std::make_shared<const KeptTextTyping>(KeptTextTyping{project, std::move(text)});
    if (!app.has_global<KeptTextsTyped>()) app.set_global(KeptTextsTyped{});
    app.update_global<KeptTextsTyped>([&](KeptTextsTyped& typed) {
        std::erase_if(typed.now, [](const auto& held) { return held.expired(); });
        typed.now.push_back(typing);
    });
    return typing;
}

browser::PasswordTypist password_typist(std::int64_t project, std::string_view text, bool quiet, runtime::App& app) {
    // A quiet call, or one for another project, falls through to the kept texts even during a
    // recording.
    if (const auto* slot = app.try_global<TestRecordingSlot>(); slot && slot->current)
        if (slot->current->project == project && !quiet) return browser::PasswordTypist::agent;
    const auto* typed = app.try_global<KeptTextsTyped>();
    const bool kept = typed && std::ranges::any_of(typed->now, [&](const auto& held) {
                          const auto typing = held.lock();
                          return typing && typing->project == project && typing->text == text;
                      });
    return kept ? browser::PasswordTypist::secret_store : browser::PasswordTypist::nobody;
}

base::Result<SavedRecording> save_recording_into_test(TestRecording recording) {
    // Passwords are kept before the test file is touched, so a failure here leaves the file as it
    // was, and `end_recording` reopens the recording.
    auto keeping = secrets::keep_recorded_passwords(std::move(recording));
    if (!keeping)
        return base::fail(base::Error("The typed password could not be kept in the secret store, so the test is not "
                                      "saved: the recording goes on. Start the secret store (a keyring) and save "
                                      "again, or leave out the step that types the password.")
                              .with_cause(std::move(keeping).error()));
    TestRecording kept = std::move(*keeping);
    // The test is read from its file so that everything but the steps and the description is
    // written back as read.
    TestCase test = QM_TRY(read_test_file(kept.file));
    test.steps = kept.steps;
    test.description = hide_saved_passwords(test.description, kept.secrets);
    QM_TRY(write_test_file(kept.file, test));
    return SavedRecording{kept.file, std::move(kept.steps)};
}

}  // namespace uitest
