#pragma once
// Tests of the real desktop parts skip, saying why, where this machine has
// no display, no session bus or no indicator library to test them on.

#include <optional>
#include <string>

namespace tembrix::testing {

enum class DesktopNeeds { display_and_bus, tray };

// The first missing part, or none. Initialises GTK when there is a display;
// a display that is named but cannot be opened fails the test.
std::optional<std::string> what_this_desktop_lacks(DesktopNeeds needs);

}  // namespace tembrix::testing
