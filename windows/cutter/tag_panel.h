#pragma once

#include <QWidget>
#include <array>

#include "engine/cutter/part_saver.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace pl::cutter {

// The tags page of the cutter window: artist, album, comment, genre and year, shown from the
// opened document and written into every part saved from it.
class TagPanel : public QWidget {
    Q_OBJECT
public:
    explicit TagPanel(QWidget* parent = nullptr);

    // The genre names in alphabetical order, each item keeping its genre number; none chosen.
    void LoadGenres();
    // The tags of the file at `path`, as far as its kind holds any (WAV, WMA and AVI are left
    // as they are).
    void ShowTagsOf(const QString& path);
    // What the parts are tagged with: the fields as they stand now.
    PartTagFields Fields() const;
    // The captions from the current language.
    void ApplyCaptions();

private:
    QLineEdit* infoArtist = nullptr;
    QLineEdit* infoAlbum = nullptr;
    QLineEdit* infoComment = nullptr;
    QLineEdit* infoYear = nullptr;
    QComboBox* infoGenre = nullptr;
    std::array<QLabel*, 5> TagLabels{};  // Label13, Label14, Label19, Label15, Label21
};

}  // namespace pl::cutter
