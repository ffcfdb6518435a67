#pragma once

// The code index read where each part of its folder lies: the part on this
// computer where a look at the folder belongs (the shared workers, or the
// thread of the drive the folder itself lies on), and each drive mounted
// below it on that drive's own thread, with that drive's deadline and
// sentence. A held drive then holds back only its own symbols, never a
// shared worker; its part as last read stays in the index meanwhile.
//
//   auto reading = code_intel::read_where_it_lies(app, index);
//   search::DrivesRead read = co_await std::move(reading);
//   auto look = remote::look_at(app, index->root(), [index] {
//       return code_intel::query_here(*index, [](CodeIndex& i) { return i.search("parse", 20); });
//   });
//
// This is the one door to the index: a query outside it, on a thread that
// must never wait, whose walk meets a drive below the folder stops the
// checked build (`platform::walk_tree`'s guard).

#include <memory>
#include <utility>

#include "code_intel/code_index.h"
#include "platform/beneath.h"
#include "remote/drive_state.h"
#include "runtime/app.h"
#include "search/symbols.h"

namespace code_intel {

// On the thread of a look at the index's folder: `query(index)`, whose walk
// leaves a drive below the folder out for `read_where_it_lies` rather than
// entering it.
template <class F>
decltype(auto) query_here(CodeIndex& index, F&& query) {
    const platform::HandingDrivesOver handing;
    return std::forward<F>(query)(index);
}

// Foreground: the index brought up to date, the part here first, then the
// drives' parts below the folder, all at once. A drive's sentence says who
// asks again once it answers (`late`).
runtime::Task<search::DrivesRead> read_where_it_lies(runtime::App& app, std::shared_ptr<CodeIndex> index,
                                                     remote::Late late = remote::Late::AskAgain);

}  // namespace code_intel
