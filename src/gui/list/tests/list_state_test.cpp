#include "gui/list/list_state.h"

#include <gtest/gtest.h>

namespace gui {
namespace {
TEST(Placeholder, Builds) {}
}  // namespace
}  // namespace gui
