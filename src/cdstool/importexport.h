#pragma once
// cdstool import FORMAT FILE FOLDER [--topic T] and cdstool export FORMAT FOLDER FILE, FORMAT one
// of text, gift, aiken, moodlexml. What was skipped goes to stderr with its place and reason.
// Exit code 0 when everything came in (or went out), 1 when something was skipped, 2 on an error.

int importCommand(int argc, char **argv);
int exportCommand(int argc, char **argv);
// cdstool renumber FOLDER: the questions numbered 1..N in table order, the last flag on the last,
// the count in the header, written as one unit. Exit code 0, 2 on an error.
int renumberCommand(int argc, char **argv);
