#pragma once

// The program's one whiteboards hub, `Boards`: it makes boards (an artifact
// with its site/board.json), finds a workspace's boards, and hears the board
// kind's channel: a change notes the artifact as updated (at most every
// 20 s), a picture becomes the artifact's thumbnail or a file in its
// `exports` folder, and everything else is passed on as its event. The list
// of boards is the artifact hub's.
//
//   auto boards = boards::Boards::global(app);
//   auto made = boards->update(app, [](Boards& b, Boards::Cx& cx) {
//       return b.create("Untitled board", std::nullopt, cx);
//   });

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "artifacts/hub.h"
#include "base/error.h"
#include "boards/board_kind.h"
#include "runtime/app.h"
#include "runtime/channel.h"
#include "runtime/subscription.h"

namespace boards {

inline constexpr std::string_view no_artifacts = "this build has no artifacts";
inline constexpr std::string_view untitled_board = "Untitled board";
inline constexpr std::chrono::seconds touch_interval{20};

class Boards {
public:
    using Cx = runtime::Context<Boards>;
    template <class T>
    using Job = runtime::Task<base::Result<T>>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The hub over that kind, hearing its channel; sets the global.
    static runtime::Entity<Boards> start(runtime::App& app, std::shared_ptr<BoardKind> kind,
                                         runtime::Receiver<BoardMessage> messages);
    static std::optional<runtime::Entity<Boards>> global(const runtime::App& app);

    const std::shared_ptr<BoardKind>& kind() const { return m_kind; }

    Job<artifacts::Artifact> create(std::string title, std::optional<artifacts::Source> source, Cx& cx);
    // The boards made for the project, most recently updated first.
    static std::vector<artifacts::Artifact> boards_of_project(std::int64_t project, const runtime::App& app);
    void handle_message(BoardMessage message, Cx& cx);
    void announce_theme(Cx& cx);
    // Tests move time on by hand.
    void use_clock(Clock clock) { m_now = std::move(clock); }

private:
    std::shared_ptr<BoardKind> m_kind;
    runtime::Task<void> m_pump;
    std::shared_ptr<runtime::Subscription> m_theme;
    std::map<std::string, std::chrono::steady_clock::time_point> m_touched;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };
};

struct BoardsGlobal {
    runtime::Entity<Boards> boards;
};

// The picture as "{stem}.png" (or "{stem} {n}.png") in the artifact's
// `exports` folder, never over a file there; the path written.
[[nodiscard]] base::Result<std::filesystem::path> save_export_picture(const std::filesystem::path& artifact_folder,
                                                                      std::string_view title, std::string_view bytes);
// Tells the board's open pages how the export went, and shows the file.
void report_export(const std::string& board_id, const base::Result<std::filesystem::path>& outcome, runtime::App& app);

// Makes the board kind, registers it under "whiteboard" and starts the hub;
// nothing without the artifact hub.
void init_boards(runtime::App& app);

}  // namespace boards
