// The windows used with the keyboard alone, as an assistive tool follows them: keys go through
// the display's input (as a keyboard gives them), and what they reach is read over the
// accessibility bus. Tab walks every focusable control of a window in the order the window draws
// them (no step back up or to the left, but the one from the last control to the first), and
// Shift+Tab walks the same controls backwards; the first-start language chooser, the cutter's
// recorder and the batch window's tag commands are used without a mouse.
#include <gtest/gtest.h>

#include "atspi_client.h"
#include "sound_server.h"
#include "test_application.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using pl::test::AtSpiDesktop;
using pl::test::AtSpiObject;
using pl::test::AtSpiRef;
using pl::test::WindowHost;

// Objects that are windows, menus or parts of them, never a Tab stop of their own.
const std::set<QString> kNotStops = {"frame", "dialog", "window", "menu bar", "menu", "menu item", "tool tip", "application"};
// Roles whose children are their items, reached through them (arrows), never by Tab.
const std::set<QString> kItemHolders = {"combo box", "list", "table", "tree", "tree table", "list box", "page tab list"};

struct Stop {
    AtSpiObject o;
    QRect at;
    AtSpiRef parent;
    QString text() const {
        return QStringLiteral("\"%1\" (%2 at %3,%4)").arg(o.name, o.role).arg(at.x()).arg(at.y());
    }
};

void collect(AtSpiDesktop& d, const AtSpiRef& ref, const AtSpiRef& parent, std::map<QString, Stop>& out, int depth = 0) {
    if (depth > 40) return;
    const AtSpiObject o = d.read(ref);
    if (!o.showing) return;
    if (o.focusable && o.sensitive && !kNotStops.count(o.role)) out[o.ref.path] = {o, d.extents(ref), parent};
    if (kItemHolders.count(o.role)) return;
    for (const AtSpiRef& c : o.children) collect(d, c, ref, out, depth + 1);
}

// The control that holds the focus when `ref` (an item of it, or the control itself) has it.
std::optional<QString> stopOf(AtSpiDesktop& d, AtSpiRef ref, const std::map<QString, Stop>& stops) {
    for (int up = 0; up < 12 && !ref.path.isEmpty(); ++up) {
        if (stops.count(ref.path)) return ref.path;
        ref = d.parent(ref);
    }
    return std::nullopt;
}

// Forward in drawn order: a later row, or a column further right.
bool forward(const QRect& a, const QRect& b) {
    constexpr int kSlack = 3;
    return b.top() >= a.bottom() - kSlack || b.left() >= a.right() - kSlack;
}

// The controls that `key` walks through from the focus, until it comes back to the first one
// reached; a problem in *why when the walk never closes.
std::vector<QString> walk(AtSpiDesktop& d, const QString& key, const std::map<QString, Stop>& stops, QString* why) {
    std::vector<QString> seen;
    const size_t limit = stops.size() * 2 + 4;
    for (size_t i = 0; i < limit; ++i) {
        const size_t from = d.events().size();
        if (!d.keys({key})) {
            *why = QStringLiteral("xdotool could not send %1").arg(key);
            return seen;
        }
        // The focus moves to another control: a late word of the one it leaves (a list tells
        // of its item after itself) is no step.
        const QString left = seen.empty() ? QString() : seen.back();
        std::optional<QString> stop;
        QString stranger;
        d.waitFor([&] {
            for (size_t e = d.events().size(); e > from; --e) {
                const pl::test::AtSpiEvent& ev = d.events()[e - 1];
                if (ev.kind != QLatin1String("StateChanged") || ev.detail != QLatin1String("focused") || ev.detail1 != 1) continue;
                const auto s = stopOf(d, {ev.service, ev.path}, stops);
                if (!s) stranger = ev.path;
                if (s && *s != left) {
                    stop = s;
                    return true;
                }
            }
            return false;
        });
        if (!stop) {
            *why = stranger.isEmpty() ? QStringLiteral("no other control took the focus after %1").arg(key)
                                      : QStringLiteral("%1 gave the focus to %2, not a control shown").arg(key, stranger);
            return seen;
        }
        if (!seen.empty() && *stop == seen.front()) return seen;
        if (std::find(seen.begin(), seen.end(), *stop) != seen.end()) {
            *why = QStringLiteral("%1 came back to %2 without passing %3 again").arg(key, stops.at(*stop).text(), stops.at(seen.front()).text());
            return seen;
        }
        seen.push_back(*stop);
    }
    *why = QStringLiteral("%1 did not come back to where it started").arg(key);
    return seen;
}

