#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The tags an encode carries from its input to its output: read from the input's APE tag and
// ID3v1 tag into one list of items with UTF-8 values, appended to the output as an APE tag of
// version 2.

namespace pl::ostrafen::tags {

enum class TextEncoding {
    Utf8 = 0,        // copied unchanged
    Ansi = 1,        // bytes through the ANSI code page
    Utf16WithBom = 2,
    AnsiList = 3,    // ANSI, ';' separating values
    Utf16 = 4,       // UTF-16LE units
    Latin1 = 5,
    Oem = 6,         // bytes through the OEM code page
};

// Linux has no system code page: tag text in a code page is read as Windows-1252, and OEM text
// as code page 850.
inline constexpr int kDefaultAnsiCodePage = 1252;
inline constexpr int kDefaultOemCodePage = 850;

extern const std::array<const char*, 148> kGenreNames;

// Appends the UTF-8 form of one code point; carriage returns and U+FFFE/U+FFFF are dropped.
void putUtf8(std::string& out, uint32_t codePoint);
// Even length of at least 4, starting FF FE, surrogates paired, no FFFE/FFFF after the mark.
bool isUtf16WithBom(const uint8_t* bytes, size_t length);

struct TagItem {
    std::string key;
    std::string value;  // UTF-8
    uint32_t flags = 0;
};

enum class ApeTagStatus {
    Ok,
    NoTag,            // nothing to read, or nothing to write
    UnknownVersion,
    Damaged,          // sizes that do not fit the file or the reader's buffer
    TooLong,          // written, but longer than the recommended 8 KB
    WriteFailed,
};
const char* tagStatusText(ApeTagStatus status);
// "Tag is 8.1 Kbyte long. ..." for a tag of `tagSize` bytes (items and footer).
std::string tooLongMessage(uint32_t tagSize);

class TagItemList {
public:
    static constexpr size_t kMaxItems = 256;
    static constexpr size_t kReadBuffer = 32768;
    static constexpr uint32_t kRecommendedMaximum = 8294;

    void setCodePages(int ansi, int oem) {
        ansiCodePage_ = ansi;
        oemCodePage_ = oem;
    }

    // Converts the value to UTF-8; replaces the value and flags of an item with an equal key
    // (letter case ignored; the first key's spelling stays); drops items beyond 256.
    void add(std::string_view key, const uint8_t* value, size_t length, TextEncoding encoding, uint32_t flags);
    void add(std::string_view key, std::string_view value, TextEncoding encoding, uint32_t flags = 0) {
        add(key, reinterpret_cast<const uint8_t*>(value.data()), value.size(), encoding, flags);
    }
    bool has(std::string_view key) const;
    const TagItem* find(std::string_view key) const;

    // Read from the end of an open file; items whose key is already listed are skipped.
    [[nodiscard]] ApeTagStatus readApeTag(std::FILE* file);
    [[nodiscard]] ApeTagStatus readId3v1Tag(std::FILE* file);
    // The same from a whole file's bytes.
    [[nodiscard]] ApeTagStatus readApeTag(const uint8_t* data, size_t size);
    [[nodiscard]] ApeTagStatus readId3v1Tag(const uint8_t* data, size_t size);

    // The APE tag (header, items shortest value first, footer); empty when there are no items.
    std::vector<uint8_t> render() const;
    // Appends the tag and empties the list. TooLong still writes the tag.
    [[nodiscard]] ApeTagStatus write(std::FILE* file);

    const std::vector<TagItem>& items() const { return items_; }
    void clear() { items_.clear(); }

private:
    TagItem* findMutable(std::string_view key);
    std::string toUtf8(const uint8_t* value, size_t length, TextEncoding encoding, uint32_t& flags) const;

    std::vector<TagItem> items_;
    int ansiCodePage_ = kDefaultAnsiCodePage;
    int oemCodePage_ = kDefaultOemCodePage;
};

}  // namespace pl::ostrafen::tags
