#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where a program's settings file lives. The converter and the cutter run the same code with
// their own file name.
namespace pl {

inline constexpr std::string_view kConverterSettingsFile = "Quenmark.ini";
inline constexpr std::string_view kCutterSettingsFile = "Skarvel.ini";
inline constexpr std::string_view kSettingsFamilyFolder = "Pellandry";

// Full path of this program's settings file; set once by LocateSettingsFile before any window
// reads a setting, and passed to every ReadIniString / WriteIniString call.
extern std::string SettingsPath;
// The folder holding it, with a trailing "/".
extern std::string SettingsFolder;
// The family folder that should have held it but could not be made (a file stands there, no
// permission): the windows then tell the user where the settings are kept. Empty otherwise.
extern std::string SettingsUnusableFolder;

struct SettingsLocation {
    std::string folder;  // with a trailing "/"
    std::string path;
    std::string unusable;  // the family folder, when it could not be used
};

// The settings location for fileName: <configHome>/Pellandry/, created when missing; the
// program folder only when that folder cannot be created (or there is no config home).
SettingsLocation FindSettingsLocation(std::string_view fileName, const std::filesystem::path& configHome,
                                      const std::filesystem::path& programFolder);

// Sets SettingsPath and SettingsFolder for this program; never fails.
void LocateSettingsFile(std::string_view fileName = kConverterSettingsFile);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; empty when neither can be told.
std::filesystem::path ConfigHome();

// The folder of the running program (language files and the help file sit beside it).
std::filesystem::path ProgramFolder();

// Special folders asked for by the windows.
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;
inline constexpr int CSIDL_APPDATA = 26;

// The path of a special folder: the desktop folder (XDG user dirs) for 16, the configuration
// folder for 26. When that folder does not exist: the home folder, else the program folder.
std::string GetSpecialFolderPath(int csidl);

// The characters before the first NUL (the whole text when there is none).
std::string TrimAtNul(std::string_view text);

}  // namespace pl
