// A stand-in tray host for the end-to-end tests: owns
// org.kde.StatusNotifierWatcher on the session bus and answers commands read
// from standard input, one per line, with one JSON line each:
//   items            -> ["<service> <path>", ...]
//   props            -> {"Id":..., "Title":..., "IconName":..., "IconThemePath":...} of the first item
//   layout           -> [{"id":..,"type":..,"label":..}, ...]
//   click <id>       -> true|false
//   secondary        -> true|false
// It prints "ready" once the name is owned.

#include <nlohmann/json.hpp>

#include <iostream>
#include <sstream>
#include <string>

#include "testing/status_notifier_standin.h"

int main() {
  tembrix::testing::StatusNotifierStandin host;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    nlohmann::json answer = nullptr;
    auto items = host.items();
    if (command == "items") {
      answer = nlohmann::json::array();
      for (const auto& item : items) answer.push_back(item.service + " " + item.path);
    } else if (items.empty()) {
      answer = nullptr;
    } else if (command == "props") {
      answer = nlohmann::json::object();
      for (const char* name : {"Id", "Title", "IconName", "IconThemePath", "Status", "Menu"})
        if (auto value = host.string_property(items.front(), name)) answer[name] = *value;
    } else if (command == "layout") {
      answer = nlohmann::json::array();
      for (const auto& node : host.menu_layout(items.front()))
        answer.push_back({{"id", node.id}, {"type", node.type}, {"label", node.label}});
    } else if (command == "click") {
      int id = 0;
      words >> id;
      answer = host.click(items.front(), id);
    } else if (command == "secondary") {
      answer = host.secondary_activate(items.front());
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
