#pragma once

// The thirteen tag fields, their caption labels and the ID3v1/ID3v2 option pair, as both the
// tag editor window and the batch window's tag tab place them (each with its own geometry).

#include "windows/shell/tageditor/tag_fields.h"

#include <QString>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

class QRect;

namespace pl::tagedit {

// A place given in twips, in pixels.
QRect twipsRect(int x, int y, int width, int height);
// A caption wider than its place gets a smaller font rather than losing its end.
void fitCaption(QLabel* label);
// After a save, the same in both windows: "saved" on the status line, with one note naming the
// fields the file's tag could not store as typed (for ID3v1, the note on its limits); any other
// failure in a warning box with the model's message.
void showSaveOutcome(QWidget* owner, QLabel* status, TagEditStatus st, const TagFieldsModel& model);
// The note for fields not stored as typed (bit i: field i), captions in the current language,
// and frames of the tag not carried (by their ids).
QString lostFieldsNote(unsigned lostFields, bool id3v1, const std::vector<std::string>& lostFrames = {});
// The model's last message in the current language ("" when there is none).
QString messageText(const TagFieldsModel& model);

class TagFieldControls {
public:
    // Where one field and its caption stand, in twips inside the container.
    struct Place {
        int labelX, top, fieldX, width;
    };
    // Field order: title, artist, album, genre, genre text, copyright, year, track, comment,
    // composer, URL, encoded by, original artist.
    static constexpr int kFields = 13;

    // `fields` is the container of the fields, `options` the one of the option pair.
    TagFieldControls(QWidget* fields, const std::array<Place, kFields>& places, QWidget* options);

    QRadioButton* Option1[2];
    QLineEdit *infoTitle, *infoArtist, *infoAlbum;
    QComboBox* infoGenre;
    QLineEdit *infoGenreS, *infoCopyright, *infoYear, *infoTrack, *infoComment, *infoComposer, *infoURL,
        *infoEncodedBy, *infoOriginalArtist;
    std::array<QLabel*, kFields> captions{};

    // The user's picks: a genre row; a version (1 or 2), also when selectVersion changes it.
    std::function<void(int row)> onGenrePicked;
    std::function<void(int version)> onVersionPicked;

    void show(const TagFields& f);
    TagFields read() const;
    void enableId3v2Fields(bool enabled);
    void selectVersion(int version);
    // The Tab stops in the order drawn: the version pair above the fields it chooses, then the
    // fields top to bottom, the genre list left of its text.
    std::vector<QWidget*> tabStops() const;
    // Captions from the language lines 30 to 42.
    void applyCaptions();
};

}  // namespace pl::tagedit
