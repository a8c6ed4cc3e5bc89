#include "platform/tags/audio_tag.h"
#include "platform/file/regular_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>

#include "platform/tags/tag_kind.h"

namespace pl::tags {
namespace {

using TagLib::String;

String S(const std::string& s) { return String(s, String::UTF8); }
std::string U(const String& s) { return s.to8Bit(true); }

// Fields every tag kind carries through TagLib's common interface.
void readCommon(const TagLib::Tag& t, AudioTag& a) {
    a.Title = U(t.title());
    a.Artist = U(t.artist());
    a.Album = U(t.album());
    a.Comment = U(t.comment());
    a.Year = static_cast<int32_t>(t.year());
    a.TrackNumber = static_cast<int16_t>(std::min(t.track(), 32767u));
}

void writeCommon(TagLib::Tag& t, const AudioTag& a) {
    t.setTitle(S(a.Title));
    t.setArtist(S(a.Artist));
    t.setAlbum(S(a.Album));
    t.setComment(S(a.Comment));
    t.setYear(a.Year > 0 ? static_cast<unsigned>(a.Year) : 0);
    t.setTrack(a.TrackNumber > 0 ? static_cast<unsigned>(a.TrackNumber) : 0);
}

// The text a tag stores for the genre: the number counts, except for "Other" (12) or no number,
// where the free text counts.
std::string genreText(const AudioTag& a) {
    if (a.Genre >= 0 && a.Genre <= 147 && a.Genre != 12) return AudioTag::GenreName(a.Genre);
    if (!a.GenreString.empty()) return a.GenreString;
    return a.Genre == 12 ? AudioTag::GenreName(12) : std::string();
}

// Genre number and text from a stored genre text ("Rock", "17", "(17)" or any free text).
void takeGenreText(const std::string& text, AudioTag& a) {
    a.GenreString = text;
    if (text.empty()) {
        a.Genre = 255;
        return;
    }
    std::string digits = text;
    if (digits.size() > 2 && digits.front() == '(' && digits.back() == ')') digits = digits.substr(1, digits.size() - 2);
    if (!digits.empty() && digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), ::isdigit)) {
        const int n = std::stoi(digits);
        if (n <= 147) {
            a.Genre = static_cast<int16_t>(n);
            a.GenreString = AudioTag::GenreName(n);
            return;
        }
    }
    const int index = AudioTag::GenreIndex(text);
    a.Genre = static_cast<int16_t>(index >= 0 ? index : 12);
}

// TagLib takes any file for an MPEG one; one without a single audio frame is not tagged.
bool isMpegAudio(TagLib::MPEG::File& f) { return f.isValid() && f.firstFrameOffset() >= 0; }

// Likewise for the formats whose header TagLib reads only for the stream's properties.
bool hasAudio(TagLib::File& f) {
    return f.isValid() && f.audioProperties() && f.audioProperties()->sampleRate() > 0;
}

// ---- ID3v1 ----
void readId3v1(const TagLib::ID3v1::Tag& t, AudioTag& a) {
    readCommon(t, a);
    const unsigned g = t.genreNumber();
    a.Genre = static_cast<int16_t>(g <= 147 ? g : 255);
    a.GenreString = g <= 147 ? AudioTag::GenreName(static_cast<int>(g)) : std::string();
}

// ID3v1 holds Latin-1 only, in fields of fixed length, and TagLib writes nothing at all for a
// text with one character outside Latin-1. Such characters become "?" here, as a code-page
// conversion does, and lost is set when a character was replaced or a text is longer than
// its field.
String latin1Field(const std::string& text, std::size_t room, bool& lost) {
    String s = S(text);
    std::wstring held;
    for (wchar_t c : s.toWString()) {
        if (static_cast<unsigned long>(c) > 0xFF) {
            c = L'?';
            lost = true;
        }
        held.push_back(c);
    }
    if (held.size() > room) lost = true;
    return String(held);
}

