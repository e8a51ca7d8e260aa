#pragma once
// Whether an install or uninstall script, or the tray's quit sequence, has
// been running. These stop (and start) the daemon themselves, and what comes
// next is theirs to decide; the daemon watcher asks here so that it does not
// start the daemon again or send the window away in the middle of one.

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
