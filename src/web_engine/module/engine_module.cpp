// The web engine's module: the only code of the program that the engine's
// libraries are linked to. It depends on nothing of the program but the
// interface it implements, so that loading it brings no second copy of
// anything else.

#include <map>
#include <memory>

#include <QEventLoop>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "web_engine/engine.h"

namespace web_engine {
namespace {

// One profile for the pages of a kind: made with the first, deleted after
// the last page, which must go before it.
template <typename Make>
std::shared_ptr<QWebEngineProfile> shared_profile(std::weak_ptr<QWebEngineProfile>& cell, Make make) {
    if (auto kept = cell.lock()) return kept;
    std::shared_ptr<QWebEngineProfile> made(make(), [](QWebEngineProfile* p) { delete p; });
    cell = made;
    return made;
}

// Every view's.
QWebEngineProfile* make_view_profile(const ViewProfile& options) {
    auto* profile = new QWebEngineProfile(QStringLiteral("webview"));
    if (!options.storage_folder.isEmpty()) {
        profile->setPersistentStoragePath(options.storage_folder);
        profile->setCachePath(options.storage_folder + "/cache");
    }
    profile->setHttpAcceptLanguage(options.accept_language);
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    return profile;
}

class NavigatingPage final : public QWebEnginePage {
public:
    NavigatingPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> navigation,
                   std::function<void(const FileChoice&, FileAnswer)> choose)
        : QWebEnginePage(profile), m_navigation(std::move(navigation)), m_choose(std::move(choose)) {}

    // While the user picks files the page must stay: the engine goes on
    // with its request once this returns.
    bool choosing() const { return m_choosing > 0; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
        if (!main_frame || !m_navigation) return true;
        return m_navigation(url);
    }

    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files, const QStringList& accepted) override;

private:
    // The input's accepted kinds ("image/*", "text/csv", ".pptx") as name
    // patterns.
    static QStringList name_patterns(const QStringList& accepted) {
        QStringList patterns;
        const QMimeDatabase types;
        for (const QString& kind : accepted) {
            if (kind.startsWith('.')) {
                patterns << "*" + kind;
            } else if (kind.endsWith("/*")) {
                const QString group = kind.left(kind.size() - 1);
                for (const QMimeType& type : types.allMimeTypes())
                    if (type.name().startsWith(group)) patterns << type.globPatterns();
            } else if (const QMimeType type = types.mimeTypeForName(kind); type.isValid()) {
                patterns << type.globPatterns();
            }
        }
        patterns.removeDuplicates();
        return patterns;
    }

    static FileChoice::Kind kind_of(FileSelectionMode mode) {
        switch (mode) {
            case FileSelectOpenMultiple:
                return FileChoice::Kind::Files;
            case FileSelectUploadFolder:
                return FileChoice::Kind::Folder;
            case FileSelectSave:
                return FileChoice::Kind::Save;
            case FileSelectOpen:
                break;
        }
        return FileChoice::Kind::File;
    }

    std::function<bool(const QUrl&)> m_navigation;
    std::function<void(const FileChoice&, FileAnswer)> m_choose;
    int m_choosing = 0;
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
    // Inside its own chooser: that call lets it go when it returns.
    if (const auto* navigating = dynamic_cast<const NavigatingPage*>(it->second.page.data());
        navigating && navigating->choosing()) {
        it->second.printing = 0;
        return;
    }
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

// The engine asks for the paths and waits for them, where the program's
// picker answers later: a loop turns here until it has, as a modal dialog's
// own would. A view released meanwhile keeps its page until then.
QStringList NavigatingPage::chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                                        const QStringList& accepted) {
    if (!m_choose) return {};
    struct Waiting {
        bool answered = false;
        std::optional<QStringList> chosen;
        QPointer<QEventLoop> loop;
    };
    auto waiting = std::make_shared<Waiting>();
    QEventLoop loop;
    waiting->loop = &loop;
    ++m_choosing;
    m_choose(FileChoice{kind_of(mode), name_patterns(accepted), old_files},
             [waiting](std::optional<QStringList> chosen) {
                 if (std::exchange(waiting->answered, true)) return;
                 waiting->chosen = std::move(chosen);
                 if (waiting->loop) waiting->loop->exit(0);
             });
    // The program's quit ends this loop too, unanswered.
    if (!waiting->answered) loop.exec();
    --m_choosing;
    if (auto it = leftovers().find(this); it != leftovers().end() && it->second.printing <= 0) drop_leftover(this);
    return waiting->chosen.value_or(QStringList());
}

// What the page's signals reach while the view is held; they find it gone
// once the view is released.
struct ViewState {
    ViewHooks hooks;
    int printing = 0;
    bool renderer_gone = false;
};

