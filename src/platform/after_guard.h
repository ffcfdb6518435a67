#pragma once

// The moment between the drive guard letting a path by and the walk that
// follows it, where a link can be swapped or a drive mounted: a test puts
// its change there to show that the walk, not the guard, keeps a drive out.

#include <functional>

namespace platform {

// Runs `between` on the calling thread once each later guard of the
// *_beneath opens and of `make_folders` has let their path by, before their
// walk; an empty one stops it. Other threads never run it.
void set_after_guard_for_tests(std::function<void()> between);

// Where those doors run it.
void after_guard();

// The same for the moment after `make_folders` has walked its whole path
// again at a mount crossing, before it makes the rest from where that walk
// stopped.
void set_after_rewalk_for_tests(std::function<void()> between);
void after_rewalk();

}  // namespace platform
