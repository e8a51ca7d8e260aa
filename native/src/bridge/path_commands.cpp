// Paths for pages. Every path a page passes is text without NUL bytes and of
// a bounded length; the operations never touch the disk.

#include <glib.h>

#include "base/format.h"
#include "base/handle.h"
#include "bridge/facility_parts.h"
#include "config/app_config.h"
#include "webview/paths.h"

namespace tembrix::bridge {
namespace {

// Bounds the number of parts, as max_path_bytes bounds the length of one: 256 parts pass, 257 are
// refused.
constexpr std::size_t max_path_parts = 256;

Decoded<std::string> path_argument(const Invocation& call, const std::string& key = "path") {
  return required_text(call, key, max_path_bytes);
}

// Yields the parts in the order the page gave them, or the first refusal; one unfit part refuses
// the whole call.
Decoded<std::vector<std::string>> path_parts(const Invocation& call) {
  BRIDGE_TRY(parts, required_array(call, "paths"));
  // The count is checked before the loop, so an oversized array is refused before a single part is
  // checked or copied.
  if (parts.size() > max_path_parts)
    return std::unexpected(invalid_args(
        "paths", call.command, base::format("invalid length {}, at most {} parts", parts.size(), max_path_parts)));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The key carries the index, so a refusal of the third part names paths[2].
    BRIDGE_TRY(part, checked_text(call, base::format("paths[{}]", i), parts[i], max_path_bytes));
    out.push_back(std::move(part));
  }
  return out;
}

// Makes a command from a function that turns one path into an answer. The function is moved into
// the command because it runs after registration has returned, and it sees only text that
// path_argument has accepted.
Command text_operation(std::function<json(const std::string&)> operation) {
  return immediate_call([operation = std::move(operation)](const Invocation& call) -> Answer {
    BRIDGE_TRY(path, path_argument(call));
    return operation(path);
  });
}

// g_get_current_dir hands over a string that the caller must free; the holder keeps it until the
// text has been copied into the result.
std::string current_directory() {
  base::gchar_ptr cwd(g_get_current_dir());
  return cwd ? cwd.get() : "/";
}

}  // namespace

void add_path_commands(CommandTable& table) {
  table.add("path.directory", immediate_call([](const Invocation& call) -> Answer {
              BRIDGE_TRY(name, required_string(call, "kind"));
              // An unknown name is refused with the list of known ones. Dumping the name as JSON
              // puts it quoted and escaped into the message.
              auto kind = webview::directory_kind_named(name);
              if (!kind)
                return std::unexpected(invalid_args("kind", call.command,
                                                    base::format("unknown directory {}, expected one of {}",
                                                                 json(name).dump(), webview::directory_kind_names())));
              auto found = webview::directory_for(*kind, webview::desktop_directories(), config::identifier);
              if (!found) return std::unexpected(found.error());
              return json(*found);
            }));
  table.add("path.join", immediate_call([](const Invocation& call) -> Answer {
              BRIDGE_TRY(parts, path_parts(call));
              return json(webview::join_paths(parts));
            }));
  table.add("path.resolve", immediate_call([](const Invocation& call) -> Answer {
              BRIDGE_TRY(parts, path_parts(call));
              // The directory is read anew at each call, so a change of it shows in the next
              // answer.
              return json(webview::resolve_paths(parts, current_directory()));
            }));
  table.add("path.normalize",
            text_operation([](const std::string& path) { return json(webview::normalize_path(path)); }));
  table.add("path.dirname", text_operation([](const std::string& path) { return json(webview::dirname_of(path)); }));
  table.add("path.extname", text_operation([](const std::string& path) { return json(webview::extname_of(path)); }));
  table.add("path.is_absolute",
            text_operation([](const std::string& path) { return json(webview::is_absolute_path(path)); }));
  table.add("path.basename", immediate_call([](const Invocation& call) -> Answer {
              BRIDGE_TRY(path, path_argument(call));
              // The suffix may be left out, but one that fails the check refuses the call instead
              // of being ignored.
              BRIDGE_TRY(suffix, optional_text(call, "ext", max_path_bytes));
              return json(webview::basename_of(path, suffix.value_or("")));
            }));
}

}  // namespace tembrix::bridge
