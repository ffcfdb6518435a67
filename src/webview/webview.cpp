#include "webview/webview.h"

#include <cmath>
#include <map>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

#include "base/log.h"
#include "webview/navigation.h"

namespace webview {

namespace {

std::optional<std::filesystem::path>& folder_cell() {
    static std::optional<std::filesystem::path> cell;
    return cell;
}

// One profile for every web view: made with the first, deleted after the
// last page, which must go before it.
std::shared_ptr<QWebEngineProfile> shared_profile() {
    static std::weak_ptr<QWebEngineProfile> cell;
    if (auto kept = cell.lock()) return kept;
    auto* profile = new QWebEngineProfile(QStringLiteral("webview"));
    if (const auto& folder = folder_cell()) {
        const QString path = QString::fromStdString(folder->string());
        profile->setPersistentStoragePath(path);
        profile->setCachePath(path + "/cache");
    }
    profile->setHttpAcceptLanguage(QLocale::system().uiLanguages().join(QStringLiteral(", ")));
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    std::shared_ptr<QWebEngineProfile> made(profile, [](QWebEngineProfile* p) { delete p; });
    cell = made;
    return made;
}

QRect device_rect(const Bounds& b) {
    // Edges rounded, not sizes, so that neighbours meet.
    const long left = std::lround(b.left);
    const long top = std::lround(b.top);
    return QRect(int(left), int(top), int(std::lround(b.left + b.width) - left),
                 int(std::lround(b.top + b.height) - top));
}

class Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, std::string start_origin, runtime::Sender<std::string> refused)
        : QWebEnginePage(profile), m_start_origin(std::move(start_origin)), m_refused(std::move(refused)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
        if (!main_frame) return true;
        return on_navigation(m_start_origin, url.toString(QUrl::FullyEncoded).toStdString(), m_refused);
    }

private:
    std::string m_start_origin;
    runtime::Sender<std::string> m_refused;
};

// Gives the keyboard focus back to the window for a press that reached it:
// presses inside the page go to the engine and never come here.
class FocusReturn final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (auto* host = qobject_cast<QWidget*>(watched)) host->setFocus(Qt::MouseFocusReason);
        }
        return false;
    }
};

// The engine stops the whole program when a page goes while it prints:
// a page let go under a print is hidden and kept here, with the profile it
// needs, until its last print has answered or its renderer is gone.
struct Leftover {
    QPointer<QWebEngineView> view;
    QPointer<QWebEnginePage> page;
    std::shared_ptr<QWebEngineProfile> profile;
    int printing = 0;
};

std::map<const QWebEnginePage*, Leftover>& leftovers() {
    static std::map<const QWebEnginePage*, Leftover> kept;
    return kept;
}

// After the engine's call has returned: the page is not deleted inside it.
void drop_leftover(const QWebEnginePage* page) {
    auto it = leftovers().find(page);
    if (it == leftovers().end()) return;
    auto held = std::make_shared<Leftover>(std::move(it->second));
    leftovers().erase(it);
    QTimer::singleShot(0, [held] {
        delete held->view.data();
        delete held->page.data();
        held->profile.reset();
    });
}

void print_answered(const QWebEnginePage* page) {
    auto it = leftovers().find(page);
    if (it != leftovers().end() && --it->second.printing <= 0) drop_leftover(page);
}

}  // namespace

std::size_t pages_kept_for_printing() { return leftovers().size(); }

// The engine's objects of one web view and the requests under way.
class Native {
public:
    Native(std::shared_ptr<QWebEngineProfile> profile, QWidget* host) : m_profile(std::move(profile)), m_host(host) {}
    ~Native() {
        end_requests();
        if (m_host && m_focus_return) m_host->removeEventFilter(m_focus_return);
        delete m_focus_return.data();
        if (m_printing > 0 && m_page && !m_renderer_gone) {
            if (m_view) m_view->hide();
            leftovers()[m_page.data()] =
                Leftover{m_view, QPointer<QWebEnginePage>(m_page.data()), m_profile, m_printing};
            return;
        }
        delete m_view.data();
        delete m_page.data();
        // The profile goes after its last page.
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    std::uint64_t hold(runtime::OneshotSender<WebView::Bytes> sender) {
        const std::uint64_t id = ++m_next;
        m_pending.emplace(id, std::move(sender));
        return id;
    }
    void answer(std::uint64_t id, WebView::Bytes bytes) {
        auto it = m_pending.find(id);
        if (it == m_pending.end()) return;
        runtime::OneshotSender<WebView::Bytes> sender = std::move(it->second);
        m_pending.erase(it);
        (void)sender.send(std::move(bytes));
    }
    // A renderer that died never calls back: its requests end now.
    void end_requests() {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& [id, sender] : pending) (void)sender.send(base::fail(std::string(went_away)));
    }

