#include "platform/com/about_box.h"
#include "programs/quenmark/start_converter.h"

#include <QApplication>

// quenmark [--quick]: starts with the batch converter window, or with the quick window.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenmark"));
    QApplication::setApplicationVersion(QStringLiteral("1.9"));
    // Qt's own file dialogs speak the language chosen in the program; a desktop's would speak the
    // desktop's.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The controls this program creates show their About box here when asked.
    pl::com::installAboutBox();
    pl::ConverterWindows windows;
    windows.Start(QApplication::arguments());
    return QApplication::exec();
}
