#include "shell/startup/start_converter.h"

#include "converter/batch/batch_converter.h"
#include "shell/core/settings_location.h"
#include "shell/widgets/deb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>

namespace pl {

BatchConverter* StartConverter() {
    LocateSettingsFile(kConverterSettingsFile);
    auto* deb = new Deb;
    deb->useArtworkAsBackground();
    deb->show();
    // The window manager maps the picture a moment after show: wait for that (briefly) so it is
    // painted before the long load, then paint it at once.
    QElapsedTimer waited;
    waited.start();
    while (deb->windowHandle() && !deb->windowHandle()->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    deb->repaint();
    QCoreApplication::processEvents();
    auto* window = new BatchConverter;
    window->Load();
    window->show();
    return window;
}

}  // namespace pl
