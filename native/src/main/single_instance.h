#pragma once
// One copy of the program at a time. The first copy owns the application
// identifier on the session bus; a later start hands its request to that copy
// (which brings its window forward) and ends. Two copies would run two daemon
// watchers racing to start one stopped daemon, and show two tray icons.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "base/handle.h"

namespace tembrix::main {

// What a later start asked the first copy for.
struct ActivationRequest {
  // The desktop's start-up notification or activation token, so that the
  // window manager lets the first copy take the focus.
  std::optional<std::string> startup_id;
};

class SingleInstance {
 public:
  enum class Role {
    first,        // owns the identifier, or runs alone (no bus, uniqueness off)
    another_runs  // the identifier belongs to a running copy
  };

  // Claims `identifier` on the session bus; with `unique` false nothing is
  // claimed and the copy runs alone. Blocks for one bus round trip; call it
  // before the loop runs. With no session bus the copy runs alone, as a
  // failure to claim does.
  static SingleInstance claim(const std::string& identifier, bool unique);

  SingleInstance(SingleInstance&&) = default;
  SingleInstance& operator=(SingleInstance&&) = default;
  ~SingleInstance();

  Role role() const { return role_; }

  // Another copy runs: asks it to come forward (with this start's token) and
  // returns once the request has left.
  void bring_first_copy_forward();

  // The first copy: runs on the UI thread each time a later start asks.
  void on_request(std::function<void(const ActivationRequest&)> handler);

  // The first copy: an action other programs on the bus may activate by
  // name (org.gtk.Actions). UI thread.
  void add_action(const std::string& name, std::function<void()> run);

  // The first copy lets go of the identifier, so that a copy it starts (a
  // restart) can take it. Returns once the bus has released it.
  void release();

 private:
  SingleInstance() = default;
  base::gobject_ptr<GApplication> application_;
  std::string identifier_;
  Role role_ = Role::first;
};

// Test builds may run copies side by side, when asked to; a release build
// always claims the identifier.
bool uniqueness_wanted(bool test_hooks, const char* not_unique_variable);

}  // namespace tembrix::main
