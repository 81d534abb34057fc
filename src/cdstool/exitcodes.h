#pragma once
// The one exit-code scheme of every cdstool command, as --help and the manual pages give it.

namespace ExitCode {

constexpr int Done = 0; // done
constexpr int Findings
    = 1; // done, with findings or skips: errors in the test, questions or files left out
constexpr int Failed = 2; // refused or failed: wrong usage, a missing, damaged or unwritable file

} // namespace ExitCode
