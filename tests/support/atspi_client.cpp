/*
 * Brings up a private X display, session bus and accessibility bus, then reads and drives the
 * programs shown there over blocking D-Bus calls. The start has a fixed order: the display number
 * and session address go into env_, the launcher runs with env_, and the session bus then gives
 * the address bus_ connects to. Replies are unpacked on the spot, while events reach log_ only
 * when an event loop runs, as in pump(). WindowHost starts a program with the same environment,
 * talks to it in lines and finds its tree by process id; the desktop must outlive it.
 */
#include "atspi_client.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace pl::test {

namespace {

constexpr char kRegistry[] = "org.a11y.atspi.Registry";

// Each piece of the private desktop is waited for until it answers; a busy machine may take long
// to start one, so the limit is only there to end a test whose piece never comes up.
constexpr int kStartLimitMs = 90000;

// The first line a process writes: empty when it ends first or the limit passes.
QString firstLine(QProcess& p, int ms) {
    // Waits in slices of at most 200 ms, so the process state and the deadline are looked at again
    // in between: with 50 ms left the slice is 50. The lower bound of 1 keeps out -1, which would
    // mean a wait without end.
    const QDeadlineTimer deadline(ms);
    while (!p.canReadLine() && p.state() != QProcess::NotRunning && !deadline.hasExpired())
        p.waitForReadyRead(int(std::min<qint64>(200, std::max<qint64>(1, deadline.remainingTime()))));
    return p.canReadLine() ? QString::fromUtf8(p.readLine()).trimmed() : QString();
}

// Why a piece that was waited for did not come up: ended (with its status and last words) or
// still silent when the limit passed.
QString failure(const QString& what, QProcess& p) {
    QString why = what;
    if (p.state() == QProcess::NotRunning) {
        // A program that could not be started still has a normal exit status, so error() is asked
        // as well; its exit code would say nothing.
        why += p.exitStatus() == QProcess::CrashExit || p.error() == QProcess::FailedToStart
                   ? QStringLiteral(": it could not run (%1)").arg(p.errorString())
                   : QStringLiteral(": it ended with status %1").arg(p.exitCode());
    } else {
        why += QStringLiteral(": no answer within %1 s").arg(kStartLimitMs / 1000);
    }
    const QString said = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (!said.isEmpty()) why += QStringLiteral(" (") + said.right(400) + QLatin1Char(')');
    return why;
}

// Unpacks an array of (service, path) structures. QDBusArgument is a cursor that moves with each
// read, so the calls must follow the layout of the data exactly, each begin with its end.
std::vector<AtSpiRef> refs(const QVariant& v) {
    std::vector<AtSpiRef> out;
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        out.push_back({service, path.path()});
    }
    arg.endArray();
    return out;
}

// Takes a list that is already converted as well as one still packed in a QDBusArgument. A variant
// that holds neither gives an empty list, which stateBit() reads as every state off.
QList<uint> words(const QVariant& v) {
    if (!v.canConvert<QDBusArgument>()) return v.value<QList<uint>>();
    QList<uint> out;
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        uint w = 0;
        arg >> w;
        out << w;
    }
    arg.endArray();
    return out;
}

// The states come in 32-bit words, the low word first: bit 25 lies in word 0, and bit 40 would be
// bit 8 of word 1. The size is checked before the index, so a short list reads as off.
bool stateBit(const QList<uint>& w, int bit) { return w.size() > bit / 32 && (w[bit / 32] >> (bit % 32)) & 1u; }

// The state bits of the accessibility bus's protocol that the tests read.
constexpr int kChecked = 4, kFocusable = 11, kFocused = 12, kSelected = 23, kSensitive = 24, kShowing = 25;

}  // namespace

