#pragma once

// The prompts that hand a broken test to a coding agent: a failing project
// suite (or one failed case of it), and a UI test from its broken step on.
// Each waits unsent in a new chat.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "uitest/report.h"
#include "uitest/suite.h"
#include "uitest/suite_result.h"
#include "uitest/test_case.h"

namespace uitest {

struct AgentPrompt {
    std::string title;
    std::string prompt;
    friend bool operator==(const AgentPrompt&, const AgentPrompt&) = default;
};

// The case a fix is asked for; none for the whole suite.
struct CaseKey {
    std::string group;
    std::string name;
};
AgentPrompt suite_fix_prompt(const Suite& suite, const SuiteResult& result, const std::optional<CaseKey>& only);

// The repair of a test that broke at step position `broken` of the steps as
// run, `failed` being that step's result.
AgentPrompt repair_prompt(const TestCase& test, std::size_t broken, const StepResult& failed);

}  // namespace uitest
