#pragma once

#include <QDialog>

class QLabel;

namespace pl {

// The about box: the product artwork, the version and two links (the web site, a mail to the
// author). It closes on a click on its background or its version text and on any key that
// types a character (letters, digits, Enter, Escape, Backspace), not on arrows or function keys.
class FrmSplash : public QDialog {
    Q_OBJECT
public:
    explicit FrmSplash(QWidget* owner = nullptr);

    // What each caller sets before showing it: the height (the quick window shows only the top
    // 2565 twips) and, for the batch window, the alternative artwork below.
    void SetHeightTwips(int twips);
    void UseAlternativeArtwork();

    QLabel* Label10;  // "Version 1.9"
    QLabel* Label1;   // the web site
    QLabel* Label2;   // the mail address

    // Whether a key press closes the box.
    static bool ClosesOn(int key, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool alternative_ = false;
};

// Opens the about box modally over owner, as the batch window does (full height, alternative
// artwork) or the quick window (top part only).
void ShowAboutBox(QWidget* owner, int heightTwips, bool alternativeArtwork);

}  // namespace pl