// What is wrong with the Tab chain of the window the host shows.
QStringList checkTabChain(AtSpiDesktop& d, WindowHost& host) {
    QStringList problems;
    std::map<QString, Stop> stops;
    collect(d, host.root(), {}, stops);
    if (stops.size() < 2) return {QStringLiteral("fewer than two focusable controls read")};

    QString why;
    const std::vector<QString> cycle = walk(d, QStringLiteral("Tab"), stops, &why);
    const auto chain = [&](const std::vector<QString>& refs) {
        QStringList names;
        for (const QString& r : refs) names << stops.at(r).text();
        return names.join(QStringLiteral(" -> "));
    };
    if (!why.isEmpty()) return {why + QStringLiteral(": ") + chain(cycle)};

    // One step back to the start, every other step forward.
    QStringList backSteps;
    for (size_t i = 0; i < cycle.size(); ++i) {
        const Stop& a = stops.at(cycle[i]);
        const Stop& b = stops.at(cycle[(i + 1) % cycle.size()]);
        if (!forward(a.at, b.at)) backSteps << a.text() + QStringLiteral(" -> ") + b.text();
    }
    if (backSteps.size() != 1)
        problems << QStringLiteral("Tab steps back up or to the left %1 times: %2\n  chain: %3")
                        .arg(backSteps.size())
                        .arg(backSteps.join(QStringLiteral("; ")), chain(cycle));

    // Every control reached. Tab enters an exclusive group once and the arrow keys move within
    // it: one option stands for those beside it, and a chosen toggle (of those that stand for
    // pages) for the others.
    const std::set<QString> reached(cycle.begin(), cycle.end());
    std::set<std::pair<QString, QString>> groups, chosenGroups;  // parent, role
    for (const QString& r : cycle) {
        const Stop& s = stops.at(r);
        groups.emplace(s.parent.path, s.o.role);
        if (s.o.checked) chosenGroups.emplace(s.parent.path, s.o.role);
    }
    // Options with one chosen are entered at the chosen one.
    std::set<QString> chosenOptions;  // their parents
    for (const auto& [path, stop] : stops)
        if (stop.o.role == QLatin1String("radio button") && stop.o.checked) chosenOptions.insert(stop.parent.path);
    for (const QString& r : cycle) {
        const Stop& s = stops.at(r);
        if (s.o.role == QLatin1String("radio button") && !s.o.checked && chosenOptions.count(s.parent.path))
            problems << QStringLiteral("Tab enters the options at %1, not at the chosen one").arg(s.text());
    }
    for (const auto& [path, stop] : stops) {
        if (reached.count(path)) continue;
        const std::pair<QString, QString> group(stop.parent.path, stop.o.role);
        if (stop.o.role == QLatin1String("radio button") && groups.count(group)) continue;
        if (!stop.o.checked && chosenGroups.count(group)) continue;
        problems << QStringLiteral("Tab never reaches %1").arg(stop.text());
    }
    if (qEnvironmentVariableIsSet("PL_SHOW_TAB_CHAIN")) qInfo("%s", qPrintable(chain(cycle)));

    // Shift+Tab: the same controls, backwards.
    const std::vector<QString> back = walk(d, QStringLiteral("shift+Tab"), stops, &why);
    const std::vector<QString> expected(cycle.rbegin(), cycle.rend());  // from the focus at its start
    if (!why.isEmpty() || back != expected)
        problems << QStringLiteral("Shift+Tab is not Tab backwards: %1\n  %2\n  expected %3").arg(why, chain(back), chain(expected));
    return problems;
}

// The first object shown whose role and name are these.
std::optional<AtSpiObject> find(AtSpiDesktop& d, const AtSpiRef& ref, const QString& role, const QString& name, int depth = 0) {
    if (depth > 40) return std::nullopt;
    const AtSpiObject o = d.read(ref);
    if (o.role == role && o.name == name && o.showing) return o;
    for (const AtSpiRef& c : o.children)
        if (auto f = find(d, c, role, name, depth + 1)) return f;
    return std::nullopt;
}

