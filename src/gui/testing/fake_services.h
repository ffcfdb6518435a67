/*
 * Calls made through the service interfaces land in public fields, which a test reads and sets
 * directly. FakeServices shares its three fakes with the application, so what views do after
 * install shows up in the test's own object. Prompts and notification clicks take two steps: the
 * caller leaves a callback, and the test runs it when it chooses.
 */
#pragma once

// Fakes of the platform services that record what views ask for and answer
// as the test says.

#include <deque>

#include "gui/services.h"

namespace gui::testing {

// Text and image are held apart: writing one leaves the other in place.
class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override {
        // Only the plain text is handed out; the rest of what was written can be read from `text`.
        if (!text) return std::nullopt;
        return text->plain;
    }
    // The write count serves as the mark, so it differs after each write. Setting the fields
    // directly does not move it.
    std::uint64_t mark() override { return writes; }
    void write(const ClipboardText& content) override {
        ++writes;
        text = content;
    }
    std::optional<QImage> read_image() override { return image; }
    std::vector<QString> read_paths() override { return paths; }
    void write_image(const QImage& written) override {
        ++writes;
        image = written;
    }

    std::optional<ClipboardText> text;
    std::optional<QImage> image;
    std::vector<QString> paths;
    // Counts the writes; a test stands for another program's copy by adding one.
    std::uint64_t writes = 0;
};

class FakePathPrompter final : public PathPrompter {
public:
    struct Request {
        PathPromptOptions options;
        std::function<void(std::optional<std::vector<QString>>)> answer;
    };
    void prompt(const PathPromptOptions& options,
                std::function<void(std::optional<std::vector<QString>>)> answer) override {
        // Nothing is answered here, so the view stays waiting until the test calls answer().
        requests.push_back({options, std::move(answer)});
    }
    // Answers the oldest open prompt.
    void answer(std::optional<std::vector<QString>> paths) {
        // With no prompt open the answer is dropped and no failure is reported.
        if (requests.empty()) return;
        // Taken off the queue before the callback runs, so a callback that opens another prompt
        // only adds to the end.
        Request r = std::move(requests.front());
        requests.pop_front();
        r.answer(std::move(paths));
    }
    std::deque<Request> requests;
};

class FakeDesktop final : public Desktop {
public:
    base::Result<void> open_url(const QUrl& url) override {
        // Recorded before the failure is decided, so a refused URL is listed as well.
        opened.push_back(url);
        if (fail_open) return base::fail("Opening URLs fails in this test.");
        return {};
    }
    void reveal_path(const QString& path) override { revealed.push_back(path); }
    struct SystemNotification {
        QString tag;
        QString title;
        QString body;
        friend bool operator==(const SystemNotification&, const SystemNotification&) = default;
    };
    void notify(const QString& tag, const QString& title, const QString& body) override {
        notifications.push_back({tag, title, body});
    }
    void on_notification_click(std::function<void(const QString& tag)> handler) override {
        // One handler is held; a later one replaces it.
        click_handler = std::move(handler);
    }
    // The user clicks the notification of that tag.
    void click(const QString& tag) const {
        // The tag is passed on without a look at `notifications`, and a click before a handler is
        // set does nothing.
        if (click_handler) click_handler(tag);
    }
    std::function<void(const QString&)> click_handler;

    bool fail_open = false;
    std::vector<QUrl> opened;
    std::vector<QString> revealed;
    std::vector<SystemNotification> notifications;
};

// Copies of this struct share the same three fakes.
struct FakeServices {
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakePathPrompter> paths = std::make_shared<FakePathPrompter>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    // Installs the fakes as the application's services.
    void install(runtime::App& app) const { app.set_global(PlatformServices{clipboard, paths, desktop}); }
};

}  // namespace gui::testing
