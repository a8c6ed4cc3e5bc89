#include "platform/tags/audio_tag.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"
#include "platform/tags/fd_stream.h"
#include "platform/tags/overlay_stream.h"
#include "platform/temp/job_temp.h"
#include "platform/temp/leftovers.h"
#include "platform/temp/write_back.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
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
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/urllinkframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/tags/tag_kind.h"

namespace pl::tags {
namespace {

using TagLib::String;

String S(const std::string& s) { return String(s, String::UTF8); }
std::string U(const String& s) { return s.to8Bit(true); }

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The code points of a UTF-8 text; a byte that starts no valid sequence counts as U+FFFD.
std::u32string codePoints(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + std::size_t(len) <= text.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto n = static_cast<unsigned char>(text[i + std::size_t(k)]);
            ok = (n & 0xC0) == 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(c);
        i += std::size_t(len);
    }
    return out;
}

// Fields every tag kind carries through TagLib's common interface.
void readCommon(const TagLib::Tag& t, AudioTag& a) {
    a.Title = U(t.title());
    a.Artist = U(t.artist());
    a.Album = U(t.album());
    a.Comment = U(t.comment());
    a.Year = static_cast<int32_t>(t.year());
    a.TrackNumber = static_cast<int16_t>(std::min(t.track(), 32767u));
}

// Whether a save keeps the year or track stored: the user left its number as it was. Its stored
// text then stays exactly (a full date "1994-05-03" another program wrote, a track "3/12").
bool keepsYear(const AudioTag& stored, const AudioTag& a) { return a.Year > 0 && stored.Year == a.Year; }
bool keepsTrack(const AudioTag& stored, const AudioTag& a) { return a.TrackNumber > 0 && stored.TrackNumber == a.TrackNumber; }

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
// text with one character outside Latin-1. Each such character (code point) becomes one "?"
// here, as a code-page conversion does, and the field's bit is set in lost when a character
// was replaced or the text is longer than its field.
String latin1Field(const std::string& text, std::size_t room, TagField field, unsigned& lost) {
    std::string held;  // Latin-1 bytes
    for (char32_t c : codePoints(text)) {
        if (c > 0xFF) {
            c = U'?';
            lost |= fieldBit(field);
        }
        held.push_back(static_cast<char>(c));
    }
    if (held.size() > room) lost |= fieldBit(field);
    return String(held, String::Latin1);
}

void writeId3v1(TagLib::ID3v1::Tag& t, const AudioTag& a, unsigned& lost) {
    const bool trackByte = a.TrackNumber > 0 && a.TrackNumber <= 255;
    t.setTitle(latin1Field(a.Title, 30, TagField::Title, lost));
    t.setArtist(latin1Field(a.Artist, 30, TagField::Artist, lost));
    t.setAlbum(latin1Field(a.Album, 30, TagField::Album, lost));
    t.setComment(latin1Field(a.Comment, trackByte ? 28 : 30, TagField::Comment, lost));
    t.setYear(a.Year > 0 ? static_cast<unsigned>(a.Year) : 0);
    t.setTrack(trackByte ? static_cast<unsigned>(a.TrackNumber) : 0);
    if (a.Year < 0 || a.Year > 9999) lost |= fieldBit(TagField::Year);
    if (a.TrackNumber < 0 || a.TrackNumber > 255) lost |= fieldBit(TagField::Track);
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
    const auto& frames = t.frameListMap()[id];
    if (frames.size() == 1 && U(frames.front()->toString()) == value) return;
    t.removeFrames(id);
    if (value.empty()) return;
    auto* f = new TagLib::ID3v2::TextIdentificationFrame(id, String::UTF8);
    f->setText(S(value));
    t.addFrame(f);
}

// Other writers (FFmpeg's muxer among them) store the comment as a user text frame "comment".
bool isCommentText(const TagLib::ID3v2::Frame* f) {
    const auto* txxx = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(f);
    return txxx && upper(U(txxx->description())) == "COMMENT";
}

// A URL frame holds Latin-1 only. A URL with other characters is stored the way such addresses
// travel: its UTF-8 bytes percent-encoded, all of them from U+0080 up so that no reader has to
// guess a code page; reading decodes them again.
std::string percentEncoded(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : url) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Decodes the runs of "%XX" that spell whole UTF-8 characters from U+0080 up; everything else
// ("%20" included) stays as stored.
std::string percentDecoded(const std::string& url) {
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    std::string out;
    std::size_t i = 0;
    while (i < url.size()) {
        std::string run;
        std::size_t j = i;
        while (j + 2 < url.size() && url[j] == '%' && hex(url[j + 1]) >= 8 && hex(url[j + 2]) >= 0) {
            run.push_back(char(hex(url[j + 1]) * 16 + hex(url[j + 2])));
            j += 3;
        }
        if (run.empty()) {
            out.push_back(url[i++]);
            continue;
        }
        const std::u32string points = codePoints(run);
        const bool whole = std::none_of(points.begin(), points.end(), [](char32_t c) { return c == U'\uFFFD' || c < 0x80; });
        out += whole ? run : url.substr(i, j - i);
        i = j;
    }
    return out;
}

// The comment or URL frame that stands for the field: the first without a description.
// Frames that other programs keep under a description of their own (a player's loudness data,
// a shop's link) or in a second language are not the field, and a save leaves them untouched.
TagLib::ID3v2::Frame* plainFrame(const TagLib::ID3v2::Tag& t, const char* id) {
    for (auto* f : t.frameListMap()[id]) {
        String description;
        if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f)) description = c->description();
        if (auto* u = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(f)) description = u->description();
        if (description.isEmpty()) return f;
    }
    return nullptr;
}

// The user text frame "comment" stands for the comment only where no plain comment frame is.
TagLib::ID3v2::UserTextIdentificationFrame* commentText(const TagLib::ID3v2::Tag& t) {
    if (plainFrame(t, "COMM")) return nullptr;
    for (auto* f : t.frameListMap()["TXXX"])
        if (isCommentText(f)) return static_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f);
    return nullptr;
}

// A URL we percent-encoded is marked by the UTF-8 text encoding of its (empty) description,
// which no reader of the address looks at: only such a URL is decoded on reading, so an
// address typed with escapes of its own reads back as typed.
constexpr String::Type kEncodedUrl = String::UTF8;

void readId3v2(const TagLib::ID3v2::Tag& t, AudioTag& a) {
    readCommon(t, a);
    const TagLib::ID3v2::Frame* comment = plainFrame(t, "COMM");
    a.Comment = comment ? U(comment->toString()) : std::string();
    if (const auto* text = commentText(t)) {
        const TagLib::StringList fields = text->fieldList();
        if (fields.size() > 1) a.Comment = U(fields[1]);
    }
    a.Copyright = frameText(t, "TCOP");
    a.EncodedBy = frameText(t, "TENC");
    a.Composer = frameText(t, "TCOM");
    a.OriginalArtist = frameText(t, "TOPE");
    if (auto* url = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(plainFrame(t, "WXXX"))) {
        a.URL = U(url->url());
        if (url->textEncoding() == kEncodedUrl) a.URL = percentDecoded(a.URL);
    }
    takeGenreText(U(t.genre()), a);
}

void writeId3v2(TagLib::ID3v2::Tag& t, const AudioTag& a) {
    AudioTag stored;
    readId3v2(t, stored);
    // Fresh frames throughout: TagLib's own setters reuse a frame already there, and with it a
    // damaged frame's text encoding, which can lose the new text. A field that keeps its value
    // keeps its frame, and with it the exact text stored (a full date, a track "3/12").
    setFrameText(t, "TIT2", a.Title);
    setFrameText(t, "TPE1", a.Artist);
    setFrameText(t, "TALB", a.Album);
    if (!keepsYear(stored, a)) setFrameText(t, "TDRC", a.Year > 0 ? std::to_string(a.Year) : std::string());
    if (!keepsTrack(stored, a))
        setFrameText(t, "TRCK", a.TrackNumber > 0 ? std::to_string(a.TrackNumber) : std::string());
    // A changed comment or URL goes into the frame that stood for it, in its place, so that it is
    // still the first plain one; the text encoding is set anew.
    if (a.Comment != stored.Comment) {
        TagLib::ID3v2::Frame* old = plainFrame(t, "COMM");
        auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(old);
        if (comment && !a.Comment.empty()) {
            comment->setTextEncoding(String::UTF8);
            comment->setText(S(a.Comment));
        } else {
            if (!old) old = commentText(t);  // one comment, the one written here
            if (old) t.removeFrame(old);
            if (!a.Comment.empty()) {
                auto* f = new TagLib::ID3v2::CommentsFrame(String::UTF8);
                f->setText(S(a.Comment));
                t.addFrame(f);
            }
        }
    }
    setFrameText(t, "TCOP", a.Copyright);
    setFrameText(t, "TENC", a.EncodedBy);
    setFrameText(t, "TCOM", a.Composer);
    setFrameText(t, "TOPE", a.OriginalArtist);
    if (a.URL != stored.URL) {
        const std::string url = percentEncoded(a.URL);
        const String::Type encoding = url == a.URL ? String::Latin1 : kEncodedUrl;
        TagLib::ID3v2::Frame* old = plainFrame(t, "WXXX");
        auto* link = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(old);
        if (link && !a.URL.empty()) {
            link->setTextEncoding(encoding);
            link->setUrl(String(url, String::Latin1));
        } else {
            if (old) t.removeFrame(old);
            if (!a.URL.empty()) {
                auto* f = new TagLib::ID3v2::UserUrlLinkFrame(encoding);
                f->setUrl(String(url, String::Latin1));
                t.addFrame(f);
            }
        }
    }
    setFrameText(t, "TCON", genreText(a));
}

