// Stowview: the pack archive tool. It builds full and differential packs of
// a game folder's content through the pack writer of the Bundlo library,
// verifies a pack against the content folder and unpacks the numbered packs
// into it, from its dialog window or from the command line.
//
// Owns: the run settings and the operations (CStowviewDlg), the option
// parser (CCommandLine) and the program run (CStowviewApp). The library
// StowviewCore holds all of it without a window toolkit; the program adds a
// Qt window through IWindowRunner. Single-threaded: a run and its window
// share one thread, and rows dispatch the window's events as they come.
//
// Limits and invariants:
// - Disk paths are POSIX ("/"); paths inside a pack are logical ("\", the
//   pack root standing for the game folder). Folders are walked in the fixed
//   order of the operating-system layer; links to folders, FIFOs and other
//   special files are never followed or opened.
// - A pack run writes a temporary pack and replaces the old pack only when
//   every step succeeded; any failure is a "Failed: ..." row and fails the run.
// - Packs are outside input: unpacking writes files only below the content
//   folder, with names checked and no link followed (DiskWalk.h).
#pragma once

#include "tools/stowview/CommandLine.h"
#include "tools/stowview/RunReport.h"
#include "tools/stowview/StowviewApp.h"
#include "tools/stowview/StowviewDlg.h"
