#include "gui/list/uniform_list.h"

#include <gtest/gtest.h>

namespace gui {
namespace {
TEST(Placeholder, Builds) {}
}  // namespace
}  // namespace gui