// The ids of the frames of an ID3v2 tag (an older version's as the tag library names them in
// ID3v2.4 where it can: "TT2" is "TIT2", but ID3v2.2's volume adjustment stays "RVA").
std::vector<std::string> frameIds(const TagLib::ID3v2::Tag& t) {
    std::vector<std::string> ids;
    for (const TagLib::ID3v2::Frame* f : t.frameList()) {
        const TagLib::ByteVector id = f->frameID();
        std::string name(id.data(), id.size());
        if (std::find(ids.begin(), ids.end(), name) == ids.end()) ids.push_back(std::move(name));
    }
    return ids;
}

// The frames a save left out: those of the tag as it went to be saved (kept) that the tag
// read back from the file lacks. The tag library writes ID3v2.4 only, and leaves out what has
// no ID3v2.4 form (ID3v2.2's "RVA", ID3v2.3's "RVAD"); an older tag's date and time go into
// its recording time.
std::vector<std::string> framesLost(const std::vector<std::string>& kept, const std::vector<std::string>& saved) {
    std::vector<std::string> lost;
    const bool recordingTime = std::find(saved.begin(), saved.end(), "TDRC") != saved.end();
    for (const std::string& id : kept) {
        if (std::find(saved.begin(), saved.end(), id) != saved.end()) continue;
        if (recordingTime && (id == "TDAT" || id == "TIME" || id == "TDA" || id == "TIM")) continue;
        lost.push_back(id);
    }
    return lost;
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
    AudioTag stored;
    readXiph(t, stored);
    const TagLib::Ogg::FieldListMap before = t.fieldListMap();
    writeCommon(t, a);
    auto restore = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            t.removeFields(key);
            if (const auto it = before.find(key); it != before.end())
                for (const String& value : it->second) t.addField(key, value, false);
        }
    };
    if (keepsYear(stored, a)) restore({"DATE", "YEAR"});
    if (keepsTrack(stored, a)) restore({"TRACKNUMBER"});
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

// The first of the named attributes that holds a text, any case of its name.
std::string attributeAnyOf(const TagLib::ASF::Tag& t, const std::vector<const char*>& names) {
    for (const char* name : names)
        for (const auto& [key, values] : t.attributeListMap())
            if (upper(U(key)) == upper(name) && !values.isEmpty() && !values.front().toString().isEmpty())
                return U(values.front().toString());
    return {};
}

// Names, any case, under which other writers (FFmpeg's muxer: "date", "Description", "album" and
// the like) keep the fields as extended attributes. A read takes them for a field the format's
// own names leave empty; a save removes them, since readers that know them take them over the
// real fields, so a text left there would keep showing.
enum class AsfField { Title, Artist, Album, Comment, Copyright, URL, EncodedBy, Composer, Genre, Year, Track };
struct AsfAliases {
    AsfField field;
    std::vector<const char*> names;
};
const AsfAliases kAsfAliases[] = {{AsfField::Title, {"title"}},
                                  {AsfField::Artist, {"author", "artist"}},
                                  {AsfField::Album, {"album"}},
                                  {AsfField::Comment, {"Description", "comment"}},
                                  {AsfField::Copyright, {"copyright"}},
                                  {AsfField::URL, {"url"}},
                                  {AsfField::EncodedBy, {"encoded_by", "encodedby"}},
                                  {AsfField::Composer, {"composer"}},
                                  {AsfField::Genre, {"genre"}},
                                  {AsfField::Year, {"date", "year"}},
                                  {AsfField::Track, {"track", "tracknumber"}}};

const std::vector<const char*>& asfAliases(AsfField field) {
    return std::find_if(std::begin(kAsfAliases), std::end(kAsfAliases),
                        [&](const AsfAliases& e) { return e.field == field; })
        ->names;
}

void readAsf(const TagLib::ASF::Tag& t, AudioTag& a) {
    readCommon(t, a);  // the track comes from WM/TrackNumber (1-based), else WM/Track (0-based) + 1
    a.Copyright = U(t.copyright());
    a.URL = attribute(t, "WM/AuthorURL");
    a.EncodedBy = attribute(t, "WM/EncodedBy");
    a.Composer = attribute(t, "WM/Composer");
    a.OriginalArtist = attribute(t, "WM/OriginalArtist");
    takeGenreText(U(t.genre()), a);
    // Fields other writers keep under other names; a save writes them under the format's own.
    auto fill = [&](std::string& text, AsfField field) {
        if (text.empty()) text = attributeAnyOf(t, asfAliases(field));
    };
    fill(a.Title, AsfField::Title);
    fill(a.Artist, AsfField::Artist);
    fill(a.Album, AsfField::Album);
    fill(a.Comment, AsfField::Comment);
    fill(a.Copyright, AsfField::Copyright);
    fill(a.URL, AsfField::URL);
    fill(a.EncodedBy, AsfField::EncodedBy);
    fill(a.Composer, AsfField::Composer);
    if (a.GenreString.empty() && a.Genre == 255) takeGenreText(attributeAnyOf(t, asfAliases(AsfField::Genre)), a);
    if (a.Year == 0) {
        std::string year = attributeAnyOf(t, {"WM/Year"});
        if (year.empty()) year = attributeAnyOf(t, asfAliases(AsfField::Year));
        if (year.size() >= 4 && std::all_of(year.begin(), year.begin() + 4, ::isdigit)) a.Year = std::stoi(year.substr(0, 4));
    }
    if (a.TrackNumber == 0) {
        const std::string track = attributeAnyOf(t, asfAliases(AsfField::Track));
        std::size_t digits = 0;
        while (digits < track.size() && digits < 5 && std::isdigit(static_cast<unsigned char>(track[digits]))) ++digits;
        if (digits > 0) a.TrackNumber = static_cast<int16_t>(std::min(std::stoi(track.substr(0, digits)), 32767));
    }
}

// Whether an attribute is one of the fields' other names.
bool duplicatesAField(const String& name) {
    const std::string key = upper(U(name));
    return std::any_of(std::begin(kAsfAliases), std::end(kAsfAliases), [&](const AsfAliases& e) {
        return std::any_of(e.names.begin(), e.names.end(), [&](const char* alias) { return key == upper(alias); });
    });
}

void writeAsf(TagLib::ASF::Tag& t, const AudioTag& a) {
    AudioTag stored;
    readAsf(t, stored);
    std::string year = a.Year > 0 ? std::to_string(a.Year) : std::string();
    if (keepsYear(stored, a)) {
        std::string text = attributeAnyOf(t, {"WM/Year"});
        if (text.empty()) text = attributeAnyOf(t, asfAliases(AsfField::Year));
        if (!text.empty()) year = text;
    }
    std::string track = a.TrackNumber > 0 ? std::to_string(a.TrackNumber) : std::string();
    if (keepsTrack(stored, a) && !attribute(t, "WM/TrackNumber").empty()) track = attribute(t, "WM/TrackNumber");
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
    setAttribute(t, "WM/Year", year);
    setAttribute(t, "WM/TrackNumber", track);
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
    AudioTag stored;
    readInfo(t, stored);
    const String date = t.fieldText("ICRD"), track = t.fieldText("IPRT");
    writeCommon(t, a);
    if (keepsYear(stored, a)) t.setFieldText("ICRD", date);
    if (keepsTrack(stored, a)) t.setFieldText("IPRT", track);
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
    AudioTag stored;
    readApe(t, stored);
    const TagLib::APE::ItemListMap before = t.itemListMap();
    writeCommon(t, a);
    auto restore = [&](const char* key) {
        if (const auto it = before.find(key); it != before.end()) t.setItem(key, it->second);
    };
    if (keepsYear(stored, a)) restore("YEAR");
    if (keepsTrack(stored, a)) restore("TRACK");
    setItem(t, "Copyright", a.Copyright);
    setItem(t, "Related", a.URL);
    setItem(t, "EncodedBy", a.EncodedBy);
    setItem(t, "Composer", a.Composer);
    setItem(t, "Original Artist", a.OriginalArtist);
    t.setGenre(S(genreText(a)));
}

