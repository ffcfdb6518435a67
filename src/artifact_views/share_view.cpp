/*
 * Runs the dialog that shares one artifact on the local network. `open` has the hub refresh the
 * network address and puts a new view in a dialog; from then on each draw asks the `Artifacts`
 * entity whether an invitation exists and shows either the form to start or the link with its
 * controls. Starting, changing and renewing a share all pass through `share`, whose job ends later
 * and clears the busy flag. The view holds only that flag, the last error and the choice for a
 * first share; whether and how the artifact is shared is read from the entity.
 */
#include "artifact_views/share_view.h"

#include <utility>

#include <fmt/format.h>

#include "artifact_server/share_status.h"
#include "base/shown_text.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/looks.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "ui/copy_notice.h"

namespace artifact_views {

using artifacts::Artifacts;
using gui::px;
using gui::rem;

// Completes the status line after "Shared · ". One guest has a separate sentence because the verb
// changes with the number: "1 person has", "2 people have".
std::string people_phrase(std::size_t guests) {
    if (guests == 0) return "Nobody has it open yet";
    if (guests == 1) return "1 person has it open";
    return fmt::format("{} people have it open", guests);
}

// The observer keeps an open dialog current when the entity changes for reasons outside it, such
// as a guest count that moves or a link that comes or goes.
ShareView::ShareView(std::string artifact_id, runtime::Entity<Artifacts> artifacts, Cx& cx)
    : m_id(std::move(artifact_id)), m_artifacts(std::move(artifacts)) {
    m_subscriptions.push_back(cx.observe(m_artifacts, [](ShareView&, Cx& vcx) { vcx.notify(); }));
}

runtime::Entity<ShareView> ShareView::create(std::string artifact_id, runtime::Entity<Artifacts> artifacts,
                                             runtime::App& app) {
    return app.new_entity<ShareView>(
        [&](Cx& cx) { return ShareView(std::move(artifact_id), std::move(artifacts), cx); });
}

// Returns the id of the dialog, or nothing when there is no hub and so nothing to share; no dialog
// opens then.
std::optional<std::uint64_t> ShareView::open(const std::string& artifact_id, gui::Window& window, runtime::App& app) {
    auto artifacts = artifacts::Hub::artifacts_entity(app);
    if (!artifacts) return std::nullopt;
    // The address or the VPN may have changed since the hub last looked.
    artifacts->update(app, [](Artifacts& a, Artifacts::Cx& acx) { a.refresh_lan_address(acx); });
    // The body's callback captures this entity, so the dialog owns its view. That is why results
    // that arrive after closing can find the view gone.
    auto view = create(artifact_id, *artifacts, app);
    return kit::open_dialog(window, kit::Dialog{.id = "artifact-share-dialog",
                                                .title = "Share on your network",
                                                .body = [view](gui::Window&, runtime::App&) { return gui::view(view); },
                                                .width = rem(32.5f)});
}

// Starts a share, or changes the running one. `new_link` is set only by the "New link" button; the
// other callers pass false.
void ShareView::share(bool guests_may_change, bool new_link, Cx& cx) {
    // Set before the job starts, so the next draw disables the switch and the buttons that would
    // start a second share on top of this one. An error from an earlier try is removed at the same
    // time.
    m_busy = true;
    m_error.reset();
    runtime::App& app = cx.app();
    auto job = m_artifacts.update(
        app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.share(m_id, guests_may_change, new_link, acx); });
    // The task holds the view weakly, so a slow share does not keep a closed dialog's view alive.
    // It is detached because no caller waits for it; the outcome comes back through the view's
    // fields.
    app.spawn([weak = cx.weak_entity(), job = std::move(job)](runtime::App& app) mutable -> runtime::Task<void> {
           auto held = std::move(job);
           base::Result<void> done = co_await std::move(held);
           // A dialog closed meanwhile drops the result without a word.
           weak.update_if_live(app, [&](ShareView& v, Cx& vcx) {
               // Cleared on success and on failure alike; otherwise one failed try would leave the
               // controls disabled for good.
               v.m_busy = false;
               if (done)
                   v.m_error.reset();
               else
                   v.m_error = done.error().with_causes();
               vcx.notify();
           });
       })
        .detach();
    // Draws the busy state now; the draw with the result follows from inside the task.
    cx.notify();
}

