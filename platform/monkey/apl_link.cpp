/*
 * Turns a small text link into an image path and a block range, and refuses it when any part is
 * unusable. The start of the file is cut down to its text and walked line by line: the first line
 * that is not blank must be the header, later ones are key=value pairs. The values are checked
 * together once the text is read, and the image is then looked for on disk.
 */
#include "platform/monkey/apl_link.h"
#include "platform/file/regular_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pl::monkey {
namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::optional<int64_t> parseCount(const std::string& text) {
    // Eighteen digits always fit: 999999999999999999 is below the int64_t limit, so the loop needs
    // no overflow check. A sign fails the digit test, so a count is never negative.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

Result malformed(const std::string& why) { return Result::fail(Status::Malformed, why); }

}  // namespace

Outcome<AplLink> readAplLink(const std::string& path) {
    namespace fs = std::filesystem;
    if (const file::FileCheck check = file::checkRegularFile(path); check != file::FileCheck::Regular)
        return Result::fail(file::fileCheckStatus(check), path + ": " + file::fileCheckText(check));
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result::fail(Status::CannotOpen, "cannot open " + path);
    // The text part is a few lines; a tag may follow it.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Cut before splitting into lines, or bytes of the tag could be read as keys.
    if (auto tag = text.find("APETAGEX"); tag != std::string::npos) text.resize(tag);
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);

    std::istringstream lines(text);
    std::string line;
    bool header = false;
    std::string image;
    std::optional<int64_t> start, finish;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty()) continue;
        if (!header) {
            if (lower(line) != "[monkey's audio image link file]") return malformed("not an APE link file");
            header = true;
            continue;
        }
        // Only the first '=' splits, so "Image File=a=b.ape" names a=b.ape.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        // A repeated key replaces the earlier value, and a bad count replaces a good one with
        // nothing, which fails the range check below.
        if (key == "image file") image = value;
        else if (key == "start block") start = parseCount(value);
        else if (key == "finish block") finish = parseCount(value);
    }
    if (!header) return malformed("not an APE link file");
    if (image.empty()) return malformed("the link file names no image file");
    if (!start || !finish || *finish <= *start) return malformed("the link file has no valid block range");

    // With C:\Music\a.ape the path becomes C:/Music/a.ape, which is relative on a POSIX system. It
    // is sought under the link's folder first, then as a.ape beside the link.
    std::replace(image.begin(), image.end(), '\\', '/');
    const fs::path folder = fs::path(path).parent_path();
    fs::path resolved = fs::path(image).is_absolute() ? fs::path(image) : folder / image;
    std::error_code ec;
    if (!fs::exists(resolved, ec)) {
        // Links written on another system carry a foreign folder: look beside the link file.
        const std::string name = image.substr(image.find_last_of('/') == std::string::npos
                                                  ? 0
                                                  : image.find_last_of('/') + 1);
        resolved = folder / name;
        // An image ending in '/' leaves an empty name, and the folder itself would then pass the
        // existence test.
        if (name.empty() || !fs::exists(resolved, ec)) return Result::fail(Status::NotFound, "the image file " + image + " is missing");
    }
    return AplLink{resolved.string(), *start, *finish};
}

}  // namespace pl::monkey
