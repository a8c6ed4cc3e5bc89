#include "platform/profile/private_profile.h"

#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"
#include "platform/text/legacy_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pl {
namespace {

namespace fs = std::filesystem;

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The section name of a header line, or nothing when the line is not a header.
std::optional<std::string_view> sectionOf(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// The key of a key=value line, or nothing.
std::optional<std::string_view> keyOf(std::string_view line) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim(line.substr(0, eq));
}

// A settings file holds a few dozen keys of at most 255 characters: anything near this size is
// not one, and is neither read nor rewritten.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

struct Document {
    std::vector<std::string> lines;
    std::string eol = "\n";
};

// Reads the whole file; nothing when it exists but cannot be read (*why says so), an empty
// document when it does not exist.
std::optional<Document> load(const fs::path& path, bool* exists = nullptr, std::string* why = nullptr) {
    Document doc;
    // Only a regular file is read: a named pipe in its place would block the program for good.
    file::FileCheck check = file::FileCheck::Unreadable;
    const std::optional<std::string> bytes = file::readRegularFile(path.string(), kMaxSettingsBytes, &check);
    if (exists) *exists = check != file::FileCheck::Missing;
    if (!bytes) {
        if (check == file::FileCheck::Missing) return doc;
        if (why) *why = path.string() + ": " + file::fileCheckText(check);
        return std::nullopt;
    }

    std::string text = text::decodeText(*bytes);
    std::size_t firstBreak = text.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
        doc.eol = "\r\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        doc.lines.emplace_back(line);
        start = next;
    }
    return doc;
}

// Index of the first header line of section (given trimmed), or lines.size().
std::size_t findSection(const Document& doc, std::string_view section) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        auto s = sectionOf(doc.lines[i]);
        if (s && equalNoCase(*s, section)) return i;
    }
    return doc.lines.size();
}

// One past the last line of the section whose header is at index header.
std::size_t sectionEnd(const Document& doc, std::size_t header) {
    std::size_t i = header + 1;
    while (i < doc.lines.size() && !sectionOf(doc.lines[i])) ++i;
    return i;
}

bool hasAny(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A write into path's folder failed with err.
std::string writeFailure(const fs::path& path, int err) {
    return path.string() + ": " + (file::isOutOfSpace(err) ? std::string(file::kDiskFullText) : std::strerror(err));
}

// Replaces path by data: temporary file in the same folder, flushed, then renamed over it.
bool replaceFile(const fs::path& path, const std::string& data, bool existed, std::string& why) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        why = writeFailure(path, errno);
        return false;
    }
    mode_t mode = 0644;
    struct stat st {};
    if (existed && ::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        why = writeFailure(path, err);
        ::unlink(tmpl.c_str());
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The reason of each settings file's last failed write, by the name its callers use.
struct Failures {
    std::mutex lock;
    std::map<std::string, std::string> byPath;
};
Failures& failures() {
    static Failures f;
    return f;
}

bool writeIni(const fs::path& iniPath, std::string_view section, std::string_view key, std::string_view value,
              std::string& why);

}  // namespace

std::string LastIniWriteFailure(const fs::path& iniPath) {
    Failures& f = failures();
    const std::lock_guard<std::mutex> hold(f.lock);
    const auto it = f.byPath.find(iniPath.string());
    return it == f.byPath.end() ? std::string() : it->second;
}

bool WriteIniString(const fs::path& iniPath, std::string_view section, std::string_view key,
                    std::string_view value) {
    std::string why;
    const bool written = writeIni(iniPath, section, key, value, why);
    Failures& f = failures();
    const std::lock_guard<std::mutex> hold(f.lock);
    if (why.empty())
        f.byPath.erase(iniPath.string());
    else
        f.byPath[iniPath.string()] = why;
    return written;
}

std::string ReadIniString(const fs::path& iniPath, std::string_view section, std::string_view key) {
    section = trim(section);
    key = trim(key);
    auto doc = load(iniPath);
    if (!doc) return {};
    std::size_t header = findSection(*doc, section);
    if (header == doc->lines.size()) return {};
    std::size_t end = sectionEnd(*doc, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const std::string& line = doc->lines[i];
        auto k = keyOf(line);
        if (k && equalNoCase(*k, key)) {
            std::string_view value = std::string_view(line).substr(line.find('=') + 1);
            return std::string(text::firstChars(value, kMaxValueChars));
        }
    }
    return {};
}

namespace {

bool writeIni(const fs::path& iniPath, std::string_view section, std::string_view key, std::string_view value,
              std::string& why) {
    static constexpr std::string_view kBreaks("\r\n\0", 3);
    if (trim(section).empty() || trim(key).empty() || hasAny(section, kBreaks) ||
        hasAny(section, "]") || hasAny(key, kBreaks) || hasAny(key, "=") ||
        trim(key).front() == '[' || hasAny(value, kBreaks))
        return false;
    // Text that is not UTF-8 would turn the whole file into one read as Windows-1252, changing
    // every other non-ASCII value in it.
    if (!text::isValidUtf8(section) || !text::isValidUtf8(key) || !text::isValidUtf8(value)) return false;
    section = trim(section);
    key = trim(key);

    // Write through a symbolic link to the file it names, keeping the link.
    fs::path target = iniPath;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path linked = fs::read_symlink(target, ec);
        if (ec) {
            why = target.string() + ": " + ec.message();
            return false;
        }
        target = linked.is_absolute() ? linked : target.parent_path() / linked;
    }

    bool existed = false;
    auto doc = load(target, &existed, &why);
    if (!doc) return false;

    std::string newLine = std::string(key) + "=" + std::string(value);
    std::size_t header = findSection(*doc, section);
    if (header == doc->lines.size()) {
        doc->lines.push_back("[" + std::string(section) + "]");
        doc->lines.push_back(newLine);
    } else {
        std::size_t end = sectionEnd(*doc, header);
        bool replaced = false;
        for (std::size_t i = header + 1; i < end && !replaced; ++i) {
            std::string& line = doc->lines[i];
            auto k = keyOf(line);
            if (k && equalNoCase(*k, key)) {
                line = line.substr(0, line.find('=') + 1) + std::string(value);
                replaced = true;
            }
        }
        if (!replaced) {
            // After the section's last non-blank line, so a blank line between sections stays.
            std::size_t at = end;
            while (at > header + 1 && trim(doc->lines[at - 1]).empty()) --at;
            doc->lines.insert(doc->lines.begin() + static_cast<std::ptrdiff_t>(at), newLine);
        }
    }

    std::string data;
    for (const auto& line : doc->lines) {
        data += line;
        data += doc->eol;
    }
    return replaceFile(target, data, existed, why);
}

}  // namespace

}  // namespace pl
