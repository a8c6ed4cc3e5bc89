/*
 * Invokes the example control's about member through dispatch and checks the title of the modal
 * window it opens.
 */
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "example_control.h"
#include "platform/com/about_box.h"
#include "qt_app.h"
#include "test_support.h"

namespace {

using namespace pl::com;

TEST(AboutBox, ShowsTheControlsCaptionModallyUntilClosed) {
    pl::test::app();
    pl::test::ScratchDir scratch;
    setRegistryPath(scratch / "registry");
    ASSERT_EQ(registerLibrary(pl::test::buildDir() / "lib" / "libpl_com_example.so"), kOk);
    auto ctrl = create<pl::example::IExample>(pl::example::kProgId);
    ASSERT_TRUE(ctrl);

    installAboutBox();
    QString seenTitle;
    // Must be queued before invoke, which blocks while the window is open. The timer fires inside
    // the window's own event loop, and accept() ends that loop so the test can go on.
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            seenTitle = w->windowTitle();
            static_cast<QDialog*>(w)->accept();
        }
    });
    EXPECT_EQ(ctrl->invoke(kDispIdAboutBox, InvokeKind::Method, {}, nullptr), kOk);
    EXPECT_EQ(seenTitle, "About Example Control");
    setAboutBoxPresenter(nullptr);
    setRegistryPath({});
}

}  // namespace
