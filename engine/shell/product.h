#pragma once

// The converter's name and version as its windows show them.
namespace pl {

inline constexpr char kProductName[] = "Brandlow";  // message box titles, window captions
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 9;
inline constexpr char kVersionText[] = "Version 1.9";  // start picture
inline constexpr char kConverterExeName[] = "Quenmark.exe";  // what the windows pass to QuitIfOwnProgramNamed
// A trapped run-time error: number, " : ", description, then this line.
inline constexpr char kReinstallLine[] = "Please re-install the application.";

}  // namespace pl
