/*
 * Loads libcurl, resolves each table entry by name, then runs curl's global set-up, so a table is
 * handed out only once it is complete and the library has started. The first outcome, failure
 * included, is kept and not tried again.
 */
#include "platform/curl_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "platform/folders.h"

namespace platform {

namespace detail {

base::Result<CurlLibrary> open_curl_library(const char* file_name) {
    // Never closed: its TLS library keeps state until the process ends.
    void* library = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Read once into a variable, since dlerror clears its message when read.
        const char* reason = ::dlerror();
        return base::fail(PlatformErrorKind::NotFound,
                          fmt::format("The network library {} could not be loaded ({}), so nothing can be fetched.",
                                      file_name, reason ? reason : "no reason given"));
    }
    const char* missing = nullptr;
    // F is deduced from the field, so the cast follows curl's own declaration. Only the first
    // absent name is kept: with curl_easy_reset and curl_slist_append both absent, the error names
    // curl_easy_reset.
    auto take = [&]<class F>(F& call, const char* name) {
        call = reinterpret_cast<F>(::dlsym(library, name));
        if (call == nullptr && missing == nullptr) missing = name;
    };
    CurlLibrary curl{};
    take(curl.easy_init, "curl_easy_init");
    take(curl.easy_setopt, "curl_easy_setopt");
    take(curl.easy_getinfo, "curl_easy_getinfo");
    take(curl.easy_perform, "curl_easy_perform");
    take(curl.easy_reset, "curl_easy_reset");
    take(curl.easy_cleanup, "curl_easy_cleanup");
    take(curl.easy_strerror, "curl_easy_strerror");
    take(curl.slist_append, "curl_slist_append");
    take(curl.slist_free_all, "curl_slist_free_all");
    decltype(&::curl_global_init) global_init = nullptr;
    take(global_init, "curl_global_init");
    // Must come before global_init and easy_strerror are called, as either could be null until
    // here.
    if (missing != nullptr) {
        return base::fail(
            PlatformErrorKind::NotFound,
            fmt::format("The network library {} lacks {}, so nothing can be fetched.", file_name, missing));
    }
    if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        return base::fail(PlatformErrorKind::Io, fmt::format("The network library {} could not start: {}.", file_name,
                                                             curl.easy_strerror(code)));
    }
    return curl;
}

}  // namespace detail

base::Result<const CurlLibrary*> curl_library() {
    // Threads arriving during the first call wait for this initialisation to finish.
    static const base::Result<CurlLibrary> opened = detail::open_curl_library("libcurl.so.4");
    if (!opened) return std::unexpected(opened.error());
    // Points into the static above, so callers must not free it.
    return &*opened;
}

}  // namespace platform
