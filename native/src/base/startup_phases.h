#pragma once
// Start-up phases for the benchmarks: when a test build is asked to
// (TEMBRIX_TEST_PHASES=<file>), each phase appends "<name> <monotonic ns>" to
// the file as it is reached, so the time from process start to the first
// drawn page can be laid out phase by phase. Otherwise every call is a no-op.

namespace tembrix::base {

// Starts recording into `path`; nullptr or "" leaves recording off.
void record_startup_phases(const char* path);
bool startup_phases_recorded();
// Notes that `name` was reached now. Any thread.
void startup_phase(const char* name);

}  // namespace tembrix::base