// Arguments 0, 1 and 3 of the signal become detail, detail1 and text; the last is wrapped in a
// D-Bus variant. A missing argument gives an empty field or 0. Events are appended in order of
// arrival, so a caller can note the count and later look only at what came after it.
void AtSpiEventLog::take(const QDBusMessage& message) {
    events.push_back({message.service(), message.path(), message.member(), message.arguments().value(0).toString(),
                      message.arguments().value(3).value<QDBusVariant>().variant().toString(),
                      message.arguments().value(1).toInt()});
}

// Blocks until the registry answers or a step fails. After a failure bus_ may be null, and the
// reading methods use it unchecked, so look at running() first.
AtSpiDesktop::AtSpiDesktop() {
    running_ = start();
    if (!running_ && why_.isEmpty()) why_ = QStringLiteral("the desktop did not start");
}

// Stops at the first piece that fails and leaves the reason in why_. What was started by then
// stays in the members, and the destructor ends it.
bool AtSpiDesktop::start() {
    // mkdtemp() writes the final name over the X's, so it needs a buffer of its own. dir_ is set
    // only once the folder exists.
    QByteArray pattern = QDir::tempPath().toUtf8() + "/pl-atspi-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        why_ = QStringLiteral("no private folder");
        return false;
    }
    dir_ = QString::fromUtf8(pattern);

    // The display: Xvfb picks a free number and tells it.
    display_ = std::make_unique<QProcess>();
    display_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1600x1000x24")});
    const QString number = firstLine(*display_, kStartLimitMs);
    if (number.isEmpty()) {
        why_ = failure(QStringLiteral("Xvfb did not start"), *display_);
        return false;
    }
    // The session bus, in the private folder.
    session_ = std::make_unique<QProcess>();
    // With --nofork the daemon stays this QProcess's own child, so it can be watched and ended;
    // the printed address is the line firstLine() waits for.
    session_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1"),
                                                    QStringLiteral("--address=unix:path=") + dir_ + QStringLiteral("/bus")});
    const QString sessionAddress = firstLine(*session_, kStartLimitMs);
    if (sessionAddress.isEmpty()) {
        why_ = failure(QStringLiteral("dbus-daemon did not start"), *session_);
        return false;
    }
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_);
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Has Qt programs publish their trees without waiting for an assistive tool to be announced.
    env_.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // An inherited address would lead programs to another accessibility bus instead of the one
    // announced on this session bus.
    env_.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    // The accessibility bus and its registry, announced on the session bus.
    launcher_ = std::make_unique<QProcess>();
    launcher_->setProcessEnvironment(env_);
    // Standard error stays a pipe, as failure() takes the last words from it.
    launcher_->setStandardOutputFile(QProcess::nullDevice());
    launcher_->start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!launcher_->waitForStarted(kStartLimitMs)) {
        why_ = failure(QStringLiteral("at-spi-bus-launcher did not start (at-spi2-core)"), *launcher_);
        return false;
    }
    // The launcher owns its name on the session bus once the accessibility bus is up.
    QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("pl-atspi-session"));
    QString address, lastError;
    // An error and an empty address both mean "not yet" and are tried again after 50 ms. A
    // launcher that ended stops the loop at once. One call may block for 10 s, so the wait can
    // pass the limit by about that much.
    for (const QDeadlineTimer deadline(kStartLimitMs); address.isEmpty() && !deadline.hasExpired();) {
        if (launcher_->state() == QProcess::NotRunning) break;
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage) address = reply.arguments().value(0).toString();
        else lastError = reply.errorMessage();
        if (address.isEmpty()) pump(50);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("pl-atspi-session"));
    if (address.isEmpty()) {
        why_ = launcher_->state() == QProcess::NotRunning
                   ? failure(QStringLiteral("at-spi-bus-launcher ended"), *launcher_)
                   : QStringLiteral("the accessibility bus gave no address: ") + lastError;
        return false;
    }
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("pl-atspi")));
    if (!bus_->isConnected()) {
        why_ = QStringLiteral("cannot connect to the accessibility bus: ") + bus_->lastError().message();
        return false;
    }
    // Programs send their object events only while a tool listens for them.
    bus_->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QString(), &log_,
                  SLOT(take(QDBusMessage)));
    // Sent after log_ is connected, so that events following the registration find their receiver.
    // The empty strings in that connection match any sender, path and event name.
    QDBusMessage listen = QDBusMessage::createMethodCall(QLatin1String(kRegistry), QStringLiteral("/org/a11y/atspi/registry"),
                                                         QLatin1String(kRegistry), QStringLiteral("RegisterEvent"));
    listen << QStringLiteral("object:") << QStringList() << QString();
    // The registry may join the accessibility bus a while after the bus itself is up.
    QDBusMessage reply;
    for (const QDeadlineTimer deadline(kStartLimitMs); !deadline.hasExpired();) {
        reply = bus_->call(listen, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
        pump(50);
    }
    why_ = QStringLiteral("the accessibility registry did not answer: ") + reply.errorMessage();
    return false;
}

