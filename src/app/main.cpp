#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QMainWindow>

#include "app/version.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("quillmarch %.*s\n", static_cast<int>(app::version.size()), app::version.data());
        return 0;
    }
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Quillmarch");
    window.resize(1200, 800);
    window.show();
    return application.exec();
}
