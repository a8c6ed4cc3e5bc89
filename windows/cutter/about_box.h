#pragma once

// The cutter's about box: product name, version and two links, one to the web page (from the
// language file) and one to the maker's mail address.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace pl::cutter {

// The web page link: the address only when it is an http(s) one (a language file is outside
// input); empty otherwise, and nothing is opened.
QString AboutWebTarget(const QString& address);
// A new mail to address with the subject: "mailto:" directly followed by the address, the
// subject percent-encoded.
QString AboutMailTarget(const QString& address, const QString& subject);

class AboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kMailAddress = "drumlane@example.org";
    explicit AboutBox(QWidget* owner);
    QLabel* Label2 = nullptr;   // product name
    QLabel* Label5 = nullptr;   // version
    QLabel* Label14 = nullptr;  // web page link
    QLabel* Label8 = nullptr;   // mail link
    QPushButton* Command1 = nullptr;
    // Where a link goes: the desktop's opener unless a test sets it.
    std::function<void(const QString&)> Open;
};

}  // namespace pl::cutter
