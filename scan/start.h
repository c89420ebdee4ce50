// The start action behind the button 功能_主要功能, and Return in the window's edit boxes.
#pragma once

void 功能_主要功能_被单击();

// Return or Enter in an edit box starts a sweep as the button does, unless one is running: a key
// pressed again while the rows come in does not throw them away. (An English name: a feature
// beyond the window's original set.)
void SweepOnReturn();
