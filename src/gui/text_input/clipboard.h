#pragma once

#include <optional>
#include <string>

namespace gui {

// What a copy puts on the clipboard: plain text, and an HTML form when the
// copied text came from styled elements (empty when there is none).
struct ClipboardText {
    std::string plain;
    std::string html;
    friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};

// The clipboard as text editing sees it. The window's inputs reach the one
// clipboard of the platform services (gui/services.h: `services(app)`),
// which is the system's unless a test installs a fake.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // The plain text on the clipboard as UTF-8, or nothing when it holds none.
    virtual std::optional<std::string> read_text() = 0;
    virtual void write(const ClipboardText& content) = 0;
};

// An in-memory clipboard for the editing model's tests.
class FakeTextClipboard final : public TextClipboard {
public:
    std::optional<std::string> read_text() override {
        if (!content) return std::nullopt;
        return content->plain;
    }
    void write(const ClipboardText& written) override { content = written; }

    std::optional<ClipboardText> content;
};

}  // namespace gui
