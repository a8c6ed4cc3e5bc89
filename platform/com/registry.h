#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/status/status.h"

namespace pl::com {

// Where the registry file is: the path set by setRegistryPath, else $PL_COM_REGISTRY, else
// $XDG_DATA_HOME/pellandry/registry (XDG_DATA_HOME defaulting to ~/.local/share).
std::filesystem::path registryPath();
// Points this process at another registry file (tests); an empty path restores the default.
void setRegistryPath(const std::filesystem::path& path);

// The classes root: keys named by backslash-separated paths ("CLSID\{...}\InprocServer32"),
// compared without regard to case, each holding named text values ("" is the default value).
class RegistryData {
public:
    bool hasKey(const std::string& key) const;
    void createKey(const std::string& key);
    void setValue(const std::string& key, const std::string& name, const std::string& value);
    std::optional<std::string> value(const std::string& key, const std::string& name = "") const;
    // Removes the key, its values and every key below it.
    void deleteTree(const std::string& key);
    std::vector<std::string> keys() const;
    bool empty() const { return keys_.empty(); }

    // The file's text: keys sorted, so equal content always gives equal bytes.
    std::string serialize() const;
    static Outcome<RegistryData> parse(const std::string& text);

private:
    struct Less {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct Key {
        std::string name;  // spelling as first written
        std::map<std::string, std::string, Less> values;
    };
    std::map<std::string, Key, Less> keys_;
};

// Reads the registry file; a missing file is an empty registry, an unreadable or damaged one
// fails.
Outcome<RegistryData> loadRegistry();

// Changes the registry under an exclusive lock and replaces the file atomically (a new file
// renamed over the old one), so readers see either the old or the new content. A damaged file
// is left as it is and the change is refused. Creates the registry's folder when missing.
Result updateRegistry(const std::function<void(RegistryData&)>& change);

}  // namespace pl::com
