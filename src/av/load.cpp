#include "av/load.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include "base/log.h"

namespace av {
namespace {

struct Opened {
    // Never closed: decoders and their threads live in them until the end.
    std::vector<void*> libraries;
    base::Result<void> outcome;
};

// The versions the program was built against, the lowest first, so that a
// name is found in the library that defines it rather than in one that only
// passes it on.
std::vector<std::string> library_names() {
    return {fmt::format("libavutil.so.{}", LIBAVUTIL_VERSION_MAJOR),
            fmt::format("libswresample.so.{}", LIBSWRESAMPLE_VERSION_MAJOR),
            fmt::format("libswscale.so.{}", LIBSWSCALE_VERSION_MAJOR),
            fmt::format("libavcodec.so.{}", LIBAVCODEC_VERSION_MAJOR),
            fmt::format("libavformat.so.{}", LIBAVFORMAT_VERSION_MAJOR)};
}

Opened open_libraries() {
    Opened opened;
    for (const std::string& name : library_names()) {
        void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* reason = ::dlerror();
            opened.outcome = base::fail(AvErrorKind::NotLoaded, fmt::format("{}: {} did not open ({}).", load_failure,
                                                                            name, reason ? reason : "no reason given"));
            return opened;
        }
        opened.libraries.push_back(library);
    }
    QM_INFO("video libraries loaded");
    return opened;
}

// Kept past the exit handlers: a detached decoding thread may still free its
// frames while the process ends, and must find the table whole.
const Opened& opened() {
    static const Opened* libraries = new Opened(open_libraries());
    return *libraries;
}

}  // namespace

base::Result<void> load() { return opened().outcome; }

namespace detail {

void* symbol(const char* name) {
    const Opened& libraries = opened();
    if (libraries.outcome) {
        for (void* library : libraries.libraries)
            if (void* found = ::dlsym(library, name)) return found;
    }
    // Only a caller that skipped load() gets here: it holds no error to give
    // back, and a call through a missing function cannot go on.
    const std::string why =
        libraries.outcome ? fmt::format("{}: they lack {}.", load_failure, name) : libraries.outcome.error().message();
    QM_ERROR("{}", why);
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

}  // namespace detail
}  // namespace av
