/*
 * Creates the QApplication before StartConverter builds any widget, then runs the event loop; the
 * window, declared later, is destroyed first.
 */
#include "converter/batch/batch_converter.h"
#include "shell/startup/start_converter.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenmark"));
    QApplication::setApplicationVersion(QStringLiteral("1.9"));
    std::unique_ptr<pl::BatchConverter> window(pl::StartConverter());
    return QApplication::exec();
}
