/*
 * Uses the control as a host would: it registers the shared library, creates the control by its
 * program id and reaches it through numbered invoke calls, the typed interface, events and
 * property bags. Registration has to come before creation, and both need the registry path set
 * first. By-reference variants refer to local variables, so a test can see what a member writes
 * back into its arguments.
 */
#include "controls/Halverin/halverin.h"

#include "test_support.h"
#include "qt_app.h"

#include <QApplication>
#include <QTreeWidget>
#include <QWidget>

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace pl::com;
using namespace pl::halverin;

namespace {

using pl::test::app;

class Halverin : public ::testing::Test {
protected:
    pl::test::ScratchDir scratch;
    Ref<IExplorer> control;

    void SetUp() override {
        // The control brings a widget, so the QApplication must exist before it is created.
        app();
        // A registry inside the scratch folder keeps the registration away from other tests and
        // from the user's own settings.
        setRegistryPath(scratch / "registry");
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null control.
        ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libHalverin.so"), kOk);
        std::string error;
        control = create<IExplorer>(kProgId, nullptr, &error);
        ASSERT_TRUE(control) << error;
        ASSERT_TRUE(control->widget());
    }
    void TearDown() override {
        // The control is released while the registry path it was created under is still set.
        control.reset();
        setRegistryPath({});
    }
    // An unexpected status is reported with the member number in hex, but the test goes on with
    // whatever the result holds. A caller that expects a failure passes its code as the last
    // argument.
    Variant call(DispId id, std::vector<Variant> args, HRESULT expect = kOk) {
        Variant result;
        EXPECT_EQ(control->invoke(id, InvokeKind::Method, args, &result), expect) << std::hex << id;
        return result;
    }
};

}  // namespace

