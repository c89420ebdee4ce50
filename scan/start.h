// The start action behind the button 功能_主要功能.
#pragma once

void 功能_主要功能_被单击();
