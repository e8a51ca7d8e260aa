/*
 * Fills the command table with events, application facts, window control, process end and restart,
 * and desktop opening. Commands that take arguments work in two steps: a first function checks
 * them and either refuses with a text or returns a Work, and the Work then causes the effect from
 * its own copies. Window, event and exit effects go through one set of hooks shared by the
 * commands. A restart finds the executable through program_file, tries to start it and then ends
 * this process, while the opening commands hand an address to xdg-open.
 */
#include "bridge/platform_commands.h"

#include <glib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/handle.h"
#include "base/process.h"
#include "bridge/access_rules.h"
#include "config/app_config.h"

namespace tembrix::bridge {
namespace {

// For commands that read no arguments: the body is the whole work, with no checking step before
// it.
Command immediate(std::function<Answer()> body) { return no_args(Runs::immediate, std::move(body)); }

std::expected<std::string, std::string> event_name(const Invocation& call) { return required_string(call, "event"); }

// Starts a new copy of this program, then ends this one.
[[noreturn]] void restart_process(const std::function<void()>& before_restart, const std::function<void(int)>& exit) {
  if (before_restart) before_restart();
  if (const std::string program = program_file(); !program.empty()) {
    // The argument list holds the program alone, so the new copy does not get the arguments this
    // one was started with. It reads nothing from standard input and writes to the same output and
    // error streams.
    if (auto started = base::spawn_detached(base::ProcessSpec{
            .argv = {program}, .in = base::Stdio::null, .out = base::Stdio::inherit, .err = base::Stdio::inherit});
        !started)
      g_message("restart: could not start the new copy: %s", started.error().c_str());
  }
  exit(0);
  // Reached only if the exit hook returns, as one that merely asks a main loop to stop would.
  // std::exit then keeps the noreturn promise; returning from here would be undefined behaviour.
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace

std::string program_file() {
  base::gchar_ptr link(g_file_read_link("/proc/self/exe", nullptr));
  // An unreadable link gives an empty name, which restart_process takes as nothing to start.
  if (!link) return "";
  std::string program = link.get();
  // Once an upgrade has put a new file in place of the running one, the link
  // names the old file with " (deleted)" added.
  constexpr std::string_view replaced = " (deleted)";
  // For "/opt/app (deleted)" the last 10 characters are cut and "/opt/app" is tried. It is taken
  // only if it can be executed; otherwise the name stays as the link gave it, which also keeps a
  // file whose real name ends this way.
  if (program.ends_with(replaced)) {
    const std::string now_there = program.substr(0, program.size() - replaced.size());
    if (access(now_there.c_str(), X_OK) == 0) program = now_there;
  }
  return program;
}

// The address is an argument of its own, so no shell splits or expands it. A null answer means
// that xdg-open was started, not that it managed to open the address.
Answer open_with_desktop(const std::string& address) {
  base::ProcessSpec command{.argv = {"xdg-open", address}};
  command.out = base::Stdio::inherit;
  command.err = base::Stdio::inherit;
  auto started = base::spawn_detached(command);
  if (!started) return std::unexpected(base::format("open: {}", started.error()));
  return json(nullptr);
}

void add_platform_commands(CommandTable& table, PlatformHooks hooks) {
  // The hooks must outlive this function, since the commands run later. Sharing them lets the
  // closures be copied while all of them still use the same hooks.
  auto shared = std::make_shared<PlatformHooks>(std::move(hooks));

  // Only the name is checked here; nothing is recorded about who listens.
  table.add("event.listen", Command{Runs::immediate, [](const Invocation& call) -> std::expected<Work, std::string> {
                                      auto name = event_name(call);
                                      if (!name) return std::unexpected(name.error());
                                      return Work([] { return Answer(json(nullptr)); });
                                    }});
  table.add("event.unlisten", Command{Runs::immediate, [](const Invocation& call) -> std::expected<Work, std::string> {
                                        auto name = event_name(call);
                                        if (!name) return std::unexpected(name.error());
                                        return Work([] { return Answer(json(nullptr)); });
                                      }});
  table.add("event.emit",
            Command{Runs::immediate, [shared](const Invocation& call) -> std::expected<Work, std::string> {
                      auto name = event_name(call);
                      if (!name) return std::unexpected(name.error());
                      // The object test comes first because at() throws on other JSON types. An
                      // event without a payload is sent with null.
                      json payload = call.args.is_object() && call.args.contains("payload") ? call.args.at("payload")
                                                                                            : json(nullptr);
                      // Name and payload are captured by value, as the Work may run when the
                      // invocation is gone. With no emit hook the event is dropped and the page
                      // still gets null.
                      return Work([shared, event = *name, payload] {
                        if (shared->emit) shared->emit(event, payload);
                        return Answer(json(nullptr));
                      });
                    }});

  table.add("app.name", immediate([] { return Answer(json(config::product_name)); }));
  table.add("app.version", immediate([] { return Answer(json(config::version)); }));
  table.add("app.identifier", immediate([] { return Answer(json(config::identifier)); }));

  // Builds a window command from a pointer to one of the hook members. The member is looked up
  // when the command runs, and an empty hook is passed over with a null answer.
  auto window_call = [shared](std::function<void()> PlatformHooks::*hook) {
    return immediate([shared, hook] {
      if (const auto& fn = (*shared).*hook) fn();
      return Answer(json(nullptr));
    });
  };
  table.add("window.show", window_call(&PlatformHooks::show_window));
  table.add("window.hide", window_call(&PlatformHooks::hide_window));
  table.add("window.set_focus", window_call(&PlatformHooks::focus_window));

  table.add("process.exit",
            Command{Runs::immediate, [shared](const Invocation& call) -> std::expected<Work, std::string> {
                      auto decoded = optional_u32(call, "code");
                      if (!decoded) return std::unexpected(decoded.error());
                      // The arrow reaches the optional inside the decoded result, so a code that
                      // is absent or null becomes 0. A large code such as 4294967041 still fits 32
                      // bits; its low byte is 1, so without the check below the program would end
                      // with 1.
                      const std::uint32_t code = decoded->value_or(0);
                      // The system keeps only the low byte: 256 would end as
                      // a success.
                      if (code > 255)
                        return std::unexpected(invalid_args(
                            "code", call.command,
                            base::format("invalid value: number {}, expected an exit code from 0 to 255", code)));
                      return Work([shared, code] {
                        if (shared->exit) shared->exit(static_cast<int>(code));
                        return Answer(json(nullptr));
                      });
                    }});
  // The return type is spelled out because the body never returns a value; it would otherwise be
  // deduced as void and not fit the expected function type. The page gets no answer from this
  // work.
  table.add("process.restart",
            immediate([shared]() -> Answer { restart_process(shared->before_restart, shared->exit); }));

  table.add("shell.open", Command{Runs::immediate, [](const Invocation& call) -> std::expected<Work, std::string> {
                                    auto path = required_string(call, "path");
                                    if (!path) return std::unexpected(path.error());
                                    // The check belongs to the first step, so a refused path never
                                    // becomes a Work and nothing is started for it.
                                    if (!shell_open_allowed(*path))
                                      return std::unexpected(base::format("shell.open refused: {}", *path));
                                    return Work([address = *path] { return open_with_desktop(address); });
                                  }});

  table.add("open_url", Command{Runs::immediate, [](const Invocation& call) -> std::expected<Work, std::string> {
                                  auto url = required_string(call, "url");
                                  if (!url) return std::unexpected(url.error());
                                  return Work([address = *url] { return open_with_desktop(address); });
                                }});
}

}  // namespace tembrix::bridge
