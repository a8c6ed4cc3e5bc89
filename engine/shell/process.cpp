#include "engine/shell/process.h"

#include "engine/shell/settings_location.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <unistd.h>

namespace pl {

QString OwnExecutableName() {
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(exe).fileName();
}

void QuitIfOwnProgramNamed(const QString& exeName) {
    QString wanted = exeName.trimmed().toUpper();
    if (wanted.endsWith(QLatin1String(".EXE"))) wanted.chop(4);
    if (wanted.isEmpty()) return;
    if (!OwnExecutableName().toUpper().contains(wanted)) return;
    int64_t pid = ::getpid();
    uintptr_t window = 0;
    KillProcessById(pid, window);
}

bool KillProcessById(int64_t& processId, uintptr_t& window) {
    // Windows of other programs cannot be told apart from here; ours all belong to this process.
    if (window != 0) processId = ::getpid();
    if (processId == 0 || processId != ::getpid()) return false;
    QCoreApplication::exit(0);
    return true;
}

}  // namespace pl
