/*
 * Keeps the class registry as one text file and converts it to and from a map of keys held in
 * memory. A reader goes through loadRegistry, which finds the path, reads the whole file and
 * parses it. A writer hands a function to updateRegistry, which holds a lock file from before the
 * read until after the rename, so that no writer overwrites changes it has not seen. Whatever
 * serialize writes, parse must be able to read, so a change to the escapes or line forms belongs
 * in both.
 */
#include "platform/com/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pl::com {

namespace fs = std::filesystem;

namespace {

std::mutex g_pathMutex;
fs::path g_pathOverride;

constexpr const char* kMagic = "; Pellandry class registry";

// Values may hold line ends, but the file is read line by line, so these are written as
// two-character escapes. The backslash is escaped too, or a path such as C:\new would come back
// with a line break in it.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted text starting at s[pos]; pos ends after the closing quote.
bool unquote(const std::string& s, size_t& pos, std::string& out) {
    // From position 0, the text "a\"b"= yields a"b and leaves pos at 6, on the equals sign. After
    // a false return, pos and out may be half-way through, so callers drop the line.
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= s.size()) return false;
            switch (s[pos]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return false;
            }
        } else {
            out += c;
        }
    }
    return false;
}

// Uses errno as it stands, so callers build their message before close or unlink, either of which
// may overwrite it.
std::string errnoText(const std::string& what, const fs::path& p) {
    return what + " " + p.string() + ": " + std::strerror(errno);
}

Result readWhole(const fs::path& p, std::string& out, bool& missing) {
    missing = false;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Just this error counts as an empty registry. If a refused permission did too,
        // updateRegistry would replace a full registry with one holding nothing but the new
        // change.
        if (errno == ENOENT) {
            missing = true;
            out.clear();
            return {};
        }
        return Result::fail(Status::CannotOpen, errnoText("cannot open", p));
    }
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal can interrupt the read before any data arrives; nothing is lost, so try
            // again.
            if (errno == EINTR) continue;
            Result failed = Result::fail(Status::CannotRead, errnoText("cannot read", p));
            ::close(fd);
            return failed;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
}

}  // namespace

fs::path registryPath() {
    {
        std::lock_guard lock(g_pathMutex);
        if (!g_pathOverride.empty()) return g_pathOverride;
    }
    if (const char* env = std::getenv("PL_COM_REGISTRY"); env && *env) return env;
    fs::path base;
    // A relative XDG_DATA_HOME is ignored, as its meaning would shift with the current folder.
    // With HOME=/home/u the result is then /home/u/.local/share/pellandry/registry.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        base = fs::temp_directory_path();
    }
    return base / "pellandry" / "registry";
}

void setRegistryPath(const fs::path& path) {
    std::lock_guard lock(g_pathMutex);
    g_pathOverride = path;
}

// Decides identity as well as order: two spellings that differ just in case compare as equal, so
// they share one map entry.
bool RegistryData::Less::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool RegistryData::hasKey(const std::string& key) const { return keys_.count(key) != 0; }

void RegistryData::createKey(const std::string& key) {
    auto [it, inserted] = keys_.try_emplace(key);
    // try_emplace leaves an existing key untouched, so creating it again in another case keeps its
    // first spelling and its values.
    if (inserted) it->second.name = key;
}

void RegistryData::setValue(const std::string& key, const std::string& name, const std::string& value) {
    createKey(key);
    keys_[key].values[name] = value;
}

std::optional<std::string> RegistryData::value(const std::string& key, const std::string& name) const {
    auto k = keys_.find(key);
    if (k == keys_.end()) return std::nullopt;
    auto v = k->second.values.find(name);
    if (v == k->second.values.end()) return std::nullopt;
    return v->second;
}

void RegistryData::deleteTree(const std::string& key) {
    // The trailing backslash keeps siblings apart: deleting A\B removes A\B\C but not A\BC.
    const std::string prefix = key + "\\";
    // Scans the whole map because a key and its subkeys need not be neighbours. A.1 sorts between
    // A and A\CLSID, since the dot comes before the backslash, so stopping at the first mismatch
    // would miss subkeys.
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (strcasecmp(it->first.c_str(), key.c_str()) == 0 ||
            (it->first.size() > prefix.size() && strncasecmp(it->first.c_str(), prefix.c_str(), prefix.size()) == 0)) {
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::string> RegistryData::keys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : keys_) out.push_back(v.name);
    return out;
}