AtSpiDesktop::~AtSpiDesktop() {
    // The wrapper goes first: a connection closes only when no QDBusConnection object refers to it
    // any more. The bus is still running at this point.
    if (bus_) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("pl-atspi"));
    }
    // The launcher ends with the session bus, and takes the accessibility bus and the registry
    // with it.
    for (QProcess* p : {session_.get(), launcher_.get(), display_.get()}) {
        // A pointer is null when start() failed before that piece, so a half-started desktop is
        // taken down the same way.
        if (!p || p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    // An empty path would make QDir mean the current folder, hence the check. The folder goes last
    // because the session bus has its socket in it.
    if (!dir_.isEmpty()) QDir(dir_).removeRecursively();
}

// Events handled in this loop may append to log_, so references into events() must not be kept
// across a pump.
void AtSpiDesktop::pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits up to 5 s without running the event loop. An error comes back as a message of another
// type, and the argument types must match the method's D-Bus signature.
QDBusMessage AtSpiDesktop::call(const AtSpiRef& ref, const char* iface, const char* method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(ref.service, ref.path, QLatin1String(iface), QLatin1String(method));
    m.setArguments(args);
    return bus_->call(m, QDBus::Block, 5000);
}

// Get wraps the value in a D-Bus variant, which is taken off here. An error reply has no such
// wrapper and gives an invalid variant; value() relies on that to notice a failure.
QVariant AtSpiDesktop::property(const AtSpiRef& ref, const char* iface, const char* name) {
    const QDBusMessage reply = call(ref, "org.freedesktop.DBus.Properties", "Get",
                                    {QString::fromLatin1(iface), QString::fromLatin1(name)});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

std::vector<AtSpiRef> AtSpiDesktop::applications() {
    const QDBusMessage reply =
        call({QLatin1String(kRegistry), QStringLiteral("/org/a11y/atspi/accessible/root")}, "org.a11y.atspi.Accessible", "GetChildren");
    return refs(reply.arguments().value(0));
}

// Made of five separate calls, so an object that changes meanwhile can give a mix of old and new.
// The six flags come from one GetState reply and agree with one another.
AtSpiObject AtSpiDesktop::read(const AtSpiRef& ref) {
    AtSpiObject o;
    o.ref = ref;
    o.role = call(ref, "org.a11y.atspi.Accessible", "GetRoleName").arguments().value(0).toString();
    o.name = property(ref, "org.a11y.atspi.Accessible", "Name").toString();
    o.interfaces = call(ref, "org.a11y.atspi.Accessible", "GetInterfaces").arguments().value(0).toStringList();
    o.children = refs(call(ref, "org.a11y.atspi.Accessible", "GetChildren").arguments().value(0));
    const QList<uint> state = words(call(ref, "org.a11y.atspi.Accessible", "GetState").arguments().value(0));
    o.showing = stateBit(state, kShowing);
    o.sensitive = stateBit(state, kSensitive);
    o.selected = stateBit(state, kSelected);
    o.focusable = stateBit(state, kFocusable);
    o.focused = stateBit(state, kFocused);
    o.checked = stateBit(state, kChecked);
    return o;
}

QRect AtSpiDesktop::extents(const AtSpiRef& ref) {
    // The coordinate type is unsigned on the bus; a plain 0 would be sent as a signed integer and
    // not fit the signature.
    const QDBusMessage reply = call(ref, "org.a11y.atspi.Component", "GetExtents", {uint(0)});  // screen
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return {x, y, w, h};
}

AtSpiRef AtSpiDesktop::parent(const AtSpiRef& ref) {
    const QVariant v = property(ref, "org.a11y.atspi.Accessible", "Parent");
    const QDBusArgument arg = v.value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> service >> path;
    arg.endStructure();
    return {service, path.path()};
}

// The names keep the order of the reply, because doAction() uses a name's position as the action's
// index. Skipping or sorting entries would make it do another action.
QStringList AtSpiDesktop::actions(const AtSpiRef& ref) {
    QStringList names;
    const QDBusMessage reply = call(ref, "org.a11y.atspi.Action", "GetActions");
    if (reply.type() != QDBusMessage::ReplyMessage) return names;
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString name, description, keys;
        arg.beginStructure();
        arg >> name >> description >> keys;
        arg.endStructure();
        names << name;
    }
    arg.endArray();
    return names;
}

// Looks the index up afresh on each call: with actions "a" and "b", "b" is sent as 1. Of two equal
// names the first is done.
bool AtSpiDesktop::doAction(const AtSpiRef& ref, const QString& name) {
    const int index = int(actions(ref).indexOf(name));
    if (index < 0) return false;
    const QDBusMessage reply = call(ref, "org.a11y.atspi.Action", "DoAction", {index});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// env_ sends the keys to the private display. The names go into one run, pressed in order: "Tab"
// and "Return" become "xdotool key --delay 40 Tab Return". The events they cause are logged at the
// next pump.
bool AtSpiDesktop::keys(const QStringList& names) {
    QProcess xdotool;
    xdotool.setProcessEnvironment(env_);
    xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + names);
    return xdotool.waitForFinished(kStartLimitMs) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Searches from the newest event back to index `from`, so the latest focus change wins: with
// `from` 3 and five events it looks at 4, then 3. Counting one above the index keeps the unsigned
// counter from passing below zero. Take `from` before the act that moves the focus. After a
// timeout the result is empty.
std::optional<AtSpiRef> AtSpiDesktop::focusFrom(size_t from, int ms) {
    std::optional<AtSpiRef> got;
    waitFor([&] {
        for (size_t i = events().size(); i > from; --i) {
            const AtSpiEvent& e = events()[i - 1];
            if (e.kind == QLatin1String("StateChanged") && e.detail == QLatin1String("focused") && e.detail1 == 1) {
                got = AtSpiRef{e.service, e.path};
                return true;
            }
        }
        return false;
    }, ms);
    return got;
}

// The bus daemon answers this, not the program, so a program too busy to reply is still found.
// Only the service is used; busReport() leaves the path empty.
qint64 AtSpiDesktop::processOf(const AtSpiRef& ref) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("GetConnectionUnixProcessID"));
    m << ref.service;
    const QDBusMessage reply = bus_->call(m, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage ? qint64(reply.arguments().value(0).toUInt()) : -1;
}

// Sets the registry's list beside the bus's own connections, which tells a program that connected
// but was not listed from one that did not connect at all.
QString AtSpiDesktop::busReport(qint64 pid) {
    QStringList seen;
    for (const AtSpiRef& app : applications())
        seen << QStringLiteral("%1 of process %2 with %3 children")
                    .arg(app.service)
                    .arg(processOf(app))
                    .arg(read(app).children.size());
    const QDBusMessage names = bus_->call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")),
        QDBus::Block, 10000);
    bool connected = false;
    // Names with a colon are the unique ones, one for each connection; other names would only lead
    // to the same processes again.
    for (const QString& name : names.arguments().value(0).toStringList())
        if (name.startsWith(QLatin1Char(':')) && processOf({name, {}}) == pid) connected = true;
    return QStringLiteral("the registry lists %1; process %2 %3 the accessibility bus")
        .arg(seen.isEmpty() ? QStringLiteral("no program") : seen.join(QStringLiteral(", ")))
        .arg(pid)
        .arg(connected ? QStringLiteral("is on") : QStringLiteral("is not on"));
}

