#include "uitest/runner/install.h"

#include <fmt/format.h>

#include "uitest/control.h"
#include "uitest/runner/hub.h"
#include "uitest/runner/recording.h"
#include "uitest/runner/run.h"

namespace uitest {

namespace {

std::string element_words(const Element& e) {
    if (e.selector) return *e.selector;
    std::string words = e.role.value_or("element");
    if (e.name) words += fmt::format(" \u201c{}\u201d", *e.name);
    if (e.nth) words += fmt::format(" #{}", *e.nth + 1);
    if (e.within) words += fmt::format(" in {}", *e.within);
    return words;
}

std::string mark_words(const steps::Tap& tap) {
    if (!tap.mark.text.empty()) return fmt::format("\u201c{}\u201d", tap.mark.text);
    if (!tap.mark.desc.empty()) return fmt::format("\u201c{}\u201d", tap.mark.desc);
    if (!tap.mark.id.empty()) return tap.mark.id;
    return fmt::format("{}, {}", tap.x, tap.y);
}

struct Words {
    std::string operator()(const steps::Open& s) const { return "Open " + s.url; }
    std::string operator()(const steps::Click& s) const { return "Click " + element_words(s.target); }
    std::string operator()(const steps::ClickAt& s) const { return fmt::format("Click at {}, {}", s.x, s.y); }
    std::string operator()(const steps::Type& s) const {
        std::string out = fmt::format("Type \u201c{}\u201d", s.text);
        if (s.target.name || s.target.selector) out += " into " + element_words(s.target);
        return s.submit ? out + " and submit" : out;
    }
    std::string operator()(const steps::Press& s) const { return "Press " + s.key; }
    std::string operator()(const steps::Scroll& s) const { return fmt::format("Scroll by {}", s.dy); }
    std::string operator()(const steps::Launch& s) const { return "Launch " + s.package; }
    std::string operator()(const steps::Tap& s) const { return "Tap " + mark_words(s); }
    std::string operator()(const steps::Swipe& s) const {
        return fmt::format("Swipe from {}, {} to {}, {}", s.x1, s.y1, s.x2, s.y2);
    }
    std::string operator()(const steps::TypeText& s) const { return fmt::format("Type \u201c{}\u201d", s.text); }
    std::string operator()(const steps::Key& s) const { return "Press " + s.key; }
    std::string operator()(const steps::ExpectText& s) const { return fmt::format("Expect \u201c{}\u201d", s.text); }
    std::string operator()(const steps::ExpectNoText& s) const {
        return fmt::format("Expect no \u201c{}\u201d", s.text);
    }
    std::string operator()(const steps::ExpectUrl& s) const {
        return fmt::format("Expect the address to hold \u201c{}\u201d", s.contains);
    }
    std::string operator()(const steps::ExpectLook& s) const { return "Check the look " + s.id; }
};

}  // namespace

std::string describe_step(const Step& step) { return std::visit(Words{}, static_cast<const StepVariant&>(step)); }

void install_test_runner(runtime::App& app) {
    TestRunner runner;
    runner.recording_project = [](runtime::App& app) -> std::optional<std::int64_t> {
        const auto* slot = app.try_global<TestRecordingSlot>();
        if (!slot || !slot->current) return std::nullopt;
        return slot->current->project;
    };
    runner.end_recording = [](runtime::App& app) -> std::optional<runtime::Task<base::Result<SavedRecording>>> {
        std::optional<TestRecording> taken = stop_device_recording(app);
        if (!taken) return std::nullopt;
        return app.background().spawn(
            [recording = std::move(*taken)]() mutable { return save_recording_into_test(std::move(recording)); });
    };
    runner.begin_recording = [](std::int64_t project, std::filesystem::path file, TestCase test, runtime::App& app) {
        return begin_recording(project, std::move(file), std::move(test), app);
    };
    runner.start_test_run = [](TestCase test, std::int64_t project, std::filesystem::path run_dir, runtime::App& app) {
        return start_test_run(std::move(test), project, std::move(run_dir), app);
    };
    runner.describe = describe_step;
    runner.refresh_test_runs = [](std::int64_t project, runtime::App& app) {
        TestRunHub::note_tests_changed(project, app);
    };
    runner.expect =
        control::deferred_handler([](Json params, runtime::App& app) { return expect(std::move(params), app); });
    app.set_global(std::move(runner));
}

}  // namespace uitest
