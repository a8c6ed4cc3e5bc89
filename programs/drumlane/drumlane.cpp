#include "programs/drumlane/drumlane.h"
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
#include <QTimer>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A termination signal (SIGTERM, SIGHUP at a log-out, SIGINT) becomes an ordinary quit on the
// window thread, so the document still removes its temporary copy on the way out, and a
// recording in progress is finished and kept for the next start.
int signalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char c = 1;
    (void)!::write(signalPipe[1], &c, 1);
}

}  // namespace

namespace pl::cutter {

int RunDrumlane(int argc, char** argv, const std::function<void(CutterSelect&)>& shown) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Drumlane"));
    // Qt's own file dialogs speak the language chosen in the program; a desktop's would speak the
    // desktop's.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The recordings of a run that ended unexpectedly are the user's: moved into the music
    // folder before the clean-up, and told once the window is up.
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QDir::homePath();
    const temp::KeptRecordings kept =
        temp::keepRecordings(QFile::encodeName(music).toStdString(), "Drumlane recordings");
    // What a killed run of either program left: temp folders and partial outputs; a tag save
    // cut short is finished, or told once the window is up.
    std::vector<temp::UnfinishedWriteBack> unfinished;
    (void)temp::removeLeftovers(&unfinished);
    CutterSelect window;
    if (!window.Load()) return 1;
    AttachPlayAndSave(window);
    const std::function<void()> endRecorder = AttachRecorder(window);
    ConnectJoiner(window);

    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa = {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&window, &endRecorder] {
            char buf[16];
            while (::read(signalPipe[0], buf, sizeof buf) > 0) {
            }
            // The recorder's window would refuse the quit while it records.
            endRecorder();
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
    // Told from inside the event loop: a quit asked for before the loop runs would be lost, so a
    // signal while this message is up would not end the program.
    QTimer::singleShot(0, &window, [&window, &kept, &unfinished] {
        window.TellKeptRecordings(kept);
        window.TellUnfinishedTagSaves(unfinished);
    });
    if (shown) shown(window);
    return QApplication::exec();
}

}  // namespace pl::cutter