    std::shared_ptr<QWebEngineProfile> m_profile;
    QPointer<QWidget> m_host;
    QPointer<QWebEngineView> m_view;
    QPointer<Page> m_page;
    QPointer<FocusReturn> m_focus_return;
    // What the element paints while the view is parked.
    QImage m_picture;
    bool m_parked = false;
    // Until the page loads again, nothing would answer a print.
    bool m_renderer_gone = false;
    int m_printing = 0;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, runtime::OneshotSender<WebView::Bytes>> m_pending;
};

void prepare_web_engine() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-pinch")) {
        if (!flags.isEmpty()) flags += ' ';
        flags += "--disable-pinch";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    // The engine's sandbox refuses to start as root; there is no other way
    // to show a page there.
    if (::geteuid() == 0 && qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty()) {
        QM_WARN("running as root: web pages are shown without the web engine's sandbox");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void set_data_folder(std::filesystem::path folder) {
    if (!folder_cell()) folder_cell() = std::move(folder);
}

std::optional<std::filesystem::path> data_folder() { return folder_cell(); }

base::Result<runtime::Entity<WebView>> WebView::create(const std::string& url, gui::Window& window, runtime::App& app) {
    QWidget* host = window.widget();
    if (!host)
        return base::fail(base::Error(std::string(creation_failure))
                              .with_cause(base::Error("The window has no surface to hold a page.")));
    auto [refused, receiver] = runtime::unbounded_channel<std::string>();
    auto native = std::make_shared<Native>(shared_profile(), host);

    auto* page = new Page(native->m_profile.get(), start_origin_of(url), refused);
    native->m_page = page;
    QObject::connect(page, &QWebEnginePage::newWindowRequested, [refused](QWebEngineNewWindowRequest& request) mutable {
        // Never opened in: the page gets no window.
        on_new_window(request.requestedUrl().toString(QUrl::FullyEncoded).toStdString(), refused);
    });
    refused.reset();
    // Unanswered, a request would wait for ever; denied, the page hears its error.
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
    std::weak_ptr<Native> weak_native = native;
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated,
                     [weak_native](QWebEnginePage::RenderProcessTerminationStatus, int) {
                         if (auto n = weak_native.lock()) {
                             n->m_renderer_gone = true;
                             n->m_printing = 0;
                             n->end_requests();
                         }
                     });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, [page] { drop_leftover(page); });
    QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, [weak_native](qint64 pid) {
        if (auto n = weak_native.lock(); n && pid > 0) n->m_renderer_gone = false;
    });

    auto* view = new QWebEngineView(host);
    native->m_view = view;
    view->setPage(page);
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, [view] { view->hide(); });
    view->setZoomFactor(1.0);
    view->setGeometry(0, 0, 0, 0);
    view->show();
    view->raise();
    page->load(QUrl(QString::fromStdString(url)));

    auto* focus_return = new FocusReturn();
    host->installEventFilter(focus_return);
    native->m_focus_return = focus_return;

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
    std::vector<int> holders;
    if (own) {
        for (int i = own->parent; i >= 0; i = frame.nodes[std::size_t(i)].parent) holders.push_back(i);
    }
    auto layered = [](const gui::FrameNode& n) { return n.in_deferred || n.is_overlay; };
    for (std::size_t i = 0; i < frame.nodes.size(); ++i) {
        const gui::FrameNode& n = frame.nodes[i];
        if (!layered(n) || n.passthrough || !n.visible) continue;
        if (n.parent >= 0 && layered(frame.nodes[std::size_t(n.parent)])) continue;
        if (std::find(holders.begin(), holders.end(), int(i)) != holders.end()) continue;
        if (n.bounds.intersects(bounds)) return true;
    }
    return false;
}

}  // namespace

void WebView::follow_bounds(const runtime::WeakEntity<WebView>& self, const QRectF& rect, gui::Window& window,
                            runtime::App& app) {
    const Bounds bounds{float(rect.left()), float(rect.top()), float(rect.width()), float(rect.height())};
    const std::string own_id = "webview-" + std::to_string(std::uint64_t(self.entity_id()));
    const bool covered = covered_by_overlay(window.frame(), own_id, rect);
    self.update_if_live(app, [&](WebView& v, runtime::Context<WebView>& cx) { v.place(bounds, covered, cx); });
}

