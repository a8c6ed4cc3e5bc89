/*
 * Chooses where the settings file lives and publishes the result in three globals.
 * LocateSettingsFile feeds ConfigHome and ProgramFolder into FindSettingsLocation, which itself
 * works only on its arguments and the disk. The globals are empty until that call, so it must come
 * before the first use of SettingsPath.
 */
#include "engine/shell/settings_location.h"

#include <QStandardPaths>
#include <cstdlib>
#include <system_error>

namespace pl {

namespace fs = std::filesystem;

std::string SettingsPath;
std::string SettingsFolder;
std::string SettingsUnusableFolder;

namespace {

std::string withSlash(const fs::path& p) {
    std::string s = p.string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

SettingsLocation FindSettingsLocation(std::string_view fileName, const fs::path& configHome,
                                      const fs::path& programFolder) {
    std::string unusable;
    if (!configHome.empty()) {
        fs::path family = fs::path(withSlash(configHome)) / kSettingsFamilyFolder;
        std::error_code ec;
        fs::create_directories(family, ec);
        // This check decides, not the result of create_directories: a folder that already exists
        // passes, a plain file of that name does not.
        if (fs::is_directory(family, ec)) {
            std::string folder = withSlash(family);
            return {folder, folder + std::string(fileName), {}};
        }
        // Set only when a config home exists but its folder failed; without a config home there is
        // nothing to report and it stays empty.
        unusable = family.string();
    }
    std::string folder = withSlash(programFolder);
    return {folder, folder + std::string(fileName), unusable};
}

void LocateSettingsFile(std::string_view fileName) {
    SettingsLocation loc = FindSettingsLocation(fileName, ConfigHome(), ProgramFolder());
    SettingsFolder = loc.folder;
    SettingsPath = loc.path;
    SettingsUnusableFolder = loc.unusable;
}

fs::path ConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".config";
    return {};
}

fs::path ProgramFolder() {
    std::error_code ec;
    // On Linux this link names the running executable, whatever the working directory is; the
    // current folder is used only when it cannot be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path();
    return fs::current_path(ec);
}

std::string GetSpecialFolderPath(int csidl) {
    std::error_code ec;
    fs::path p;
    if (csidl == CSIDL_DESKTOPDIRECTORY)
        p = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    else if (csidl == CSIDL_APPDATA)
        p = ConfigHome();
    // Any other csidl leaves p empty and goes straight on to the home folder.
    if (!p.empty() && fs::is_directory(p, ec)) return TrimAtNul(p.string());
    if (const char* home = std::getenv("HOME"); home && fs::is_directory(home, ec)) return home;
    return ProgramFolder().string();
}

std::string TrimAtNul(std::string_view text) {
    // Without a NUL, find returns npos and substr keeps the whole text.
    return std::string(text.substr(0, text.find('\0')));
}

}  // namespace pl