class EngineView final : public View {
public:
    EngineView(QWidget* host, std::shared_ptr<QWebEngineProfile> profile, ViewHooks hooks)
        : m_profile(std::move(profile)), m_state(std::make_shared<ViewState>()) {
        m_state->hooks = std::move(hooks);
        std::weak_ptr<ViewState> weak = m_state;
        auto* page = new NavigatingPage(m_profile.get(), m_state->hooks.navigation,
                                        [weak](const FileChoice& choice, FileAnswer answer) {
                                            auto state = weak.lock();
                                            if (!state || !state->hooks.choose_files) return answer(std::nullopt);
                                            state->hooks.choose_files(choice, std::move(answer));
                                        });
        m_page = page;
        QObject::connect(page, &QWebEnginePage::newWindowRequested, [weak](QWebEngineNewWindowRequest& request) {
            // Never opened in: the page gets no window.
            if (auto state = weak.lock(); state && state->hooks.new_window)
                state->hooks.new_window(request.requestedUrl());
        });
        // Unanswered, a request would wait for ever; denied, the page hears its error.
        QObject::connect(page, &QWebEnginePage::featurePermissionRequested,
                         [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                             page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                         });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated,
                         [weak](QWebEnginePage::RenderProcessTerminationStatus, int) {
                             if (auto state = weak.lock()) {
                                 state->renderer_gone = true;
                                 state->printing = 0;
                                 if (state->hooks.renderer_ended) state->hooks.renderer_ended();
                             }
                         });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, [page] { drop_leftover(page); });
        QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, [weak](qint64 pid) {
            auto state = weak.lock();
            if (!state || pid <= 0) return;
            state->renderer_gone = false;
            if (state->hooks.renderer_started) state->hooks.renderer_started();
        });

        auto* view = new QWebEngineView(host);
        m_view = view;
        view->setPage(page);
        QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, [view] { view->hide(); });
        view->setZoomFactor(1.0);
        view->setGeometry(0, 0, 0, 0);
        view->show();
        view->raise();
    }

    ~EngineView() override {
        if (m_page && ((m_state->printing > 0 && !m_state->renderer_gone) || m_page->choosing())) {
            if (m_view) m_view->hide();
            leftovers()[m_page.data()] = Leftover{m_view, QPointer<QWebEnginePage>(m_page.data()), m_profile,
                                                  m_state->renderer_gone ? 0 : m_state->printing};
            return;
        }
        delete m_view.data();
        delete m_page.data();
        // The profile goes after its last page.
    }
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    QWidget* widget() const override { return m_view.data(); }

    void load(const QUrl& url) override {
        if (m_page) m_page->load(url);
    }

    void run_script(const QString& script) override {
        if (m_page) m_page->runJavaScript(script);
    }

    void print_pdf(const QPageLayout& layout, std::function<void(const QByteArray&)> done) override {
        if (!m_page) return;
        std::weak_ptr<ViewState> weak = m_state;
        const QWebEnginePage* page = m_page.data();
        ++m_state->printing;
        m_page->printToPdf(
            [weak, page, done = std::move(done)](const QByteArray& pdf) {
                auto state = weak.lock();
                if (!state) {
                    print_answered(page);
                    return;
                }
                if (state->printing > 0) --state->printing;
                done(pdf);
            },
            layout);
    }

    int prints_under_way() const override { return m_state->printing; }

private:
    std::shared_ptr<QWebEngineProfile> m_profile;
    std::shared_ptr<ViewState> m_state;
    QPointer<QWebEngineView> m_view;
    QPointer<NavigatingPage> m_page;
};

// Only what the program holds itself and the page itself may load.
class LocalOnly final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != "qrc" && scheme != "data" && scheme != "about") info.block(true);
    }
};

// The script pages': off the record (nothing on disk).
QWebEngineProfile* make_script_profile() {
    auto* profile = new QWebEngineProfile();
    profile->setUrlRequestInterceptor(new LocalOnly(profile));
    return profile;
}

class ConsolePage final : public QWebEnginePage {
public:
    ConsolePage(QWebEngineProfile* profile, std::function<void(const QString&)> heard)
        : QWebEnginePage(profile), m_heard(std::move(heard)) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
        if (m_heard) m_heard(message);
    }

private:
    std::function<void(const QString&)> m_heard;
};

class EngineScriptPage final : public ScriptPage {
public:
    EngineScriptPage(std::shared_ptr<QWebEngineProfile> profile, const QString& html, const QUrl& base,
                     ScriptPageHooks hooks)
        : m_profile(std::move(profile)) {
        m_page = std::make_unique<ConsolePage>(m_profile.get(), std::move(hooks.console_message));
        QWebEngineSettings* settings = m_page->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
        if (hooks.load_finished) QObject::connect(m_page.get(), &QWebEnginePage::loadFinished, hooks.load_finished);
        if (auto ended = std::move(hooks.renderer_ended))
            QObject::connect(m_page.get(), &QWebEnginePage::renderProcessTerminated,
                             [ended](QWebEnginePage::RenderProcessTerminationStatus, int) { ended(); });
        m_page->setHtml(html, base);
    }

    void run_script(const QString& script) override { m_page->runJavaScript(script); }

private:
    // The page goes before its profile.
    std::shared_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<ConsolePage> m_page;
};

class ModuleEngine final : public Engine {
public:
    std::unique_ptr<View> make_view(QWidget* host, const ViewProfile& profile, ViewHooks hooks) override {
        return std::make_unique<EngineView>(
            host, shared_profile(m_view_profiles, [&] { return make_view_profile(profile); }), std::move(hooks));
    }
    std::unique_ptr<ScriptPage> make_script_page(const QString& html, const QUrl& base,
                                                 ScriptPageHooks hooks) override {
        return std::make_unique<EngineScriptPage>(shared_profile(m_script_profiles, make_script_profile), html, base,
                                                  std::move(hooks));
    }
    std::size_t views_kept_for_printing() const override { return leftovers().size(); }

private:
    std::weak_ptr<QWebEngineProfile> m_view_profiles;
    std::weak_ptr<QWebEngineProfile> m_script_profiles;
};

}  // namespace
}  // namespace web_engine

extern "C" Q_DECL_EXPORT web_engine::Engine* quillmarch_web_engine() {
    static web_engine::ModuleEngine engine;
    return &engine;
}
