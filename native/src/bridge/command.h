#pragma once
// The command table: what a page may call through `__DESKTOP__.core.invoke`,
// how its arguments are decoded and where its body runs.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tembrix::bridge {

// Answers keep the key order their builders chose (the daemon status and the
// script result have fixed orders); plain nlohmann::json values convert to it.
using json = nlohmann::ordered_json;

// A command's answer: a JSON value resolves the page's promise, a string
// rejects it with exactly that text.
using Answer = std::expected<json, std::string>;

// One call as it reached the native side, after the access check.
struct Invocation {
  std::string command;
  json args = json::object();  // what the page passed; null when it passed nothing
  bool raw_bytes = false;      // the page passed an ArrayBuffer or typed array
  std::string page;            // the calling document's identity; empty if unknown
};

// Where a command's work runs once its arguments are decoded. A deferred
// command starts its work on the UI thread and answers later from there (a
// dialog that waits for the user, a call to a desktop service).
enum class Runs { immediate, background, deferred };

// The decoded, ready-to-run body of one call.
using Work = std::function<Answer()>;

// Decodes the arguments (on the UI thread) and returns the work, or the
// decoding error text.
using Prepare = std::function<std::expected<Work, std::string>(const Invocation&)>;

// Answers a deferred call, once, on the UI thread.
using LaterAnswer = std::function<void(Answer)>;
// Decodes the arguments and starts a deferred call; an error answers it at once.
using Start = std::function<std::expected<void, std::string>(const Invocation&, LaterAnswer)>;

struct Command {
  Runs runs;
  Prepare prepare;
  Start start = {};  // deferred commands only
};

class CommandTable {
 public:
  void add(std::string name, Command command) { commands_[std::move(name)] = std::move(command); }
  const Command* find(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
  }
  // In byte order.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& [name, command] : commands_) all.push_back(name);
    return all;
  }

 private:
  std::map<std::string, Command> commands_;
};

// Argument decoding with the bridge's rejection texts.
std::expected<std::string, std::string> required_string(const Invocation& call, const std::string& key);
std::expected<std::uint32_t, std::string> required_u32(const Invocation& call, const std::string& key);
// Absent or null gives std::nullopt.
std::expected<std::optional<std::uint32_t>, std::string> optional_u32(const Invocation& call, const std::string& key);
// The raw JSON value under `key`; missing or bytes payload are errors.
std::expected<json, std::string> required_value(const Invocation& call, const std::string& key);

// How a type mismatch names the value it got ("string \"5\"", "a map", ...).
std::string describe_value(const json& value);

// The error text for a value of the wrong type, for decoders of composite
// arguments built on `required_value`.
std::string invalid_args(const std::string& key, const std::string& command, const std::string& why);

// Convenience for commands without arguments.
inline Command no_args(Runs runs, std::function<Answer()> body) {
  return Command{
      runs, [body = std::move(body)](const Invocation&) -> std::expected<Work, std::string> { return Work(body); }};
}

}  // namespace tembrix::bridge
