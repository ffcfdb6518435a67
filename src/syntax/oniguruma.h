#pragma once

// Oniguruma, loaded privately. The library also exports the POSIX names
// regcomp and regexec with layouts of its own; linked into a program, it
// would answer every caller of the C library's regular expressions (the test
// framework's death tests among them). Loaded with its symbols kept local,
// only the calls below reach it.

#include <oniguruma.h>

#include "base/error.h"

namespace syntax::onig {

struct Api {
    decltype(&::onig_initialize) initialize;
    decltype(&::onig_new) compile;
    decltype(&::onig_free) free;
    decltype(&::onig_search) search;
    decltype(&::onig_region_new) region_new;
    decltype(&::onig_region_free) region_free;
    decltype(&::onig_error_code_to_str) error_code_to_str;
    OnigEncoding utf8;
    OnigSyntaxType* default_syntax;
};

// The library, loaded and initialised for UTF-8 once; an error when it is
// missing.
[[nodiscard]] base::Result<const Api*> api();

}  // namespace syntax::onig
