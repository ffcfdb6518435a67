/*
 * Turns an action step of a UI test into a control method name with JSON parameters, and sends
 * such requests. step_request visits the step with RequestOf, whose overloads pack the step's own
 * fields and pass them on to be completed with the project or the device serial. A check step
 * yields no request, which leaves the caller to judge the screen itself. call_control then hands a
 * request to the control registry and waits for the reply.
 */
#include "uitest/runner/requests.h"

#include <cmath>

#include "control/registry.h"

namespace uitest {

namespace {

// JSON has no number for infinity or NaN, so those go out as null, while 12.5 stays 12.5.
Json coordinate(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json screen_json(const std::optional<ScreenSize>& screen) {
    if (!screen) return nullptr;
    return Json::array({(*screen)[0], (*screen)[1]});
}

Json device_params(Json params, const std::optional<std::string>& serial) {
    params["serial"] = serial ? Json(*serial) : Json(nullptr);
    return params;
}

// Holds the serial by reference, so it may live no longer than the visit in step_request.
// std::visit needs an overload for each step type, so a new type without one does not compile.
struct RequestOf {
    std::int64_t project;
    const std::optional<std::string>& serial;

    std::optional<StepRequest> browser(std::string method, Json params) const {
        return StepRequest{std::move(method), browser_params(project, std::move(params))};
    }
    std::optional<StepRequest> device(std::string method, Json params) const {
        return StepRequest{std::move(method), device_params(std::move(params), serial)};
    }

    std::optional<StepRequest> operator()(const steps::Open& s) const {
        return browser("browser.open", {{"url", s.url}});
    }
    std::optional<StepRequest> operator()(const steps::Click& s) const {
        return browser("browser.click", {{"target", element_json(s.target)}, {"wait_ms", kElementWaitMs}});
    }
    std::optional<StepRequest> operator()(const steps::ClickAt& s) const {
        return browser("browser.click", {{"x", coordinate(s.x)}, {"y", coordinate(s.y)}});
    }
    std::optional<StepRequest> operator()(const steps::Type& s) const {
        Json params = {{"text", s.text}, {"submit", s.submit}};
        // Without a name or selector there is nothing to wait for, so both target and wait_ms stay
        // out. run_action reads the absence of wait_ms as leave to send the request a second time.
        if (s.target.name || s.target.selector) {
            params["target"] = element_json(s.target);
            params["wait_ms"] = kElementWaitMs;
        }
        return browser("browser.type", std::move(params));
    }
    std::optional<StepRequest> operator()(const steps::Press& s) const {
        return browser("browser.press", {{"key", s.key}});
    }
    std::optional<StepRequest> operator()(const steps::Scroll& s) const {
        return browser("browser.scroll", {{"dy", coordinate(s.dy)}});
    }
    std::optional<StepRequest> operator()(const steps::Launch& s) const {
        return device("device.launch", {{"package", s.package}});
    }
    std::optional<StepRequest> operator()(const steps::Tap& s) const {
        Json params = {{"x", s.x}, {"y", s.y}, {"screen", screen_json(s.screen)}};
        // One filled field is enough to send all three, the empty ones included. The point is sent
        // either way.
        if (!s.mark.id.empty() || !s.mark.text.empty() || !s.mark.desc.empty()) {
            params["id"] = s.mark.id;
            params["text"] = s.mark.text;
            params["desc"] = s.mark.desc;
            params["wait_ms"] = kElementWaitMs;
        }
        return device("device.tap", std::move(params));
    }
    std::optional<StepRequest> operator()(const steps::Swipe& s) const {
        return device("device.swipe",
                      {{"x1", s.x1}, {"y1", s.y1}, {"x2", s.x2}, {"y2", s.y2}, {"screen", screen_json(s.screen)}});
    }
    std::optional<StepRequest> operator()(const steps::TypeText& s) const {
        // wait_ms is set even though no element is named, so run_action does not repeat a failed
        // request and type the text twice.
        return device("device.type", {{"text", s.text}, {"wait_ms", kElementWaitMs}});
    }
    std::optional<StepRequest> operator()(const steps::Key& s) const { return device("device.key", {{"key", s.key}}); }
    std::optional<StepRequest> operator()(const steps::ExpectText&) const { return std::nullopt; }
    std::optional<StepRequest> operator()(const steps::ExpectNoText&) const { return std::nullopt; }
    std::optional<StepRequest> operator()(const steps::ExpectUrl&) const { return std::nullopt; }
    std::optional<StepRequest> operator()(const steps::ExpectLook&) const { return std::nullopt; }
};

}  // namespace

Json browser_params(std::int64_t project_id, Json params) {
    // Written last, so these two win over entries of the same name in params.
    params["project_id"] = project_id;
    params["quiet"] = true;
    return params;
}

std::optional<StepRequest> step_request(const Step& step, std::int64_t project_id,
                                        const std::optional<std::string>& serial) {
    return std::visit(RequestOf{project_id, serial}, static_cast<const StepVariant&>(step));
}

runtime::Task<base::Result<Json>> call_control(runtime::App& app, std::string method, Json params) {
    // The outcome stays in this coroutine's frame, which keeps the reply task alive while it is
    // awaited.
    control::CallOutcome outcome = control::call_method(std::move(method), std::move(params), app);
    co_return co_await std::move(outcome.reply);
}

}  // namespace uitest
