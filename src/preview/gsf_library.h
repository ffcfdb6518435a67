#pragma once

// The compound-document container library (libgsf), opened with the first
// legacy workbook: linked into the program, it and the XML and bzip2
// libraries it needs were mapped and relocated at every start. Its calls go
// through the table below; the program is not linked against it, so a call
// made around the table does not link.

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include "base/error.h"

namespace preview {

struct GsfLibrary {
    decltype(&::gsf_input_memory_new) input_memory_new;
    decltype(&::gsf_infile_msole_new) infile_msole_new;
    decltype(&::gsf_infile_child_by_name) infile_child_by_name;
    decltype(&::gsf_input_size) input_size;
    decltype(&::gsf_input_read) input_read;
};

// The library, opened once (every thread sees the same outcome); an error in
// words when it is missing or lacks a call. Opening it reads files: never on
// the UI thread.
[[nodiscard]] base::Result<const GsfLibrary*> gsf_library();

}  // namespace preview
