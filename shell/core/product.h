#pragma once

// The converter's name and version as its windows show them.
namespace pl {

inline constexpr char kProductName[] = "Brandlow";  // message box titles, window captions
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 9;
inline constexpr char kVersionText[] = "Version 1.9";  // start picture
inline constexpr char kConverterExeName[] = "Quenmark.exe";  // what the windows pass to KillProcessByName
// A trapped run-time error: number, " : ", description, then this line.
inline constexpr char kReinstallLine[] = "Please re-install the application.";

// Module-wide encoder levels shared by both converter windows; set by their settings loaders
// and their level lists, read by the encoders.
inline int ApeCompressionLevel = 2000;  // 1000, 2000, 3000 or 4000
inline int FlacCompressionLevel = 5;    // 0..8
inline int MpcQuality = 5;              // Musepack quality list position

}  // namespace pl
