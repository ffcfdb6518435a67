// Built only by the tests that show a workspace operation cannot leave its
// root out: with QM_PROBE set to one of the calls below the build must fail,
// and without it the same calls with their root must build.

#include <filesystem>

#include "files/file_ops.h"
#include "files/ignore_rules.h"
#include "platform/beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"

#ifndef QM_PROBE
// Zero matches none of the numbered branches, so a plain build compiles the #else branch.
#define QM_PROBE 0
#endif

namespace {

// This only has to compile. Nothing calls it, hence maybe_unused on the function; branches 1 to 9
// leave root unused, hence the same on the parameter.
[[maybe_unused]] bool probe([[maybe_unused]] const platform::Root& root,
                            [[maybe_unused]] const std::filesystem::path& folder) {
#if QM_PROBE == 1
    return files::create_file(folder, "b.txt").has_value();
#elif QM_PROBE == 2
    return platform::write_file_atomically(folder / "b.txt", "b").has_value();
#elif QM_PROBE == 3
    return platform::open_beneath(folder, "b.txt", 0).has_value();
#elif QM_PROBE == 4
    return platform::replace_file(folder / "d.txt", "d").has_value();
#elif QM_PROBE == 5
    // An empty list of roots has to be refused at compile time; the working call below passes
    // {root}.
    return files::move_to_trash_within({folder / "x"}, {}).has_value();
#elif QM_PROBE == 6
    return platform::Root::open(folder / "sub").has_value();
#elif QM_PROBE == 7
    return platform::with_root(folder / "sub", [](const platform::Root& sub) { return sub.place("b.txt"); })
        .has_value();
#elif QM_PROBE == 8
    // Direct construction from a path must not compile; the working branch goes through
    // NamedFolder::user_named.
    const platform::NamedFolder named{folder};
    return platform::Root::open(named).has_value();
#elif QM_PROBE == 9
    return !files::IgnoreList::read(folder / ".gitignore", "").empty();
#else
    // These calls pair with the numbered ones and show that the functions do build when a root is
    // given. Keep both sides in step when a signature changes, or a probe may fail to build for
    // some other reason and still look right. The results are dereferenced unchecked because the
    // code is never run.
    return !files::IgnoreList::read(*files::RuleFolder::open(folder), ".gitignore", "").empty() &&
           files::create_file(root, folder, "b.txt").has_value() &&
           platform::write_file_atomically(root, folder / "b.txt", "b").has_value() &&
           platform::open_beneath(root, "b.txt", 0).has_value() &&
           platform::replace_file(platform::Unconfined{folder / "d.txt"}, "d").has_value() &&
           files::move_to_trash_within({folder / "x"}, {root}).has_value() &&
           platform::Root::open(platform::NamedFolder::user_named(folder)).has_value() &&
           root.open_folder(*root.place("sub")).has_value() &&
           platform::with_root(platform::NamedFolder::user_named(folder), [](const platform::Root& named) {
               return named.place("b.txt");
           }).has_value();
#endif
}

}  // namespace