QString AtSpiDesktop::text(const AtSpiRef& ref) {
    return call(ref, "org.a11y.atspi.Text", "GetText", {0, -1}).arguments().value(0).toString();
}

bool AtSpiDesktop::value(const AtSpiRef& ref, double* current, double* minimum, double* maximum) {
    // All three results are written even when a read fails, as 0 for the failed one, so they count
    // only when this returns true. The pointers must not be null.
    bool ok1 = false, ok2 = false, ok3 = false;
    *current = property(ref, "org.a11y.atspi.Value", "CurrentValue").toDouble(&ok1);
    *minimum = property(ref, "org.a11y.atspi.Value", "MinimumValue").toDouble(&ok2);
    *maximum = property(ref, "org.a11y.atspi.Value", "MaximumValue").toDouble(&ok3);
    return ok1 && ok2 && ok3;
}

// Passes two waits, for the "ready" line and then for the tree; ready_ is set only after both.
// Error output is forwarded to the test's own, so the reason is built from the exit code instead
// of failure().
WindowHost::WindowHost(AtSpiDesktop& desktop, const QString& program, const QStringList& args) : desktop_(desktop) {
    process_.setProcessEnvironment(desktop.environment());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, args);
    if (readLine(kStartLimitMs) != QLatin1String("ready")) {
        why_ = QStringLiteral("%1 %2 did not show its window").arg(program, args.join(QLatin1Char(' ')));
        if (process_.state() == QProcess::NotRunning)
            why_ += QStringLiteral(" (it ended with status %1)").arg(process_.exitCode());
        return;
    }
    // Its tree, once the bridge published its window: only this process's own, so a program
    // still leaving the registry is never taken for it.
    const qint64 pid = process_.processId();
    const bool found = desktop.waitFor([&] {
        for (const AtSpiRef& app : desktop.applications()) {
            if (desktop.processOf(app) != pid) continue;
            // A program can be listed before its window is, so a root without children counts as
            // not there yet.
            const AtSpiObject o = desktop.read(app);
            if (!o.children.empty()) {
                root_ = app;
                return true;
            }
        }
        return false;
    }, kStartLimitMs);
    if (!found) {
        why_ = QStringLiteral("no tree published on the accessibility bus within %1 s (%2)")
                   .arg(kStartLimitMs / 1000)
                   .arg(desktop.busReport(pid));
        return;
    }
    ready_ = true;
}

WindowHost::~WindowHost() {
    if (process_.state() == QProcess::NotRunning) return;
    // Asked to quit first and killed only after 10 s; closing the channel also gives it the end of
    // its input.
    process_.write("quit\n");
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
    // Gone from the registry before the next program shows.
    desktop_.waitFor([&] {
        // The list is read anew each round. An expired wait is not reported, as a destructor has
        // nobody to tell.
        const std::vector<AtSpiRef> apps = desktop_.applications();
        return std::find(apps.begin(), apps.end(), root_) == apps.end();
    }, kStartLimitMs);
}

// Answers are matched to commands by order alone, so `line` must hold no newline: two commands in
// one call would leave the second answer to be read as the next command's.
QString WindowHost::command(const QString& line) {
    process_.write(line.toUtf8() + '\n');
    return readLine(kStartLimitMs);
}

QString WindowHost::readLine(int ms) {
    return firstLine(process_, ms);
}

}  // namespace pl::test
