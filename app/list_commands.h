// The commands of the result list's context menu: saving the list, and opening a host's page.
// (English names: a feature beyond the window's original set.)
#pragma once

// Asks for a file and saves the rows listed so far into it (CSV, or tab-separated for a ".tsv"
// name); a failure is shown in a box with its reason, and leaves any earlier file as it was.
void SaveList(int row);

// Hands the row's address, as "http://a.b.c.d/", to the shell's "open": a router's or a printer's
// page, most often.
void OpenHostPage(int row);