// ---- MP4 items (M4A) ----
// The items common MP4 taggers use: composer, copyright and the encoding tool have atoms of
// their own; the URL and the original artist go into freeform iTunes items, under the names
// the other containers' tags give them.
const char* const kMp4Composer = "\251wrt";
const char* const kMp4Copyright = "cprt";
const char* const kMp4EncodedBy = "\251too";
const char* const kMp4Url = "----:com.apple.iTunes:URL";
const char* const kMp4OriginalArtist = "----:com.apple.iTunes:ORIGINALARTIST";

// The item's text; a freeform item's name matches in any case.
std::string mp4Item(const TagLib::MP4::Tag& t, const char* key) {
    const bool freeform = std::strncmp(key, "----:", 5) == 0;
    for (const auto& [name, item] : t.itemMap()) {
        const bool match = freeform ? upper(U(name)) == upper(key) : name == String(key, String::Latin1);
        if (match && item.isValid() && !item.toStringList().isEmpty()) return U(item.toStringList().front());
    }
    return {};
}

void setMp4Item(TagLib::MP4::Tag& t, const char* key, const std::string& value) {
    std::vector<String> old;
    for (const auto& [name, item] : t.itemMap())
        if (upper(U(name)) == upper(U(String(key, String::Latin1)))) old.push_back(name);
    for (const String& name : old) t.removeItem(name);
    if (!value.empty()) t.setItem(String(key, String::Latin1), TagLib::MP4::Item(TagLib::StringList(S(value))));
}

void readMp4(const TagLib::MP4::Tag& t, AudioTag& a) {
    readCommon(t, a);
    a.Composer = mp4Item(t, kMp4Composer);
    a.Copyright = mp4Item(t, kMp4Copyright);
    a.EncodedBy = mp4Item(t, kMp4EncodedBy);
    a.URL = mp4Item(t, kMp4Url);
    a.OriginalArtist = mp4Item(t, kMp4OriginalArtist);
    takeGenreText(U(t.genre()), a);
}

void writeMp4(TagLib::MP4::Tag& t, const AudioTag& a) {
    AudioTag stored;
    readMp4(t, stored);
    const String day("\251day", String::Latin1), track("trkn");
    const bool hadDay = t.contains(day), hadTrack = t.contains(track);
    const TagLib::MP4::Item dayItem = t.item(day), trackItem = t.item(track);
    writeCommon(t, a);
    if (keepsYear(stored, a) && hadDay) t.setItem(day, dayItem);
    if (keepsTrack(stored, a) && hadTrack) t.setItem(track, trackItem);
    setMp4Item(t, kMp4Composer, a.Composer);
    setMp4Item(t, kMp4Copyright, a.Copyright);
    setMp4Item(t, kMp4EncodedBy, a.EncodedBy);
    setMp4Item(t, kMp4Url, a.URL);
    setMp4Item(t, kMp4OriginalArtist, a.OriginalArtist);
    t.setGenre(S(genreText(a)));
}

// ---- MP4 keyed items ----
// Items another program stored under keys of its own (a meta atom of handler "mdta", whose ilst
// children are named by their key's number) are unknown to the tag library, which drops them
// when it rewrites the ilst. A save keeps them: the library writes a freeform item of their
// size in their place, and their bytes then go over it.
struct Mp4Atom {
    uint64_t at = 0, size = 0, body = 0;  // body: where its children or data start
    std::string name;
};

std::vector<Mp4Atom> mp4Children(int fd, uint64_t from, uint64_t to) {
    std::vector<Mp4Atom> atoms;
    auto be = [](const unsigned char* b, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
        return v;
    };
    for (uint64_t at = from; to - at >= 8 && atoms.size() < 4096;) {
        unsigned char head[16];
        if (::pread(fd, head, 16, off_t(at)) < 8) break;
        Mp4Atom a;
        a.at = at;
        a.size = be(head, 4);
        a.body = at + 8;
        a.name.assign(reinterpret_cast<const char*>(head + 4), 4);
        if (a.size == 1 && to - at >= 16) {
            a.size = be(head + 8, 8);
            a.body = at + 16;
        } else if (a.size == 0) {
            a.size = to - at;
        }
        if (a.size < a.body - at || a.size > to - at) break;
        atoms.push_back(a);
        at += a.size;
    }
    return atoms;
}

// The ilst of moov/udta/meta when that meta's handler is "mdta"; size 0 when there is none.
Mp4Atom keyedIlst(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    auto child = [&](const Mp4Atom* parent, uint64_t from, const char* name) -> std::optional<Mp4Atom> {
        for (const Mp4Atom& a : mp4Children(fd, from, parent ? parent->at + parent->size : uint64_t(st.st_size)))
            if (a.name == name) return a;
        return std::nullopt;
    };
    const auto moov = child(nullptr, 0, "moov");
    const auto udta = moov ? child(&*moov, moov->body, "udta") : std::nullopt;
    const auto meta = udta ? child(&*udta, udta->body, "meta") : std::nullopt;
    if (!meta) return {};
    // A meta atom carries four bytes of version and flags before its children, mostly.
    char next[8];
    const bool bare = ::pread(fd, next, 8, off_t(meta->body)) == 8 && std::memcmp(next + 4, "hdlr", 4) == 0;
    const uint64_t first = meta->body + (bare ? 0 : 4);
    const auto hdlr = child(&*meta, first, "hdlr");
    char handler[4];
    if (!hdlr || ::pread(fd, handler, 4, off_t(hdlr->body + 8)) != 4 || std::memcmp(handler, "mdta", 4) != 0) return {};
    const auto ilst = child(&*meta, first, "ilst");
    return ilst ? *ilst : Mp4Atom{};
}

// The bytes of the keyed items (children named by a number) of the file's keyed ilst.
std::string mp4KeyedItems(int fd) {
    const Mp4Atom ilst = keyedIlst(fd);
    std::string items;
    if (ilst.size == 0) return items;
    for (const Mp4Atom& a : mp4Children(fd, ilst.body, ilst.at + ilst.size)) {
        if (a.name[0] != '\0' || a.size > (1u << 24)) continue;
        std::string bytes(std::size_t(a.size), '\0');
        if (::pread(fd, bytes.data(), bytes.size(), off_t(a.at)) != ssize_t(bytes.size())) return {};
        items += bytes;
    }
    return items;
}

// The freeform item that holds the place of `size` bytes of keyed items (and, when they are
// fewer than a freeform item takes, of a "free" atom after them).
constexpr const char* kMp4Reserve = "----:pl:keyed";
constexpr std::size_t kMp4ReserveFixed = 8 + (12 + 2) + (12 + 5) + 16;  // atom, mean, name, data
std::size_t mp4ReserveSize(std::size_t keyed) {
    return keyed >= kMp4ReserveFixed ? keyed : std::max(kMp4ReserveFixed, keyed + 8);
}

void reserveMp4Keyed(TagLib::MP4::Tag& t, std::size_t keyed) {
    const std::string value(mp4ReserveSize(keyed) - kMp4ReserveFixed, 'k');
    t.setItem(kMp4Reserve, TagLib::MP4::Item(TagLib::StringList(String(value, String::Latin1))));
}

// Puts the keyed items over the place the save held for them. False when it cannot be found.
bool restoreMp4Keyed(int fd, const std::string& keyed) {
    const Mp4Atom ilst = keyedIlst(fd);
    if (ilst.size == 0) return false;
    const std::size_t size = mp4ReserveSize(keyed.size());
    for (const Mp4Atom& a : mp4Children(fd, ilst.body, ilst.at + ilst.size)) {
        if (a.name != "----" || a.size != size) continue;
        std::string bytes(size, '\0');
        if (::pread(fd, bytes.data(), size, off_t(a.at)) != ssize_t(size) || bytes.find("keyed") == std::string::npos)
            continue;
        std::string put = keyed;
        if (size > keyed.size()) {
            const auto gap = uint32_t(size - keyed.size());
            put += std::string{char(gap >> 24), char(gap >> 16), char(gap >> 8), char(gap)} + "free";
            put.resize(size, '\0');
        }
        return ::pwrite(fd, put.data(), size, off_t(a.at)) == ssize_t(size);
    }
    return false;
}

