/*
 * Builds small icon buttons, one of which asks a callback for its text at the click, writes that
 * to the clipboard and shows a check mark for 1.5 s. The click sets a flag in window state, render
 * picks the icon from that flag, and a detached task clears it later.
 */
#include "ui/copy_button_stand_in.h"

#include "gui/services.h"
#include "kit/button.h"
#include "ui/tip.h"

namespace ui::stand_in {
namespace {

struct Copied {
    bool on = false;
};

}  // namespace

gui::Element icon_button(gui::Window& window, std::string id, QString icon, std::string tooltip,
                         gui::ClickHandler on_click, bool disabled) {
    return kit::icon_button(window, std::move(id), std::move(icon))
        .ghost()
        .xsmall()
        .tooltip(wrap_tip_text(tooltip))
        .disabled(disabled)
        .on_click(std::move(on_click))
        .build()
        .label(tooltip);
}

gui::Element copy_button(gui::Window& window, CopyButtonOptions options) {
    // With id "copy" and no state key the flag is kept under "copy-copied".
    const std::string key = options.state_key.empty() ? options.id : options.state_key;
    auto copied = window.use_state<Copied>(key + "-copied", [] { return Copied{}; });
    const bool on = copied.read(window.app()).on;
    auto value = std::move(options.value);
    return icon_button(window, options.id, on ? "icons/check.svg" : "icons/copy.svg", options.tooltip,
                       [copied, value](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                           window.stop_propagation();
                           // Calling an empty std::function would throw, so a missing callback
                           // yields an empty text instead.
                           const std::string text = value ? value(window, app) : std::string();
                           if (auto& clipboard = gui::services(app).clipboard) clipboard->write({text, {}});
                           copied.update(app, [](Copied& c, runtime::Context<Copied>& cx) {
                               c.on = true;
                               cx.notify();
                           });
                           // The task outlives the click handler and holds only a weak handle, so
                           // the wait does not keep the flag's state alive. The result of the
                           // update is dropped because the state may be gone by then.
                           auto weak = copied.downgrade();
                           app.spawn([weak](runtime::App& app) -> runtime::Task<void> {
                                  co_await app.timer(std::chrono::milliseconds(1500));
                                  (void)weak.update(app, [](Copied& c, runtime::Context<Copied>& cx) {
                                      c.on = false;
                                      cx.notify();
                                  });
                              })
                               .detach();
                       });
}

}  // namespace ui::stand_in
