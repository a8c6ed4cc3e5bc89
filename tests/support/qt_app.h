#pragma once

#include <QApplication>

namespace pl::test {

// The one application of a widget test program, made on first use. Never destroyed: at exit
// Qt's own globals (among them the pointing and input devices that shown windows and synthetic
// events register) go first, and tearing an application down after them crashes.
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "pl_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

}  // namespace pl::test