void writeId3v1(TagLib::ID3v1::Tag& t, const AudioTag& a, bool& lost) {
    const bool trackByte = a.TrackNumber > 0 && a.TrackNumber <= 255;
    t.setTitle(latin1Field(a.Title, 30, lost));
    t.setArtist(latin1Field(a.Artist, 30, lost));
    t.setAlbum(latin1Field(a.Album, 30, lost));
    t.setComment(latin1Field(a.Comment, trackByte ? 28 : 30, lost));
    t.setYear(a.Year > 0 ? static_cast<unsigned>(a.Year) : 0);
    t.setTrack(trackByte ? static_cast<unsigned>(a.TrackNumber) : 0);
    if (a.Year > 9999 || a.TrackNumber > 255) lost = true;
    int g = (a.Genre >= 0 && a.Genre <= 147) ? a.Genre : AudioTag::GenreIndex(a.GenreString);
    if (g == 12 && AudioTag::GenreIndex(a.GenreString) >= 0) g = AudioTag::GenreIndex(a.GenreString);
    t.setGenreNumber(g >= 0 ? static_cast<unsigned>(g) : 255u);
}

// ---- ID3v2 ----
std::string frameText(const TagLib::ID3v2::Tag& t, const char* id) {
    const auto& frames = t.frameListMap()[id];
    return frames.isEmpty() ? std::string() : U(frames.front()->toString());
}

void setFrameText(TagLib::ID3v2::Tag& t, const char* id, const std::string& value) {
    t.removeFrames(id);
    if (value.empty()) return;
    auto* f = new TagLib::ID3v2::TextIdentificationFrame(id, String::UTF8);
    f->setText(S(value));
    t.addFrame(f);
}

void readId3v2(const TagLib::ID3v2::Tag& t, AudioTag& a) {
    readCommon(t, a);
    a.Copyright = frameText(t, "TCOP");
    a.EncodedBy = frameText(t, "TENC");
    a.Composer = frameText(t, "TCOM");
    a.OriginalArtist = frameText(t, "TOPE");
    for (auto* f : t.frameListMap()["WXXX"]) {
        if (auto* url = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(f)) {
            a.URL = U(url->url());
            break;
        }
    }
    takeGenreText(U(t.genre()), a);
}

void writeId3v2(TagLib::ID3v2::Tag& t, const AudioTag& a) {
    // Fresh frames throughout: TagLib's own setters reuse a frame already there, and with it a
    // damaged frame's text encoding, which can lose the new text.
    setFrameText(t, "TIT2", a.Title);
    setFrameText(t, "TPE1", a.Artist);
    setFrameText(t, "TALB", a.Album);
    setFrameText(t, "TDRC", a.Year > 0 ? std::to_string(a.Year) : std::string());
    setFrameText(t, "TRCK", a.TrackNumber > 0 ? std::to_string(a.TrackNumber) : std::string());
    t.removeFrames("COMM");
    if (!a.Comment.empty()) {
        auto* f = new TagLib::ID3v2::CommentsFrame(String::UTF8);
        f->setText(S(a.Comment));
        t.addFrame(f);
    }
    setFrameText(t, "TCOP", a.Copyright);
    setFrameText(t, "TENC", a.EncodedBy);
    setFrameText(t, "TCOM", a.Composer);
    setFrameText(t, "TOPE", a.OriginalArtist);
    t.removeFrames("WXXX");
    if (!a.URL.empty()) {
        auto* f = new TagLib::ID3v2::UserUrlLinkFrame(String::UTF8);
        f->setUrl(S(a.URL));
        t.addFrame(f);
    }
    setFrameText(t, "TCON", genreText(a));
}

// ---- Vorbis comments (Ogg Vorbis, FLAC) ----
std::string field(const TagLib::Ogg::XiphComment& t, const char* key) {
    const auto& map = t.fieldListMap();
    auto it = map.find(key);
    return it == map.end() || it->second.isEmpty() ? std::string() : U(it->second.front());
}

void setField(TagLib::Ogg::XiphComment& t, const char* key, const std::string& value) {
    t.removeFields(key);
    if (!value.empty()) t.addField(key, S(value));
}

void readXiph(const TagLib::Ogg::XiphComment& t, AudioTag& a) {
    readCommon(t, a);
    a.Copyright = field(t, "COPYRIGHT");
    a.URL = field(t, "URL");
    a.EncodedBy = field(t, "ENCODEDBY");
    a.Composer = field(t, "COMPOSER");
    a.OriginalArtist = field(t, "ORIGINALARTIST");
    takeGenreText(field(t, "GENRE"), a);
}

