// The program's own picker child, as a test drives it: what its dialog
// shows is written to a report file, and the dialog is answered as the
// test says, as a user would answer it.
//
//   qm_path_picker_probe <report file> <action> <request>
//
// The actions: "choose:<name>" picks that name in the start folder,
// "cancel", "die" ends the process without an answer, "visit:<folder>"
// opens that folder in the dialog (said before and after in the report),
// "wait" leaves the dialog open.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <QFileDialog>
#include <QTimer>

#include "gui/path_picker.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return 64;
    const std::string report = args[0];
    const std::string action = args[1];
    const auto say = [report](const std::string& line) { std::ofstream(report, std::ios::app) << line << "\n"; };
    return gui::run_path_picker(std::span(args).subspan(2), [&](QFileDialog& dialog) {
        say("pid " + std::to_string(::getpid()));
        say("directory " + dialog.directory().absolutePath().toStdString());
        say("mode " + std::to_string(int(dialog.fileMode())) + " " + std::to_string(int(dialog.acceptMode())));
        say("label " + dialog.labelText(QFileDialog::Accept).toStdString());
        say("filters " + dialog.nameFilters().join('|').toStdString());
        say("suffix " + dialog.defaultSuffix().toStdString());
        say("window " + std::to_string(dialog.winId()));
        // Answered from the dialog's own event loop, as a user's click is.
        QTimer::singleShot(0, &dialog, [&dialog, action, say] {
            if (action.starts_with("choose:")) {
                dialog.selectFile(QString::fromStdString(action.substr(7)));
                // Its Open button: the dialog's own checks of the name run.
                static_cast<QDialog&>(dialog).accept();
            } else if (action == "cancel") {
                dialog.reject();
            } else if (action == "die") {
                std::_Exit(3);
            } else if (action.starts_with("visit:")) {
                say("looking");
                dialog.setDirectory(QString::fromStdString(action.substr(6)));
                say("looked");
            }
        });
    });
}
