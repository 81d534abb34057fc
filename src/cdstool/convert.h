#pragma once
// cdstool convert IN OUT: the table of IN (binary or XML) written to OUT as XML when OUT's name
// ends in .xml, else as a binary packet. Returns the exit code; errors go to stderr.

int convertCommand(int argc, char **argv);
