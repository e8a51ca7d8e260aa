#pragma once
// The composition root: which commands the bridge carries and what runs once
// the main window exists.

#include <expected>
#include <string>

class App;

void register_commands(App& app);
std::expected<void, std::string> run_setup_hook(App& app);
