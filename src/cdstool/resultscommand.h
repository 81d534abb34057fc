#pragma once
// cdstool results [--csv|--json] FOLDER: every attempt of a test's results journal.

// Prints the attempts oldest first: a line each, CSV for a spreadsheet or a JSON array. Exits 0
// when every file was read, 1 when some were skipped (each named on stderr with the reason), 2
// when the folder can't be read or the arguments are wrong.
int resultsCommand(int argc, char **argv);