std::optional<AtSpiObject> waitFind(AtSpiDesktop& d, const AtSpiRef& root, const QString& role, const QString& name) {
    std::optional<AtSpiObject> found;
    d.waitFor([&] { return (found = find(d, root, role, name)).has_value(); });
    return found;
}

// Tab until the control named `name` has the focus; false when a whole round misses it.
bool tabTo(AtSpiDesktop& d, const QString& name, int limit = 80) {
    for (int i = 0; i < limit; ++i) {
        const size_t from = d.events().size();
        if (!d.keys({QStringLiteral("Tab")})) return false;
        const auto focus = d.focusFrom(from);
        if (focus && d.read(*focus).name == name) return true;
    }
    return false;
}

class KeyboardReach : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = pl::test::makeApplication<QCoreApplication>(); }
    static void TearDownTestSuite() { app.reset(); }
    static inline std::unique_ptr<QCoreApplication> app;
};

}  // namespace

TEST_F(KeyboardReach, TabFollowsEachWindowAsItIsDrawn) {
    AtSpiDesktop d;
    ASSERT_TRUE(d.running()) << d.why().toStdString();
    // The window, its language, and what the host does first (a host command).
    const std::tuple<QString, QString, QString> windows[] = {
        {"batch", "en", {}},
        {"batch-tags", "fr", {}},
        {"tageditor", "en", {}},
        {"cutter", "en", "part"},
        {"cutter", "fr", "click Tags"},
        {"cutter", "en", "click Output format"},
        {"quick", "en", {}},
    };
    for (const auto& [window, language, setup] : windows) {
        SCOPED_TRACE((window + QLatin1Char('-') + language).toStdString());
        WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {window, language});
        ASSERT_TRUE(host.ready()) << host.why().toStdString();
        if (!setup.isEmpty()) {
            ASSERT_EQ(host.command(setup), QStringLiteral("ok"));
        }
        const QStringList problems = checkTabChain(d, host);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n")).toStdString();
    }
}

TEST_F(KeyboardReach, TheFirstStartChooserTakesAChoiceMadeWithoutAMouse) {
    AtSpiDesktop d;
    ASSERT_TRUE(d.running()) << d.why().toStdString();
    // How the user chooses, and the value stored: keys, or the tool's action on "Francais" (its
    // selection toggled) and then keys; Escape chooses nothing and stores nothing.
    const std::tuple<const char*, bool, QStringList, QString> cases[] = {
        {"Down, Tab to Ok, Return", false, {"Down", "Tab", "Return"}, " 1"},
        {"Down, keypad Enter in the list", false, {"Down", "KP_Enter"}, " 1"},
        {"Space on English, Tab to Ok, Space", false, {"space", "Tab", "space"}, " 0"},
        {"the tool toggles Francais, Tab to Ok, Return", true, {"Tab", "Return"}, " 1"},
        {"Escape", false, {"Escape"}, ""},
    };
    for (const auto& [what, toolSelects, keys, stored] : cases) {
        SCOPED_TRACE(what);
        WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {QStringLiteral("first-start"), QStringLiteral("en")});
        ASSERT_TRUE(host.ready()) << host.why().toStdString();
        const auto list = waitFind(d, host.root(), QStringLiteral("list"), QStringLiteral("Select your language :"));
        ASSERT_TRUE(list);
        const auto ok = find(d, host.root(), QStringLiteral("push button"), QStringLiteral("Ok"));
        ASSERT_TRUE(ok);
        EXPECT_FALSE(ok->sensitive);
        if (toolSelects) {
            std::optional<AtSpiRef> french;
            for (const AtSpiRef& item : list->children)
                if (d.read(item).name == QLatin1String("Francais")) french = item;
            ASSERT_TRUE(french);
            ASSERT_TRUE(d.doAction(*french, QStringLiteral("Toggle"))) << d.actions(*french).join(", ").toStdString();
            EXPECT_TRUE(d.waitFor([&] { return d.read(ok->ref).sensitive; })) << "Ok stays disabled after the tool's choice";
        }
        ASSERT_TRUE(d.keys(keys));
        // The chooser gone: the batch window loads in the language chosen.
        EXPECT_TRUE(d.waitFor([&] { return !find(d, host.root(), QStringLiteral("list"), QStringLiteral("Select your language :")); }));
        const QString expected = (QStringLiteral("ok ") + stored).trimmed();
        QString answer;
        EXPECT_TRUE(d.waitFor([&] { return (answer = host.command(QStringLiteral("setting LANGUE VALUE"))) == expected; }))
            << answer.toStdString();
    }
}

