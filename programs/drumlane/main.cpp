#include "windows/cutter/cutter_play_save.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/recorder_window.h"
#include "windows/cutter/joiner_window.h"
#include "platform/temp/leftovers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A termination signal becomes an ordinary quit on the window thread, so the document still
// removes its temporary copy on the way out.
int signalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char c = 1;
    (void)!::write(signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Drumlane"));
    // Qt's own file dialogs speak the language chosen in the program; a desktop's would speak the
    // desktop's.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The recordings of a run that ended unexpectedly are the user's: moved into the music
    // folder before the clean-up, and told once the window is up.
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QDir::homePath();
    const pl::temp::KeptRecordings kept =
        pl::temp::keepRecordings(QFile::encodeName(music).toStdString(), "Drumlane recordings");
    // What a killed run of either program left: temp folders and partial outputs.
    (void)pl::temp::removeLeftovers();
    pl::cutter::CutterSelect window;
    if (!window.Load()) return 1;
    pl::cutter::AttachPlayAndSave(window);
    pl::cutter::AttachRecorder(window);
    pl::cutter::ConnectJoiner(window);

    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa = {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&window] {
            char buf[16];
            while (::read(signalPipe[0], buf, sizeof buf) > 0) {
            }
            window.StopRunningJob();  // an open in progress stops after its block
            QApplication::quit();
        });
    }

    window.show();
    // Centred on the screen.
    if (QScreen* screen = window.screen()) {
        const QRect avail = screen->availableGeometry();
        window.move(avail.center() - window.rect().center());
    }
    window.TellKeptRecordings(kept);
    return QApplication::exec();
}
