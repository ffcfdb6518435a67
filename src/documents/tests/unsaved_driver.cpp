// A program of its own that opens a document, types into it and waits past
// the kept copy's pause, then marks that it is ready and waits to be killed:
// the test kills it with SIGKILL, as a crash would, and opens the file again.
//
//   qm_documents_unsaved_driver <kept-copies folder> <file> <text to type>

#include <unistd.h>

#include <fstream>

#include <QApplication>

#include "documents/file_view/file_view.h"
#include "runtime/test_app.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    QApplication qt(argc, argv);
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path file = argv[2];
    const std::string typed = argv[3];
    runtime::TestApp app;
    auto kept = std::make_shared<const documents::KeptCopies>(folder);
    auto doc = app.new_entity<documents::FileView>([&](documents::FileView::Cx& cx) {
        return documents::FileView(
            cx, documents::DocumentOptions{.path = file, .home = platform::Unconfined{file}, .kept = kept});
    });
    app.run_until_idle();
    const auto& editor = doc.read(app).editor();
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        const std::size_t end = e.text().size();
        (void)e.buffer().edit({editor::Splice{editor::Range{end, end}, typed}});
        e.take_changes(cx);
    });
    app.run_until_idle();
    app.advance_clock(documents::FileView::keep_pause);
    app.run_until_idle();
    // The kept copy is written on a background thread; it is on disk once
    // the pool is idle.
    app.run_until([&] { return kept->read(file).has_value(); });
    std::ofstream(folder.parent_path() / "typed") << "ready";
    for (;;) ::pause();
}
