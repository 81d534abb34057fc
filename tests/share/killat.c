// Preloaded into a writer by the share test: the process dies as by kill -9 at its Nth rename
// (OTSENKA_KILL_AT_RENAME=N), so that every step of a commit can be cut short.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

static int renames;

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real) {
        real = (int (*)(const char *, const char *)) dlsym(RTLD_NEXT, "rename");
    }
    const char *at = getenv("OTSENKA_KILL_AT_RENAME");
    if (at && ++renames == atoi(at)) {
        raise(SIGKILL);
    }
    return real(from, to);
}
