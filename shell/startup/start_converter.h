#pragma once

namespace pl {

class BatchConverter;

// The converter's entry procedure: locates the settings file, shows the start picture, pumps
// pending events once so it paints, then loads and shows the batch converter window (whose load
// may show the language chooser and closes the start picture). Returns that window, owned by
// the caller (the program keeps it for its whole run).
BatchConverter* StartConverter();

}  // namespace pl
