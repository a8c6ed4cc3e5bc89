/*
 * Builds a small modal message dialog and installs it as the presenter that the control frame
 * calls for AboutBox.
 */
#include "platform/com/about_box.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/com/server.h"

namespace pl::com {

// The layout makes the member widgets children of the dialog. They are destroyed before the
// QDialog base and unregister themselves, so Qt does not delete them again.
AboutDialog::AboutDialog(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent), text_(text), ok_(QStringLiteral("OK")) {
    setWindowTitle(caption);
    setModal(true);
    icon_.setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* row = new QHBoxLayout;
    row->addWidget(&icon_);
    row->addWidget(&text_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(&ok_, 0, Qt::AlignRight);
    ok_.setDefault(true);
    connect(&ok_, &QPushButton::clicked, this, &AboutDialog::onOkClicked);
}

void AboutDialog::onOkClicked() { accept(); }

void installAboutBox() {
    setAboutBoxPresenter([](const std::string& caption, const std::string& text) {
        // Widgets need a QApplication; with no application object or only a QCoreApplication the
        // cast gives null and nothing is shown.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        AboutDialog dialog(QString::fromStdString(caption), QString::fromStdString(text),
                           QApplication::activeWindow());
        dialog.exec();
    });
}

}  // namespace pl::com