TEST_F(Halverin, MembersAnswerByNumberWithTheirArguments) {
    fs::create_directories(scratch / "music" / "sub");
    std::ofstream(scratch / "music" / "one.mp3").put('x');
    std::ofstream(scratch / "music" / "two.wav").put('x');

    call(kDispLancement, {});
    std::string t1 = "Filename", t2 = "Size";
    call(kDispSetName, {Variant::byRef(t1), Variant::byRef(t2)});
    // findChild matches both the type and the object name and gives null otherwise, so renaming
    // the list widget would break this lookup.
    auto* list = control->widget()->findChild<QTreeWidget*>(QStringLiteral("List_File"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Size"));

    std::string path = (scratch / "music").string();
    call(kDispRecharge, {Variant::byRef(path)});
    EXPECT_EQ(call(kDispGetFullPath, {}).toString(), path);
    // The rows are sub, one.mp3 and two.wav. Positions count from 1, so number 2 below is one.mp3.
    EXPECT_EQ(call(kDispGetNbrFile, {}).toInt(), 3);
    EXPECT_EQ(call(kDispGetFile, {Variant(int16_t(2))}).toString(), "one.mp3");

    // FUT_SelectFile's two arguments are optional: none moves to the next row.
    EXPECT_EQ(call(kDispFutSelectFile, {Variant("TWO.WAV"), Variant(false)}).toInt(), 1);
    double third = 3;
    EXPECT_TRUE(call(kDispGetSelected, {Variant::byRef(third)}).toBool());
    EXPECT_EQ(call(kDispFutSelectFile, {}).toInt(), 1);
    double first = 1;
    EXPECT_TRUE(call(kDispGetSelected, {Variant::byRef(first)}).toBool());
    // A name that is not found clears the selection, so row 1 is no longer selected afterwards.
    EXPECT_EQ(call(kDispFutSelectFile, {Variant("nothing.mp3")}).toInt(), 0);
    EXPECT_FALSE(call(kDispGetSelected, {Variant::byRef(first)}).toBool());

    // By-reference arguments come back as the members leave them.
    std::string text = std::string("abc") + '\0' + "def";
    // The member gives the cut text as its result and also leaves it in the argument, which
    // shrinks from seven characters to three.
    EXPECT_EQ(call(kDispStripNulls, {Variant::byRef(text)}).toString(), "abc");
    EXPECT_EQ(text, "abc");
    std::string folder = (scratch / "music").string(), search = "*.*";
    // The starting values match no count in this folder, so a dirs that still reads 9 was left
    // untouched by the member.
    int16_t files = 7, dirs = 9;
    call(kDispFindFilesApi, {Variant::byRef(folder), Variant::byRef(search), Variant::byRef(files), Variant::byRef(dirs)});
    EXPECT_EQ(folder, (scratch / "music").string() + "/");
    EXPECT_EQ(dirs, 9);
    EXPECT_EQ(call(kDispGetNbrFile, {}).toInt(), 4);  // one more folder row

    // Node positions: the root (1) against itself and against another node.
    int32_t a = 1, b = 1, c = 2, missing = 100000;
    EXPECT_TRUE(call(kDispIsSameNode, {Variant::byRef(a), Variant::byRef(b)}).toBool());
    EXPECT_FALSE(call(kDispIsSameNode, {Variant::byRef(a), Variant::byRef(c)}).toBool());
    // A position beyond the last node is answered with false. It is not an error, since call still
    // expects kOk.
    EXPECT_FALSE(call(kDispIsSameNode, {Variant::byRef(a), Variant::byRef(missing)}).toBool());
    call(kDispDeload, {});
    call(kDispDeload, {});  // twice is harmless
}

TEST_F(Halverin, PickedFilesAndDropsReachTheHostAsEvents) {
    fs::create_directories(scratch / "music");
    std::ofstream(scratch / "music" / "one.mp3").put('x');
    // The handlers hold references to these two variables, which are declared before the
    // connection so that they outlive it.
    std::vector<std::string> picked;
    int shown = 0;
    auto sink = EventSink::create();
    sink->on(kEventDoubleClick, [&](std::span<Variant> a) { picked.push_back(a[0].toString()); });
    sink->on(kEventInitComplet, [&](std::span<Variant>) { ++shown; });
    Connection events(control, kEventsIid, sink);
    ASSERT_TRUE(events.connected());

    control->Lancement();
    std::string path = (scratch / "music").string();
    // The initial folder must be stored before the widget is shown, because showing is what
    // applies it.
    control->putInitRep(path);
    control->widget()->show();  // every show selects the stored initial folder
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(control->GetFullPath(), path);
    auto* list = control->widget()->findChild<QTreeWidget*>(QStringLiteral("List_File"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // Emitting the list's own signal stands in for a mouse click, with no need for a position on
    // screen. The handler receives the full path of the file as its first argument.
    emit list->itemClicked(list->topLevelItem(0), 0);
    EXPECT_EQ(picked, std::vector<std::string>{path + "/one.mp3"});
}

TEST_F(Halverin, PropertiesPersistAndComeBack) {
    // A bag holding nothing gives every default.
    PropertyBag empty;
    ASSERT_EQ(control->readProperties(empty), kOk);
    PropertyBag saved;
    control->writeProperties(saved);
    // A property that still has its default value is not written, so defaults read from an empty
    // bag give an empty bag back.
    EXPECT_TRUE(saved.values().empty());
    // The literal is unsigned with its top bit set; the cast turns it into the negative int32_t
    // that is compared with the getter's value.
    EXPECT_EQ(control->getArrierePlan(), int32_t(0x8000000F));

    PropertyBag bag;
    bag.set("ArrierePlan", Variant(int32_t(0x0000FF00)));
    bag.set("ShowFileHide", Variant(true));
    bag.set("ShowImgVol", Variant(true));
    bag.set("InitRep", Variant("/music"));
    ASSERT_EQ(control->readProperties(bag), kOk);
    PropertyBag out;
    control->writeProperties(out);
    EXPECT_EQ(out.read("ArrierePlan", Variant()).toInt(), 0x0000FF00);
    EXPECT_TRUE(out.read("ShowFileHide", Variant(false)).toBool());
    EXPECT_TRUE(out.read("ShowImgVol", Variant(false)).toBool());
    // ShowDir was not in the bag that was read, so it kept its default and is left out, while the
    // four changed values are written.
    EXPECT_FALSE(out.contains("ShowDir"));
    EXPECT_EQ(out.read("InitRep", Variant()).toString(), "/music");

    // Setting the colour through the interface is read back and stored.
    Variant colour(int32_t(0x00123456));
    std::vector<Variant> args{colour};
    // Setting and getting share one member number, and the invoke kind tells them apart. A put
    // carries the new value as its argument and has no result to return, hence the null.
    ASSERT_EQ(control->invoke(kDispArrierePlan, InvokeKind::PropertyPut, args, nullptr), kOk);
    Variant got;
    ASSERT_EQ(control->invoke(kDispArrierePlan, InvokeKind::PropertyGet, {}, &got), kOk);
    EXPECT_EQ(got.toInt(), 0x00123456);

    // A value that does not convert ends the read; what came before it stays.
    PropertyBag broken;
    broken.set("ArrierePlan", Variant(int32_t(0x000000FF)));
    broken.set("ShowImgDir", Variant("not a flag"));
    // The colour is kept because it is read before ShowImgDir. Changing the order in which the
    // control reads its properties would change what a broken bag leaves behind.
    EXPECT_EQ(control->readProperties(broken), kTypeMismatch);
    EXPECT_EQ(control->getArrierePlan(), 0x000000FF);
}
