// The student program. It has no command line: see Program::studentMain.

#include "forms/program.h"

int main(int argc, char *argv[])
{
    return Program::studentMain(argc, argv);
}
