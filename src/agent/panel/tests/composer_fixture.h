#pragma once

// A chat panel of a store fixture's workspace whose agent connection never
// answers, with the panel's events collected: what the composer's tests, the
// model's and the views', start from.

#include <string>
#include <utility>

#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_harness.h"

namespace agent::panel_test {

class ComposerFixture : public PanelHarness<SilentConnection> {
public:
    // The composer's tests type as its input reports it, the cursor at the end.
    void type(std::string text) { edit(std::move(text)); }
};

}  // namespace agent::panel_test
