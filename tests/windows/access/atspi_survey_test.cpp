// Every window as an assistive tool reads it on this platform: over the accessibility bus, from
// the tree the window's program publishes (a program of its own on a private desktop). In each
// window, every control shown has a name and no two share one; every combo box tells its label
// as its name and its current value as its text, and after a Down key on it (its list closed)
// tells the new value, selects that item in its list and announces the change with the text it
// had and the text it has; every progress bar has a name and a value; the accessibility layer
// complains of nothing. Qt's own file dialog names its folder and filter boxes by their labels,
// and a value the program sets is announced as a key's is.
#include <gtest/gtest.h>

#include "atspi_client.h"
#include "test_application.h"

#include <QCoreApplication>
#include <QMap>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

namespace {

using pl::test::AtSpiDesktop;
using pl::test::AtSpiObject;
using pl::test::AtSpiRef;
using pl::test::WindowHost;

// The controls a user tells apart by their names.
const std::set<QString> kControls = {
    "push button", "toggle button", "check box", "radio button", "combo box", "slider",    "scroll bar", "spin button",
    "entry",       "text",          "list",      "table",        "tree",      "tree table", "page tab",   "progress bar"};
// Roles whose children are their items or cells, read through them.
const std::set<QString> kItemHolders = {"combo box", "list", "table", "tree", "tree table", "list box"};

struct Shown {
    std::vector<AtSpiObject> controls;  // shown, outside item holders
    std::vector<AtSpiObject> combos;
};

void walk(AtSpiDesktop& d, const AtSpiRef& ref, Shown& out, int depth = 0) {
    if (depth > 40) return;
    const AtSpiObject o = d.read(ref);
    if (o.showing && kControls.count(o.role)) out.controls.push_back(o);
    if (o.role == QLatin1String("combo box")) out.combos.push_back(o);
    if (kItemHolders.count(o.role)) return;
    for (const AtSpiRef& c : o.children) walk(d, c, out, depth + 1);
}

// Whether the events since `from` tell a text change of `ref` from `before` to `after`: its old
// text deleted and its new text inserted.
bool announced(AtSpiDesktop& d, const AtSpiRef& ref, size_t from, const QString& before, const QString& after) {
    return d.waitFor([&] {
        bool deleted = false, inserted = false;
        for (size_t i = from; i < d.events().size(); ++i) {
            const auto& e = d.events()[i];
            if (e.path != ref.path || e.kind != QLatin1String("TextChanged")) continue;
            if (e.detail.startsWith(QLatin1String("delete")) && e.text == before) deleted = true;
            if (e.detail.startsWith(QLatin1String("insert")) && e.text == after) inserted = true;
        }
        return deleted && inserted;
    });
}

// The names of the items a combo box's list holds as selected.
QStringList selectedItems(AtSpiDesktop& d, const AtSpiObject& combo) {
    QStringList out;
    for (const AtSpiRef& c : combo.children) {
        const AtSpiObject list = d.read(c);
        for (const AtSpiRef& i : list.children)
            if (const AtSpiObject item = d.read(i); item.selected) out << item.name;
    }
    return out;
}

class AtSpiSurvey : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = pl::test::makeApplication<QCoreApplication>(); }
    static void TearDownTestSuite() { app.reset(); }
    static inline std::unique_ptr<QCoreApplication> app;

    // What a tool reads wrong in one window, shown by the host in a language; `bar` is a
    // progress bar's name and value the window shows, when it shows one.
    // `named`: names that some shown combo box must have.
    QStringList survey(AtSpiDesktop& d, const QString& window, const QString& language, const QString& bar = {},
                       double barValue = 0, const QStringList& named = {}) {
        QStringList problems;
        WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {window, language});
        if (!host.ready()) return {host.why()};
        const QString where = window + QLatin1Char('-') + language + QStringLiteral(": ");
        // Names are told apart within one window (a dialog over a window is a window of its own).
        Shown shown;
        std::vector<size_t> windowStarts;
        for (const AtSpiRef& w : d.read(host.root()).children) {
            windowStarts.push_back(shown.controls.size());
            walk(d, w, shown);
        }
        if (shown.controls.empty()) problems << where + QStringLiteral("no control read");

        std::vector<QMap<QString, QStringList>> byName(windowStarts.size());
        bool barSeen = bar.isEmpty();
        for (size_t i = 0; i < shown.controls.size(); ++i) {
            const AtSpiObject& o = shown.controls[i];
            const size_t window = size_t(std::upper_bound(windowStarts.begin(), windowStarts.end(), i) - windowStarts.begin()) - 1;
            if (o.name.trimmed().isEmpty()) {
                problems << where + QStringLiteral("a %1 without a name").arg(o.role);
                continue;
            }
            byName[window][o.name.trimmed()] << o.role;
            if (o.role == QLatin1String("progress bar")) {
                double value = -1, min = 0, max = 0;
                if (!o.has("Value") || !d.value(o.ref, &value, &min, &max) || value < min || value > max || max <= min)
                    problems << where + QStringLiteral("progress bar \"%1\" without a value").arg(o.name);
                else if (o.name == bar && value == barValue)
                    barSeen = true;
            }
        }
        for (const auto& names : byName)
            for (auto it = names.cbegin(); it != names.cend(); ++it)
                if (it.value().size() > 1)
                    problems << where + QStringLiteral("one name \"%1\" for %2").arg(it.key(), it.value().join(QStringLiteral(", ")));
        if (!barSeen) problems << where + QStringLiteral("no progress bar \"%1\" reading %2").arg(bar).arg(barValue);

        QStringList comboNames;
        for (const AtSpiObject& combo : shown.combos)
            if (combo.showing) comboNames << combo.name;
        for (const QString& name : named)
            if (!comboNames.contains(name))
                problems << where + QStringLiteral("no combo box named \"%1\" among %2").arg(name, comboNames.join(QStringLiteral(", ")));

        for (const AtSpiObject& combo : shown.combos) {
            if (!combo.showing) continue;
            const QString what = where + QStringLiteral("combo box \"%1\": ").arg(combo.name);
            if (!combo.has("Text")) {
                problems << what + QStringLiteral("its value cannot be read");
                continue;
            }
            const QString before = d.text(combo.ref);
            if (before.isEmpty()) continue;  // nothing chosen: nothing to read
            if (combo.name.trimmed().isEmpty() || combo.name == before)
                problems << what + QStringLiteral("named by its value, not by its label");
            if (selectedItems(d, combo) != QStringList{before})
                problems << what + QStringLiteral("its list selects %1, it shows \"%2\"").arg(selectedItems(d, combo).join(", "), before);
            if (!combo.sensitive) continue;
            // A Down key with the list closed, as a keyboard user changes it.
            const size_t heard = d.events().size();
            const QString answer = host.command(QStringLiteral("down ") + combo.name);
            if (!answer.startsWith(QLatin1String("ok "))) continue;  // gone from view with an earlier change
            const QString after = answer.mid(3);
            if (after == before) continue;  // its last item
            if (!d.waitFor([&] { return d.text(combo.ref) == after; }))
                problems << what + QStringLiteral("reads \"%1\" after a key, it shows \"%2\"").arg(d.text(combo.ref), after);
            if (!announced(d, combo.ref, heard, before, after))
                problems << what + QStringLiteral("the change from \"%1\" to \"%2\" was not announced").arg(before, after);
            if (selectedItems(d, d.read(combo.ref)) != QStringList{after})
                problems << what + QStringLiteral("its list does not select \"%1\" after a key").arg(after);
        }
        if (const QString complaints = host.command(QStringLiteral("warnings")); complaints != QLatin1String("ok 0"))
            problems << where + QStringLiteral("the accessibility layer complained: ") + complaints;
        return problems;
    }

    void surveyAll(const std::vector<std::tuple<QString, QString, QString, double>>& windows) {
        AtSpiDesktop desktop;
        ASSERT_TRUE(desktop.running()) << desktop.why().toStdString();
        for (const auto& [window, language, bar, value] : windows) {
            const QStringList problems = survey(desktop, window, language, bar, value);
            EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n")).toStdString();
        }
    }
};

}  // namespace

