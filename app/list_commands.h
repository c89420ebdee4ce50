// The commands of the result list's context menu: saving the list, and opening a host's page, its
// shares or its remote shell.
// (English names: a feature beyond the window's original set.)
#pragma once

// Asks for a file and saves the rows listed so far into it (CSV, or tab-separated for a ".tsv"
// name); a failure is shown in a box with its reason, and leaves any earlier file as it was.
void SaveList(int row);

// Hands the row's page to the shell's "open": "http://a.b.c.d/", or the one web port that answered
// the look at the host (PageAddress): a router's or a printer's page, most often.
void OpenHostPage(int row);
// "smb://a.b.c.d/" and "ssh://a.b.c.d" to the shell's "open".
void OpenHostShare(int row);
void OpenHostShell(int row);
// Whether the row's host offers what each opens: a page unless the look found none; shares and a
// shell only where the look found them.
bool CanOpenHostPage(int row);
bool CanOpenHostShare(int row);
bool CanOpenHostShell(int row);
