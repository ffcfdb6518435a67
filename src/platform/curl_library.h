#pragma once

// libcurl, opened on first use. Linked into the program, it and the libraries
// it needs (TLS, HTTP/2, LDAP, Kerberos, SSH and more) were mapped and
// relocated at every start, a sizeable part of the time to the first window,
// though most sessions fetch nothing. Every call into it goes through the
// table below; the program is not linked against the library, so a call
// made around the table does not link.

#include <curl/curl.h>

#include "base/error.h"

namespace platform {

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// The library, opened and globally set up once (every thread sees the same
// outcome); an error in words when it is missing or lacks a call. Opening it
// reads files: never on the UI thread.
[[nodiscard]] base::Result<const CurlLibrary*> curl_library();

namespace detail {
// The same under another file name, for the test of a missing library.
[[nodiscard]] base::Result<CurlLibrary> open_curl_library(const char* file_name);
}  // namespace detail

}  // namespace platform
