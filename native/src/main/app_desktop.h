#pragma once
// The shell's view of the application: the one Desktop over App.

#include <memory>

#include "shell/desktop.h"

namespace tembrix::main {

class App;

// The application must outlive it.
std::shared_ptr<shell::Desktop> desktop_of(App& app);

}  // namespace tembrix::main
