#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) end the
// program the way the last step of Quit does: the loop is left and the
// exit-time clean-up runs, which removes the temporary administrator scripts
// and the tray's image folder. The daemon is told nothing and stays as it is.
// Once everything is cleaned up the process ends by that same signal, so
// whoever started it sees how it ended (a shell reports 128 + the number).

namespace tembrix::main {

class App;

// UI thread, before the loop runs and before anything registers its own
// clean-up at exit, so that the final signal comes after all of them.
void end_on_signals(App& app);

}  // namespace tembrix::main
