/*
 * Tests the X11 hot key service on an X server of the test's own, where the fixture's second
 * connection, `other`, plays both the rival program and the keyboard. Grabs are checked by letting
 * `other` try the same key: the server refuses a combination that another client holds. Presses
 * are faked through XTest on `other`, and the service's listener counts them for the test to poll.
 * The server must outlive both connections, since Xlib ends a process whose connection breaks.
 */
#include "app/hot_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "test_support/x_server.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// The X server answers at once.
base::Result<workspace::HotKeyId> register_now(workspace::HotKeyService& keys,
                                               const workspace::KeyCombination& combination) {
    // Starts as a failure, so a callback that never runs reads as a refused registration.
    base::Result<workspace::HotKeyId> answer = base::fail("no answer");
    keys.register_key(combination, [&](base::Result<workspace::HotKeyId> id) { answer = std::move(id); });
    return answer;
}

// A global, because an Xlib error handler is a plain function with no argument for the caller's
// own data.
bool refused = false;
// Replaces Xlib's default handler, which would end the test process on the BadAccess that a
// refused grab raises.
int note(Display*, XErrorEvent* event) {
    if (event->error_code == BadAccess) refused = true;
    return 0;
}

// Whether another client may grab the key with exactly these modifiers.
bool other_client_can_grab(Display* display, KeySym sym, unsigned modifiers) {
    refused = false;
    auto before = XSetErrorHandler(note);
    const KeyCode code = XKeysymToKeycode(display, sym);
    XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    // XGrabKey gets no reply and its error comes later; the sync brings it in before `refused` is
    // read.
    XSync(display, False);
    const bool ok = !refused;
    // A probe that succeeds gives its grab back, so it cannot block a later registration.
    if (ok) XUngrabKey(display, code, modifiers, DefaultRootWindow(display));
    XSync(display, False);
    XSetErrorHandler(before);
    return ok;
}

const workspace::KeyCombination alt_shift_space{.alt = true, .shift = true, .key = "Space"};

class X11HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.name().empty()) GTEST_SKIP() << "no Xvfb to run an X server of the test's own";
        other = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(other) << "the test's own connection to " << server.name();
        auto opened = open_x11_hot_keys(server.name().c_str());
        ASSERT_TRUE(opened) << opened.error().with_causes();
        keys = std::move(*opened);
        keys->set_listener([this](bool pressed) { (pressed ? presses : releases)++; });
    }
    // Also runs after a skipped or failed SetUp, so `other` may still be null.
    void TearDown() override {
        keys.reset();
        if (other) XCloseDisplay(other);
    }
    void tap(std::initializer_list<KeySym> chord) {
        for (KeySym sym : chord) XTestFakeKeyEvent(other, XKeysymToKeycode(other, sym), True, 0);
        // Released in reverse, so the last key goes up while the modifiers are still down.
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, *it), False, 0);
        XSync(other, False);
    }
    // Returns as soon as the count reaches `n`, so it cannot show that no further event follows.
    bool wait_for(const std::atomic<int>& count, int n) {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (count >= n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    qm_test::OwnXServer server;
    Display* other = nullptr;
    std::shared_ptr<workspace::HotKeyService> keys;
    std::atomic<int> presses = 0;
    std::atomic<int> releases = 0;
};

TEST_F(X11HotKeysTest, a_grab_holds_every_lock_variant_and_is_given_back) {
    auto id = register_now(*keys, alt_shift_space);
    ASSERT_TRUE(id) << id.error().with_causes();
    // A grab matches modifiers exactly, so Alt+Shift+Space needs one each for no lock, Caps Lock,
    // Num Lock and both.
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        EXPECT_FALSE(other_client_can_grab(other, XK_space, Mod1Mask | ShiftMask | locks)) << locks;
    keys->unregister_key(*id);
    EXPECT_TRUE(other_client_can_grab(other, XK_space, Mod1Mask | ShiftMask));
    EXPECT_TRUE(other_client_can_grab(other, XK_space, Mod1Mask | ShiftMask | Mod2Mask));
}

TEST_F(X11HotKeysTest, a_key_another_client_holds_is_taken_and_leaves_no_grab_behind) {
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    // Held with Num Lock only, so the service's other three variants succeed.
    XGrabKey(other, space, Mod1Mask | ShiftMask | Mod2Mask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    auto id = register_now(*keys, alt_shift_space);
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().is(workspace::HotKeyErrorKind::Taken));
    EXPECT_EQ(id.error().message(), "another program holds it");
    EXPECT_TRUE(other_client_can_grab(other, XK_space, Mod1Mask | ShiftMask));
}

TEST_F(X11HotKeysTest, a_press_with_caps_lock_and_num_lock_on_reaches_the_listener_once) {
    auto id = register_now(*keys, alt_shift_space);
    ASSERT_TRUE(id) << id.error().with_causes();
    XkbLockModifiers(other, XkbUseCoreKbd, LockMask | Mod2Mask, LockMask | Mod2Mask);
    XSync(other, False);
    tap({XK_Alt_L, XK_Shift_L, XK_space});
    ASSERT_TRUE(wait_for(presses, 1));
    ASSERT_TRUE(wait_for(releases, 1));
    // Shift is left out here. If this tap counted, the full chord after it would bring `presses`
    // to 3, not 2.
    tap({XK_Alt_L, XK_space});
    tap({XK_Alt_L, XK_Shift_L, XK_space});
    ASSERT_TRUE(wait_for(presses, 2));
    // Leaves time for a surplus press to arrive before the exact count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(presses, 2) << "Alt+Space alone is not the key";
}

}  // namespace
}  // namespace app
