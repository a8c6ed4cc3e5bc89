#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace pl {

// The start picture: a frameless window without a task-bar entry, 6615 x 2340 twips, centred,
// white, showing the product name, what it is (in the language in use) and "Version 1.9".
// Start-up copies the artwork held by the hidden picture below the visible area onto the
// window's background; the batch window closes it (CloseStartPicture) once its settings are read
// or before the language chooser shows.
class Deb : public QWidget {
    Q_OBJECT
public:
    explicit Deb(QWidget* parent = nullptr);
    ~Deb() override;

    // The artwork kept in the hidden picture box.
    QPixmap artwork() const;
    // Makes the artwork the window's background picture.
    void useArtworkAsBackground();

    QLabel* versionLabel() const { return label1_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* picture2_;  // the hidden holder of the artwork
    QLabel* label1_;    // "Version 1.9"
    QPixmap background_;
};

// The start picture on screen, if any (created by start-up).
Deb* StartPicture();
// Closes and deletes the start picture; nothing when there is none.
void CloseStartPicture();

}  // namespace pl
