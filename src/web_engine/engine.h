#pragma once

// The web engine, kept out of the program until a page is first needed: its
// libraries and the OpenGL context it shares cost more memory than the rest
// of an idle window, so they live in a module of their own that `engine()`
// loads at its first call. Everything that touches the engine goes through
// the interface below, which carries only Qt's own value types.
//
//   auto engine = web_engine::engine();
//   if (!engine) return show(engine.error());
//   auto page = (*engine)->make_script_page(html, base, hooks);
//
// Called on the UI thread, after the QApplication exists (the module makes
// nothing before), with the engine's flags set before it (see
// `webview::web_engine_environment`).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "base/error.h"

class QWidget;

namespace web_engine {

// What a page's file input asks the user for.
struct FileChoice {
    enum class Kind { File, Files, Folder, Save };
    Kind kind = Kind::File;
    // Name patterns ("*.png") of the kinds the input accepts; empty: any file.
    QStringList patterns;
    // The paths the input held before, or the name a page offers to save as.
    QStringList previous;
};

using FileAnswer = std::function<void(std::optional<QStringList>)>;

// What the page of a view tells its owner, on the UI thread.
struct ViewHooks {
    // A navigation of the top frame; false refuses it.
    std::function<bool(const QUrl&)> navigation;
    // The page asked for a new window, which is never made.
    std::function<void(const QUrl&)> new_window;
    // The page's renderer process ended (its requests get no answer) or,
    // after a reload, started again.
    std::function<void()> renderer_ended;
    std::function<void()> renderer_started;
    // The page's file input asks for paths: `answer` gets them, or nothing
    // when the user cancelled, and the page waits until it is called. With
    // no hook the page gets nothing; the engine is never let show a picker
    // of its own, which would look at the disk on the UI thread.
    std::function<void(const FileChoice&, FileAnswer answer)> choose_files;
};

// The storage of the one profile every view shares.
struct ViewProfile {
    // Persistent storage here and its cache in "cache" under it; empty: the
    // engine's own folder.
    QString storage_folder;
    QString accept_language;
};

// One page shown in a view, a child widget of its host. The view's
// profile is made with the first view and ended after the last page; a
// view released while it prints is hidden and kept until the print answers
// or its renderer ends, since the engine stops the program otherwise.
class View {
public:
    virtual ~View() = default;
    virtual QWidget* widget() const = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void run_script(const QString& script) = 0;
    // `done` gets the PDF, empty when the page could not be printed; it is
    // not called once the view is released.
    virtual void print_pdf(const QPageLayout& layout, std::function<void(const QByteArray&)> done) = 0;
    virtual int prints_under_way() const = 0;
};

// What an off-screen page tells its owner, on the UI thread.
struct ScriptPageHooks {
    std::function<void(const QString&)> console_message;
    std::function<void(bool)> load_finished;
    std::function<void()> renderer_ended;
};

// An off-screen page that loads only what the program holds itself (qrc:,
// data: and about: addresses), keeps nothing on disk and loads no pictures
// of its own accord.
class ScriptPage {
public:
    virtual ~ScriptPage() = default;
    virtual void run_script(const QString& script) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::unique_ptr<View> make_view(QWidget* host, const ViewProfile& profile, ViewHooks hooks) = 0;
    virtual std::unique_ptr<ScriptPage> make_script_page(const QString& html, const QUrl& base,
                                                         ScriptPageHooks hooks) = 0;
    // Views let go while they printed and kept until the print answers.
    virtual std::size_t views_kept_for_printing() const = 0;
};

inline constexpr std::string_view load_failure = "the web engine could not be loaded";

// The engine, its module loaded at the first call; every later call gives
// the same engine, or the same failure.
base::Result<Engine*> engine();

// The module's one entry point.
using EngineEntry = Engine* (*)();
inline constexpr const char* entry_name = "quillmarch_web_engine";

}  // namespace web_engine