std::string RegistryData::serialize() const {
    std::string out = std::string(kMagic) + "\n";
    for (const auto& [k, key] : keys_) {
        out += "\n[" + key.name + "]\n";
        for (const auto& [name, value] : key.values) {
            // The default value is a bare @, while a value really named @ is written in quotes, so
            // parse can tell them apart.
            out += (name.empty() ? std::string("@") : quote(name)) + "=" + quote(value) + "\n";
        }
    }
    return out;
}

Outcome<RegistryData> RegistryData::parse(const std::string& text) {
    RegistryData data;
    std::istringstream in(text);
    std::string line;
    std::string current;
    int lineNo = 0;
    // Captures lineNo by reference, so the message names the line being read when it is called.
    auto fail = [&](const char* why) {
        return Result::fail(Status::Malformed, "registry line " + std::to_string(lineNo) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // Accepts files with CRLF line ends. A carriage return inside a value is unaffected, as
        // quote writes it as an escape.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The minimum of three characters rejects [], whose empty name would look like the
            // state before any key line.
            if (line.size() < 3 || line.back() != ']') return fail("bad key line");
            current = line.substr(1, line.size() - 2);
            // Created at once, because a key may have no values and its presence alone can matter.
            // A repeated key line adds to the earlier one.
            data.createKey(current);
            continue;
        }
        if (current.empty()) return fail("value outside a key");
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!unquote(line, pos, name)) {
            return fail("bad value name");
        }
        if (pos >= line.size() || line[pos] != '=') return fail("missing '='");
        ++pos;
        std::string value;
        // The closing quote must end the line; anything after it makes the whole file malformed.
        if (!unquote(line, pos, value) || pos != line.size()) return fail("bad value");
        data.setValue(current, name, value);
    }
    return data;
}

Outcome<RegistryData> loadRegistry() {
    const fs::path p = registryPath();
    std::string text;
    bool missing = false;
    if (Result read = readWhole(p, text, missing); !read.ok()) return read;
    if (missing) return RegistryData{};
    auto data = RegistryData::parse(text);
    if (!data) return Result::fail(data.result().status, p.string() + ": " + data.result().detail);
    return data;
}

Result updateRegistry(const std::function<void(RegistryData&)>& change) {
    const fs::path p = registryPath();
    // A bare file name has no parent, so the current folder stands in for creating the folder and
    // placing the temporary file.
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Result::fail(Status::CannotWrite, "cannot create " + dir.string() + ": " + ec.message());
    // The lock file sits beside the registry so that concurrent registrations serialise.
    const fs::path lockPath = p.string() + ".lock";
    // The lock needs a file of its own: the rename below puts a new file in the registry's place,
    // and a lock on the old one would not stop a writer opening the new one.
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return Result::fail(Status::CannotOpen, errnoText("cannot open", lockPath));
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            Result failed = Result::fail(Status::Failed, errnoText("cannot lock", lockPath));
            ::close(lockFd);
            return failed;
        }
    }
    // Every return from here on goes through this, so the lock and its descriptor are given up on
    // failure too.
    auto done = [&](Result result) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        return result;
    };

    std::string text;
    bool missing = false;
    // Read after the lock is held, so the change builds on what the previous writer left.
    if (Result read = readWhole(p, text, missing); !read.ok()) return done(read);
    Outcome<RegistryData> data = missing ? Outcome<RegistryData>(RegistryData{}) : RegistryData::parse(text);
    if (!data)
        return done(Result::fail(data.result().status,
                                 p.string() + " is damaged and was left alone: " + data.result().detail));
    // Runs with the lock held. Calling updateRegistry from inside it would wait forever on the
    // same file.
    change(*data);
    const std::string out = data->serialize();

    // Made in the registry's own folder because rename replaces a file atomically just within one
    // file system.
    std::string tmpl = (dir / (p.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return done(Result::fail(Status::CannotWrite, errnoText("cannot create a file in", dir)));
    size_t written = 0;
    while (written < out.size()) {
        ssize_t n = ::write(fd, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Result failed = Result::fail(Status::CannotWrite, errnoText("cannot write", tmpl));
            ::close(fd);
            ::unlink(tmpl.c_str());
            return done(failed);
        }
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that a crash does not leave the registry's name on unfinished
    // content.
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) {
        Result failed = Result::fail(Status::CannotWrite, errnoText("cannot write", tmpl));
        ::unlink(tmpl.c_str());
        return done(failed);
    }
    if (::rename(tmpl.c_str(), p.c_str()) != 0) {
        Result failed = Result::fail(Status::CannotWrite, errnoText("cannot replace", p));
        ::unlink(tmpl.c_str());
        return done(failed);
    }
    return done(Result{});
}

}  // namespace pl::com
