#pragma once

// The names the composer's "@" menu offers: every file below the chat's
// folders and the symbols they define, each folder read where a look at it
// belongs (`remote::walk_handing_over`). A folder on a drive, or a link
// into one, is read on that drive's thread with its deadline, as is a drive
// mounted inside a folder on this computer, so that a drive that stops
// answering holds back only its own names: the others are offered as soon
// as they are read, a line names the drive meanwhile, its sentence stands
// at the deadline, and its names follow once it answers.
//
//   auto reading = read_mention_names(app, roots, [](MentionNamesRead so_far) { offer(so_far); });
//   MentionNamesRead read = co_await std::move(reading);
//   if (read.late) join(co_await std::move(*read.late));
//
// This is the one door for listing those names: walking a folder for them
// anywhere else is refused by the source check (`mention_names`).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/panel/mention_complete.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace agent {

struct MentionNamesRead {
    // Null in a first word of a load that has read nothing yet: the names
    // shown stay while its line is told.
    SharedSymbols symbols;
    SharedPaths files;
    // While the load waits on drives: "Still reading the names on …".
    std::optional<std::string> reading;
    // At its end: the sentences of the drives that did not answer by their
    // deadline, whose names are missing.
    std::optional<std::string> unanswered;
    // With `unanswered`: every name once those drives answer (their folders
    // read again then, the others kept), itself with the sentences of any
    // still silent. Dropping it stops waiting.
    std::optional<runtime::Task<MentionNamesRead>> late;
};

// Foreground: the names below `roots`, with the code index's scan of their
// files when the application has one (`MentionSymbolScan`). `so_far` is
// told the names read so far, on the foreground, whenever a folder's names
// arrive while another's drive is still read, and at once when a folder
// lies on a drive.
runtime::Task<MentionNamesRead> read_mention_names(runtime::App& app, std::vector<LabelledFolder> roots,
                                                   std::function<void(MentionNamesRead)> so_far);

// Every file under the folders as display paths ("/"-separated, with the
// folder's label in front when there are several), folders walked in order
// and each sorted by name; links are not followed and hidden ".git" folders
// are skipped. Unreadable folders give nothing. Blocking: where a look at
// the folders belongs.
std::vector<std::string> display_paths(const std::vector<LabelledFolder>& roots);
// The same for the folder at `index` of `roots` alone, labelled as among
// all of them: for folders on different drives, each walked on its own.
std::vector<std::string> display_paths_of(const std::vector<LabelledFolder>& roots, std::size_t index);

}  // namespace agent
