#include "remote/drive_state.h"

#include <fmt/format.h>

#include "remote/keys.h"
#include "remote/landed_drive.h"
#include "remote/ssh.h"

namespace remote {

namespace {

constexpr const char* not_mounted_outlook = "Its folder here shows nothing of the server until it is mounted again.";
constexpr const char* comes_back_outlook = "Its folder here shows the server's files again once the server answers.";

// The deadline's error is made by `drive_not_answering` alone; reach_folder
// gives the same sentence with the mount's own failure as its cause.
bool unanswered_look(const base::Error& failure, const NetworkDrive& drive) {
    return failure.causes().empty() && failure.message() == drive_not_answering(drive).message();
}

// The drive's sentence for a look at `folder` not back by its deadline,
// whatever the folder lies on.
std::string unanswered_sentence(const std::filesystem::path& folder) {
    std::string sentence = unanswered_at(folder).sentence;
    if (sentence.empty()) sentence = fmt::format("The drive of {} does not answer", folder.string());
    return sentence;
}

}  // namespace

DriveState drive_state(const base::Error& failure, const std::filesystem::path& folder) {
    std::optional<LandedDrive> landed = landed_drive(folder);
    std::optional<NetworkDrive> drive = landed ? std::optional(std::move(landed->drive)) : std::nullopt;
    if (failure.is(RemoteErrorKind::NotMounted))
        // A mount the user made by hand is theirs to make again: the program
        // knows no server to mount it from.
        return {.condition = DriveCondition::NotMounted,
                .sentence = failure.message(),
                .outlook = not_mounted_outlook,
                .drive = landed && landed->declared ? std::move(drive) : std::nullopt};
    // A key's sentence says all there is: the reading it failed is only its echo.
    if (is_key_error(failure))
        return {.condition = DriveCondition::KeyRefused,
                .sentence = failure.message(),
                .outlook = std::nullopt,
                .drive = std::move(drive)};
    if (!drive || !failure.is(RemoteErrorKind::Unreachable)) return {};
    if (unanswered_look(failure, *drive)) return unanswered_state(*drive);
    return {.condition = DriveCondition::ServerLost,
            .sentence = lost_server_sentence(drive->host),
            .outlook = comes_back_outlook,
            .drive = std::move(drive)};
}

DriveState unanswered_state(const NetworkDrive& drive) {
    return {.condition = DriveCondition::NotAnswering,
            .sentence = drive_not_answering(drive).message(),
            .outlook = comes_back_outlook,
            .drive = drive};
}

DriveState unanswered_at(const std::filesystem::path& folder) {
    std::optional<LandedDrive> landed = landed_drive(folder);
    if (!landed) return {};
    return unanswered_state(landed->drive);
}

std::string unanswered_words(const std::filesystem::path& folder, Late late) {
    return fmt::format("{}. {}", unanswered_sentence(folder),
                       late == Late::FillsIn ? "The list fills in once it answers." : "Ask again once it answers.");
}

std::string unanswered_change_words(const std::filesystem::path& folder, bool started) {
    return fmt::format("{}. {}", unanswered_sentence(folder),
                       started ? "What was asked may still be done once it answers." : "Nothing was changed.");
}

std::optional<std::string> waiting_at(const std::filesystem::path& folder) {
    const DriveState unanswered = unanswered_at(folder);
    if (!unanswered.drive) return std::nullopt;
    return fmt::format("Waiting for {}: its network drive {} has not answered yet", unanswered.drive->host,
                       unanswered.drive->local);
}

DriveState look_at_drive(const std::filesystem::path& folder) {
    base::Result<void> reached = reach_folder(folder);
    if (reached) return {};
    // A server whose key changed, or is not trusted yet, looks lost to the
    // mount: the key's sentence leads, with no promise that the files come
    // back by themselves.
    if (reached.error().is(RemoteErrorKind::Unreachable))
        if (auto landed = landed_drive(folder); landed && landed->declared)
            if (auto refused = key_error(landed->drive)) return drive_state(*refused, folder);
    return drive_state(reached.error(), folder);
}

}  // namespace remote
