#pragma once

// One control request for each action step of a UI test, and the one way a
// run sends its requests: in-process, through the control methods that
// agents use too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "uitest/test_case.h"

namespace uitest {

// How long a request that names an element lets the handler wait for it.
inline constexpr std::int64_t kElementWaitMs = 10000;

struct StepRequest {
    std::string method;
    Json params;
};

// The request that carries out the step; none for the four checks. Browser
// requests end with `project_id` and `quiet`, device requests with `serial`
// (null lets the device manager pick the only ready device).
std::optional<StepRequest> step_request(const Step& step, std::int64_t project_id,
                                        const std::optional<std::string>& serial);
// Parameters that end with `project_id` and `quiet`, for a browser method.
Json browser_params(std::int64_t project_id, Json params = Json::object());

// Starts the handler registered under `method` and awaits its reply.
runtime::Task<base::Result<Json>> call_control(runtime::App& app, std::string method, Json params);

}  // namespace uitest
