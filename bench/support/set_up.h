#pragma once

// A benchmark's set-up step that must succeed: measuring on after it failed
// measures something else, so a failure stops the run with its sentence.

#include <cstdio>
#include <cstdlib>

#include "base/error.h"

namespace bench_support {

template <class T>
void must(const base::Result<T>& result, const char* step) {
    if (result) return;
    std::fprintf(stderr, "%s: %s\n", step, result.error().message().c_str());
    std::abort();
}

}  // namespace bench_support
