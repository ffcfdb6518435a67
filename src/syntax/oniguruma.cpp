/*
 * Opens the Oniguruma shared library at run time and fills a table with the functions and data the
 * program uses from it. The first call of api runs load; later calls hand out the same table, or
 * the same error.
 */
#include "syntax/oniguruma.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "syntax/error.h"

namespace syntax::onig {

namespace {

base::Result<Api> load() {
    // Never closed: compiled patterns live as long as the program.
    void* library = ::dlopen("libonig.so.5", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::unexpected(base::Error(SyntaxErrorKind::BadGrammar,
                                           fmt::format("The pattern library could not be loaded: {}.", ::dlerror())));
    }
    // Gathers failures over all the symbols below, so that one test suffices before any of the
    // pointers is called.
    bool missing = false;
    auto symbol = [&](const char* name) {
        void* found = ::dlsym(library, name);
        if (found == nullptr) missing = true;
        return found;
    };
    Api api{};
    api.initialize = reinterpret_cast<decltype(api.initialize)>(symbol("onig_initialize"));
    api.compile = reinterpret_cast<decltype(api.compile)>(symbol("onig_new"));
    api.free = reinterpret_cast<decltype(api.free)>(symbol("onig_free"));
    api.search = reinterpret_cast<decltype(api.search)>(symbol("onig_search"));
    api.region_new = reinterpret_cast<decltype(api.region_new)>(symbol("onig_region_new"));
    api.region_free = reinterpret_cast<decltype(api.region_free)>(symbol("onig_region_free"));
    api.error_code_to_str = reinterpret_cast<decltype(api.error_code_to_str)>(symbol("onig_error_code_to_str"));
    api.utf8 = static_cast<OnigEncoding>(symbol("OnigEncodingUTF8"));
    // The library exports this one as a pointer variable, so it needs one more dereference than
    // the encoding, where the symbol's address is itself the value wanted.
    auto* syntax = static_cast<OnigSyntaxType**>(symbol("OnigDefaultSyntax"));
    if (missing || syntax == nullptr) {
        return std::unexpected(
            base::Error(SyntaxErrorKind::BadGrammar, "The pattern library lacks a function this program calls."));
    }
    api.default_syntax = *syntax;
    OnigEncoding encodings[] = {api.utf8};
    api.initialize(encodings, 1);
    return api;
}

}  // namespace

base::Result<const Api*> api() {
    // A function-local static is initialised once even when threads race here. A failed load is
    // kept too, not tried again.
    static const base::Result<Api> loaded = load();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

}  // namespace syntax::onig
