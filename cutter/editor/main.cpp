/*
 * Starts the Qt application, loads the cutter window before showing it, ends with exit code 1 if
 * that load fails, and otherwise runs the event loop.
 */
#include "cutter/editor/cutter_window.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Drumlane"));
    pl::cutter::CutterSelect window;
    if (!window.Load()) return 1;
    window.show();
    // Centred on the screen.
    if (QScreen* screen = window.screen()) {
        const QRect avail = screen->availableGeometry();
        window.move(avail.center() - window.rect().center());
    }
    return QApplication::exec();
}