TEST_F(AtSpiSurvey, ConverterWindows) {
    surveyAll({{"batch", "en", "Progress", 37}, {"batch", "fr", "Progression", 37}, {"quick", "en", "Progress", 37}});
}

TEST_F(AtSpiSurvey, SettingsDialogs) {
    surveyAll({{"mp3", "en", {}, 0}, {"ogg", "fr", {}, 0}, {"aac", "en", {}, 0}, {"wma", "en", {}, 0}});
}

TEST_F(AtSpiSurvey, CutterRecorderAndJoiner) {
    surveyAll({{"cutter", "en", {}, 0}, {"cutter", "fr", {}, 0}, {"recorder", "en", {}, 0}, {"recorder", "fr", {}, 0},
               {"joiner", "en", {}, 0}});
}

TEST_F(AtSpiSurvey, QtFileDialogsNameTheirBoxesByTheirLabels) {
    AtSpiDesktop desktop;
    ASSERT_TRUE(desktop.running()) << desktop.why().toStdString();
    const std::tuple<QString, QString, QStringList> cases[] = {
        {"batch-open", "en", {"Look in:", "Files of type:"}},
        {"batch-open", "fr", {"Voir dans :", "Fichiers de type :"}},
        {"cutter-open", "fr", {"Voir dans :", "Fichiers de type :"}},
    };
    for (const auto& [window, language, names] : cases) {
        const QStringList problems = survey(desktop, window, language, {}, 0, names);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n")).toStdString();
    }
}

