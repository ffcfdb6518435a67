#pragma once

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"

namespace gui::tests {

using testing::FnView;
using testing::make_view;

}  // namespace gui::tests
