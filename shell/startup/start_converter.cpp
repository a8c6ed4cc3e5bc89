#include "shell/startup/start_converter.h"

#include "platform/temp/leftovers.h"

#include "converter/batch/batch_converter.h"
#include "shell/core/settings_location.h"
#include "shell/widgets/deb.h"

#include <QCoreApplication>

namespace pl {

BatchConverter* StartConverter() {
    // What an earlier run killed mid-conversion left: its temp folders and partial outputs.
    (void)temp::removeLeftovers();
    LocateSettingsFile(kConverterSettingsFile);
    auto* deb = new Deb;
    deb->useArtworkAsBackground();
    deb->show();
    QCoreApplication::processEvents();
    auto* window = new BatchConverter;
    window->Load();
    window->show();
    return window;
}

}  // namespace pl
