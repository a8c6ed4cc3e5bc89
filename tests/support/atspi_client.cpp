#include "atspi_client.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

namespace pl::test {

namespace {

constexpr char kRegistry[] = "org.a11y.atspi.Registry";

// The first line a process writes, within `ms`.
QString firstLine(QProcess& p, int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
        if (p.canReadLine()) return QString::fromUtf8(p.readLine()).trimmed();
        if (p.state() == QProcess::NotRunning) break;
        p.waitForReadyRead(100);
    }
    return p.canReadLine() ? QString::fromUtf8(p.readLine()).trimmed() : QString();
}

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

bool stateBit(const QList<uint>& w, int bit) { return w.size() > bit / 32 && (w[bit / 32] >> (bit % 32)) & 1u; }

// The state bits of the accessibility bus's protocol that the tests read.
constexpr int kSelected = 23, kSensitive = 24, kShowing = 25;

}  // namespace

void AtSpiEventLog::take(const QDBusMessage& message) {
    events.push_back({message.service(), message.path(), message.member(), message.arguments().value(0).toString(),
                      message.arguments().value(3).value<QDBusVariant>().variant().toString()});
}

AtSpiDesktop::AtSpiDesktop() {
    running_ = start();
    if (!running_ && why_.isEmpty()) why_ = QStringLiteral("the desktop did not start");
}

bool AtSpiDesktop::start() {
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
    const QString number = firstLine(*display_, 15000);
    if (number.isEmpty()) {
        why_ = QStringLiteral("Xvfb did not start");
        return false;
    }
    // The session bus, in the private folder.
    session_ = std::make_unique<QProcess>();
    session_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1"),
                                                    QStringLiteral("--address=unix:path=") + dir_ + QStringLiteral("/bus")});
    const QString sessionAddress = firstLine(*session_, 10000);
    if (sessionAddress.isEmpty()) {
        why_ = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_);
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env_.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env_.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    // The accessibility bus and its registry, announced on the session bus.
    launcher_ = std::make_unique<QProcess>();
    launcher_->setProcessEnvironment(env_);
    launcher_->setStandardOutputFile(QProcess::nullDevice());
    launcher_->setStandardErrorFile(QProcess::nullDevice());
    launcher_->start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!launcher_->waitForStarted(5000)) {
        why_ = QStringLiteral("at-spi-bus-launcher did not start (at-spi2-core)");
        return false;
    }
    QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("pl-atspi-session"));
    QString address;
    for (int waited = 0; address.isEmpty() && waited < 10000; waited += 100) {
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage) address = reply.arguments().value(0).toString();
        if (address.isEmpty()) pump(100);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("pl-atspi-session"));
    if (address.isEmpty()) {
        why_ = QStringLiteral("the accessibility bus gave no address");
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
    QDBusMessage listen = QDBusMessage::createMethodCall(QLatin1String(kRegistry), QStringLiteral("/org/a11y/atspi/registry"),
                                                         QLatin1String(kRegistry), QStringLiteral("RegisterEvent"));
    listen << QStringLiteral("object:") << QStringList() << QString();
    const QDBusMessage reply = bus_->call(listen, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        why_ = QStringLiteral("the registry did not answer: ") + reply.errorMessage();
        return false;
    }
    return true;
}

AtSpiDesktop::~AtSpiDesktop() {
    if (bus_) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("pl-atspi"));
    }
    // The launcher ends with the session bus, and takes the accessibility bus and the registry
    // with it.
    for (QProcess* p : {session_.get(), launcher_.get(), display_.get()}) {
        if (!p || p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    if (!dir_.isEmpty()) QDir(dir_).removeRecursively();
}

void AtSpiDesktop::pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QDBusMessage AtSpiDesktop::call(const AtSpiRef& ref, const char* iface, const char* method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(ref.service, ref.path, QLatin1String(iface), QLatin1String(method));
    m.setArguments(args);
    return bus_->call(m, QDBus::Block, 5000);
}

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
    return o;
}

QString AtSpiDesktop::text(const AtSpiRef& ref) {
    return call(ref, "org.a11y.atspi.Text", "GetText", {0, -1}).arguments().value(0).toString();
}

bool AtSpiDesktop::value(const AtSpiRef& ref, double* current, double* minimum, double* maximum) {
    bool ok1 = false, ok2 = false, ok3 = false;
    *current = property(ref, "org.a11y.atspi.Value", "CurrentValue").toDouble(&ok1);
    *minimum = property(ref, "org.a11y.atspi.Value", "MinimumValue").toDouble(&ok2);
    *maximum = property(ref, "org.a11y.atspi.Value", "MaximumValue").toDouble(&ok3);
    return ok1 && ok2 && ok3;
}

WindowHost::WindowHost(AtSpiDesktop& desktop, const QString& program, const QStringList& args) : desktop_(desktop) {
    process_.setProcessEnvironment(desktop.environment());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, args);
    if (readLine(30000) != QLatin1String("ready")) {
        why_ = QStringLiteral("%1 %2 did not show its window").arg(program, args.join(QLatin1Char(' ')));
        return;
    }
    // Its tree, once the bridge published its window.
    const bool found = desktop.waitFor([&] {
        for (const AtSpiRef& app : desktop.applications()) {
            const AtSpiObject o = desktop.read(app);
            if (!o.children.empty()) {
                root_ = app;
                return true;
            }
        }
        return false;
    }, 10000);
    if (!found) {
        why_ = QStringLiteral("no tree published on the accessibility bus");
        return;
    }
    ready_ = true;
}

WindowHost::~WindowHost() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("quit\n");
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
    // Gone from the registry before the next program shows.
    desktop_.waitFor([&] { return desktop_.applications().empty(); }, 5000);
}

QString WindowHost::command(const QString& line) {
    process_.write(line.toUtf8() + '\n');
    return readLine(10000);
}

QString WindowHost::readLine(int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (process_.canReadLine()) return QString::fromUtf8(process_.readLine()).trimmed();
        if (process_.state() == QProcess::NotRunning) return {};
        process_.waitForReadyRead(50);
    }
    return {};
}

}  // namespace pl::test
