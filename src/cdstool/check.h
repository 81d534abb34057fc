#pragma once
// cdstool check [--json] FOLDER: the test checker on a test folder.

// Prints one line per finding (or a JSON array); exits 0 without errors, 1 with errors, 2 when
// the tables can't be read or the arguments are wrong.
int checkCommand(int argc, char **argv);