namespace {

// The batch window's shown format parameter box as a tool reads it (once it shows `text`).
std::optional<AtSpiObject> shownParameterBox(AtSpiDesktop& d, const AtSpiRef& root, const QString& text = {}) {
    std::optional<AtSpiObject> found;
    d.waitFor([&] {
        Shown shown;
        walk(d, root, shown);
        for (const AtSpiObject& c : shown.combos)
            if (c.showing && c.name == QLatin1String("- Format parameter :") && (text.isEmpty() || d.text(c.ref) == text))
                found = c;
        return found.has_value();
    });
    return found;
}

}  // namespace

TEST_F(AtSpiSurvey, ValuesTheProgramSetsAreAnnouncedWithTheirOldText) {
    AtSpiDesktop d;
    ASSERT_TRUE(d.running()) << d.why().toStdString();
    WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {QStringLiteral("batch"), QStringLiteral("en")});
    ASSERT_TRUE(host.ready()) << host.why().toStdString();

    // Choosing APE sets its level box, hidden until then at its first item, to the stored level.
    size_t heard = d.events().size();
    ASSERT_EQ(host.command(QStringLiteral("set - Output format :\tAPE (MonKey's audio)")), "ok APE (MonKey's audio)");
    const auto ape = shownParameterBox(d, host.root(), QStringLiteral("Compression Normal"));
    ASSERT_TRUE(ape);
    EXPECT_TRUE(announced(d, ape->ref, heard, QStringLiteral("Compression Fast"), QStringLiteral("Compression Normal")));
    heard = d.events().size();
    ASSERT_EQ(host.command(QStringLiteral("down - Format parameter :")), "ok Compression High");
    EXPECT_TRUE(announced(d, ape->ref, heard, QStringLiteral("Compression Normal"), QStringLiteral("Compression High")));

    // The WMA profiles, filled while the box was hidden: its first change tells the profile it leaves.
    ASSERT_EQ(host.command(QStringLiteral("set - Output format :\tWma")), "ok Wma");
    const auto wma = shownParameterBox(d, host.root());
    ASSERT_TRUE(wma);
    const QString first = d.text(wma->ref);
    ASSERT_FALSE(first.isEmpty());
    heard = d.events().size();
    const QString answer = host.command(QStringLiteral("down - Format parameter :"));
    ASSERT_TRUE(answer.startsWith(QLatin1String("ok "))) << answer.toStdString();
    EXPECT_TRUE(announced(d, wma->ref, heard, first, answer.mid(3))) << first.toStdString() << " -> " << answer.toStdString();
}

// A genre list with no genre chosen shows "(no genre)" in the user's language, and a tool reads
// that as its value; a key that chooses a genre is told as a change from it.
TEST_F(AtSpiSurvey, AGenreListWithNoGenreReadsWhatItShows) {
    AtSpiDesktop d;
    ASSERT_TRUE(d.running()) << d.why().toStdString();
    const std::tuple<QString, QString, QString, QString> cases[] = {
        {"tageditor", "en", "Genre:", "(no genre)"},
        {"batch-tags", "fr", "Genre :", "(aucun genre)"},
    };
    for (const auto& [window, language, label, shown] : cases) {
        const QString name = label;  // a lambda below reads it
        SCOPED_TRACE((window + QLatin1Char('-') + language).toStdString());
        WindowHost host(d, QStringLiteral(PL_ATSPI_HOST), {window, language});
        ASSERT_TRUE(host.ready()) << host.why().toStdString();
        std::optional<AtSpiObject> genre;
        d.waitFor([&] {
            Shown all;
            walk(d, host.root(), all);
            for (const AtSpiObject& c : all.combos)
                if (c.showing && c.name == name) genre = c;
            return genre.has_value();
        });
        ASSERT_TRUE(genre);
        EXPECT_EQ(d.text(genre->ref), shown);
        const size_t heard = d.events().size();
        const QString answer = host.command(QStringLiteral("down ") + name);
        ASSERT_TRUE(answer.startsWith(QLatin1String("ok "))) << answer.toStdString();
        EXPECT_TRUE(announced(d, genre->ref, heard, shown, answer.mid(3))) << answer.toStdString();
    }
}
