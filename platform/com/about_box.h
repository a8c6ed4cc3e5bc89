#pragma once

// The About box of the controls in a Qt Widgets host: AboutBox (-552) shows it modally.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace pl::com {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString& caption, const QString& text, QWidget* parent = nullptr);

private:
    void onOkClicked();

    QLabel icon_;
    QLabel text_;
    QPushButton ok_;
};

// Makes AboutBox show AboutDialog while a QApplication runs (and do nothing otherwise).
void installAboutBox();

}  // namespace pl::com
