#pragma once

// What assistive tools read of the list of entries in Qt's own file dialog. That list shows one
// folder of its model (its root is that folder), but Qt's list interface counts the rows and
// columns at the top of the model: in an empty folder it tells of entries that are not there,
// and Qt complains of each one on standard error whenever a tool reads the list. With this
// installed, the list tells the entries of the folder it shows, one item a row.

namespace pl {

// Once per program, after the application object exists (later calls do nothing).
void InstallFileDialogAccess();

}  // namespace pl
