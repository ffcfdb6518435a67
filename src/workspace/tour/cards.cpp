/*
 * Holds the tour's card table and turns a card into an element for the current frame. illustration
 * collects the theme, the motion setting and the installed agents through art_inputs, takes the
 * loop's phase from the window and passes both to picture_at, which calls the card's function
 * pointer. plain and agents_picture adapt drawing functions with different parameters to that one
 * pointer type. A card's id names both its animation and its container element, so ids have to be
 * unique.
 */
#include "workspace/tour/cards.h"

#include "agent/setup/installed.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "workspace/tour/art/pictures.h"

namespace workspace::tour {

namespace {

// Draw is a template argument and not a captured value, so each instantiation is an ordinary
// function whose address fits the Picture pointer in CARDS. It suits drawing functions that need
// nothing but the palette and the phase.
template <gui::Element (*Draw)(gui::Element, const art::ArtPalette&, float)>
gui::Element plain(gui::Element container, const ArtInputs& inputs, float t) {
    return Draw(std::move(container), inputs.palette, t);
}

// This picture also needs the agents and the mono font, so it cannot go through plain. The
// optional is passed on unopened, which leaves the case of no detection result to art::agents.
gui::Element agents_picture(gui::Element container, const ArtInputs& inputs, float t) {
    return art::agents(std::move(container), inputs.palette, inputs.agents, inputs.mono_family, t);
}

}  // namespace

// The order and the periods are repeated in the test each_card_loops_over_its_own_period, so
// change both together. The size is fixed in the type here and in the header: a tenth entry does
// not compile until both are raised, while a missing one would leave an empty card whose null
// picture picture_at would call. The texts are views of string literals and stay valid for the
// whole run.
const std::array<TourCard, 9> CARDS = {{
    {"agents",
     "In every chat",
     "Your coding agents, in one app",
     {"Claude Code, Codex, Gemini CLI, Antigravity or Cline: pick one per chat.",
      "Chat or the agent's own CLI: switch any time, carry on where you were.",
      "No sign-up and no tracking. It all runs on this computer."},
     &agents_picture,
     11,
     false},
    {"places",
     "The icons on the left",
     "Three places to work",
     {"Workspaces: open a project folder and an agent works in it.",
      "Chats: just a chat, no folder needed. Questions, drafts, ideas.",
      "Bridge: all your tasks on one board, the ones waiting for you first."},
     &plain<&art::places>,
     9,
     false},
    {"preview",
     "Preview, next to the chat",
     "The agent uses a browser and your phone",
     {"A built-in browser, right next to the chat.",
      "Or your own Chrome, so it can work in sites you are signed in to.",
      "Your Android phone, by USB or Wi-Fi: the agent taps, types and looks."},
     &plain<&art::preview>,
     10,
     false},
    {"tests",
     "Tests and Utilities",
     "Tests and Utilities, built in",
     {"Tests: all your project's tests in one list. One fails? Fix with agent.",
      "Ask for a UI test: the agent clicks through your app and records it.",
      "Utilities: small offline tools for JSON, JWT, Base64, regex, hashes."},
     &plain<&art::tests>,
     10,
     false},
    {"review",
     "Reviews",
     "Review GitHub pull requests with an agent",
     {"Connect GitHub: every pull request waiting for you, in one list.",
      "An agent reads the changes and lists the problems it finds.",
      "Tick the findings you agree with, then post your review to GitHub."},
     &plain<&art::review>,
     11,
     false},
    {"artifacts",
     "Artifacts: what agents made for you",
     "Slides and small apps, made in a chat",
     {"Slides about your project or any topic, to PowerPoint or PDF.",
      "A whiteboard the agent draws on: a flow, a map of your code, a plan.",
      "Small apps: a dashboard, a planner, a game. Share one on your network."},
     &plain<&art::artifacts>,
     11,
     false},
    {"whiteboard",
     "Artifacts → Whiteboard",
     "A whiteboard the agent draws on",
     {"Ask for a flow, a plan or a map of your code: the agent draws it.",
      "Move things, add notes and arrows by hand. Each change can be undone.",
      "Pin a note to anything and send it to the agent, which makes the change."},
     &plain<&art::whiteboard>,
     10,
     true},
    {"studio",
     "Studio: Edit on any picture or video",
     "Edit pictures and video, or ask the agent to",
     {"Say “blur the email, add an arrow”, or draw it yourself.",
      "Compress a video: choose “At most 10 MB” and it is made to fit.",
      "Cut parts out, speed up the slow bits, export MP4 or GIF."},
     &plain<&art::studio>,
     11,
     false},
    {"everyday",
     "Around the app",
     "Small things you will use every day",
     {"Search: one box finds your chats, workspaces and commands.",
      "Quick chat: a small chat window over any app, one shortcut away.",
      "Schedules run an agent on a timer. Themes: light, dark or your own."},
     &plain<&art::everyday>,
     10,
     false},
}};

// Reads everything afresh on each call, so a changed theme, a changed motion setting or a late
// detection result shows up at the next draw.
ArtInputs art_inputs(const gui::Window& window, runtime::App& app) {
    const theme::AppliedTheme& theme = kit::active_theme(app);
    auto c = [&](std::string_view key) { return kit::color(app, key); };
    // The keys do not simply follow the field names: muted, primary, success, danger and warning
    // take the theme's background colours, and the six hues come from its base colours.
    ArtInputs inputs{
        .palette = {.background = c("background"),
                    .foreground = c("foreground"),
                    .muted_foreground = c("muted.foreground"),
                    .muted = c("muted.background"),
                    .border = c("border"),
                    .primary = c("primary.background"),
                    .primary_foreground = c("primary.foreground"),
                    .success = c("success.background"),
                    .danger = c("danger.background"),
                    .warning = c("warning.background"),
                    .red = c("base.red"),
                    .green = c("base.green"),
                    .yellow = c("base.yellow"),
                    .cyan = c("base.cyan"),
                    .magenta = c("base.magenta"),
                    .blue = c("base.blue"),
                    .radius = theme.radius_lg,
                    .still = window.reduced_motion()},
        .agents = {},
        .mono_family = theme.mono_font_family,
    };
    // An empty optional means no result yet, which is different from a result with an empty list.
    inputs.agents = agent::installed_agents();
    return inputs;
}

// Sets the id and the full size before the card's function adds its picture, so the container can
// be found by name, as in "tour-places". The phase comes only from t; no clock is read here.
gui::Element picture_at(const TourCard& card, const ArtInputs& inputs, float t) {
    return card.picture(gui::div().id("tour-" + std::string(card.id)).w_full().h_full(), inputs, t);
}

gui::Element illustration(const TourCard& card, gui::Window& window, runtime::App& app) {
    const ArtInputs inputs = art_inputs(window, app);
    // Linear easing keeps the phase proportional to time, because the pictures ease their own
    // steps: 3 seconds into a 10 second loop the phase is 0.3. A curve here would distort the
    // timing inside the pictures. The frame cap limits the redraws of a loop that does not end by
    // itself.
    const float progress = window.animation("tour-" + std::string(card.id),
                                            gui::Animation{.duration = std::chrono::seconds(card.period_seconds),
                                                           .easing = gui::Easing::Linear,
                                                           .repeat = true,
                                                           .max_fps = art_max_fps});
    // The framework's still value of a loop is its start; the card's is its end.
    return picture_at(card, inputs, inputs.palette.still ? still_phase : progress);
}

}  // namespace workspace::tour
