#pragma once

// The plain words a UI test step is told in wherever steps are listed: the
// test room, the prompts for agents and the comments of exported tests.

#include <string>
#include <string_view>

#include "uitest/test_case.h"

namespace uitest {

// "the “Save” button by “Dialog”", or the selector; empty with neither a
// name nor a selector.
std::string describe_element(const Element& element);
// "the saved password", "the value of NAME", or the text in curly quotes.
std::string describe_value(std::string_view text);
// A number with no decimals, a half going to the even neighbour.
std::string whole_number(double value);
// "look-" and the smallest positive number no look check of the test uses.
std::string new_look_id(const TestCase& test);

}  // namespace uitest
