/*
 * Creates the thirteen tag fields and the two version options inside a window's frames, and copies
 * values between them and TagFields. One field index runs through places, captions, the language
 * lines from 30 on and the lost-field bits, so a change of order must be made in all of them. User
 * picks leave through onGenrePicked and onVersionPicked, which the window sets after construction.
 * The free functions word the model's outcomes for a status label or a message box.
 */
#include "windows/shell/tageditor/tag_field_controls.h"
#include "windows/shell/widgets/accessible_combo.h"
#include "windows/shell/widgets/shell_helpers.h"

#include "engine/road/road_reason_text.h"
#include "engine/shell/language.h"
#include "platform/text/rounding.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

namespace pl::tagedit {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

// In field index order, one per field; shown until applyCaptions puts the user's language in.
const char* const kDesignCaptions[] = {"Title:",   "Artists:", "Album:",    "Genre:",    "Genre (String):",
                                       "Copyright:", "Year:",  "Track:",    "Comment:",  "Composer:",
                                       "URL:",     "Encoded By:", "OriginalArtist:"};

}  // namespace

QRect twipsRect(int x, int y, int width, int height) {
    return {TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(width), TwipsToPixels(height)};
}

// Starts again from the parent's font, so a long caption shown earlier does not leave a short one
// small. The size drops by half a point until the text fits or is no longer above 6 points: 9 goes
// through 8.5 and 8 down to 6 at the least. The label needs its geometry first, as its width is
// the limit; text still too wide then stays cut.
void fitCaption(QLabel* label) {
    QFont f = label->parentWidget()->font();
    label->setFont(f);
    while (label->sizeHint().width() > label->width() && f.pointSizeF() > 6) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        label->setFont(f);
    }
}

namespace {

// The tag component's reason, its ending in the user's language when it is a file check's
// outcome in our own words ("...: not a regular file"); any other reason stays as it is.
QString detailText(const std::string& detail) {
    return detail.empty() ? Lang(kLangUnknownReason) : road::DetailText(detail);
}

}  // namespace

QString messageText(const TagFieldsModel& model) {
    const TagFieldsModel::Message& m = model.messageParts();
    // File and reason go in with one arg call, so a file name that contains "%2" is not itself
    // filled in.
    const auto withFile = [&](int line) { return Lang(line).arg(QString::fromStdString(m.file), detailText(m.detail)); };
    switch (m.status) {
    case TagEditStatus::Ok:
    // In both cases the tag was written; what got lost is told by showSaveOutcome instead.
    case TagEditStatus::TextLost: return {};
    case TagEditStatus::NoFile: return Lang(kLangTagNoFile);
    case TagEditStatus::ReadFailed: return withFile(kLangTagReadFailed);
    case TagEditStatus::BadYear: return Lang(kLangTagBadYear);
    case TagEditStatus::BadTrack: return Lang(kLangTagBadTrack);
    case TagEditStatus::WriteFailed: return withFile(kLangTagWriteFailed);
    }
    return {};
}

