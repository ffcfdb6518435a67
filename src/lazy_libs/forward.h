#pragma once

// Included by the files that define a library's functions under their own
// names: each passes the call on to the library's function, found when it
// is first called. A definition that differs from the library's declaration
// does not compile, so each passes its arguments on as the library takes
// them. The files push hidden visibility before the library's headers: the
// library's own calls between its functions must never land here.

#include "lazy_libs/library.h"

#define QM_LAZY_REAL(library, name)                                                                                 \
    ([] {                                                                                                           \
        static const auto real =                                                                                    \
            reinterpret_cast<decltype(&::name)>(::lazy_libs::detail::symbol(::lazy_libs::Library::library, #name)); \
        return real;                                                                                                \
    }())