void writeXiph(TagLib::Ogg::XiphComment& t, const AudioTag& a) {
    writeCommon(t, a);
    setField(t, "COPYRIGHT", a.Copyright);
    setField(t, "URL", a.URL);
    setField(t, "ENCODEDBY", a.EncodedBy);
    setField(t, "COMPOSER", a.Composer);
    setField(t, "ORIGINALARTIST", a.OriginalArtist);
    setField(t, "GENRE", genreText(a));
}

// ---- ASF (WMA) ----
std::string attribute(const TagLib::ASF::Tag& t, const char* name) {
    const String key(name);
    if (!t.contains(key)) return {};
    const auto list = t.attribute(key);
    return list.isEmpty() ? std::string() : U(list.front().toString());
}

void setAttribute(TagLib::ASF::Tag& t, const char* name, const std::string& value) {
    const String key(name);
    t.removeItem(key);
    if (!value.empty()) t.setAttribute(key, TagLib::ASF::Attribute(S(value)));
}

void readAsf(const TagLib::ASF::Tag& t, AudioTag& a) {
    readCommon(t, a);  // the track comes from WM/TrackNumber (1-based), else WM/Track (0-based) + 1
    a.Copyright = U(t.copyright());
    a.URL = attribute(t, "WM/AuthorURL");
    a.EncodedBy = attribute(t, "WM/EncodedBy");
    a.Composer = attribute(t, "WM/Composer");
    a.OriginalArtist = attribute(t, "WM/OriginalArtist");
    takeGenreText(U(t.genre()), a);
}

// Names under which other writers (FFmpeg's muxer among them) store the fields again as
// extended attributes. Readers that know them take them over the real fields, so a text left
// there would keep showing after a save.
bool duplicatesAField(const String& name) {
    static const char* const kAliases[] = {"title", "author", "artist", "album", "comment", "description",
                                           "copyright", "genre", "date", "year", "track", "tracknumber",
                                           "composer", "encoded_by", "encodedby", "url"};
    std::string lower = U(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(kAliases), std::end(kAliases), [&](const char* a) { return lower == a; });
}

void writeAsf(TagLib::ASF::Tag& t, const AudioTag& a) {
    std::vector<String> strays;
    for (const auto& [name, values] : t.attributeListMap())
        if (duplicatesAField(name)) strays.push_back(name);
    for (const String& name : strays) t.removeItem(name);
    // The content description's own fields; every other field is an attribute that is written
    // only when it holds something (the tag library would store a year or track 0, an empty
    // album or genre).
    t.setTitle(S(a.Title));
    t.setArtist(S(a.Artist));
    t.setComment(S(a.Comment));
    t.setCopyright(S(a.Copyright));
    setAttribute(t, "WM/AlbumTitle", a.Album);
    setAttribute(t, "WM/Year", a.Year > 0 ? std::to_string(a.Year) : std::string());
    setAttribute(t, "WM/TrackNumber", a.TrackNumber > 0 ? std::to_string(a.TrackNumber) : std::string());
    setAttribute(t, "WM/AuthorURL", a.URL);
    setAttribute(t, "WM/EncodedBy", a.EncodedBy);
    setAttribute(t, "WM/Composer", a.Composer);
    setAttribute(t, "WM/OriginalArtist", a.OriginalArtist);
    setAttribute(t, "WM/Genre", genreText(a));
    // Older players read the 0-based WM/Track; keep it in step with WM/TrackNumber.
    t.removeItem(String("WM/Track"));
    if (a.TrackNumber > 0)
        t.setAttribute(String("WM/Track"), TagLib::ASF::Attribute(static_cast<unsigned>(a.TrackNumber - 1)));
}

// ---- RIFF INFO (WAV) ----
void readInfo(const TagLib::RIFF::Info::Tag& t, AudioTag& a) {
    readCommon(t, a);
    a.Copyright = U(t.fieldText("ICOP"));
    a.URL = U(t.fieldText("IURL"));
    a.EncodedBy = U(t.fieldText("ITCH"));
    a.Composer = U(t.fieldText("IMUS"));
    a.OriginalArtist = U(t.fieldText("ISTR"));
    takeGenreText(U(t.genre()), a);
}

