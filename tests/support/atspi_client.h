#pragma once

// Reading windows as an assistive tool on this platform does: over the accessibility bus, from
// the tree each program's bridge publishes. AtSpiDesktop starts a private desktop (a virtual
// display, a session bus and the accessibility bus with its registry, all of this process's
// own; nothing system-wide is touched) and reads the objects a program on it shows; WindowHost
// runs a program on that desktop and sends it keys.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace pl::test {

// One object of a program's tree: the program's bus name and the object's path.
struct AtSpiRef {
    QString service, path;
    bool operator==(const AtSpiRef&) const = default;
};

// What a tool reads of one object.
struct AtSpiObject {
    AtSpiRef ref;
    QString role;  // the role's name: "push button", "combo box", "progress bar" ...
    QString name;
    QStringList interfaces;  // "org.a11y.atspi.Text" ...
    std::vector<AtSpiRef> children;
    bool showing = false, sensitive = false, selected = false, focusable = false, focused = false, checked = false;
    bool has(const char* iface) const { return interfaces.contains(QLatin1String("org.a11y.atspi.") + QLatin1String(iface)); }
};

// An event a program sent: its kind ("TextChanged", "PropertyChange" ...), its detail, the
// object's path and the text it carries (a text change's deleted or inserted text).
struct AtSpiEvent {
    QString service, path, kind, detail, text;
    int detail1 = 0;  // a state change's new state (1 on, 0 off)
};

class AtSpiEventLog : public QObject {
    Q_OBJECT
public:
    std::vector<AtSpiEvent> events;
public slots:
    void take(const QDBusMessage& message);
};

class AtSpiDesktop {
public:
    AtSpiDesktop();
    ~AtSpiDesktop();
    AtSpiDesktop(const AtSpiDesktop&) = delete;
    AtSpiDesktop& operator=(const AtSpiDesktop&) = delete;

    // False (and why) when the desktop could not be started.
    bool running() const { return running_; }
    const QString& why() const { return why_; }
    // For programs started on it: the display, the session bus, the bridge switched on.
    QProcessEnvironment environment() const { return env_; }

    // The programs that published a tree (their root objects).
    std::vector<AtSpiRef> applications();
    AtSpiObject read(const AtSpiRef& ref);
    // The process that published an object (its bus connection's), -1 when it is gone.
    qint64 processOf(const AtSpiRef& ref);
    // What the registry and the accessibility bus hold, for a reason why a program's tree is
    // missing.
    QString busReport(qint64 pid);
    // The read-only text of an object (its Text interface), the whole of it.
    QString text(const AtSpiRef& ref);
    // Its value (Value interface): current, minimum, maximum.
    bool value(const AtSpiRef& ref, double* current, double* minimum, double* maximum);
    // Where an object is drawn, in screen pixels (an empty rectangle when it cannot tell).
    QRect extents(const AtSpiRef& ref);
    // The parent an object names.
    AtSpiRef parent(const AtSpiRef& ref);
    // The names of an object's actions (Action interface), and one of them done: false when
    // it has no such action or refused it.
    QStringList actions(const AtSpiRef& ref);
    bool doAction(const AtSpiRef& ref, const QString& name);
    // Key presses through the display's input, as a keyboard gives them: xdotool's key names,
    // "Tab", "shift+Tab", "ctrl+s", "Return"... False when they could not be sent.
    bool keys(const QStringList& names);
    // The object that took the focus with the last focus event from `from` on, once one came.
    std::optional<AtSpiRef> focusFrom(size_t from, int ms = 30000);
    // The events received so far.
    const std::vector<AtSpiEvent>& events() const { return log_.events; }
    // Runs this process's events until `done` says so, for `ms` of the clock at most. A wait for
    // what a program answers: the limit only ends a wait that would never end.
    template <class Done>
    bool waitFor(Done done, int ms = 30000) {
        for (const QDeadlineTimer deadline(ms); !done();) {
            if (deadline.hasExpired()) return false;
            pump(20);
        }
        return true;
    }
    static void pump(int ms);

private:
    bool start();
    QDBusMessage call(const AtSpiRef& ref, const char* iface, const char* method, const QVariantList& args = {});
    QVariant property(const AtSpiRef& ref, const char* iface, const char* name);

    QString dir_;
    std::unique_ptr<QProcess> display_, session_, launcher_;
    QProcessEnvironment env_;
    std::unique_ptr<QDBusConnection> bus_;
    AtSpiEventLog log_;
    bool running_ = false;
    QString why_;
};

// A program shown on the desktop, driven through its input: it prints "ready" once its window
// is shown and answers each command with one line.
class WindowHost {
public:
    WindowHost(AtSpiDesktop& desktop, const QString& program, const QStringList& args);
    ~WindowHost();
    bool ready() const { return ready_; }
    const QString& why() const { return why_; }
    QString command(const QString& line);  // its answer, empty when it gave none
    // The program's published tree, once it holds a window.
    AtSpiRef root() const { return root_; }

private:
    QString readLine(int ms);
    AtSpiDesktop& desktop_;
    QProcess process_;
    bool ready_ = false;
    QString why_;
    AtSpiRef root_;
};

}  // namespace pl::test
