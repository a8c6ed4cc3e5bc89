#pragma once

// Playing and saving in the cutter window: the transport menus and buttons, the Output menu and
// the part savers, wired onto the window's seams. The logic lives in cutter/output.

#include <memory>

namespace pl::cutter {

class CutterSelect;

// Connects playback, the output format and saving to the window; call once after its Load. The
// window owns what this makes.
void AttachPlayAndSave(CutterSelect& window);

}  // namespace pl::cutter
