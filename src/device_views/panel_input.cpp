/*
 * Carries traffic both ways between the panel and a mirrored device. Coming in, a frame goes to
 * the surface and to the live tools, a status text becomes screen_error, and copied text goes to
 * the desktop clipboard. Going out, pointer and key events from the surface become calls on the
 * DeviceScreen entity, and a pick goes to pick_element. The two handlers meet in the panel's
 * state: screen must be set for input to go anywhere, and screen_error lasts from a status until
 * the next frame.
 */
#include "device_views/devices_panel.h"

#include "gui/services.h"

// What reaches the device from the panel, and what comes back from its
// screen: frames, status lines and the device's clipboard.

namespace device_views {

using devices::screen::DeviceScreen;

void DevicesPanel::on_screen_event(const devices::screen::ScreenEvent& event, Cx& cx) {
    namespace se = devices::screen::screen_event;
    runtime::App& app = cx.app();
    if (const auto* frame = std::get_if<se::Frame>(&event)) {
        // A new frame means the screen is back, and render_overlay would cover the picture for as
        // long as the error stood. The notify sits inside the test so that a steady run of frames
        // does not ask for a panel redraw each time.
        if (screen_error) {
            screen_error.reset();
            cx.notify();
        }
        auto image = picture_image(frame->picture);
        if (!image) return;
        // The decoded bytes are shared all the way: no copy per frame.
        const media::SurfaceFrame shown = media::frame_of_image(std::move(image));
        surface.update(app, [&](media::SurfaceView& s, media::SurfaceView::Cx& scx) { s.set_frame(shown, scx); });
        tools.update(app, [&](media::LiveTools& t, media::LiveTools::Cx&) { t.push_frame(shown); });
    } else if (const auto* status = std::get_if<se::Status>(&event)) {
        screen_error = status->text;
        cx.notify();
    } else if (const auto* copied = std::get_if<se::Clipboard>(&event)) {
        if (const auto& clipboard = gui::services(app).clipboard)
            clipboard->write(gui::ClipboardText{.plain = copied->text, .html = {}});
    }
}

void DevicesPanel::on_surface_event(const media::SurfaceEvent& event, Cx& cx) {
    // Without a mirrored screen there is no target, so picks are dropped here along with pointer
    // and key events.
    if (!screen) return;
    using devices::screen::PointerInput;
    if (const auto* pointer = std::get_if<media::surface_event::Pointer>(&event)) {
        const auto& in = pointer->input;
        // The kind starts as Move and the switch replaces it for the other phases, which is why
        // the Move case only has to decide whether to send.
        PointerInput out{.kind = PointerInput::Kind::Move,
                         .wheel_dx = static_cast<float>(in.wheel_delta.x()),
                         .wheel_dy = static_cast<float>(in.wheel_delta.y()),
                         .x = static_cast<float>(in.position.x()),
                         .y = static_cast<float>(in.position.y())};
        switch (in.phase) {
            case media::PointerInput::Phase::Down:
                out.kind = PointerInput::Kind::Press;
                break;
            case media::PointerInput::Phase::Up:
                out.kind = PointerInput::Kind::Release;
                break;
            case media::PointerInput::Phase::Wheel:
                out.kind = PointerInput::Kind::Wheel;
                break;
            case media::PointerInput::Phase::Move:
                // A finger only moves on the glass while it is down.
                if (!in.button) return;
                break;
        }
        // The left button stands for the finger, so a press, drag or release with another button
        // is dropped. The wheel is exempt: scrolling with the right button held still scrolls.
        if (in.button && *in.button != gui::MouseButton::Left && in.phase != media::PointerInput::Phase::Wheel) return;
        screen->update(cx.app(), [&](DeviceScreen& s, DeviceScreen::Cx&) { s.send_pointer(out); });
    } else if (const auto* key = std::get_if<media::surface_event::Key>(&event)) {
        const auto& k = key->keystroke;
        // The editing shortcuts work on the device's clipboard; select-all
        // and undo would only surprise there, so they go nowhere.
        const bool shortcut = k.modifiers.control && !k.modifiers.alt;
        if (shortcut && k.key.size() == 1 && k.key[0] >= 'a' && k.key[0] <= 'z') {
            switch (k.key[0]) {
                case 'a':
                case 'z':
                    return;
                case 'c':
                case 'x':
                    // The flag is true for x, a cut, and false for c, a plain copy. Text from the
                    // device arrives separately, as a Clipboard event in on_screen_event.
                    screen->update(cx.app(),
                                   [&](DeviceScreen& s, DeviceScreen::Cx&) { s.request_clipboard(k.key[0] == 'x'); });
                    return;
                case 'v': {
                    const auto& clipboard = gui::services(cx.app()).clipboard;
                    // With no clipboard service or no text in it, the shortcut is still used up:
                    // nothing is pasted and no v is typed.
                    const auto text = clipboard ? clipboard->read_text() : std::nullopt;
                    if (text)
                        screen->update(cx.app(), [&](DeviceScreen& s, DeviceScreen::Cx&) { s.paste_text(*text); });
                    return;
                }
                default:
                    // Other control letters leave the switch and go on to send_key below.
                    break;
            }
        }
        devices::screen::KeyInput input{.key = k.key, .text = k.key_char};
        screen->update(cx.app(), [&](DeviceScreen& s, DeviceScreen::Cx&) { s.send_key(input); });
    } else if (const auto* pick = std::get_if<media::surface_event::Pick>(&event)) {
        pick_element(pick->position, cx);
    }
}

}  // namespace device_views