// ---- any other kind TagLib knows ----
// The fields beyond TagLib's common seven, under TagLib's unified property names; a kind that
// has no place for one leaves it out, which the read-back after the save then reports.
struct ExtraProperty {
    const char* key;
    std::string AudioTag::*field;
};
const ExtraProperty kExtraProperties[] = {{"COPYRIGHT", &AudioTag::Copyright},
                                          {"URL", &AudioTag::URL},
                                          {"ENCODEDBY", &AudioTag::EncodedBy},
                                          {"COMPOSER", &AudioTag::Composer},
                                          {"ORIGINALARTIST", &AudioTag::OriginalArtist}};

// The number a stored text starts with (a year of a full date, a track of "3/12"); 0 for none.
int leadingNumber(const std::string& text, std::size_t maxDigits) {
    std::size_t digits = 0;
    while (digits < text.size() && digits < maxDigits && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    return digits > 0 ? std::stoi(text.substr(0, digits)) : 0;
}

void readOther(TagLib::FileRef& f, AudioTag& a) {
    // An ID3v2 tag (AIFF files and the like) is read and written as an MP3's is, frame by frame.
    if (const auto* id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(f.tag())) {
        readId3v2(*id3v2, a);
        return;
    }
    readCommon(*f.tag(), a);
    takeGenreText(U(f.tag()->genre()), a);
    const TagLib::PropertyMap map = f.file()->properties();
    for (const ExtraProperty& p : kExtraProperties) {
        const auto it = map.find(p.key);
        if (it != map.end() && !it->second.isEmpty()) a.*p.field = U(it->second.front());
    }
    // A date or track other writers keep under a name the tag's own year and track do not read
    // (an APE tag's "date"), as a save would store it.
    auto first = [&](const char* key) {
        const auto it = map.find(key);
        return it == map.end() || it->second.isEmpty() ? std::string() : U(it->second.front());
    };
    if (a.Year == 0) a.Year = leadingNumber(first("DATE"), 4);
    if (a.TrackNumber == 0) a.TrackNumber = static_cast<int16_t>(std::min(leadingNumber(first("TRACKNUMBER"), 5), 32767));
}

void writeOther(TagLib::FileRef& f, const AudioTag& a, std::vector<std::string>& framesKept) {
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(f.tag())) {
        writeId3v2(*id3v2, a);
        framesKept = frameIds(*id3v2);
        return;
    }
    AudioTag stored;
    readOther(f, stored);
    const TagLib::PropertyMap before = f.file()->properties();
    writeCommon(*f.tag(), a);
    f.tag()->setGenre(S(genreText(a)));
    TagLib::PropertyMap map = f.file()->properties();
    // An unchanged year or track keeps the text stored for it (a full date, a track "3/12").
    auto keep = [&](const char* key) {
        map.erase(key);
        if (const auto it = before.find(key); it != before.end()) map.insert(key, it->second);
    };
    if (keepsYear(stored, a)) keep("DATE");
    if (keepsTrack(stored, a)) keep("TRACKNUMBER");
    for (const ExtraProperty& p : kExtraProperties) {
        map.erase(p.key);
        if (!(a.*p.field).empty()) map.insert(p.key, TagLib::StringList(S(a.*p.field)));
    }
    (void)f.file()->setProperties(map);  // what it could not take shows in the read-back
}

// A stdio stream of its own over the file behind fd (which stays open); nullptr when it
// cannot be made.
std::FILE* streamOf(int fd, const char* mode) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    std::FILE* f = ::fdopen(own, mode);
    if (!f) ::close(own);
    else std::rewind(f);
    return f;
}

// ---- RIFF chunk layout (WAV) ----
// Whether a tag can be written into the WAV without touching its audio. The tag library walks
// the chunks until one makes no sense and adds its INFO list after the last one it understood;
// when the walk stops before the data chunk's samples (a data chunk of size 0, as streaming
// writers leave it, or any chunk that breaks the walk before the data), the list lands where
// readers take it for sound. So the walk here must reach a data chunk that declares its size
// and lies wholly inside the file.
bool wavLayoutIsSafe(int fd, std::string& why) {
    std::FILE* f = streamOf(fd, "rb");
    if (!f) {
        why = "cannot open";
        return false;
    }
    auto le32 = [](const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; };
    bool safe = false;
    why = "not a RIFF WAVE file";
    uint8_t head[12];
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long long size = std::ftell(f);
        if (size >= 12 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(head, 1, 12, f) == 12 &&
            std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
            why = "its chunks do not lead to a data chunk of known size, and a tag written now would change its audio";
            long long at = 12;
            while (at + 8 <= size) {
                uint8_t chunk[8];
                if (std::fseek(f, long(at), SEEK_SET) != 0 || std::fread(chunk, 1, 8, f) != 8) break;
                const bool named = std::all_of(chunk, chunk + 4, [](uint8_t c) { return c >= 32 && c < 127; });
                const long long length = le32(chunk + 4);
                if (!named || at + 8 + length > size) break;
                if (std::memcmp(chunk, "data", 4) == 0) {
                    safe = length > 0;
                    break;
                }
                at += 8 + length;
                // A pad byte follows an odd-sized chunk; the tag library skips it when it is 0
                // or when a chunk name follows it, and so does this walk.
                if (length & 1) {
                    uint8_t after[5] = {};
                    const std::size_t got = std::fseek(f, long(at), SEEK_SET) == 0 ? std::fread(after, 1, 5, f) : 0;
                    const bool nameAfter =
                        got == 5 && std::all_of(after + 1, after + 5, [](uint8_t c) { return c >= 32 && c < 127; });
                    if (got >= 1 && (after[0] == 0 || nameAfter)) ++at;
                }
            }
        }
    }
    std::fclose(f);
    return safe;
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

bool asfHeaderIsWhole(int fd) {
    std::FILE* f = streamOf(fd, "rb");
    if (!f) return false;
    std::vector<AsfObject> objects;
    const bool whole = asfHeaderObjects(f, objects);
    std::fclose(f);
    return whole;
}

