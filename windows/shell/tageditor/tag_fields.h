#pragma once

// What the tag editor window and the batch window's tag tab decide when they load, show and
// save a file's tag: the thirteen fields as texts, the version, the Save button's state and the
// tag memory. No widgets here; the windows copy the fields into their controls and back.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pl::tagedit {

// The values a tag store holds for one file. The track is counted the road's way (WMA tracks
// from 0, every other kind from 1; 0 means none for the others), the genre is an ID3v1 number
// (0..147, anything else: none or a value the list cannot show).
struct TagValues {
    std::string title, artist, album, genreString, copyright, comment, composer, url, encodedBy, originalArtist;
    int genre = 255;
    int32_t year = 0;
    int track = 0;
};

// Reads and writes one file's tag in version 1 (ID3v1) or 2 (ID3v2). `error` gets the reason.
class TagStore {
public:
    virtual ~TagStore() = default;
    [[nodiscard]] virtual bool read(const std::string& path, int version, TagValues& values, std::string* error) = 0;
    [[nodiscard]] virtual bool write(const std::string& path, int version, const TagValues& values,
                                     std::string* error) = 0;
    // The fields (bit i: field i in the window's order, title to original artist) that the last
    // successful write could not store as given.
    virtual unsigned lostFields() const { return 0; }
    // The frames of the file's tag (their ids, "RVA") that the last successful write could not
    // carry into the tag it wrote.
    virtual std::vector<std::string> lostFrames() const { return {}; }
};

// The tag library, with WMA track numbers converted as the conversion road converts them.
std::unique_ptr<TagStore> makeAudioTagStore();

inline constexpr int kGenreCount = 148;
// Name of list row 0..147 (the ID3v1 genre names).
std::string genreName(int row);

// The texts the window shows. `genreRow` is the selected row of the genre list, -1 for none.
struct TagFields {
    std::string title, artist, album, genreString, copyright, year, track, comment, composer, url, encodedBy,
        originalArtist;
    int genreRow = -1;
};

enum class TagEditStatus {
    Ok,
    NoFile,        // nothing loaded yet
    ReadFailed,    // the file's tag could not be read
    BadYear,       // the year is not a whole number from 0 to 9999
    BadTrack,      // the track is not a whole number from 0 to 32767
    WriteFailed,   // the tag could not be written
    TextLost,      // written, but the tag could not store some fields as given (lostFields()), or
                   // could not carry some of its frames (lostFrames())
};
// "The year must be a whole number from 0 to 9999." and so on.
const char* tagStatusText(TagEditStatus s);

// The load and save rules shared by both windows. Which window runs them changes two details:
// the tag tab shows the track that was stored after a save and greys Save once it has written.
class TagFieldsModel {
public:
    enum class Window { Editor, Tab };
    TagFieldsModel(TagStore& store, Window window) : store_(store), window_(window) {}

    int version() const { return version_; }
    const std::string& currentFile() const { return currentFile_; }
    bool saveEnabled() const { return saveEnabled_; }
    // Fields 5, 6 and 10 to 13 (genre text, copyright, composer, URL, encoded by, original
    // artist) exist in ID3v2 tags only.
    bool id3v2FieldsEnabled() const { return version_ != 1; }
    // The reason of the last failure, with the file's name, in English (for logs and tests).
    const std::string& message() const { return message_; }
    // After a save that returned TextLost: the fields not stored as typed (bit i: field i, in
    // the window's order), and whether the tag was an MP3's ID3v1.
    unsigned lostFields() const { return lostFields_; }
    const std::vector<std::string>& lostFrames() const { return lostFrames_; }
    bool lostInId3v1() const;
    // The same in parts, for the window to say in the user's language: the status (Ok when
    // there is nothing to tell), the file's name and the tag component's own reason.
    struct Message {
        TagEditStatus status = TagEditStatus::Ok;
        std::string file;
        std::string detail;
    };
    const Message& messageParts() const { return parts_; }

    TagFields fields;

    // Reads the tag of `path` in the current version into the fields. The path is kept even when
    // reading fails, so a change of version tries the file again; a failure empties the texts
    // and disables Save.
    [[nodiscard]] TagEditStatus load(const std::string& path);
    // Writes the fields into the current file. Nothing is written when a field is refused.
    [[nodiscard]] TagEditStatus save();
    // The version option: 1 or 2. Reads the current file again in that version (edits are lost).
    [[nodiscard]] TagEditStatus setVersion(int version);
    // The genre list's click under ID3v2 puts the row's name into the genre text.
    void genreRowPicked(int row);

private:
    TagStore& store_;
    Window window_;
    int version_ = 1;
    std::string currentFile_;
    bool saveEnabled_ = false;
    // The file's own genre number when the list has no row for it: written back unchanged
    // unless the user picks a row.
    int keptGenre_ = 255;
    std::string message_;
    unsigned lostFields_ = 0;
    std::vector<std::string> lostFrames_;
    Message parts_;
    void tell(TagEditStatus status, const std::string& file = {}, const std::string& detail = {});
};

// The tag tab's memory: the thirteen texts in panel order, the genre as the list's text.
struct TagMemory {
    static constexpr int kRows = 13;
    std::array<std::string, kRows> rows{};
    bool filled = false;  // false until the first copy: the panel shows "empty"

    void copyFrom(const TagFields& f);
    // Pastes into the fields; an empty remembered genre leaves the genre row as it is.
    void pasteInto(TagFields& f) const;
};

}  // namespace pl::tagedit
