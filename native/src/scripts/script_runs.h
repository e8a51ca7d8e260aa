#pragma once
// Whether an install or uninstall script has been running. Such a script stops
// and starts the daemon itself, and the page that ran it decides what comes
// next; the daemon watcher asks here so that it does not start the daemon
// again or send the window away in the middle of it.

#include <cstdint>

namespace tembrix::scripts {

// Marks one script run for as long as it lives.
class ScriptRunUnderWay {
 public:
  ScriptRunUnderWay();
  ~ScriptRunUnderWay();
  ScriptRunUnderWay(const ScriptRunUnderWay&) = delete;
  ScriptRunUnderWay& operator=(const ScriptRunUnderWay&) = delete;
};

// One observer's view: whether a run was under way at any moment since its
// previous look (or, at the first look, is under way now).
class ScriptRunLook {
 public:
  bool ran_since_last_look();

 private:
  std::uint64_t started_seen_ = 0;
  bool under_way_at_last_look_ = false;
  bool looked_ = false;
};

}  // namespace tembrix::scripts
