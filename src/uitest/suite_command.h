#pragma once

// The command line of a suite run: the suite's command with the options that
// make its tool write a report the readers understand, and the filters that
// limit it to the cases run again. Run by `/bin/sh -c`, so every argument
// added is quoted for sh.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uitest/suite.h"
#include "uitest/suite_result.h"

namespace uitest {

// Text of letters, digits and `_-./:=+,@` stays as it is; anything else is
// put in single quotes (a quote inside written '\''), with `!`, `"` and `%`
// dropped as on every platform.
std::string quote_arg(std::string_view text);
// "group<separator>name" for a case whose name (without trailing "()") is a
// plain identifier; the group alone otherwise.
std::string case_filter(const Case& c, std::string_view separator);
// The cases' files (else groups), quoted, sorted, once each, joined by spaces.
std::string file_filters(const std::vector<Case>& cases);
std::string suite_command(const Suite& suite, const std::vector<Case>& again, const std::filesystem::path& report);
std::vector<std::pair<std::string, std::string>> suite_env(const Suite& suite, const std::filesystem::path& report);

}  // namespace uitest