void writeInfo(TagLib::RIFF::Info::Tag& t, const AudioTag& a) {
    writeCommon(t, a);
    t.setFieldText("ICOP", S(a.Copyright));
    t.setFieldText("IURL", S(a.URL));
    t.setFieldText("ITCH", S(a.EncodedBy));
    t.setFieldText("IMUS", S(a.Composer));
    t.setFieldText("ISTR", S(a.OriginalArtist));
    t.setGenre(S(genreText(a)));
}

// ---- APEv2 (APE, Musepack) ----
std::string item(const TagLib::APE::Tag& t, const char* key) {
    const auto& map = t.itemListMap();
    auto it = map.find(String(key).upper());
    return it == map.end() ? std::string() : U(it->second.toString());
}

void setItem(TagLib::APE::Tag& t, const char* key, const std::string& value) {
    t.removeItem(key);
    if (!value.empty()) t.addValue(key, S(value), true);
}

void readApe(const TagLib::APE::Tag& t, AudioTag& a) {
    readCommon(t, a);
    a.Copyright = item(t, "Copyright");
    a.URL = item(t, "Related");
    a.EncodedBy = item(t, "EncodedBy");
    a.Composer = item(t, "Composer");
    a.OriginalArtist = item(t, "Original Artist");
    takeGenreText(U(t.genre()), a);
}

void writeApe(TagLib::APE::Tag& t, const AudioTag& a) {
    writeCommon(t, a);
    setItem(t, "Copyright", a.Copyright);
    setItem(t, "Related", a.URL);
    setItem(t, "EncodedBy", a.EncodedBy);
    setItem(t, "Composer", a.Composer);
    setItem(t, "Original Artist", a.OriginalArtist);
    t.setGenre(S(genreText(a)));
}

struct AsfObject {
    uint8_t guid[16];
    uint64_t at, size;
};

// The objects of an ASF file's header, when the header is whole: it starts with the header
// GUID, its size lies between its own 30 bytes and the file's end, and its objects tile it
// exactly, as many as it says. The tag library trusts these sizes and counts: handed a header
// that contradicts them, its save never ended and its reading took seconds.
bool asfHeaderObjects(std::FILE* f, std::vector<AsfObject>& objects) {
    static const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const uint8_t kExtendedContent[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                                 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
    auto le64 = [](const uint8_t* b) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
        return v;
    };
    objects.clear();
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long long fileSize = std::ftell(f);
    uint8_t head[30];
    if (fileSize < 30 || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(head, 1, 30, f) != 30 ||
        std::memcmp(head, kHeader, 16) != 0)
        return false;
    const uint64_t headerSize = le64(head + 16);
    const uint32_t count = uint32_t(head[24]) | uint32_t(head[25]) << 8 | uint32_t(head[26]) << 16 | uint32_t(head[27]) << 24;
    if (headerSize < 30 || headerSize > uint64_t(fileSize)) return false;
    uint64_t at = 30;
    while (at < headerSize) {
        AsfObject obj{};
        uint8_t raw[24];
        if (headerSize - at < 24 || std::fseek(f, long(at), SEEK_SET) != 0 || std::fread(raw, 1, 24, f) != 24)
            return false;
        std::memcpy(obj.guid, raw, 16);
        obj.at = at;
        obj.size = le64(raw + 16);
        if (obj.size < 24 || obj.size > headerSize - at) return false;
        // Each of a content description's entries takes at least six bytes.
        if (std::memcmp(obj.guid, kExtendedContent, 16) == 0) {
            uint8_t n[2];
            if (obj.size < 26 || std::fread(n, 1, 2, f) != 2 || uint64_t(n[0] | n[1] << 8) * 6 > obj.size - 26)
                return false;
        }
        objects.push_back(obj);
        at += obj.size;
    }
    return objects.size() == count;
}

bool asfHeaderIsWhole(const std::string& path) {
    std::FILE* f = file::openRegularFile(path);
    if (!f) return false;
    std::vector<AsfObject> objects;
    const bool whole = asfHeaderObjects(f, objects);
    std::fclose(f);
    return whole;
}

