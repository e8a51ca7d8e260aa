// A stand-in tray host for the end-to-end tests: owns
// org.kde.StatusNotifierWatcher on the session bus and answers commands read
// from standard input, one per line, with one JSON line each:
//   items            -> ["<service> <path>", ...]
//   ids              -> ["<Id>", ...] of the items that still answer
//   select <Id>      -> true|false: later commands read the newest item with that Id
//   props            -> {"Id":..., "Title":..., "IconName":..., "IconThemePath":..., "Status":...}
//   layout           -> [{"id":..,"type":..,"label":..,"enabled":..}, ...]
//   click <id>       -> true|false
//   secondary        -> true|false
//   scroll <delta> <vertical|horizontal> -> true|false
// Without a selection, commands read the first item. It prints "ready" once
// the name is owned.

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "testing/status_notifier_standin.h"

int main() {
  tembrix::testing::StatusNotifierStandin host;
  std::cout << "ready" << std::endl;
  std::optional<tembrix::testing::NotifierItem> selected;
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
    } else if (command == "ids") {
      answer = nlohmann::json::array();
      for (const auto& item : items)
        if (auto id = host.string_property(item, "Id")) answer.push_back(*id);
    } else if (command == "select") {
      std::string wanted;
      words >> wanted;
      selected.reset();
      for (const auto& item : items)
        if (host.string_property(item, "Id") == wanted) selected = item;
      answer = selected.has_value();
    } else if (items.empty()) {
      answer = nullptr;
    } else {
      const auto& item = selected ? *selected : items.front();
      if (command == "props") {
        answer = nlohmann::json::object();
        for (const char* name : {"Id", "Title", "IconName", "IconThemePath", "Status", "Menu", "XAyatanaLabel"})
          if (auto value = host.string_property(item, name)) answer[name] = *value;
        if (answer.empty()) answer = nullptr;
      } else if (command == "layout") {
        answer = nlohmann::json::array();
        for (const auto& node : host.menu_layout(item))
          answer.push_back({{"id", node.id}, {"type", node.type}, {"label", node.label}, {"enabled", node.enabled}});
      } else if (command == "click") {
        int id = 0;
        words >> id;
        answer = host.click(item, id);
      } else if (command == "secondary") {
        answer = host.secondary_activate(item);
      } else if (command == "scroll") {
        int delta = 0;
        std::string orientation;
        words >> delta >> orientation;
        answer = host.scroll(item, delta, orientation);
      }
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