// Bit i of lostFields stands for field i: the value 5 has bits 0 and 2 set and lists the captions
// Lang(30) and Lang(32). For ID3v1 one general sentence is returned and the other two arguments
// are not used.
QString lostFieldsNote(unsigned lostFields, bool id3v1, const std::vector<std::string>& lostFrames) {
    if (id3v1) return Lang(kLangId3v1TextLost);
    QStringList names;
    for (int i = 0; i < TagFieldControls::kFields; ++i) {
        if (!(lostFields & (1u << i))) continue;
        // Trimmed on both sides of the colon's removal, so "Title : " becomes "Title".
        QString caption = Lang(30 + i).trimmed();
        if (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
        names << caption.trimmed();
    }
    // A frame has no caption: its id is what tag tools show for it.
    for (const std::string& id : lostFrames) names << QString::fromStdString(id);
    return Lang(kLangTagFieldsNotStored).arg(names.join(QStringLiteral(", ")));
}

// Call it after the status label has been refreshed from the model: messageText is empty for a
// successful save and would wipe the line set here. On failure the label is left alone.
void showSaveOutcome(QWidget* owner, QLabel* status, TagEditStatus st, const TagFieldsModel& model) {
    const QString title = owner->window()->windowTitle();
    if (st != TagEditStatus::Ok && st != TagEditStatus::TextLost) {
        QMessageBox::warning(owner, title, messageText(model));
        return;
    }
    // Set before the box opens, so the window already reports the save while the user reads what
    // was lost.
    status->setText(Lang(44));
    if (st == TagEditStatus::TextLost)
        QMessageBox::information(owner, title, lostFieldsNote(model.lostFields(), model.lostInId3v1(), model.lostFrames()));
}

// Qt parents own the widgets; this object keeps plain pointers. The signal handlers capture this,
// so the object must stay at one address while they are connected.
TagFieldControls::TagFieldControls(QWidget* fields, const std::array<Place, kFields>& places, QWidget* options) {
    InstallAccessibleComboNames();  // before the genre list exists: tools read what it shows
    auto edit = [&](int i) {
        auto* e = new QLineEdit(fields);
        const Place& p = places[std::size_t(i)];
        e->setGeometry(TwipsToPixels(p.fieldX), TwipsToPixels(p.top), TwipsToPixels(p.width), TwipsToPixels(315));
        return e;
    };
    for (int i = 0; i < kFields; ++i) {
        const Place& p = places[std::size_t(i)];
        captions[std::size_t(i)] = new QLabel(QString::fromUtf8(kDesignCaptions[i]), fields);
        // With the caption at 135 and its field at 1380 the full 1245 is free; a field at 1365
        // leaves 1230.
        const int width = std::min(1245, p.fieldX - p.labelX);  // up to its field, never over it
        captions[std::size_t(i)]->setGeometry(TwipsToPixels(p.labelX), TwipsToPixels(p.top + 30), TwipsToPixels(width),
                                              TwipsToPixels(270));
        fitCaption(captions[std::size_t(i)]);
    }
    infoTitle = edit(0);
    infoArtist = edit(1);
    infoAlbum = edit(2);
    // The genre list is field 3, which is why edit() is not called with 3.
    infoGenre = new QComboBox(fields);
    infoGenre->setObjectName(QStringLiteral("infoGenre"));
    infoGenre->setEditable(false);
    infoGenre->setMaxVisibleItems(20);
    for (int i = 0; i < kGenreCount; ++i) infoGenre->addItem(q(genreName(i)));
    infoGenre->setPlaceholderText(Lang(kLangNoGenre));
    // Adding items selected the first genre; -1 undoes that and lets the placeholder show.
    infoGenre->setCurrentIndex(-1);
    const Place& g = places[3];
    infoGenre->setGeometry(TwipsToPixels(g.fieldX), TwipsToPixels(g.top), TwipsToPixels(g.width), TwipsToPixels(315));
    infoGenreS = edit(4);
    infoCopyright = edit(5);
    infoYear = edit(6);
    // The limit holds for setText too: a longer year is shown, and read back, as its first four
    // characters.
    infoYear->setMaxLength(4);
    infoTrack = edit(7);
    infoComment = edit(8);
    infoComposer = edit(9);
    infoURL = edit(10);
    infoEncodedBy = edit(11);
    infoOriginalArtist = edit(12);
    // Runs in step with named; a null entry leaves that widget without an object name.
    const char* names[] = {"infoTitle", nullptr, nullptr, nullptr, "infoGenreS", nullptr, "infoYear", "infoTrack"};
    QWidget* named[] = {infoTitle, infoArtist, infoAlbum, infoGenre, infoGenreS, infoCopyright, infoYear, infoTrack};
    for (int i = 0; i < 8; ++i)
        if (names[i]) named[i]->setObjectName(QString::fromLatin1(names[i]));

    Option1[0] = new QRadioButton(QStringLiteral("ID3v1"), options);
    Option1[1] = new QRadioButton(QStringLiteral("ID3v2"), options);
    Option1[0]->setGeometry(0, 0, TwipsToPixels(1095), TwipsToPixels(345));
    Option1[1]->setGeometry(TwipsToPixels(1140), 0, TwipsToPixels(1095), TwipsToPixels(345));
    // Checked before the handlers are connected, so the starting choice is not reported as a pick.
    Option1[0]->setChecked(true);

    QObject::connect(infoGenre, &QComboBox::activated, fields, [this](int row) {
        // Tested at each pick, because the callback is still empty when the constructor returns.
        if (onGenrePicked) onGenrePicked(row);
    });
    // The version follows the option's state, however it changes (mouse, arrow keys, an
    // assistive tool, the code): once per change, from the option turned on.
    for (int i = 0; i < 2; ++i)
        QObject::connect(Option1[i], &QRadioButton::toggled, fields, [this, i](bool on) {
            // A switch toggles both buttons; the one turned off is ignored. i + 1 gives 1 for
            // ID3v1 and 2 for ID3v2.
            if (on && onVersionPicked) onVersionPicked(i + 1);
        });
    // Assistive tools name each field by its caption.
    QWidget* const byCaption[kFields] = {infoTitle,   infoArtist, infoAlbum,   infoGenre,    infoGenreS,
                                         infoCopyright, infoYear, infoTrack,   infoComment,  infoComposer,
                                         infoURL,     infoEncodedBy, infoOriginalArtist};
    for (int i = 0; i < kFields; ++i) captions[std::size_t(i)]->setBuddy(byCaption[i]);
    // The options are made last, yet drawn above the fields: Tab takes them first, at the
    // chosen one.
    ChainTabOrder(tabStops());
    TabToChosenButton({Option1[0], Option1[1]});
}

// Overwrites every field, edits included, but leaves the version options as they are.
void TagFieldControls::show(const TagFields& f) {
    infoTitle->setText(q(f.title));
    infoArtist->setText(q(f.artist));
    infoAlbum->setText(q(f.album));
    {
        const QSignalBlocker block(infoGenre);
        // A row outside 0..kGenreCount - 1 selects nothing, so the placeholder shows.
        infoGenre->setCurrentIndex(f.genreRow >= 0 && f.genreRow < kGenreCount ? f.genreRow : -1);
    }
    infoGenreS->setText(q(f.genreString));
    infoCopyright->setText(q(f.copyright));
    infoYear->setText(q(f.year));
    infoTrack->setText(q(f.track));
    infoComment->setText(q(f.comment));
    infoComposer->setText(q(f.composer));
    infoURL->setText(q(f.url));
    infoEncodedBy->setText(q(f.encodedBy));
    infoOriginalArtist->setText(q(f.originalArtist));
}

// Disabled fields are read as well, so ID3v2 texts stay in the result while ID3v1 is chosen. With
// no genre selected genreRow is -1, which show() takes back as no selection.
TagFields TagFieldControls::read() const {
    TagFields f;
    f.title = s(infoTitle);
    f.artist = s(infoArtist);
    f.album = s(infoAlbum);
    f.genreRow = infoGenre->currentIndex();
    f.genreString = s(infoGenreS);
    f.copyright = s(infoCopyright);
    f.year = s(infoYear);
    f.track = s(infoTrack);
    f.comment = s(infoComment);
    f.composer = s(infoComposer);
    f.url = s(infoURL);
    f.encodedBy = s(infoEncodedBy);
    f.originalArtist = s(infoOriginalArtist);
    return f;
}

// Only switches editing on or off; the texts stay in place.
void TagFieldControls::enableId3v2Fields(bool enabled) {
    for (QLineEdit* e : {infoGenreS, infoCopyright, infoComposer, infoURL, infoEncodedBy, infoOriginalArtist})
        e->setEnabled(enabled);
}

// Follows the order on screen, version options first. The window also uses this list to join the
// fields to its own controls.
std::vector<QWidget*> TagFieldControls::tabStops() const {
    return {Option1[0],    Option1[1],  infoTitle, infoArtist,  infoAlbum,    infoGenre, infoGenreS,        infoCopyright,
            infoYear,      infoTrack,   infoComment, infoComposer, infoURL,  infoEncodedBy, infoOriginalArtist};
}

// Any number but 1 selects ID3v2. If the choice changes, onVersionPicked is called just as for a
// click.
void TagFieldControls::selectVersion(int version) { Option1[version == 1 ? 0 : 1]->setChecked(true); }

// Captions come from Lang(30) to Lang(42). Each is fitted after its text is set, since the font
// size depends on the new text's width.
void TagFieldControls::applyCaptions() {
    for (int i = 0; i < kFields; ++i) {
        captions[std::size_t(i)]->setText(Lang(30 + i));
        fitCaption(captions[std::size_t(i)]);
    }
    infoGenre->setPlaceholderText(Lang(kLangNoGenre));
}

}  // namespace pl::tagedit