// Writing tags grows an ASF file's header, but the file size stored in its File Properties
// object stays what it was; players that trust it get a wrong duration for short files. Sets it
// to the file's real size. False when the header cannot be walked or written.
bool fixAsfFileSize(const std::string& path) {
    static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    bool ok = false;
    std::vector<AsfObject> objects;
    if (asfHeaderObjects(f, objects) && std::fseek(f, 0, SEEK_END) == 0) {
        const long long fileSize = std::ftell(f);
        for (const AsfObject& obj : objects) {
            if (std::memcmp(obj.guid, kFileProperties, 16) != 0) continue;
            if (obj.size < 48) break;
            uint8_t bytes[8];
            for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(uint64_t(fileSize) >> (8 * i));
            ok = std::fseek(f, long(obj.at + 40), SEEK_SET) == 0 && std::fwrite(bytes, 1, 8, f) == 8;
            break;
        }
    }
    return std::fclose(f) == 0 && ok;
}

// Whether the tag now in the file holds what was written, as far as its kind can hold it.
bool readsBack(const AudioTag& want, const std::string& path) {
    AudioTag got;
    got.TagVersion = want.TagVersion;
    if (!got.ReadTag(path)) return false;
    const bool id3v1 = want.TagVersion == 1 && kindOf(path) == TagKind::Mpeg;
    const bool plainTitle = want.Title.size() <= 28 &&
                            std::all_of(want.Title.begin(), want.Title.end(), [](unsigned char c) { return c >= 32 && c < 127; });
    if ((!id3v1 || plainTitle) && got.Title != want.Title) return false;
    if (want.Year > 0 && want.Year <= 9999 && got.Year != want.Year) return false;
    if (want.TrackNumber > 0 && (!id3v1 || want.TrackNumber <= 255) && got.TrackNumber != want.TrackNumber) return false;
    return true;
}

}  // namespace

void AudioTag::Clear() {
    Title.clear(); Artist.clear(); Album.clear(); Comment.clear(); Copyright.clear(); URL.clear();
    EncodedBy.clear(); Composer.clear(); OriginalArtist.clear(); GenreString.clear();
    Year = 0;
    TrackNumber = 0;
    Genre = 255;
}

std::string AudioTag::GenreName(int index) {
    if (index < 0 || index > 147) return {};
    return U(TagLib::ID3v1::genre(index));
}

int AudioTag::GenreIndex(const std::string& name) {
    if (name.empty()) return -1;
    for (int i = 0; i <= 147; ++i)
        if (GenreName(i) == name) return i;
    return -1;
}

bool AudioTag::ReadTag(const std::string& path) {
    Clear();
    error_.clear();
    auto unreadable = [&] {
        Clear();
        error_ = "cannot read the tags of " + path;
        return false;
    };
    // TagLib opens by name and would wait forever on a named pipe.
    if (const file::FileCheck check = file::checkRegularFile(path); check != file::FileCheck::Regular) {
        Clear();
        error_ = path + ": " + file::fileCheckText(check);
        return false;
    }
    const char* p = path.c_str();
    switch (kindOf(path)) {
    case TagKind::Mpeg: {
        TagLib::MPEG::File f(p, false);
        if (!isMpegAudio(f)) return unreadable();
        if (TagVersion == 1) {
            if (f.hasID3v1Tag()) readId3v1(*f.ID3v1Tag(), *this);
        } else if (f.hasID3v2Tag()) {
            readId3v2(*f.ID3v2Tag(), *this);
        }
        return true;
    }
    case TagKind::Vorbis: {
        TagLib::Ogg::Vorbis::File f(p, false);
        if (!f.isValid()) return unreadable();
        if (f.tag()) readXiph(*f.tag(), *this);
        return true;
    }
    case TagKind::Flac: {
        TagLib::FLAC::File f(p, false);
        if (!f.isValid()) return unreadable();
        if (f.hasXiphComment()) readXiph(*f.xiphComment(), *this);
        return true;
    }
    case TagKind::Asf: {
        if (!asfHeaderIsWhole(path)) return unreadable();
        TagLib::ASF::File f(p, false);
        if (!f.isValid()) return unreadable();
        if (f.tag()) readAsf(*f.tag(), *this);
        return true;
    }
    case TagKind::Wav: {
        TagLib::RIFF::WAV::File f(p, false);
        if (!f.isValid()) return unreadable();
        if (f.hasInfoTag()) readInfo(*f.InfoTag(), *this);
        return true;
    }
    case TagKind::Ape: {
        TagLib::APE::File f(p, true);
        if (!hasAudio(f)) return unreadable();
        if (f.hasAPETag()) readApe(*f.APETag(), *this);
        return true;
    }
    case TagKind::Mpc: {
        TagLib::MPC::File f(p, true);
        if (!hasAudio(f)) return unreadable();
        if (f.hasAPETag()) readApe(*f.APETag(), *this);
        return true;
    }
    case TagKind::Other: {
        TagLib::FileRef f(p, false);
        if (f.isNull() || !f.tag()) return unreadable();
        readCommon(*f.tag(), *this);
        takeGenreText(U(f.tag()->genre()), *this);
        return true;
    }
    }
    return unreadable();
}

