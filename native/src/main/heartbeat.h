#pragma once
// Test builds only: a main-loop heartbeat that shows whether anything blocked
// the UI thread. Every 10 ms a tick notes how long it has been since the last
// one; once a second the longest gap so far is written to the file named by
// TEMBRIX_TEST_HEARTBEAT as "max_gap_ms <N>" (and "ticks <N>"), followed by
// "recent_max_gap_ms <N>", the longest gap since the previous write, so that
// a test can tell a stall during its own scenario from one at start-up.

namespace tembrix::main {

void start_heartbeat_if_asked();

}  // namespace tembrix::main