// Before a share exists the choice is only remembered for the "Share" button. With a share running
// it is also applied at once, by sharing again without asking for a new link.
void ShareView::set_guests_may_change(bool on, Cx& cx) {
    m_guests_may_change = on;
    if (artifacts::invitation(m_artifacts.read(cx.app()), m_id)) share(on, false, cx);
    cx.notify();
}

// Needs no job and sets no busy flag, as `unshare` gives back nothing to wait for. Once the
// invitation is gone, the dialog stays open and shows the form to start again.
void ShareView::stop_sharing(Cx& cx) {
    m_artifacts.update(cx.app(), [&](Artifacts& a, Artifacts::Cx& acx) { a.unshare(m_id, acx); });
    cx.notify();
}

// The invitation, read once at the top, decides text, controls and buttons alike, so one draw
// cannot mix the shared and the unshared form.
gui::Element ShareView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const Artifacts& hub = m_artifacts.read(app);
    const auto invitation = artifacts::invitation(hub, m_id);
    const artifacts::Artifact* found = hub.find(m_id);
    // The artifact may be deleted while the dialog is open; the title is then empty instead of
    // being read through a null pointer.
    const std::string title = found ? base::with_hidden_shown(found->manifest.title, false) : std::string();
    // The network details may not be there yet, which counts as no VPN.
    const bool vpn_on = hub.lan() && hub.lan()->vpn_on;
    const auto weak = cx.weak_entity();
    // Wraps a function on the view as a click handler that does nothing once the view is gone.
    auto act = [weak](auto fn) {
        return [weak, fn](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            weak.update_if_live(a, [&](ShareView& v, Cx& vcx) { fn(v, w, vcx); });
        };
    };
    const QColor muted = kit::color(app, "muted.foreground");

    // A running share's own setting wins over the remembered one. If the share lets guests take
    // part while `m_guests_may_change` is false, as in a dialog opened anew, the switch is still
    // drawn on.
    const bool take_part = invitation ? invitation->guests_may_change : m_guests_may_change;
    // Built once and moved into the tree by whichever branch runs below; exactly one does, so the
    // element is not used after the move.
    gui::Element take_part_group =
        gui::div()
            .flex_col()
            .gap(rem(0.125f))
            .child(kit::switch_(window, "share-take-part")
                       .label("They can take part")
                       .checked(take_part)
                       .disabled(m_busy)
                       .on_change([weak](bool on, gui::Window&, runtime::App& a) {
                           weak.update_if_live(a, [&](ShareView& v, Cx& vcx) { v.set_guests_may_change(on, vcx); });
                       }))
            .child(gui::div().pl(rem(1.5f)).text_xs().text_color(muted).child(
                "Play, vote, write what the page shares. Off: they only look."));

    gui::Element root =
        gui::div().id("artifact-share").flex_col().gap(rem(0.75f)).text_sm().text_color(kit::color(app, "foreground"));
    if (!invitation) {
        root.child(gui::div().child("People on your network who have the link can open “" + title +
                                    "” while Quillmarch is running on this computer. It is not put on the internet."));
        root.child(std::move(take_part_group));
    } else {
        root.child(gui::div()
                       .id("share-status")
                       .flex_row()
                       .items_center()
                       .gap(rem(0.375f))
                       .text_color(kit::color(app, "success.background"))
                       .child(gui::svg("icons/wifi.svg").size(rem(1)))
                       .child(gui::div().child("Shared · " + people_phrase(invitation->guests))));
        // A share can exist without a link: it stays in place while the computer is off the
        // network, and the link row returns when there is an address again.
        if (!invitation->link) {
            root.child(gui::div()
                           .id("share-no-network")
                           .text_color(muted)
                           .child("This computer is on no network right now, so there is no link to give."));
        } else {
            // A theme may leave the monospace font unset, in which case the generic family name is
            // used.
            const std::string& theme_mono = kit::active_theme(app).mono_font_family;
            // The link may be cut to fit the row, but the button copies the whole of it, from its
            // own copy taken at this draw.
            root.child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(rem(0.5f))
                           .child(gui::div()
                                      .id("share-link")
                                      .flex_1()
                                      .min_w(px(0))
                                      .py(rem(0.25f))
                                      .px(rem(0.5f))
                                      .rounded(kit::bordered_look(app).radius)
                                      .border()
                                      .border_color(kit::color(app, "border"))
                                      .text_xs()
                                      .font_family(theme_mono.empty() ? std::string("monospace") : theme_mono)
                                      .truncate()
                                      .child(*invitation->link))
                           .child(kit::button(window, "share-copy")
                                      .label("Copy link")
                                      .primary()
                                      .on_click([link = *invitation->link](const gui::ClickEvent&, gui::Window&,
                                                                           runtime::App& a) {
                                          ui::copy_with_notice(a, link, "the link");
                                      })));
        }
        root.child(std::move(take_part_group));
        root.child(gui::div().text_xs().text_color(muted).child(
            "What you entered in it for yourself is not shown to them. It stays shared, on the same link, until you "
            "stop it: also after Quillmarch was started again."));
    }
    // Shown in both forms, since a VPN can be the reason that a link fails for others, before and
    // after sharing.
    if (vpn_on)
        root.child(gui::div()
                       .id("share-vpn")
                       .flex_row()
                       .items_start()
                       .gap(rem(0.375f))
                       .text_xs()
                       .text_color(kit::color(app, "warning.background"))
                       .child(gui::svg("icons/info.svg").size(rem(0.875f)))
                       .child(gui::div().flex_1().min_w(px(0)).child(
                           "A VPN is on here. It may keep people on your network from reaching this computer until "
                           "it is off.")));
    // Stays until the next try clears it, beside controls that can be used again.
    if (m_error)
        root.child(gui::div().id("share-error").text_color(kit::color(app, "danger.background")).child(*m_error));

    gui::Element buttons = gui::div().flex_row().items_center().gap(rem(0.5f)).pt(rem(0.25f));
    // Used by "Cancel" and "Done". Closing leaves the share as it is; only "Stop sharing" ends it.
    auto close = [](const gui::ClickEvent&, gui::Window& w, runtime::App&) { w.close_top_dialog(); };
    if (!invitation) {
        buttons.child(gui::div().flex_1())
            .child(kit::button(window, "share-cancel").label("Cancel").outline().on_click(close))
            .child(kit::button(window, "share-start")
                       .label("Share")
                       .primary()
                       .disabled(m_busy)
                       .on_click(act(
                           [](ShareView& v, gui::Window&, Cx& vcx) { v.share(v.m_guests_may_change, false, vcx); })));
    } else {
        buttons
            .child(kit::button(window, "share-new-link")
                       .label("New link")
                       .outline()
                       .tooltip("The link given before stops working")
                       .disabled(m_busy)
                       .on_click(act([take_part](ShareView& v, gui::Window&, Cx& vcx) {
                           // The share's own choice, as drawn, not the one kept for a first share.
                           v.share(take_part, true, vcx);
                       })))
            .child(gui::div().flex_1())
            .child(kit::button(window, "share-stop")
                       .label("Stop sharing")
                       .danger()
                       .on_click(act([](ShareView& v, gui::Window&, Cx& vcx) { v.stop_sharing(vcx); })))
            .child(kit::button(window, "share-done").label("Done").on_click(close));
    }
    // Added last, so the buttons stay at the bottom whichever of the notes above are shown.
    root.child(std::move(buttons));
    return root;
}

}  // namespace artifact_views