TEST_F(KeyboardReach, ATagIsSavedFromTheTagTabsOwnCommands) {
    AtSpiDesktop d;
    ASSERT_TRUE(d.running()) << d.why().toStdString();
    WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {QStringLiteral("batch-tags"), QStringLiteral("en")});
    ASSERT_TRUE(host.ready()) << host.why().toStdString();
    ASSERT_TRUE(tabTo(d, QStringLiteral("Title:")));
    ASSERT_TRUE(d.keys({"ctrl+a", "K", "e", "y", "s"}));
    // The toolbar's Save Tag, by Tab and Space as any button.
    ASSERT_TRUE(tabTo(d, QStringLiteral("Save the tag")));
    ASSERT_TRUE(d.keys({"space"}));
    EXPECT_TRUE(d.waitFor([&] { return host.command(QStringLiteral("title")) == QLatin1String("ok Keys"); }))
        << host.command(QStringLiteral("title")).toStdString();
}

TEST_F(KeyboardReach, TheRecorderOpensAndRecordsFromTheCuttersKeyboard) {
    pl::test::SoundServer server;  // before the desktop: its programs take its address
    if (!server.running()) {
        GTEST_SKIP() << "no private sound server: " << server.why();
    }
    AtSpiDesktop d;
    ASSERT_TRUE(d.running()) << d.why().toStdString();
    WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {QStringLiteral("cutter"), QStringLiteral("en")});
    ASSERT_TRUE(host.ready()) << host.why().toStdString();
    ASSERT_TRUE(tabTo(d, QStringLiteral("Tollick")));
    ASSERT_TRUE(d.keys({"space"}));
    ASSERT_TRUE(d.waitFor([&] { return host.command(QStringLiteral("recording")) == QLatin1String("ok shown"); }));
    ASSERT_TRUE(tabTo(d, QStringLiteral("Record")));
    ASSERT_TRUE(d.keys({"space"}));
    EXPECT_TRUE(d.waitFor([&] { return host.command(QStringLiteral("recording")) == QLatin1String("ok recording"); }));
}

TEST_F(KeyboardReach, TheArrowKeysChooseTheCuttersOutputFormatOnlyAmongTheFormats) {
    AtSpiDesktop d;
    ASSERT_TRUE(d.running()) << d.why().toStdString();
    WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {QStringLiteral("cutter"), QStringLiteral("en")});
    ASSERT_TRUE(host.ready()) << host.why().toStdString();
    // The page toggles, as options: Right twice shows the output page.
    ASSERT_TRUE(tabTo(d, QStringLiteral("Parts information")));
    ASSERT_TRUE(d.keys({"Right", "Right"}));
    ASSERT_TRUE(d.waitFor([&] { return host.command(QStringLiteral("focus")) == QLatin1String("ok Output format"); }));
    // Down from the page toggles: no toggle lies below, and the formats there are not theirs.
    const QString stored = host.command(QStringLiteral("setting OutPutCut Format"));
    ASSERT_TRUE(d.keys({"Down"}));
    ASSERT_EQ(host.command(QStringLiteral("focus")), QLatin1String("ok Output format"));
    EXPECT_EQ(host.command(QStringLiteral("setting OutPutCut Format")), stored);
    // Tab comes to the format in force; Right chooses the next one, and Tab leaves from it.
    ASSERT_TRUE(tabTo(d, QStringLiteral("MP3"), 3));
    ASSERT_TRUE(d.keys({"Right"}));
    EXPECT_TRUE(d.waitFor([&] { return host.command(QStringLiteral("setting OutPutCut Format")) == QLatin1String("ok OGG"); }))
        << host.command(QStringLiteral("setting OutPutCut Format")).toStdString();
    EXPECT_EQ(host.command(QStringLiteral("focus")), QLatin1String("ok Ogg Vorbis"));
    ASSERT_TRUE(tabTo(d, QStringLiteral("WAV : Selected format Configuration"), 1));
    const size_t from = d.events().size();
    ASSERT_TRUE(d.keys({"shift+Tab"}));
    const auto back = d.focusFrom(from);
    ASSERT_TRUE(back);
    EXPECT_EQ(d.read(*back).name, QLatin1String("Ogg Vorbis"));
}
