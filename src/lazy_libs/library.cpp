/*
 * Opens each system library at most once and looks up functions in it by name. A call reaches
 * symbol(), or load() when the caller wants the error first; both go through opened(), which runs
 * open_library() the first time and keeps its handle or its error for the rest of the process. A
 * failure is therefore kept as well and never retried. load() returns that error, while symbol()
 * ends the process, since its callers have no way to report one.
 */
#include "lazy_libs/library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/log.h"

namespace lazy_libs {
namespace {

struct Named {
    const char* file;  // the shared object name the build found
    const char* what;  // as the error names it
};

// The file names are macros set by the build, so a library added to the enum needs one here and a
// case in opened().
Named named(Library library) {
    switch (library) {
        case Library::Crypto:
            return {QM_SONAME_CRYPTO, "digest and certificate"};
        case Library::Gio:
            return {QM_SONAME_GIO, "GIO"};
        case Library::Markdown:
            return {QM_SONAME_MARKDOWN, "Markdown"};
        case Library::Yaml:
            return {QM_SONAME_YAML, "YAML"};
        case Library::Gif:
            return {QM_SONAME_GIF, "GIF"};
        case Library::Jpeg:
            return {QM_SONAME_JPEG, "JPEG"};
        case Library::Webp:
            return {QM_SONAME_WEBP, "WebP"};
        case Library::QrCode:
            return {QM_SONAME_QRENCODE, "QR code"};
        case Library::Vterm:
            return {QM_SONAME_VTERM, "terminal"};
    }
    return {"", "unknown"};
}

struct Opened {
    // Never closed: their threads, types and caches live until the end.
    void* handle = nullptr;
    base::Result<void> outcome;
};

// On failure the handle stays null and outcome holds the error, which is logged before it is moved
// away. On success outcome keeps its default, which counts as success.
Opened open_library(Library library) {
    const Named name = named(library);
    Opened opened;
    auto handle = detail::open_file(name.file, name.what);
    if (!handle) {
        QM_WARN("{}", handle.error().message());
        opened.outcome = std::unexpected(std::move(handle).error());
        return opened;
    }
    opened.handle = *handle;
    QM_INFO("{} loaded", name.file);
    return opened;
}

// Kept past the exit handlers: a thread may still call in while the process
// ends, and must find the table whole.
const Opened& opened(Library library) {
    // A separate static for each case means that opening one library leaves the others alone. The
    // language runs each initialiser once, and threads that arrive meanwhile wait for it.
    switch (library) {
#define QM_LAZY_CASE(kind)                                                   \
    case Library::kind: {                                                    \
        static const Opened* once = new Opened(open_library(Library::kind)); \
        return *once;                                                        \
    }
        QM_LAZY_CASE(Crypto)
        QM_LAZY_CASE(Gio)
        QM_LAZY_CASE(Markdown)
        QM_LAZY_CASE(Yaml)
        QM_LAZY_CASE(Gif)
        QM_LAZY_CASE(Jpeg)
        QM_LAZY_CASE(Webp)
        QM_LAZY_CASE(QrCode)
        QM_LAZY_CASE(Vterm)
#undef QM_LAZY_CASE
    }
    // Reached only by a value outside the enum.
    std::abort();
}

}  // namespace

// Returns a copy, so a caller may move the error out of it without changing the kept one.
base::Result<void> load(Library library) { return opened(library).outcome; }

namespace detail {

base::Result<void*> open_file(const char* file, std::string_view what) {
    // RTLD_LOCAL keeps the library's names out of the global scope, so they are reached through
    // this handle.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return handle;
    // Read straight after the failed call, because dlerror() reports only the latest failure and
    // clears it.
    const char* reason = ::dlerror();
    return base::fail(LazyLibsErrorKind::NotLoaded, fmt::format("The {} library {} could not be loaded ({}).", what,
                                                                file, reason ? reason : "no reason given"));
}

void* symbol(Library library, const char* name) {
    const Opened& found = opened(library);
    if (found.outcome) {
        // The library's own dependencies are searched too: the extensions'
        // library brings cmark-gfm's, GIO brings GObject.
        if (void* call = ::dlsym(found.handle, name)) return call;
    }
    // Either the library opened but has no such function, as in a sentence ending "lacks
    // EGifOpen.", or it never opened and the kept error is repeated.
    const std::string why =
        found.outcome ? fmt::format("The {} library {} lacks {}.", named(library).what, named(library).file, name)
                      : found.outcome.error().message();
    QM_ERROR("{}", why);
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

}  // namespace detail
}  // namespace lazy_libs
