/*
 * Keeps one pending fault per step in a shared table, which inject() sets and faulted() counts
 * down.
 */
#include "writefaults.h"

#include "filesystem.h"

#include <array>
#include <cstddef>

namespace WriteFaults {

namespace {

struct Fault
{
    int error = 0;
    int skip = 0;
};

// Indexed by Step, so the size must cover its seven enumerators.
std::array<Fault, 7> g_faults{};

} // namespace

int faulted(Step step)
{
    Fault &fault = g_faults[std::size_t(step)];
    if (fault.error == 0) {
        return 0;
    }
    // With skip 2, two runs pass; the third and later ones fail until clear() or another inject().
    if (fault.skip > 0) {
        --fault.skip;
        return 0;
    }
    if (fault.error == Killed) {
        FileSystem::killSelf();
    }
    return fault.error;
}

void inject(Step step, int error, int skip)
{
    g_faults[std::size_t(step)] = Fault{error, skip};
}

void clear()
{
    g_faults.fill(Fault{});
}

} // namespace WriteFaults