bool AudioTag::WriteTag(const std::string& path) {
    error_.clear();
    textLost_ = false;
    auto failed = [&](const char* what) {
        error_ = std::string(what) + ": " + path;
        return false;
    };
    if (TagVersion != 1 && TagVersion != 2) return failed("tag version must be 1 or 2");
    if (const file::FileCheck check = file::checkRegularFile(path); check != file::FileCheck::Regular)
        return failed(file::fileCheckText(check));
    const char* p = path.c_str();
    bool saved = false;
    switch (kindOf(path)) {
    case TagKind::Mpeg: {
        TagLib::MPEG::File f(p, false);
        if (!isMpegAudio(f) || f.readOnly()) return failed("cannot open for tagging");
        if (TagVersion == 1) {
            writeId3v1(*f.ID3v1Tag(true), *this, textLost_);
            saved = f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4,
                           TagLib::File::DoNotDuplicate);
        } else {
            writeId3v2(*f.ID3v2Tag(true), *this);
            saved = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                           TagLib::File::DoNotDuplicate);
        }
        break;
    }
    case TagKind::Vorbis: {
        TagLib::Ogg::Vorbis::File f(p, false);
        if (!f.isValid() || f.readOnly() || !f.tag()) return failed("cannot open for tagging");
        writeXiph(*f.tag(), *this);
        saved = f.save();
        break;
    }
    case TagKind::Flac: {
        TagLib::FLAC::File f(p, false);
        if (!f.isValid() || f.readOnly()) return failed("cannot open for tagging");
        writeXiph(*f.xiphComment(true), *this);
        saved = f.save();
        break;
    }
    case TagKind::Asf: {
        {
            if (!asfHeaderIsWhole(path)) return failed("damaged ASF header, not tagged");
            TagLib::ASF::File f(p, false);
            if (!f.isValid() || f.readOnly() || !f.tag()) return failed("cannot open for tagging");
            writeAsf(*f.tag(), *this);
            saved = f.save();
        }  // closed before its header is patched
        saved = saved && fixAsfFileSize(path);
        break;
    }
    case TagKind::Wav: {
        TagLib::RIFF::WAV::File f(p, false);
        if (!f.isValid() || f.readOnly()) return failed("cannot open for tagging");
        writeInfo(*f.InfoTag(), *this);
        saved = f.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone);
        break;
    }
    case TagKind::Ape: {
        TagLib::APE::File f(p, true);
        if (!hasAudio(f) || f.readOnly()) return failed("cannot open for tagging");
        writeApe(*f.APETag(true), *this);
        saved = f.save();
        break;
    }
    case TagKind::Mpc: {
        TagLib::MPC::File f(p, true);
        if (!hasAudio(f) || f.readOnly()) return failed("cannot open for tagging");
        writeApe(*f.APETag(true), *this);
        saved = f.save();
        break;
    }
    case TagKind::Other: {
        TagLib::FileRef f(p, false);
        if (f.isNull() || !f.tag() || f.file()->readOnly()) return failed("cannot open for tagging");
        writeCommon(*f.tag(), *this);
        f.tag()->setGenre(S(genreText(*this)));
        saved = f.save();
        break;
    }
    }
    if (!saved) return failed("cannot save the tags");
    // TagLib can report success on a damaged file it did not change: read the tag back.
    if (!readsBack(*this, path)) return failed("the tags did not stick (damaged file?)");
    return true;
}

}  // namespace pl::tags
