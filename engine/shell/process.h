#pragma once

#include <QString>
#include <cstdint>

// Ending the converter when its window closes. On Linux the program never ends another
// process: "ending" our own process means quitting our event loop (the window has saved its
// settings before), so a second running copy of the converter keeps running.
namespace pl {

// When the running program's file name, in upper case, contains exeName in upper case (a
// trailing ".exe" left out, as Linux programs carry none), quits the event loop; otherwise
// nothing happens and the closing window unloads normally.
void QuitIfOwnProgramNamed(const QString& exeName);

// window, when not 0, names the process instead: its owner, which for the window handles the
// program passes is always the program itself. Quits the event loop and returns true when processId is this
// program's own; any other process is left alone and false comes back.
bool KillProcessById(int64_t& processId, uintptr_t& window);

// The running program's file name ("quenmark").
QString OwnExecutableName();

}  // namespace pl
