#pragma once

#include <QCoreApplication>

#include <memory>

namespace pl::test {

// The Qt application of one test that plays or records (a QCoreApplication, or a QApplication
// for a window), made after the test's sound server started and gone with the test.
template <class App = QCoreApplication>
std::unique_ptr<App> makeApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<App>(argc, argv);
}

}  // namespace pl::test
