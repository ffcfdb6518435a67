#pragma once

#include <string_view>

#include "base/error.h"

namespace lazy_libs {

enum class LazyLibsErrorKind {
    // A library or one of the functions this program calls is missing.
    NotLoaded = 1,
};
constexpr std::string_view error_domain(LazyLibsErrorKind) { return "lazy_libs"; }

// The system libraries the program opens when it first uses them rather
// than with the program: none is needed before the first window answers.
enum class Library {
    Crypto,    // digests, signatures and certificates
    Gio,       // the desktop's settings, the keyring's errors, GObject
    Markdown,  // cmark-gfm with its extensions
    Yaml,
    Gif,
    Jpeg,
    Webp,
    QrCode,
    Vterm,  // the terminal's parser and screen
};

// Opens the library (the version the program was built against) at the
// first call; later calls give the same answer, on any thread. The program
// calls the library's functions by their own names, and each opens the
// library when first called, so this is needed only to hear why it is
// missing before the first call: every entry point of the work that needs
// one calls it first and hands its error to where the user asked.
base::Result<void> load(Library library);

namespace detail {
// Opens one file by name (every name bound now, so a function missing from
// an older library is this error rather than a failed call later); the
// sentence names what the library is for.
base::Result<void*> open_file(const char* file, std::string_view what);
// The function of that name in the opened library; ends the program with
// the reason when the library or the function is missing (only a caller
// that skipped load() gets there).
void* symbol(Library library, const char* name);
}  // namespace detail

}  // namespace lazy_libs
