#pragma once
// Tests make a step of the coming safe writes (safewrite.h) fail as a broken or full disk would:
// the step fails with `error` after `skip` successful runs of it. clear() ends it. With `Killed`
// the process dies there instead, as by kill -9.

namespace WriteFaults {

// `Record` is the commit record put in place before the first rename of a batch of several
// files, `Unrecord` its removal after the last; `Mode` the change of a new file's mode to its old
// one's, where they differ.
enum class Step { Create, Write, Sync, Rename, Record, Unrecord, Mode };
constexpr int Killed = -1;

void inject(Step step, int error, int skip = 0);
void clear();

// For the safe write, before each run of `step`: the error a test made it fail with now, or 0.
int faulted(Step step);

} // namespace WriteFaults
