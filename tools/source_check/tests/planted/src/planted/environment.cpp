// Each change of the process's environment here goes around its one door:
// a call, Qt's own, and a pointer taken to one.
#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>

int (*planted_environment())(const char*) {
    ::setenv("PLANTED", "1", 1);
    qputenv("PLANTED_QT", QByteArray("1"));
    return &::unsetenv;
}
