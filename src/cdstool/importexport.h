#pragma once
// cdstool import FORMAT FILE FOLDER [--topic T] and cdstool export FORMAT FOLDER FILE, FORMAT one
// of text, gift, aiken, moodlexml. What was skipped goes to stderr with its place and reason.
// Exit code 0 when everything came in (or went out), 1 when something was skipped, 2 on an error.

int importCommand(int argc, char **argv);
int exportCommand(int argc, char **argv);
