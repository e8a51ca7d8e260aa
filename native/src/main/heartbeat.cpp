/*
 * Measures main-loop stalls with a GLib timer whose callback compares the time of each tick with
 * the last one, so a blocked loop shows up as a long gap.
 */
#include "main/heartbeat.h"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "config/app_config.h"

namespace tembrix::main {

namespace {

struct Heartbeat {
  std::string file;
  gint64 last_tick = 0;
  gint64 last_report = 0;
  gint64 max_gap_us = 0;
  gint64 recent_max_gap_us = 0;  // since the previous report
  long ticks = 0;
};

gboolean tick(gpointer data) {
  auto* beat = static_cast<Heartbeat*>(data);
  const gint64 now = g_get_monotonic_time();
  // The first tick has no earlier one to measure from, which the 0 marks.
  if (beat->last_tick) {
    beat->max_gap_us = std::max(beat->max_gap_us, now - beat->last_tick);
    beat->recent_max_gap_us = std::max(beat->recent_max_gap_us, now - beat->last_tick);
  }
  beat->last_tick = now;
  ++beat->ticks;
  if (now - beat->last_report >= G_USEC_PER_SEC) {
    beat->last_report = now;
    // Truncating leaves only the newest report in the file, and the division drops fractions: a
    // gap of 12700 us is written as 12.
    std::ofstream(beat->file, std::ios::trunc) << "max_gap_ms " << beat->max_gap_us / 1000 << "\nticks " << beat->ticks
                                               << "\nrecent_max_gap_ms " << beat->recent_max_gap_us / 1000 << "\n";
    // The overall maximum is kept, so only this figure can fall again after a stall.
    beat->recent_max_gap_us = 0;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void start_heartbeat_if_asked() {
  if (!config::test_hooks()) return;
  const char* file = std::getenv("TEMBRIX_TEST_HEARTBEAT");
  if (!file || !*file) return;
  auto* beat = new Heartbeat{file};  // lives as long as the process
  g_timeout_add(10, tick, beat);
}

}  // namespace tembrix::main
