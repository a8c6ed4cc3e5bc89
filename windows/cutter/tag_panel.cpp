/*
 * Builds a five-row tag form, fills it from an audio file and gives its contents back as strings
 * and a genre number. A genre is carried by the number stored in its list item, not by its row.
 * LoadGenres must therefore run before ShowTagsOf, which looks that number up and would find
 * nothing in an unfilled box.
 */
#include "windows/cutter/tag_panel.h"

#include "engine/cutter/cutter_language.h"
#include "platform/tags/audio_tag.h"
#include "windows/cutter/caption_fit.h"
#include "windows/cutter/window_helpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <utility>
#include <vector>

namespace pl::cutter {

TagPanel::TagPanel(QWidget* parent) : QWidget(parent) {
    const char* tagNames[] = {"Artists:", "Album:", "Comment:", "Genre:", "Year:"};
    for (int i = 0; i < 5; ++i) {
        TagLabels[std::size_t(i)] = new QLabel(QString::fromLatin1(tagNames[i]), this);
        TagLabels[std::size_t(i)]->setGeometry(QRect(8, 8 + 27 * i, 90, 22));
    }
    infoArtist = new QLineEdit(this);
    infoAlbum = new QLineEdit(this);
    infoComment = new QLineEdit(this);
    infoComment->setMaxLength(29);
    infoGenre = new QComboBox(this);
    infoYear = new QLineEdit(this);
    infoYear->setMaxLength(4);
    QWidget* fields[] = {infoArtist, infoAlbum, infoComment, infoGenre, infoYear};
    for (int i = 0; i < 5; ++i) fields[i]->setGeometry(100, 7 + 27 * i, i == 4 ? 60 : 390, 24);
    // Each box is named by the caption beside it.
    for (std::size_t i = 0; i < 5; ++i) TagLabels[i]->setBuddy(fields[i]);
}

void TagPanel::LoadGenres() {
    std::vector<std::pair<QString, int>> genres;
    for (int i = 0; i <= 147; ++i) genres.emplace_back(Q(tags::AudioTag::GenreName(i)), i);
    // Sorting parts a genre's row from its number, so the two travel as a pair.
    std::sort(genres.begin(), genres.end(),
              [](const auto& a, const auto& b) { return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0; });
    infoGenre->clear();
    for (const auto& [name, number] : genres) infoGenre->addItem(name, number);
    // Qt selects the first item added to an empty box; without this reset Fields would report a
    // genre nobody chose.
    infoGenre->setCurrentIndex(-1);
}

void TagPanel::ShowTagsOf(const QString& path) {
    const QString ext = path.right(3).toUpper();
    if (ext == QLatin1String("WAV") || ext == QLatin1String("WMA") || ext == QLatin1String("AVI")) return;
    tags::AudioTag tag;
    tag.TagVersion = 2;
    // A version 2 tag that reads but has all five fields blank counts as missing, so it cannot
    // hide a filled version 1 tag.
    if (!tag.ReadTag(path.toStdString()) ||
        (tag.Artist.empty() && tag.Album.empty() && tag.Comment.empty() && tag.Year == 0 && tag.Genre == 255)) {
        tag.TagVersion = 1;
        (void)tag.ReadTag(path.toStdString());
    }
    if (tag.Comment.empty() && tag.TagVersion == 2) {  // other tools keep it in ID3v1 alone
        tags::AudioTag v1;
        v1.TagVersion = 1;
        if (v1.ReadTag(path.toStdString())) tag.Comment = v1.Comment;
    }
    infoArtist->setText(Q(tag.Artist));
    infoAlbum->setText(Q(tag.Album));
    infoComment->setText(Q(tag.Comment).left(29));
    infoYear->setText(tag.Year > 0 ? QString::number(tag.Year) : QString());
    // The items hold 0 to 147, so 255 (no genre) gives -1 here, which clears the choice; Fields
    // turns that back into 255.
    infoGenre->setCurrentIndex(infoGenre->findData(int(tag.Genre)));
}

PartTagFields TagPanel::Fields() const {
    PartTagFields f;
    f.artist = infoArtist->text().toStdString();
    f.album = infoAlbum->text().toStdString();
    f.comment = infoComment->text().toStdString();
    f.year = infoYear->text().toStdString();
    f.genre = infoGenre->currentIndex() < 0 ? 255 : infoGenre->currentData().toInt();
    return f;
}

void TagPanel::ApplyCaptions() {
    // The texts must stay in row order: i = 3 puts text 61 beside the genre box.
    for (int i = 0; i < 5; ++i) FitLabelText(TagLabels[std::size_t(i)], Text(58 + i));
}

}  // namespace pl::cutter
