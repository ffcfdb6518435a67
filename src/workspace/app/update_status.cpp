/*
 * Turns the updater's state into the sentence and button that the user sees, without keeping any
 * state itself. update_line chooses by the state's kind; small helpers build the check button in
 * its plain and loading forms, and failure_line splits a long failure message into a sentence and
 * details.
 */
#include "workspace/app/update_status.h"

#include <fmt/format.h>

namespace workspace {

namespace {

constexpr std::string_view product = "Quillmarch";

// Whole percents, never above 100; none while the total is unknown.
std::optional<unsigned> percent_done(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& progress) {
    // A total of zero counts as unknown, which also keeps the division below from dividing by
    // zero.
    if (!progress || progress->second == 0) return std::nullopt;
    const auto [done, total] = *progress;
    if (done >= total) return 100;
    // The product is taken in 128 bits because `done` times 100 can overflow 64. The division
    // rounds down, so 2 of 3 gives 66 and 100 appears only once everything is there.
    return static_cast<unsigned>(static_cast<unsigned __int128>(done) * 100 / total);
}

UpdateLine check_button(std::string text, std::string details = {}) {
    return {std::move(text),         "Check now",        "check-updates",
            UpdateButtonLook::Plain, UpdateClick::Check, std::move(details)};
}

// The updater is at work: the button waits in its loading state.
UpdateLine busy_check_button(std::string text) {
    // Keeps the label and id of check_button, so the same button changes its look and stops taking
    // clicks.
    return {std::move(text), "Check now", "check-updates", UpdateButtonLook::Loading, UpdateClick::None, {}};
}

// A failure's message may end in the list of what each source answered,
// "no update source answered (GitHub: …; mirror: …)": the sentence keeps its
// head, and the list goes behind it one item a line.
UpdateLine failure_line(std::string_view message) {
    // "no update source answered (GitHub: timeout; mirror: refused)" becomes the sentence "The
    // update failed: no update source answered." with the details "GitHub: timeout" and "mirror:
    // refused" on two lines.
    std::string_view head = message;
    std::string details;
    // The list must run to the message's end: "read (2) failed" has no closing bracket there and
    // stays whole.
    if (const auto open = message.find(" ("); open != std::string_view::npos && message.ends_with(')')) {
        head = message.substr(0, open);
        // The 3 covers the space, the opening and the closing bracket: for "x (ab)", of size 6
        // with `open` 1, it takes 2 characters from position 3.
        std::string_view list = message.substr(open + 2, message.size() - open - 3);
        while (!list.empty()) {
            const auto end = list.find("; ");
            if (!details.empty()) details.push_back('\n');
            // For the last item `end` is npos, and substr then takes all that is left.
            details += list.substr(0, end);
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 2);
        }
    }
    std::string sentence = fmt::format("The update failed: {}", head);
    if (!sentence.ends_with('.')) sentence.push_back('.');
    return check_button(std::move(sentence), std::move(details));
}

}  // namespace

// Needs the running version only for the up-to-date sentence; the other versions named come from
// the state.
UpdateLine update_line(const std::optional<UpdateState>& state, std::string_view running_version) {
    // Before the first check, which the start makes 20 s in.
    if (!state) return check_button("Not checked yet.");
    // For a failed update this same text is the error message, not a version.
    const std::string& version = state->text;
    using Kind = UpdateState::Kind;
    switch (state->kind) {
        case Kind::Idle:
            return check_button("Not checked yet.");
        case Kind::Checking:
            return busy_check_button("Checking\u2026");
        case Kind::UpToDate:
            return check_button(fmt::format("{} {} is the newest version.", product, running_version));
        case Kind::Available:
            return {fmt::format("{} {} is available.", product, version),
                    "Download",
                    "download-update",
                    UpdateButtonLook::Plain,
                    UpdateClick::Download,
                    {}};
        case Kind::Downloading: {
            std::string text = fmt::format("Downloading {} {}\u2026", product, version);
            // The percentage is left out while the total is unknown, so the line then ends at the
            // ellipsis.
            if (auto percent = percent_done(state->progress)) text += fmt::format(" {}%", *percent);
            return busy_check_button(std::move(text));
        }
        case Kind::Ready:
            return {fmt::format("{} {} is ready: it installs when you quit.", product, version),
                    "Restart to update",
                    "restart-to-update",
                    UpdateButtonLook::Primary,
                    UpdateClick::Restart,
                    {}};
        case Kind::Manual:
            return {fmt::format("{} {} is available. This copy cannot update itself: download it from GitHub.", product,
                                version),
                    "Open GitHub",
                    "open-release",
                    UpdateButtonLook::Plain,
                    UpdateClick::OpenRelease,
                    {}};
        case Kind::Failed:
            return failure_line(state->text);
    }
    // Reached only if the kind is none of the cases above; it gives the same line as no state at
    // all.
    return check_button("Not checked yet.");
}

}  // namespace workspace
