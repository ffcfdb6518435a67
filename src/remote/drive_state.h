#pragma once

// How a folder that may lie on a network drive stands, in the words of
// every tab that shows one (the Git tab, the Files tree, a document): the
// tabs take the state and its sentences from here and never word a drive
// themselves, so that one drive is never told two ways.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "remote/drives.h"

namespace remote {

enum class DriveCondition : std::uint8_t {
    // On no drive, or nothing read there says anything against it.
    Answers,
    // The drive's folder is bare, or its mount's helper is gone: mounting again helps.
    NotMounted,
    // A look was not back by `look_deadline`: its helper alone may be held.
    NotAnswering,
    // The mount answered with a failure: the server is down or cut off.
    ServerLost,
    // The server's key changed or is not trusted yet, or it refuses the user's key.
    KeyRefused,
};

struct DriveState {
    DriveCondition condition = DriveCondition::Answers;
    // What a tab leads with; empty while the drive answers.
    std::string sentence;
    // What the folder shows until the drive is back; none while it answers,
    // and none for a key, which is the user's to settle.
    std::optional<std::string> outlook;
    // The drive told of; none while it answers.
    std::optional<NetworkDrive> drive;

    bool answers() const { return condition == DriveCondition::Answers; }
    // Only a drive that is not mounted is offered to be mounted again.
    bool mounts_again() const { return condition == DriveCondition::NotMounted && drive.has_value(); }
    friend bool operator==(const DriveState&, const DriveState&) = default;
};

// What a failed look at `folder`, or a failed reading in it, tells of its
// drive: reach_folder's NotMounted, a key_error, the deadline's own
// `drive_not_answering` (with no cause), and any other Unreachable on a
// drive as a lost server. Any other failure tells nothing of a drive.
DriveState drive_state(const base::Error& failure, const std::filesystem::path& folder);
// The state of a drive whose look was not back by `look_deadline`.
DriveState unanswered_state(const NetworkDrive& drive);
// Any thread: the state of a look at `folder` not back by `look_deadline`,
// for a drive the user declared or a mount the table lists (named by what it
// mounts); Answers for a folder on no drive.
DriveState unanswered_at(const std::filesystem::path& folder);
// Who asks a drive again once it answers after its deadline, which the
// drive's sentence tells.
enum class Late : std::uint8_t {
    // The one who asked: the sentence tells them to ask again.
    AskAgain,
    // The view itself (the "@" menu, Go to symbol, the Files tree's folder):
    // the sentence promises that its list fills in.
    FillsIn,
};
// Any thread: the one wording of a look at `folder` not back by
// `look_deadline`: the drive's sentence and what comes once it answers.
std::string unanswered_words(const std::filesystem::path& folder, Late late);
// Any thread: the same for a change, which says what is known of it: what
// was asked may still be done once it started, else nothing was changed.
std::string unanswered_change_words(const std::filesystem::path& folder, bool started);
// Any thread: what a line shows while a look at `folder` waits on its drive
// (a message whose files are read there), naming the drive as the
// deadline's sentence will; none for a folder on no drive.
std::optional<std::string> waiting_at(const std::filesystem::path& folder);
// Blocking, so run where a look at `folder` belongs (`look_at`): whether its
// drive answers, and for a mount that answers with a failure, whether the
// server's key is the cause (the connection check runs ssh).
DriveState look_at_drive(const std::filesystem::path& folder);

}  // namespace remote
