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

// The clipboard as text editing sees it. The window gives its text inputs the
// system clipboard (`SystemTextClipboard`); tests give them a fake.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // The plain text on the clipboard as UTF-8, or nothing when it holds none.
    virtual std::optional<std::string> read_text() = 0;
    virtual void write(const ClipboardText& content) = 0;
};

// The application's clipboard through QGuiApplication; needs one to exist.
class SystemTextClipboard final : public TextClipboard {
public:
    std::optional<std::string> read_text() override;
    void write(const ClipboardText& content) override;
};

// An in-memory clipboard for tests.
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
