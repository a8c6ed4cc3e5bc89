// Settings files of any content: reading never fails, and a write keeps the rules: the written
// key reads back (cut to 254 characters), every other key keeps its value, and the result is
// valid UTF-8.
#include "platform/profile/private_profile.h"
#include "platform/text/legacy_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/support/work_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch() { return pl::fuzz::workDir("pl-profile-fuzz"); }

std::string take(const uint8_t*& p, const uint8_t* end, std::size_t max) {
    if (p >= end) return {};
    std::size_t wanted = *p++ % (max + 1);
    std::size_t n = std::min<std::size_t>(wanted, std::size_t(end - p));
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::string section = take(p, end, 12);
    std::string key = take(p, end, 12);
    std::string value = take(p, end, 300);
    std::string otherSection = take(p, end, 12);
    std::string otherKey = take(p, end, 12);
    std::string file(reinterpret_cast<const char*>(p), std::size_t(end - p));

    fs::path ini = scratch() / "Quenmark.ini";
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    std::string before = pl::ReadIniString(ini, otherSection, otherKey);
    if (!pl::text::isValidUtf8(before) || pl::text::firstChars(before, 254).size() != before.size()) std::abort();

    if (pl::WriteIniString(ini, section, key, value)) {
        if (!pl::text::isValidUtf8(section) || !pl::text::isValidUtf8(key) || !pl::text::isValidUtf8(value))
            std::abort();  // refused
        std::string expected(pl::text::firstChars(value, pl::kMaxValueChars));
        if (pl::ReadIniString(ini, section, key) != expected) std::abort();
        // The other key is untouched unless it is the same key (names match without case,
        // blanks around them do not count).
        auto lower = [](std::string s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
            for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            return s;
        };
        bool same = lower(section) == lower(otherSection) && lower(key) == lower(otherKey);
        if (!same && pl::ReadIniString(ini, otherSection, otherKey) != before) std::abort();
    }
    fs::remove(ini);
    return 0;
}
