/*
 * Loads libgsf at run time and fills a table with the addresses of its functions. gsf_library runs
 * open_library on its first call. Later calls get the same table, or the same error.
 */
#include "preview/gsf_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace preview {

namespace {

constexpr const char* file_name = "libgsf-1.so.114";

base::Result<GsfLibrary> open_library() {
    // Never closed: the objects it made may outlive any one reading.
    void* library = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        return base::fail(fmt::format("The library that reads legacy workbooks, {}, could not be loaded ({}).",
                                      file_name, reason ? reason : "no reason given"));
    }
    const char* missing = nullptr;
    // F comes from the field, so each address gets the type its header declares. The first name
    // not found is kept for the error.
    auto take = [&]<class F>(F& call, const char* name) {
        call = reinterpret_cast<F>(::dlsym(library, name));
        if (call == nullptr && missing == nullptr) missing = name;
    };
    GsfLibrary gsf{};
    take(gsf.input_memory_new, "gsf_input_memory_new");
    take(gsf.infile_msole_new, "gsf_infile_msole_new");
    take(gsf.infile_child_by_name, "gsf_infile_child_by_name");
    take(gsf.input_size, "gsf_input_size");
    take(gsf.input_read, "gsf_input_read");
    if (missing != nullptr)
        return base::fail(fmt::format("The library that reads legacy workbooks, {}, lacks {}.", file_name, missing));
    return gsf;
}

}  // namespace

base::Result<const GsfLibrary*> gsf_library() {
    // Initialised once even when threads race; a failure is kept too and not tried again.
    static const base::Result<GsfLibrary> opened = open_library();
    if (!opened) return std::unexpected(opened.error());
    return &*opened;
}

}  // namespace preview