// Writing tags grows an ASF file's header, but the file size stored in its File Properties
// object stays what it was; players that trust it get a wrong duration for short files. Sets it
// to the file's real size. False when the header cannot be walked or written.
bool fixAsfFileSize(int fd) {
    static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    std::FILE* f = streamOf(fd, "r+b");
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

// ---- MP4 atom layout ----
// Whether the tag library can rewrite an MP4 file's tag safely. After moving the tag it patches
// every chunk offset table under moov (and every fragment header under moof) in place, trusting
// the entry count a table states: a count larger than its atom made a save run for hours,
// writing past the table. So every atom the library descends into must lie inside its parent
// and the file, and every offset table must hold the entries it counts.
bool mp4LayoutIsSafe(int fd) {
    std::FILE* f = streamOf(fd, "rb");
    if (!f) return false;
    auto be = [](const uint8_t* b, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
        return v;
    };
    long long fileSize = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);
    // The atoms the library parses children of; "meta" may carry four bytes of version first,
    // and "stsd" eight bytes of its own before its entries.
    static constexpr std::array<const char*, 11> kContainers{"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                             "minf", "moof", "traf", "trak", "stsd"};
    // Walks the atoms in [from, to); depth bounds a hostile nesting.
    auto walk = [&](auto&& self, uint64_t from, uint64_t to, const std::string& under, int depth) -> bool {
        if (depth > 32) return false;
        uint64_t at = from;
        while (at < to) {
            uint8_t head[16];
            if (to - at < 8 || std::fseek(f, long(at), SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8) return false;
            uint64_t size = be(head, 4);
            uint64_t headSize = 8;
            const std::string name(reinterpret_cast<const char*>(head + 4), 4);
            if (size == 1) {
                if (to - at < 16 || std::fread(head + 8, 1, 8, f) != 8) return false;
                size = be(head + 8, 8);
                headSize = 16;
            } else if (size == 0) {
                size = to - at;  // the last atom, to the end
            }
            if (size < headSize || size > to - at) return false;
            const uint64_t body = at + headSize;
            const uint64_t end = at + size;
            const bool offsets = under.find("moov") != std::string::npos && (name == "stco" || name == "co64");
            if (offsets) {
                uint8_t count[8];
                if (size < 16 || std::fseek(f, long(at + 12), SEEK_SET) != 0 || std::fread(count, 1, 4, f) != 4)
                    return false;
                if (be(count, 4) * (name == "stco" ? 4 : 8) > size - 16) return false;
            } else if (name == "tfhd" && under.find("moof") != std::string::npos) {
                uint8_t flags[4];
                if (size < 16 || std::fseek(f, long(at + 8), SEEK_SET) != 0 || std::fread(flags, 1, 4, f) != 4)
                    return false;
                if ((flags[3] & 1) && size < 24) return false;
            }
            if (std::find(kContainers.begin(), kContainers.end(), name) != kContainers.end()) {
                uint64_t first = body;
                if (name == "stsd") {
                    first += 8;
                } else if (name == "meta") {
                    uint8_t next[8];
                    const bool hdlrNext = end - body >= 8 && std::fseek(f, long(body), SEEK_SET) == 0 &&
                                          std::fread(next, 1, 8, f) == 8 && std::memcmp(next + 4, "hdlr", 4) == 0;
                    if (!hdlrNext) first += 4;
                }
                if (first > end || !self(self, first, end, under + "/" + name, depth + 1)) return false;
            }
            at = end;
        }
        return true;
    };
    const bool safe = fileSize > 0 && walk(walk, 0, uint64_t(fileSize), "", 0);
    std::fclose(f);
    return safe;
}

// Whether the tag read back from the file (got) holds what was written, as far as its kind can
// hold it; id3v1: the tag is an MP3's ID3v1 block.
bool readsBack(const AudioTag& want, const AudioTag& got, bool id3v1) {
    const bool plainTitle = want.Title.size() <= 28 &&
                            std::all_of(want.Title.begin(), want.Title.end(), [](unsigned char c) { return c >= 32 && c < 127; });
    if ((!id3v1 || plainTitle) && got.Title != want.Title) return false;
    if (want.Year > 0 && want.Year <= 9999 && got.Year != want.Year) return false;
    if (want.TrackNumber > 0 && (!id3v1 || want.TrackNumber <= 255) && got.TrackNumber != want.TrackNumber) return false;
    return true;
}

// The fields of want that read back otherwise in got (ID3v1 keeps its own account).
unsigned differingFields(const AudioTag& want, const AudioTag& got) {
    unsigned lost = 0;
    auto text = [&](const std::string& w, const std::string& g, TagField field) {
        if (w != g) lost |= fieldBit(field);
    };
    text(want.Title, got.Title, TagField::Title);
    text(want.Artist, got.Artist, TagField::Artist);
    text(want.Album, got.Album, TagField::Album);
    text(want.Comment, got.Comment, TagField::Comment);
    text(want.Copyright, got.Copyright, TagField::Copyright);
    text(want.URL, got.URL, TagField::Url);
    text(want.EncodedBy, got.EncodedBy, TagField::EncodedBy);
    text(want.Composer, got.Composer, TagField::Composer);
    text(want.OriginalArtist, got.OriginalArtist, TagField::OriginalArtist);
    text(genreText(want), got.GenreString, want.GenreString.empty() ? TagField::Genre : TagField::GenreString);
    // A negative number is stored as none: not what was asked either.
    if (want.Year != got.Year) lost |= fieldBit(TagField::Year);
    if (want.TrackNumber != got.TrackNumber) lost |= fieldBit(TagField::Track);
    return lost;
}

// Closes a descriptor when it goes out of scope.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// A failed write's reason: a full disk in words a program shows in its user's language.
std::string writeFailure(int err) {
    return file::isOutOfSpace(err) ? std::string(file::kDiskFullText) : std::string("cannot write: ") + std::strerror(err);
}

// Copies the size bytes of source into out from their start. 0, or -1 with errno set.
int copyData(int source, off_t size, int out) {
    // The kernel copies without the data passing through here (or shares its blocks, where the
    // file system can); a read and write loop does what it cannot.
    off_t at = 0;
    while (at < size) {
        off_t in = at, outAt = at;
        const ssize_t n = ::copy_file_range(source, &in, out, &outAt, std::size_t(size - at), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return -1;
            break;
        }
        at += n;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::pread(source, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out, buffer.data() + done, std::size_t(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                return -1;
            }
            done += w;
        }
        at += n;
    }
    return 0;
}

// A read-write descriptor of the partial file (created write-only; the tag library reads too),
// opened by its name, which must still be the file created. -1 with errno set otherwise.
int reopenReadWrite(temp::PartialFile& partial) {
    const int out = partial.takeFd();
    const int rw = ::open(partial.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat a {}, b {};
    int err = errno;
    if (rw >= 0 && ::fstat(rw, &a) == 0 && ::fstat(out, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
        ::close(out);
        return rw;
    }
    if (rw >= 0) {
        err = EEXIST;
        ::close(rw);
    }
    ::close(out);
    errno = err;
    return -1;
}

// The extended attributes of a file (its ACL among them), name to value; nothing when they
// cannot all be read. A file system without any has none.
std::optional<std::map<std::string, std::string>> attributesOf(int fd) {
    std::map<std::string, std::string> all;
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? std::optional(all) : std::nullopt;
        names.resize(std::size_t(size));
        const ssize_t got = size > 0 ? ::flistxattr(fd, names.data(), names.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (got < 0) return std::nullopt;
        names.resize(std::size_t(got));
        break;
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        for (;;) {
            const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            if (size < 0 && errno == ENODATA) break;
            if (size < 0) return std::nullopt;
            std::string value(std::size_t(size), '\0');
            const ssize_t got = size > 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size()) : 0;
            if (got < 0 && errno == ERANGE) continue;
            if (got < 0) return std::nullopt;
            value.resize(std::size_t(got));
            all[name] = std::move(value);
            break;
        }
    }
    return all;
}

// Whether the copy is the file in all but its content: owner, group, permissions, ACL and the
// other extended attributes. Only then may it take the file's place.
bool sameAttributes(int copy, int file) {
    struct stat a {}, b {};
    if (::fstat(copy, &a) != 0 || ::fstat(file, &b) != 0) return false;
    if (a.st_uid != b.st_uid || a.st_gid != b.st_gid || (a.st_mode & 07777) != (b.st_mode & 07777)) return false;
    const auto mine = attributesOf(copy), theirs = attributesOf(file);
    return mine && theirs && *mine == *theirs;
}

// Gives the fresh copy the file's owner, group and extended attributes (what the copy got from
// its folder, a default ACL, goes). False when any of them cannot be had: the copy would then
// change who may do what with the file, and must not take its place.
bool takeOwnerAndAttributes(int copy, int file, const struct stat& st) {
    if (::fchown(copy, st.st_uid, st.st_gid) != 0) return false;
    const auto wanted = attributesOf(file), got = attributesOf(copy);
    if (!wanted || !got) return false;
    for (const auto& [name, value] : *got)
        if (!wanted->count(name) && ::fremovexattr(copy, name.c_str()) != 0) return false;
    for (const auto& [name, value] : *wanted) {
        const auto it = got->find(name);
        if ((it == got->end() || it->second != value) &&
            ::fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Whether a file can be made in the folder of `real`.
bool folderWritable(const std::string& real) {
    const std::string folder = std::filesystem::path(real).parent_path().string();
    return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether a copy beside the file can take its place as if the file had been changed where it
// is: the folder may be written, the file has no other name, and its owner can be kept.
bool mayReplace(const std::string& real, const struct stat& st) {
    if (!folderWritable(real)) return false;
    const uid_t me = ::geteuid();
    return st.st_nlink == 1 && (me == 0 || me == st.st_uid);
}

// The inode flags a user sets (chattr: no atime updates, no dump, synchronous, no copy on
// write, ...); the others belong to the file system.
constexpr int kUserInodeFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL |
                                FS_NODUMP_FL | FS_NOATIME_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_NOCOW_FL;

// Gives the copy the file's inode flags; whether it has them then. A file system without such
// flags has none to lose.
bool takeInodeFlags(int copy, int file) {
    int want = 0, have = 0;
    if (::ioctl(file, FS_IOC_GETFLAGS, &want) != 0) want = 0;
    // A copy made append-only or immutable could no longer go if it cannot take the file's place.
    if (want & (FS_APPEND_FL | FS_IMMUTABLE_FL)) return false;
    if (::ioctl(copy, FS_IOC_GETFLAGS, &have) != 0) return (want & kUserInodeFlags) == 0;
    if ((have & kUserInodeFlags) == (want & kUserInodeFlags)) return true;
    int set = (have & ~kUserInodeFlags) | (want & kUserInodeFlags);
    if (::ioctl(copy, FS_IOC_SETFLAGS, &set) != 0 || ::ioctl(copy, FS_IOC_GETFLAGS, &have) != 0) return false;
    return (have & kUserInodeFlags) == (want & kUserInodeFlags);
}

// The file of the given kind on a stream, its audio properties read when asked.
TagLib::FileRef openAs(TagKind kind, TagLib::IOStream* s, bool properties) {
    constexpr auto style = TagLib::AudioProperties::Average;
    auto* frames = TagLib::ID3v2::FrameFactory::instance();
    switch (kind) {
    case TagKind::Mpeg: return TagLib::FileRef(new TagLib::MPEG::File(s, frames, properties, style));
    case TagKind::Vorbis: return TagLib::FileRef(new TagLib::Ogg::Vorbis::File(s, properties, style));
    case TagKind::Flac: return TagLib::FileRef(new TagLib::FLAC::File(s, frames, properties, style));
    case TagKind::Asf: return TagLib::FileRef(new TagLib::ASF::File(s, properties, style));
    case TagKind::Wav: return TagLib::FileRef(new TagLib::RIFF::WAV::File(s, properties, style));
    case TagKind::Ape: return TagLib::FileRef(new TagLib::APE::File(s, properties, style));
    case TagKind::Mpc: return TagLib::FileRef(new TagLib::MPC::File(s, properties, style));
    case TagKind::Mp4: return TagLib::FileRef(new TagLib::MP4::File(s, properties, style));
    case TagKind::Other: break;
    }
    return TagLib::FileRef(s, properties, style);
}

// Fills a's fields (those of its TagVersion) from the file on the stream; false when the
// file is not one of its kind.
bool readFrom(TagLib::IOStream& stream, TagKind kind, AudioTag& a) {
    stream.seek(0);
    // APE and Musepack files show they hold audio only in their properties.
    TagLib::FileRef ref = openAs(kind, &stream, kind == TagKind::Ape || kind == TagKind::Mpc);
    TagLib::File* file = ref.file();
    if (!file || !file->isValid()) return false;
    switch (kind) {
    case TagKind::Mpeg: {
        auto& f = static_cast<TagLib::MPEG::File&>(*file);
        if (!isMpegAudio(f)) return false;
        if (a.TagVersion == 1) {
            if (f.hasID3v1Tag()) readId3v1(*f.ID3v1Tag(), a);
        } else if (f.hasID3v2Tag()) {
            readId3v2(*f.ID3v2Tag(), a);
        }
        return true;
    }
    case TagKind::Vorbis: {
        auto& f = static_cast<TagLib::Ogg::Vorbis::File&>(*file);
        if (f.tag()) readXiph(*f.tag(), a);
        return true;
    }
    case TagKind::Flac: {
        auto& f = static_cast<TagLib::FLAC::File&>(*file);
        if (f.hasXiphComment()) readXiph(*f.xiphComment(), a);
        return true;
    }
    case TagKind::Asf: {
        auto& f = static_cast<TagLib::ASF::File&>(*file);
        if (f.tag()) readAsf(*f.tag(), a);
        return true;
    }
    case TagKind::Wav: {
        auto& f = static_cast<TagLib::RIFF::WAV::File&>(*file);
        if (f.hasInfoTag()) readInfo(*f.InfoTag(), a);
        return true;
    }
    case TagKind::Ape:
    case TagKind::Mpc: {
        if (!hasAudio(*file)) return false;
        TagLib::APE::Tag* tag = kind == TagKind::Ape ? static_cast<TagLib::APE::File&>(*file).APETag()
                                                     : static_cast<TagLib::MPC::File&>(*file).APETag();
        if (tag) readApe(*tag, a);
        return true;
    }
    case TagKind::Mp4: {
        auto& f = static_cast<TagLib::MP4::File&>(*file);
        if (f.tag()) readMp4(*f.tag(), a);
        return true;
    }
    case TagKind::Other:
        if (!ref.tag()) return false;
        readOther(ref, a);
        return true;
    }
    return false;
}

// The ids of the frames of the ID3v2 tag of the file on the stream (none without one).
std::vector<std::string> savedFrameIds(TagLib::IOStream& stream, TagKind kind) {
    stream.seek(0);
    TagLib::FileRef ref = openAs(kind, &stream, false);
    if (!ref.file() || !ref.file()->isValid()) return {};
    const TagLib::ID3v2::Tag* tag = nullptr;
    if (kind == TagKind::Mpeg) {
        auto& f = static_cast<TagLib::MPEG::File&>(*ref.file());
        if (f.hasID3v2Tag()) tag = f.ID3v2Tag();
    } else {
        tag = dynamic_cast<const TagLib::ID3v2::Tag*>(ref.tag());
    }
    return tag ? frameIds(*tag) : std::vector<std::string>();
}

// Writes a's fields into the file and saves it (saved). False when the file cannot be tagged.
// mp4Keyed: the size of the keyed items an MP4 save holds a place for; framesKept gets the ids
// of the frames of an ID3v2 tag as it goes to be saved.
bool writeInto(TagLib::FileRef& ref, TagKind kind, const AudioTag& a, unsigned& lost, bool& saved, std::size_t mp4Keyed,
               std::vector<std::string>& framesKept) {
    TagLib::File* file = ref.file();
    if (!file || !file->isValid() || file->readOnly()) return false;
    switch (kind) {
    case TagKind::Mpeg: {
        auto& f = static_cast<TagLib::MPEG::File&>(*file);
        if (!isMpegAudio(f)) return false;
        if (a.TagVersion == 1) {
            writeId3v1(*f.ID3v1Tag(true), a, lost);
            saved = f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4,
                           TagLib::File::DoNotDuplicate);
        } else {
            writeId3v2(*f.ID3v2Tag(true), a);
            framesKept = frameIds(*f.ID3v2Tag());
            saved = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                           TagLib::File::DoNotDuplicate);
        }
        return true;
    }
    case TagKind::Vorbis: {
        auto& f = static_cast<TagLib::Ogg::Vorbis::File&>(*file);
        if (!f.tag()) return false;
        writeXiph(*f.tag(), a);
        saved = f.save();
        return true;
    }
    case TagKind::Flac: {
        auto& f = static_cast<TagLib::FLAC::File&>(*file);
        writeXiph(*f.xiphComment(true), a);
        saved = f.save();
        return true;
    }
    case TagKind::Asf: {
        auto& f = static_cast<TagLib::ASF::File&>(*file);
        if (!f.tag()) return false;
        writeAsf(*f.tag(), a);
        saved = f.save();
        return true;
    }
    case TagKind::Wav: {
        auto& f = static_cast<TagLib::RIFF::WAV::File&>(*file);
        writeInfo(*f.InfoTag(), a);
        saved = f.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone);
        return true;
    }
    case TagKind::Ape:
    case TagKind::Mpc: {
        if (!hasAudio(*file)) return false;
        if (kind == TagKind::Ape) {
            writeApe(*static_cast<TagLib::APE::File&>(*file).APETag(true), a);
        } else {
            writeApe(*static_cast<TagLib::MPC::File&>(*file).APETag(true), a);
        }
        saved = file->save();
        return true;
    }
    case TagKind::Mp4: {
        auto& f = static_cast<TagLib::MP4::File&>(*file);
        if (!f.tag()) return false;
        writeMp4(*f.tag(), a);
        if (mp4Keyed > 0) reserveMp4Keyed(*f.tag(), mp4Keyed);
        saved = f.save();
        return true;
    }
    case TagKind::Other:
        if (!ref.tag()) return false;
        writeOther(ref, a, framesKept);
        saved = ref.save();
        return true;
    }
    return false;
}

// The tag library writes an ID3v1 tag with its track byte always, cutting the comment to 28
// bytes. Without a track the comment has all 30: their last two go in here. False when the
// tag cannot be written.
bool fillId3v1Comment(TagLib::IOStream& s, const AudioTag& a) {
    if (a.TrackNumber > 0 && a.TrackNumber <= 255) return true;
    unsigned lost = 0;
    const std::string held = latin1Field(a.Comment, 30, TagField::Comment, lost).to8Bit(false);
    if (held.size() <= 28) return true;
    const long size = s.length();
    if (size < 128) return false;
    s.seek(size - 128);
    if (s.readBlock(3) != TagLib::ByteVector("TAG", 3)) return false;
    s.seek(size - 128 + 125);
    const char tail[2] = {held[28], held.size() > 29 ? held[29] : '\0'};
    s.writeBlock(TagLib::ByteVector(tail, 2));
    return true;  // a failed write shows in the stream's error
}

// Length, sample rate and channels of the audio, as the tag library reads them (all -1 when
// it reads none): a save must leave them as they were.
std::tuple<int, int, int> audioShape(TagLib::IOStream& stream, TagKind kind) {
    stream.seek(0);
    TagLib::FileRef ref = openAs(kind, &stream, true);
    if (!ref.file() || !ref.file()->isValid() || !ref.audioProperties()) return {-1, -1, -1};
    const TagLib::AudioProperties& p = *ref.audioProperties();
    return {p.lengthInMilliseconds(), p.sampleRate(), p.channels()};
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

bool AudioTag::ReadTag(const std::string& path) { return ReadTagAs(path, path); }

bool AudioTag::ReadTagAs(const std::string& path, const std::string& namedAs) {
    Clear();
    error_.clear();
    // TagLib opens by name and would wait forever on a named pipe.
    file::FileCheck check = file::FileCheck::Regular;
    const int fd = file::openRegularFd(path, &check);
    if (fd < 0) {
        error_ = namedAs + ": " + file::fileCheckText(check);
        return false;
    }
    const TagKind kind = kindOf(namedAs);
    bool ok = kind != TagKind::Asf || asfHeaderIsWhole(fd);
    if (ok) {
        FdStream stream(fd, namedAs, true);
        ok = readFrom(stream, kind, *this);
    }
    ::close(fd);
    if (!ok) {
        Clear();
        error_ = "cannot read the tags of " + namedAs;
    }
    return ok;
}

bool AudioTag::WriteOwnTag(const std::string& path, const std::string& namedAs) {
    error_.clear();
    lostFields_ = 0;
    lostFrames_.clear();
    auto failed = [&](const std::string& what) {
        error_ = what + ": " + namedAs;
        return false;
    };
    auto failedAt = [&](const std::string& what) {
        error_ = namedAs + ": " + what;
        return false;
    };
    if (TagVersion != 1 && TagVersion != 2) return failed("tag version must be 1 or 2");
    // The file is ours and nobody else's: a link in its place is never followed.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failedAt(std::strerror(errno));
    const FdCloser closeFd{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return failed("cannot open for tagging");
    const TagKind kind = kindOf(namedAs);
    if (kind == TagKind::Wav) {
        if (std::string why; !wavLayoutIsSafe(fd, why)) return failed("not tagged, " + why);
    }
    if (kind == TagKind::Mp4 && !mp4LayoutIsSafe(fd)) return failed("damaged MP4 structure, not tagged");
    if (kind == TagKind::Asf && !asfHeaderIsWhole(fd)) return failed("damaged ASF header, not tagged");

    const std::string keyed = kind == TagKind::Mp4 ? mp4KeyedItems(fd) : std::string();
    std::tuple<int, int, int> shape;
    {
        FdStream before(fd, namedAs, true);
        shape = audioShape(before, kind);
    }
    FdStream stream(fd, namedAs, false);
    bool saved = false;
    bool opened = false;
    std::vector<std::string> framesKept;
    {
        TagLib::FileRef f = openAs(kind, &stream, kind == TagKind::Ape || kind == TagKind::Mpc);
        opened = writeInto(f, kind, *this, lostFields_, saved, keyed.size(), framesKept);
    }
    if (!opened) return failed("cannot open for tagging");
    if (saved && kind == TagKind::Asf) saved = fixAsfFileSize(fd);
    if (saved && kind == TagKind::Mpeg && TagVersion == 1) saved = fillId3v1Comment(stream, *this);
    if (saved && !keyed.empty()) saved = restoreMp4Keyed(fd, keyed);
    if (stream.error() != 0) return failedAt(writeFailure(stream.error()));
    if (!saved) return failed("cannot save the tags");

    // Read back as WriteTag does: the tag as written, the audio's shape as it was.
    const bool id3v1 = TagVersion == 1 && kind == TagKind::Mpeg;
    AudioTag got;
    got.TagVersion = TagVersion;
    FdStream back(fd, namedAs, true);
    if (!readFrom(back, kind, got) || !readsBack(*this, got, id3v1) || audioShape(back, kind) != shape)
        return failed("the tags did not stick (damaged file?)");
    if (!framesKept.empty()) lostFrames_ = framesLost(framesKept, savedFrameIds(back, kind));
    if (!id3v1) lostFields_ |= differingFields(*this, got);
    return true;
}

std::size_t AudioTag::Id3v2Room() const {
    TagLib::ID3v2::Tag tag;
    writeId3v2(tag, *this);
    // An empty tag is not written at all: room for it would be removed, moving the audio.
    if (tag.isEmpty()) return 0;
    return tag.render(TagLib::ID3v2::v4).size();
}

std::string AudioTag::VorbisCommentHeader(const std::string& encoderHeader) const {
    static constexpr char kId[] = "\x03vorbis";
    constexpr std::size_t kIdSize = sizeof kId - 1;
    if (encoderHeader.size() <= kIdSize || encoderHeader.compare(0, kIdSize, kId) != 0) return {};
    TagLib::Ogg::XiphComment comment(
        TagLib::ByteVector(encoderHeader.data() + kIdSize, static_cast<unsigned>(encoderHeader.size() - kIdSize)));
    writeXiph(comment, *this);
    const TagLib::ByteVector body = comment.render(true);
    return std::string(kId, kIdSize) + std::string(body.data(), body.size());
}

bool AudioTag::WriteTag(const std::string& path) {
    error_.clear();
    lostFields_ = 0;
    lostFrames_.clear();
    auto failed = [&](const std::string& what) {
        error_ = what + ": " + path;
        return false;
    };
    // Reasons a program says in its user's language end the text.
    auto failedAt = [&](const std::string& what) {
        error_ = path + ": " + what;
        return false;
    };
    if (TagVersion != 1 && TagVersion != 2) return failed("tag version must be 1 or 2");
    file::FileCheck check = file::FileCheck::Regular;
    const int source = file::openRegularFd(path, &check);
    if (source < 0) return failedAt(file::fileCheckText(check));
    const FdCloser closeSource{source};
    const TagKind kind = kindOf(path);
    // What the tag library would misplace or never finish is refused before anything is written.
    if (kind == TagKind::Wav) {
        if (std::string why; !wavLayoutIsSafe(source, why)) return failed("not tagged, " + why);
    }
    if (kind == TagKind::Mp4 && !mp4LayoutIsSafe(source)) return failed("damaged MP4 structure, not tagged");
    if (kind == TagKind::Asf && !asfHeaderIsWhole(source)) return failed("damaged ASF header, not tagged");

    // The tag is written into a copy, which changes the file only once it reads back whole: a
    // save that cannot finish (a full disk, a damaged file) leaves the file as it was. The copy
    // is made beside the file, to take its place, when it can be the file in every respect;
    // otherwise (a folder the user may not write, another user's file, an attribute that cannot
    // be copied, a second link, a name that cannot be replaced, a disk without room for it) it is
    // written back into the file, from a private folder or, where that lacks the room, from
    // beside the file. A link's own name stays a link: the copy goes beside the file it names.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    struct stat before {};
    if (!resolved || ::fstat(source, &before) != 0 || ::faccessat(AT_FDCWD, resolved.get(), W_OK, AT_EACCESS) != 0)
        return failed("cannot open for tagging");
    const std::string real = resolved.get();
    // The copy gives no access to anyone else (nor to the file's owner more than the file does)
    // until it takes the file's place with the file's mode, or is written back into the file.
    const mode_t privateMode = ::geteuid() == before.st_uid ? before.st_mode & 0600 : 0600;
    std::optional<temp::PartialFile> beside;
    std::optional<JobTempFolder> privateFolder;
    std::filesystem::path copyPath;
    std::string copyPlace = path;  // what a failed write of the copy names
    std::string copyFailure;       // why the last place tried could not hold a copy
    int copyFd = -1;
    bool canReplace = false;
    // Beside the file, on its own disk: to take its place (with its owner and attributes), or
    // only to be written back into it.
    auto copyBeside = [&](bool toReplace) {
        auto made = temp::createPartialBeside(real, privateMode);
        if (!made) {
            copyFailure = made.text();
            return false;
        }
        const int fd = reopenReadWrite(*made);
        if (fd < 0 || copyData(source, before.st_size, fd) != 0) {
            copyFailure = path + ": " + writeFailure(errno);
            copyPlace = path;
            if (fd >= 0) ::close(fd);
            return false;
        }
        canReplace = toReplace && takeOwnerAndAttributes(fd, source, before);
        copyFd = fd;
        copyPath = made->path();
        beside.emplace(std::move(*made));
        return true;
    };
    // In a private folder, to be written back into the file.
    auto copyPrivately = [&] {
        try {
            privateFolder.emplace("pellandry-tag");
            copyPath = std::filesystem::absolute(
                privateFolder->createFile("copy", std::filesystem::path(real).extension().string()));
            copyPlace = privateFolder->path().string();
        } catch (const std::exception& e) {
            const int err = errno;
            privateFolder.reset();
            std::error_code ec;
            copyFailure = file::isOutOfSpace(err) ? std::filesystem::temp_directory_path(ec).string() + ": " + writeFailure(err)
                                                  : std::string("cannot open for tagging: ") + e.what();
            return false;
        }
        const int fd = ::open(copyPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || copyData(source, before.st_size, fd) != 0) {
            copyFailure = copyPlace + ": " + writeFailure(errno);
            if (fd >= 0) ::close(fd);
            privateFolder.reset();
            return false;
        }
        copyFd = fd;
        return true;
    };
    // The name must still stand for the file that was copied, unchanged since.
    auto unchanged = [&] {
        struct stat now {};
        return ::lstat(real.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
               now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    };
    const char* const kReplacedMeanwhile = "the file was changed or replaced while its tag was written; it was left as it is now";
    // Writes the copy (all of the new content, or its part from `at` on with the new length) back
    // into the file itself, noted before the first byte changes: should this process die in the
    // middle, the next start finishes the write from the copy.
    auto writeBackInPlace = [&](int copy, const std::filesystem::path& copyAt, long long at, long long newSize) {
        const int file = ::open(real.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0) return failed(std::string("cannot open for tagging: ") + std::strerror(errno));
        const FdCloser closeFile{file};
        struct stat now {};
        if (::fstat(file, &now) != 0 || now.st_dev != before.st_dev || now.st_ino != before.st_ino || !unchanged())
            return failed(kReplacedMeanwhile);
        temp::WriteBackNote note;
        if (const Result noted = note.take(real, file, copyAt, copy, at, newSize); !noted.ok()) {
            error_ = noted.text();
            return false;
        }
        bool changed = false;
        const int err = at < 0 ? temp::writeBack(copy, file, &changed) : temp::writeBackPart(copy, at, newSize, file, &changed);
        if (err != 0) {
            if (!changed) return failedAt(writeFailure(err));
            // Only a failing disk fails once the room was made sure of. The file is then partly
            // written: the note and the copy stay, and the next start finishes it.
            note.keep();
            if (beside) beside->keep();
            if (privateFolder) privateFolder->keep();
            error_ = "cannot write " + path + ": " + std::strerror(err);
            return false;
        }
        note.done();
        return true;
    };

    // Where one place lacks room (a full disk, a small temporary folder), the other may have it.
    const bool copied = mayReplace(real, before) ? copyBeside(true) || copyPrivately()
                                                 : copyPrivately() || (folderWritable(real) && copyBeside(false));
    if (!copied) {
        // No place holds a whole copy: the tag goes into a view of the file that holds only what
        // the save changes, and only the part from the first change on is kept aside to be
        // written back. (An ASF header's size and an MP4's keyed items are put right through a
        // descriptor, on a whole copy.)
        if (kind == TagKind::Asf || (kind == TagKind::Mp4 && !mp4KeyedItems(source).empty())) {
            error_ = copyFailure;
            return false;
        }
        constexpr std::size_t kViewLimit = 64 << 20;
        OverlayStream view(source, path, kViewLimit);
        bool saved = false;
        bool opened = false;
        std::vector<std::string> framesKept;
        {
            TagLib::FileRef f = openAs(kind, &view, kind == TagKind::Ape || kind == TagKind::Mpc);
            opened = writeInto(f, kind, *this, lostFields_, saved, 0, framesKept);
        }
        if (!opened) return failed("cannot open for tagging");
        if (saved && kind == TagKind::Mpeg && TagVersion == 1) saved = fillId3v1Comment(view, *this);
        if (view.error() != 0) {
            // Changes too many to hold are what the missing copy was for.
            if (view.error() != ENOMEM) return failedAt(std::strerror(view.error()));
            error_ = copyFailure;
            return false;
        }
        if (!saved) return failed("cannot save the tags");
        const bool id3v1 = TagVersion == 1 && kind == TagKind::Mpeg;
        AudioTag got;
        got.TagVersion = TagVersion;
        FdStream sourceStream(source, path, true);
        if (!readFrom(view, kind, got) || !readsBack(*this, got, id3v1)) return failed("the tags did not stick (damaged file?)");
        if (!framesKept.empty()) lostFrames_ = framesLost(framesKept, savedFrameIds(view, kind));
        if (audioShape(sourceStream, kind) != audioShape(view, kind)) return failed("the tags did not stick (damaged file?)");
        const auto changed = view.changedRange();
        const long long from = changed.first, to = changed.second;
        const long long newSize = view.length();
        if (from < to || newSize != before.st_size) {
            // The part, in a private folder or, where that lacks the room, beside the file.
            std::filesystem::path partPath;
            int part = -1;
            auto holdPart = [&](int fd) {
                std::vector<char> buffer(1 << 20);
                for (long long at = from; at < to;) {
                    const std::size_t n = std::size_t(std::min<long long>(static_cast<long long>(buffer.size()), to - at));
                    if (view.readAt(at, buffer.data(), n) != n) return view.error() != 0 ? view.error() : EIO;
                    for (std::size_t done = 0; done < n;) {
                        const ssize_t w = ::pwrite(fd, buffer.data() + done, n - done, off_t(at - from) + off_t(done));
                        if (w < 0 && errno == EINTR) continue;
                        if (w <= 0) return w == 0 ? ENOSPC : errno;
                        done += std::size_t(w);
                    }
                    at += static_cast<long long>(n);
                }
                return 0;
            };
            try {
                privateFolder.emplace("pellandry-tag");
                partPath = std::filesystem::absolute(privateFolder->createFile("part", ""));
                part = ::open(partPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                const int err = part < 0 ? errno : holdPart(part);
                if (err != 0) {
                    copyFailure = privateFolder->path().string() + ": " + writeFailure(err);
                    if (part >= 0) ::close(std::exchange(part, -1));
                    privateFolder.reset();
                }
            } catch (const std::exception&) {
                privateFolder.reset();  // the reason the whole copy failed for stands
            }
            if (part < 0 && folderWritable(real)) {
                if (auto made = temp::createPartialBeside(real, privateMode)) {
                    part = reopenReadWrite(*made);
                    const int err = part < 0 ? errno : holdPart(part);
                    if (err == 0) {
                        partPath = made->path();
                        beside.emplace(std::move(*made));
                    } else {
                        copyFailure = path + ": " + writeFailure(err);
                        if (part >= 0) ::close(std::exchange(part, -1));
                    }
                }
            }
            if (part < 0) {
                error_ = copyFailure;
                return false;
            }
            const FdCloser closePart{part};
            if (!writeBackInPlace(part, partPath, from, newSize)) return false;
        }
        if (!id3v1) lostFields_ |= differingFields(*this, got);
        return true;
    }
    const FdCloser closeCopy{copyFd};

    const std::string keyed = kind == TagKind::Mp4 ? mp4KeyedItems(source) : std::string();
    FdStream stream(copyFd, path, false);
    bool saved = false;
    bool opened = false;
    std::vector<std::string> framesKept;
    {
        TagLib::FileRef f = openAs(kind, &stream, kind == TagKind::Ape || kind == TagKind::Mpc);
        opened = writeInto(f, kind, *this, lostFields_, saved, keyed.size(), framesKept);
    }
    if (!opened) return failed("cannot open for tagging");
    if (saved && kind == TagKind::Asf) saved = fixAsfFileSize(copyFd);
    if (saved && kind == TagKind::Mpeg && TagVersion == 1) saved = fillId3v1Comment(stream, *this);
    if (saved && !keyed.empty()) saved = restoreMp4Keyed(copyFd, keyed);
    if (stream.error() != 0) {
        error_ = copyPlace + ": " + writeFailure(stream.error());
        return false;
    }
    if (!saved) return failed("cannot save the tags");

    // TagLib can report success on a damaged file it did not change: read the tag back, and the
    // shape of the audio, which must be what it was.
    const bool id3v1 = TagVersion == 1 && kind == TagKind::Mpeg;
    AudioTag got;
    got.TagVersion = TagVersion;
    FdStream copyStream(copyFd, path, true), sourceStream(source, path, true);
    if (!readFrom(copyStream, kind, got) || !readsBack(*this, got, id3v1)) return failed("the tags did not stick (damaged file?)");
    if (!framesKept.empty()) lostFrames_ = framesLost(framesKept, savedFrameIds(copyStream, kind));
    if (audioShape(sourceStream, kind) != audioShape(copyStream, kind)) return failed("the tags did not stick (damaged file?)");

    if (beside && canReplace) {
        // The permissions and inode flags last: writing the copy cleared any set-id bit, and a
        // flag such as "synchronous" would have slowed the writes. A copy that still differs in
        // anything but its content (an attribute the writes took away, a flag this file system
        // keeps for itself) is written back instead, as is one that cannot take the file's name
        // (a file mounted over another).
        if (::fsync(copyFd) != 0) return failedAt(writeFailure(errno));
        if (::fchmod(copyFd, before.st_mode & 07777) == 0 && sameAttributes(copyFd, source) &&
            takeInodeFlags(copyFd, source)) {
            if (!unchanged()) return failed(kReplacedMeanwhile);
            if (beside->commit(real).ok()) {
                if (!id3v1) lostFields_ |= differingFields(*this, got);
                return true;
            }
        }
    }
    if (!writeBackInPlace(copyFd, copyPath, -1, -1)) return false;
    if (!id3v1) lostFields_ |= differingFields(*this, got);
    return true;
}

}  // namespace pl::tags
