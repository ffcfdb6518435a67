/*
 * Lays a web engine view over an element of a program window and answers requests made of the
 * page. `create` builds a `Native`, which owns the engine's view, and gives the engine hooks that
 * refer back to it weakly. At each layout of the element, `follow_bounds` looks for overlays and
 * `place` then moves the live widget or parks it outside, while the canvas from `render` paints
 * the stored picture instead. PDF requests wait in a table inside `Native` until the engine's
 * callback, a dead renderer or the destructor answers them. Pictures bypass that table: they grab
 * the widget at once or poll it with a timer.
 */
#include "webview/webview.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"
#include "gui/overlay.h"
#include "gui/window.h"
#include "web_engine/engine.h"
#include "webview/file_choice.h"
#include "webview/folder_upload.h"
#include "webview/navigation.h"

namespace webview {

namespace {

// Built at first use and shared by the setter, the getter and `create`, so no order of static
// initialisation matters.
std::optional<std::filesystem::path>& folder_cell() {
    static std::optional<std::filesystem::path> cell;
    return cell;
}

// With left 0.4 and width 10.3 the right edge 10.7 rounds to 11, so the rectangle is 11 wide and a
// neighbour starting at 10.7 begins at 11. Rounding the width by itself would give 10 and leave a
// gap of one pixel.
QRect device_rect(const Bounds& b) {
    // Edges rounded, not sizes, so that neighbours meet.
    const long left = std::lround(b.left);
    const long top = std::lround(b.top);
    return QRect(int(left), int(top), int(std::lround(b.left + b.width) - left),
                 int(std::lround(b.top + b.height) - top));
}

// Gives the keyboard focus back to the window for a press that reached it:
// presses inside the page go to the engine and never come here.
class FocusReturn final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends the second press of a double click as its own event type, so both are looked
        // for.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (auto* host = qobject_cast<QWidget*>(watched)) host->setFocus(Qt::MouseFocusReason);
        }
        // The event is only watched: false lets the host handle the press as usual.
        return false;
    }
};

}  // namespace

// Counts zero when there is no engine to ask.
std::size_t pages_kept_for_printing() {
    auto engine = web_engine::engine();
    return engine ? (*engine)->views_kept_for_printing() : 0;
}