void WebView::place(const Bounds& bounds, bool covered, runtime::Context<WebView>& cx) {
    Native& n = *m_native;
    if (!n.m_view) return;
    const bool moved = !m_last_bounds || *m_last_bounds != bounds;
    if (covered != n.m_parked) {
        n.m_parked = covered;
        if (covered) {
            // The page as it was just before, for the element to paint.
            n.m_picture = n.m_view->grab().toImage();
            const QRect at = device_rect(bounds);
            n.m_view->move(-at.width() - at.left() - 1024, 0);
        } else {
            n.m_picture = QImage();
            n.m_view->setGeometry(device_rect(bounds));
        }
        m_last_bounds = bounds;
        cx.notify();
        return;
    }
    if (!moved) return;
    m_last_bounds = bounds;
    if (n.m_parked) {
        const QRect at = device_rect(bounds);
        n.m_view->resize(at.size());
        n.m_view->move(-at.width() - at.left() - 1024, 0);
        return;
    }
    n.m_view->setGeometry(device_rect(bounds));
}

bool WebView::parked() const { return m_native && m_native->m_parked; }

QWidget* WebView::widget() const { return m_native ? m_native->m_view.data() : nullptr; }

void WebView::focus() const {
    if (m_native && m_native->m_view) m_native->m_view->setFocus(Qt::OtherFocusReason);
}

void WebView::set_visible(bool visible, gui::Window& window) {
    if (visible == m_visible) return;
    m_visible = visible;
    if (m_native && m_native->m_view) {
        if (!visible) {
            if (m_native->m_host) m_native->m_host->setFocus(Qt::OtherFocusReason);
            m_native->m_view->hide();
        } else {
            m_native->m_view->show();
        }
    }
    window.request_frame();
}

void WebView::run_script(std::string_view script) const {
    if (!m_native || !m_native->m_page) {
        QM_LOG_TO("qm_webview::native", ::base::log::Level::Warn, "web view: a script did not run: {}",
                  "the page is closed");
        return;
    }
    m_native->m_page->runJavaScript(QString::fromUtf8(script.data(), qsizetype(script.size())));
}

namespace {

runtime::Task<WebView::Bytes> wait_for(runtime::OneshotReceiver<WebView::Bytes> receiver, runtime::App& app) {
    return app.spawn([receiver = std::move(receiver)]() mutable -> runtime::Task<WebView::Bytes> {
        std::optional<WebView::Bytes> bytes = co_await receiver.recv();
        if (!bytes) co_return base::fail(std::string(went_away));
        co_return std::move(*bytes);
    });
}

runtime::Task<WebView::Bytes> failed(std::string message, runtime::App& app) {
    auto [sender, receiver] = runtime::oneshot_channel<WebView::Bytes>();
    (void)sender.send(base::fail(std::move(message)));
    return wait_for(std::move(receiver), app);
}

}  // namespace

runtime::Task<WebView::Bytes> WebView::print_pdf(float width, float height, runtime::App& app) const {
    if (!m_native || !m_native->m_page || m_native->m_renderer_gone) return failed(std::string(went_away), app);
    auto [sender, receiver] = runtime::oneshot_channel<Bytes>();
    const std::uint64_t id = m_native->hold(std::move(sender));
    const QPageSize size(QSizeF(double(width) / 96.0, double(height) / 96.0), QPageSize::Inch, QString(),
                         QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
    std::weak_ptr<Native> weak = m_native;
    const QWebEnginePage* page = m_native->m_page.data();
    ++m_native->m_printing;
    m_native->m_page->printToPdf(
        [weak, id, page](const QByteArray& pdf) {
            auto n = weak.lock();
            if (!n) {
                print_answered(page);
                return;
            }
            if (n->m_printing > 0) --n->m_printing;
            if (pdf.isEmpty()) {
                n->answer(id, base::fail("the page could not be made a PDF"));
                return;
            }
            n->answer(id, pdf);
        },
        layout);
    return wait_for(std::move(receiver), app);
}

runtime::Task<WebView::Bytes> WebView::print_pdf_part(QRectF, runtime::App& app) const {
    return failed(std::string(printed_whole), app);
}

runtime::Task<WebView::Bytes> WebView::picture(std::optional<QRectF>, runtime::App& app) const {
    if (!m_native || !m_native->m_view) return failed(std::string(went_away), app);
    const QPixmap shot = m_native->m_view->grab();
    QByteArray png;
    QBuffer buffer(&png);
    if (shot.isNull() || !buffer.open(QIODevice::WriteOnly) || !shot.save(&buffer, "PNG"))
        return failed("the page could not be pictured", app);
    return runtime::Task<Bytes>::ready(std::move(png));
}

}  // namespace webview
