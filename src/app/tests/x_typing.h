#pragma once

// Keys typed into a window of the program on an X server of the test's own,
// as a person at its keyboard types them (the XTest extension). The
// connection is the test's; the server's headers stay in the source file.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace app::testing {

class XTyping {
public:
    // None when the server does not answer.
    static std::unique_ptr<XTyping> open(const std::string& display);
    ~XTyping();
    XTyping(const XTyping&) = delete;
    XTyping& operator=(const XTyping&) = delete;

    // Gives the keyboard to the top-level window of that title once it is
    // shown; false when none is within `limit`.
    bool focus_window_named(std::string_view title, std::chrono::milliseconds limit);
    // Lower-case letters, spaces and "\n" for Return, each pressed and let go.
    void type(std::string_view text);
    // A click of the first button at a point of the top-level window of that
    // title, given as fractions of its width and height; false when none is
    // shown within `limit`.
    bool click_in_window_named(std::string_view title, double x, double y, std::chrono::milliseconds limit);
    // Asks the window of that title to close, as a window manager does when
    // its close button is pressed (WM_DELETE_WINDOW); false when none is shown.
    bool close_window_named(std::string_view title);
    // Whether a top-level window of that title is shown.
    bool shown(std::string_view title);

private:
    struct Connection;
    explicit XTyping(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> m_connection;
};

}  // namespace app::testing