// The engine's view of one web view and the requests under way.
class Native {
public:
    explicit Native(QWidget* host) : m_host(host) {}
    // By now no weak pointer to this object can be locked, so neither a hook nor a print callback
    // could still answer a waiter; the requests are therefore ended here, before the view goes.
    ~Native() {
        end_requests();
        // The host may have been destroyed first, in which case its pointer is null and there is
        // nothing to take the filter from.
        if (m_host && m_focus_return) m_host->removeEventFilter(m_focus_return);
        delete m_focus_return.data();
        // A view that prints is kept by the engine until the print answers.
        m_view.reset();
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // Ids count up from 1 and are not given out again when a request ends, so a late callback
    // cannot answer a newer request.
    std::uint64_t hold(runtime::OneshotSender<WebView::Bytes> sender) {
        const std::uint64_t id = ++m_next;
        m_pending.emplace(id, std::move(sender));
        return id;
    }
    // An id that is no longer in the table is ignored: `end_requests` has already told that
    // waiter. The entry is erased before the send, so whatever the send sets off finds the request
    // gone.
    void answer(std::uint64_t id, WebView::Bytes bytes) {
        auto it = m_pending.find(id);
        if (it == m_pending.end()) return;
        runtime::OneshotSender<WebView::Bytes> sender = std::move(it->second);
        m_pending.erase(it);
        (void)sender.send(std::move(bytes));
    }
    // A renderer that died never calls back: its requests end now.
    void end_requests() {
        // The table is emptied before the first send, so a request added meanwhile goes into the
        // fresh table and not into the one being walked.
        auto pending = std::move(m_pending);
        // A map that was moved from is valid but its content is unspecified; clearing makes it
        // surely empty.
        m_pending.clear();
        for (auto& [id, sender] : pending) (void)sender.send(base::fail(std::string(went_away)));
    }
    QWidget* widget() const { return m_view ? m_view->widget() : nullptr; }

    // Becomes null when Qt destroys the host, which this object does not own.
    QPointer<QWidget> m_host;
    std::unique_ptr<web_engine::View> m_view;
    // Made without a Qt parent, so the destructor here has to delete it.
    QPointer<FocusReturn> m_focus_return;
    // What the element paints while the view is parked.
    QImage m_picture;
    // Changed only by `place`; the canvas reads it to decide whether to paint `m_picture`.
    bool m_parked = false;
    // Until the page loads again, nothing would answer a print.
    bool m_renderer_gone = false;
    std::uint64_t m_next = 0;
    // Filled only by `print_pdf`; each entry is sent exactly one answer.
    std::map<std::uint64_t, runtime::OneshotSender<WebView::Bytes>> m_pending;
};

// Only collects the changes and applies none of them; a variable that needs no change gets no
// entry.
platform::EnvChanges web_engine_environment() {
    platform::EnvChanges changes;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Flags already set are kept and the new one is added after a space: "--a" becomes "--a
    // --disable-pinch". If the flag is there already, the variable is left alone.
    if (!flags.contains("--disable-pinch")) {
        if (!flags.isEmpty()) flags += ' ';
        flags += "--disable-pinch";
        changes.push_back({"QTWEBENGINE_CHROMIUM_FLAGS", flags.toStdString()});
    }
    if (qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"))
        changes.push_back({"QTWEBENGINE_REMOTE_DEBUGGING", std::nullopt});
    // The engine's sandbox refuses to start as root; there is no other way
    // to show a page there.
    if (::geteuid() == 0 && qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty()) {
        QM_WARN("running as root: web pages are shown without the web engine's sandbox");
        changes.push_back({"QTWEBENGINE_DISABLE_SANDBOX", "1"});
    }
    return changes;
}

// A later call is dropped silently. `create` reads the folder for each view and passes an empty
// path when none is set, so this belongs before the first page.
void set_data_folder(std::filesystem::path folder) {
    if (!folder_cell()) folder_cell() = std::move(folder);
}

std::optional<std::filesystem::path> data_folder() { return folder_cell(); }

namespace {

// The engine lists a chosen folder's tree on the window's thread: it is
// given the folder only once that tree has answered off it, and nothing
// otherwise, the reason told in the window. The page keeps what its input
// held before.
runtime::Task<void> hand_folder_over(runtime::App& app, std::weak_ptr<gui::Window*> window, QString folder,
                                     web_engine::FileAnswer answer) {
    // The task is detached and outlives the prompt's callback, so the folder and the answer are
    // taken by value and live in the coroutine across the wait.
    auto reached = reach_upload_folder(app, folder.toStdString());
    base::Result<void> ok = co_await std::move(reached);
    if (ok) {
        answer(QStringList{folder});
        co_return;
    }
    // The page is answered before the window is looked up, so its input is released even if the
    // window has gone.
    answer(std::nullopt);
    QM_WARN("a folder upload was given up: {}", ok.error().message());
    // Two things can be missing: the shared handle itself, or the window it points to.
    auto shown = window.lock();
    if (!shown || !*shown) co_return;
    gui::Notification told;
    told.id = "webview-folder-upload";
    told.text = fmt::format("Nothing was uploaded from {}. {}", folder.toStdString(), ok.error().message());
    told.kind = gui::NotificationKind::Error;
    told.auto_dismiss = std::nullopt;
    (*shown)->notify(std::move(told));
}

}  // namespace

base::Result<runtime::Entity<WebView>> WebView::create(const std::string& url, gui::Window& window, runtime::App& app) {
    QWidget* host = window.widget();
    if (!host)
        return base::fail(base::Error(std::string(creation_failure))
                              .with_cause(base::Error("The window has no surface to hold a page.")));
    // Both refusals come before anything is made, so a failed `create` leaves no view or filter
    // behind.
    auto engine = web_engine::engine();
    if (!engine) return base::fail(base::Error(std::string(creation_failure)).with_cause(std::move(engine.error())));
    auto [refused, receiver] = runtime::unbounded_channel<std::string>();
    auto native = std::make_shared<Native>(host);
    // The hooks end up inside the view that `Native` owns; a strong pointer in them would form a
    // cycle and neither would ever be released.
    std::weak_ptr<Native> weak_native = native;
    web_engine::ViewHooks hooks{
        .navigation =
            [start = start_origin_of(url), refused](const QUrl& to) mutable {
                return on_navigation(start, to.toString(QUrl::FullyEncoded).toStdString(), refused);
            },
        // Never opened in: the page gets no window.
        .new_window =
            [refused](const QUrl& to) mutable {
                on_new_window(to.toString(QUrl::FullyEncoded).toStdString(), refused);
            },
        .renderer_ended =
            [weak_native] {
                if (auto n = weak_native.lock()) {
                    // Set before the requests end, so that a waiter which prints again at once is
                    // refused and not held for an answer that cannot come.
                    n->m_renderer_gone = true;
                    n->end_requests();
                }
            },
        .renderer_started =
            [weak_native] {
                if (auto n = weak_native.lock()) n->m_renderer_gone = false;
            },
        .choose_files =
            [&app, window = window.weak_handle()](const web_engine::FileChoice& choice, web_engine::FileAnswer answer) {
                const bool folder = choice.kind == web_engine::FileChoice::Kind::Folder;
                gui::services(app).paths->prompt(
                    prompt_for(choice), [&app, window, folder, answer = std::move(answer)](
                                            std::optional<std::vector<QString>> paths) mutable {
                        // No paths at all and an empty list are different answers: the first is
                        // passed on as nothing chosen, the second as an empty list.
                        if (!paths) return answer(std::nullopt);
                        if (!folder || paths->empty()) return answer(QStringList(paths->begin(), paths->end()));
                        // Only the first path counts for a folder choice, and the answer moves
                        // into the task, which alone is then responsible for giving it.
                        app.spawn(hand_folder_over(app, window, paths->front(), std::move(answer))).detach();
                    });
            }};
    // From here only the hooks hold senders, so the channel can close when the view lets go of
    // them; this copy would keep it open until the function returns.
    refused.reset();
    const auto& folder = folder_cell();
    const web_engine::ViewProfile profile{
        .storage_folder = folder ? QString::fromStdString(folder->string()) : QString(),
        .accept_language = QLocale::system().uiLanguages().join(QStringLiteral(", "))};
    native->m_view = (*engine)->make_view(host, profile, std::move(hooks));
    // Loading starts after the hooks are in place, so the first navigation passes through them
    // too.
    native->m_view->load(QUrl(QString::fromStdString(url)));

    auto* focus_return = new FocusReturn();
    host->installEventFilter(focus_return);
    native->m_focus_return = focus_return;

    // The entity's `WebView` holds the lasting strong reference to `Native`; the local one ends
    // with this function.
    auto entity = app.new_entity<WebView>([&] {
        WebView v;
        v.m_native = native;
        return v;
    });
    app.spawn(open_outside_links(std::move(receiver), app)).detach();
    return entity;
}

gui::Element WebView::render(gui::Window&, runtime::Context<WebView>& cx) {
    const runtime::WeakEntity<WebView> self = cx.weak_entity();
    // Held weakly, so an element that is painted after its page has gone draws nothing and does
    // not keep the page alive.
    std::weak_ptr<Native> native = m_native;
    return gui::canvas([native](QPainter& painter, const QRectF& bounds, const gui::Window&) {
               auto n = native.lock();
               if (!n || !n->m_parked || n->m_picture.isNull()) return;
               painter.drawImage(bounds, n->m_picture);
           })
        .id("webview-" + std::to_string(std::uint64_t(cx.entity_id())))
        .size_full()
        .on_layout([self](const QRectF& bounds, gui::Window& window, runtime::App& app) {
            follow_bounds(self, bounds, window, app);
        });
}

namespace {

// Whether an overlay layer of the frame (a popover, a dialog with its
// backdrop, a notification, a tooltip) other than one holding the view
// overlaps it.
bool covered_by_overlay(const gui::Frame& frame, std::string_view own_id, const QRectF& bounds) {
    const gui::FrameNode* own = frame.find(own_id);
    // The view's ancestors. A page inside a dialog lies within that dialog's bounds, and without
    // this list it would be parked by its own container. If the element is not found, the list
    // stays empty and every layer counts.
    std::vector<int> holders;
    if (own) {
        for (int i = own->parent; i >= 0; i = frame.nodes[std::size_t(i)].parent) holders.push_back(i);
    }
    auto layered = [](const gui::FrameNode& n) { return n.in_deferred || n.is_overlay; };
    for (std::size_t i = 0; i < frame.nodes.size(); ++i) {
        const gui::FrameNode& n = frame.nodes[i];
        if (!layered(n) || n.passthrough || !n.visible) continue;
        // Only the node where a layer begins is tested. For a dialog at node 5 with a button at
        // node 6 inside it, node 5 is compared and node 6 is skipped because its parent is already
        // layered.
        if (n.parent >= 0 && layered(frame.nodes[std::size_t(n.parent)])) continue;
        if (std::find(holders.begin(), holders.end(), int(i)) != holders.end()) continue;
        // Needs a shared area: rectangles that merely touch at an edge do not count, nor does a
        // view of zero size.
        if (n.bounds.intersects(bounds)) return true;
    }
    return false;
}

}  // namespace

void WebView::follow_bounds(const runtime::WeakEntity<WebView>& self, const QRectF& rect, gui::Window& window,
                            runtime::App& app) {
    const Bounds bounds{float(rect.left()), float(rect.top()), float(rect.width()), float(rect.height())};
    // Must be spelled as in `render`; otherwise the frame lookup fails and a dialog holding the
    // view would count as covering it.
    const std::string own_id = "webview-" + std::to_string(std::uint64_t(self.entity_id()));
    const bool covered = covered_by_overlay(window.frame(), own_id, rect);
    self.update_if_live(app, [&](WebView& v, runtime::Context<WebView>& cx) { v.place(bounds, covered, cx); });
}

void WebView::place(const Bounds& bounds, bool covered, runtime::Context<WebView>& cx) {
    Native& n = *m_native;
    QWidget* view = n.widget();
    if (!view) return;
    // True at the first layout too, when there are no earlier bounds.
    const bool moved = !m_last_bounds || *m_last_bounds != bounds;
    if (covered != n.m_parked) {
        n.m_parked = covered;
        if (covered) {
            // The page as it was just before, for the element to paint.
            n.m_picture = view->grab().toImage();
            const QRect at = device_rect(bounds);
            // Far enough left to be out of sight at any width: a view at left 200 and 800 wide
            // goes to x = -2024, so its right edge is at -1224.
            view->move(-at.width() - at.left() - 1024, 0);
        } else {
            // Dropped as soon as the live view is back, since a picture of a whole page takes much
            // memory and the next overlap takes a new one.
            n.m_picture = QImage();
            view->setGeometry(device_rect(bounds));
        }
        m_last_bounds = bounds;
        // The element has to be drawn again, now with the picture or now without it.
        cx.notify();
        return;
    }
    // Layout runs every frame; an unchanged place leaves the widget untouched.
    if (!moved) return;
    m_last_bounds = bounds;
    // The live page takes the new size while out of sight, so it is laid out correctly when it
    // returns. Until then the old picture is stretched to the new bounds.
    if (n.m_parked) {
        const QRect at = device_rect(bounds);
        view->resize(at.size());
        view->move(-at.width() - at.left() - 1024, 0);
        return;
    }
    view->setGeometry(device_rect(bounds));
}

void WebView::keep_outside(const Bounds& bounds) {
    QWidget* view = widget();
    if (!view) return;
    // Recorded as `place` would record it, but the view does not count as parked and no picture is
    // taken.
    m_last_bounds = bounds;
    view->setGeometry(device_rect(bounds));
    view->show();
}

bool WebView::parked() const { return m_native && m_native->m_parked; }

QWidget* WebView::widget() const { return m_native ? m_native->widget() : nullptr; }

void WebView::focus() const {
    if (QWidget* view = widget()) view->setFocus(Qt::OtherFocusReason);
}

void WebView::set_visible(bool visible, gui::Window& window) {
    if (visible == m_visible) return;
    m_visible = visible;
    if (QWidget* view = widget()) {
        if (!visible) {
            // Done before hiding, because Qt would otherwise pass the focus of a hidden widget to
            // one of its own choosing.
            if (m_native->m_host) m_native->m_host->setFocus(Qt::OtherFocusReason);
            view->hide();
        } else {
            view->show();
        }
    }
    window.request_frame();
}

void WebView::run_script(std::string_view script) const {
    if (!m_native || !m_native->m_view) {
        QM_LOG_TO("qm_webview::native", ::base::log::Level::Warn, "web view: a script did not run: {}",
                  "the page is closed");
        return;
    }
    // The length is passed along because a string view need not end in a null character.
    m_native->m_view->run_script(QString::fromUtf8(script.data(), qsizetype(script.size())));
}

namespace {

runtime::Task<WebView::Bytes> wait_for(runtime::OneshotReceiver<WebView::Bytes> receiver, runtime::App& app) {
    return app.spawn([receiver = std::move(receiver)]() mutable -> runtime::Task<WebView::Bytes> {
        // An empty result means the sender was dropped without an answer, as when a polling timer
        // is destroyed with its view; the caller then gets the same error as for a closed page.
        std::optional<WebView::Bytes> bytes = co_await receiver.recv();
        if (!bytes) co_return base::fail(std::string(went_away));
        co_return std::move(*bytes);
    });
}

// The error is sent before anyone waits and stays in the channel until it is read, so callers get
// an ordinary task whether the request failed at once or later.
runtime::Task<WebView::Bytes> failed(std::string message, runtime::App& app) {
    auto [sender, receiver] = runtime::oneshot_channel<WebView::Bytes>();
    (void)sender.send(base::fail(std::move(message)));
    return wait_for(std::move(receiver), app);
}

}  // namespace

runtime::Task<WebView::Bytes> WebView::print_pdf(float width, float height, runtime::App& app) const {
    if (!m_native || !m_native->m_view || m_native->m_renderer_gone) return failed(std::string(went_away), app);
    auto [sender, receiver] = runtime::oneshot_channel<Bytes>();
    // Stored before the engine is asked, so the callback finds its sender however soon it comes.
    const std::uint64_t id = m_native->hold(std::move(sender));
    // CSS counts 96 pixels to the inch: 816 by 1056 pixels become 8.5 by 11 inches. The exact
    // match keeps Qt from replacing the size with a standard one that is close.
    const QPageSize size(QSizeF(double(width) / 96.0, double(height) / 96.0), QPageSize::Inch, QString(),
                         QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
    std::weak_ptr<Native> weak = m_native;
    m_native->m_view->print_pdf(layout, [weak, id](const QByteArray& pdf) {
        // The engine may finish the print after the `WebView` has gone; the destructor has then
        // already answered, so the bytes are dropped.
        auto n = weak.lock();
        if (!n) return;
        // Empty bytes are how the engine reports a failed print.
        if (pdf.isEmpty()) {
            n->answer(id, base::fail("the page could not be made a PDF"));
            return;
        }
        n->answer(id, pdf);
    });
    return wait_for(std::move(receiver), app);
}

// Refuses every call whatever the part.
runtime::Task<WebView::Bytes> WebView::print_pdf_part(QRectF, runtime::App& app) const {
    return failed(std::string(printed_whole), app);
}

namespace {

WebView::Bytes png_of(QWidget* view, const QRectF& clip) {
    // Widens the clip to whole pixels and never cuts it: left 10.4 with width 9.8 ends at 20.2 and
    // is grabbed from 10 to 21.
    const QPixmap shot = view->grab(clip.toAlignedRect());
    QByteArray png;
    QBuffer buffer(&png);
    if (shot.isNull() || !buffer.open(QIODevice::WriteOnly) || !shot.save(&buffer, "PNG"))
        return base::fail("the page could not be pictured");
    return png;
}

// Each look grabs the view, which blocks the loop that brings the page's
// frames in: looking every frame starved it (a 17 s wait against 0.1 s
// under the sanitizers). The pause is at least twice the last look.
constexpr int mark_poll_interval = 20;

bool shows(QWidget* view, QPointF at, const QColor& mark) {
    const QImage dot = view->grab(QRect(at.toPoint(), QSize(1, 1))).toImage();
    if (dot.isNull()) return false;
    const QColor seen = dot.pixelColor(0, 0);
    // The engine's compositing may shift a channel by a step or two.
    constexpr int slack = 8;
    // Every channel has to match: for a mark with red 255, 247 still passes and 246 does not.
    // Alpha is not compared.
    return std::abs(seen.red() - mark.red()) <= slack && std::abs(seen.green() - mark.green()) <= slack &&
           std::abs(seen.blue() - mark.blue()) <= slack;
}

}  // namespace

runtime::Task<WebView::Bytes> WebView::picture_when_marked(QRectF clip, QPointF at, QColor mark,
                                                           std::chrono::milliseconds limit, runtime::App& app) const {
    QWidget* view = widget();
    if (!view) return failed(std::string(went_away), app);
    // One look before any timer is made, so a mark that is already there costs no waiting.
    if (shows(view, at, mark)) return runtime::Task<Bytes>::ready(png_of(view, clip));
    auto [sender, receiver] = runtime::oneshot_channel<Bytes>();
    // The timer is the view's child: released with the view, it drops the
    // sender, and the wait ends with "went away".
    auto* poll = new QTimer(view);
    poll->setInterval(mark_poll_interval);
    auto held = std::make_shared<runtime::OneshotSender<Bytes>>(std::move(sender));
    // Counts from here, after the first look.
    const QDeadlineTimer deadline(limit);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, view, clip, at, mark, held, deadline] {
        QElapsedTimer looking;
        looking.start();
        // Looks before asking the deadline, so a mark that arrives by the last look still gives a
        // picture.
        const bool drawn = shows(view, at, mark);
        if (!drawn && !deadline.hasExpired()) {
            // A look of 5 ms keeps the pause at 20 ms, while one of 150 ms stretches it to 300 ms,
            // which leaves the loop most of the time to bring frames in.
            poll->setInterval(std::max(mark_poll_interval, int(2 * looking.elapsed())));
            return;
        }
        poll->stop();
        (void)held->send(drawn ? png_of(view, clip) : base::fail(std::string(not_drawn_in_time)));
        // Deleted later and not here, because the lambda now running belongs to this timer's
        // connection and would be destroyed under itself.
        poll->deleteLater();
    });
    poll->start();
    return wait_for(std::move(receiver), app);
}

runtime::Task<WebView::Bytes> WebView::picture(std::optional<QRectF> clip, runtime::App& app) const {
    QWidget* view = widget();
    if (!view) return failed(std::string(went_away), app);
    // Grabbing renders the widget itself and does not copy the screen, so a parked view can be
    // pictured as well.
    const QPixmap shot = clip ? view->grab(clip->toAlignedRect()) : view->grab();
    QByteArray png;
    QBuffer buffer(&png);
    if (shot.isNull() || !buffer.open(QIODevice::WriteOnly) || !shot.save(&buffer, "PNG"))
        return failed("the page could not be pictured", app);
    return runtime::Task<Bytes>::ready(std::move(png));
}

}  // namespace webview
