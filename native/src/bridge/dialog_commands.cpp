// Native dialogs for pages. Each call answers when the user has answered the
// dialog; a cancelled or closed dialog answers false or null.

#include "base/format.h"
#include "bridge/facility_parts.h"
#include "config/app_config.h"
#include "webview/dialogs.h"
#include "webview/facilities.h"

namespace tembrix::bridge {
namespace {

// These limits count bytes, not characters, so text outside ASCII reaches them sooner.
constexpr std::size_t max_message_bytes = 16 * 1024;
// Bounds filter names as well as dialog titles.
constexpr std::size_t max_title_bytes = 1024;
// Bounds each file extension as well as the button labels.
constexpr std::size_t max_label_bytes = 64;
constexpr std::size_t max_filters = 32;
constexpr std::size_t max_extensions = 64;

using webview::MessageButtons;
using webview::MessageKind;

// `fallback` applies when the key is absent or null. A page cannot ask for `question` by name: it
// arises only as the fallback of the ask and confirm dialogs.
Decoded<MessageKind> kind_argument(const Invocation& call, MessageKind fallback) {
  BRIDGE_TRY(kind, optional_string(call, "kind"));
  if (!kind) return fallback;
  if (*kind == "info") return MessageKind::info;
  if (*kind == "warning") return MessageKind::warning;
  if (*kind == "error") return MessageKind::error;
  return std::unexpected(invalid_args(
      "kind", call.command, base::format("invalid value: {}, expected info, warning or error", json(*kind).dump())));
}

// `reject_key` is null for a dialog without a second button; that label is then neither decoded
// nor set. Decoding stops at the first bad argument, and its error becomes the result.
Decoded<webview::MessageDialogRequest> message_request(const Invocation& call, MessageButtons buttons,
                                                       MessageKind fallback, const char* accept_key,
                                                       const char* reject_key) {
  webview::MessageDialogRequest asked;
  asked.buttons = buttons;
  BRIDGE_TRY(message, required_text(call, "message", max_message_bytes));
  BRIDGE_TRY(title, optional_text(call, "title", max_title_bytes));
  BRIDGE_TRY(kind, kind_argument(call, fallback));
  BRIDGE_TRY(accept, optional_text(call, accept_key, max_label_bytes));
  asked.message = std::move(message);
  asked.title = title.value_or(config::product_name);
  asked.kind = kind;
  asked.accept_label = accept.value_or("");
  if (reject_key) {
    BRIDGE_TRY(reject, optional_text(call, reject_key, max_label_bytes));
    asked.reject_label = reject.value_or("");
  }
  return asked;
}

// No `filters` argument gives an empty list. One bad entry rejects the whole argument, with an
// error that names its position, such as `filters[2].extensions[0]`.
Decoded<std::vector<webview::FileFilter>> filters_argument(const Invocation& call) {
  BRIDGE_TRY(value, optional_value(call, "filters"));
  std::vector<webview::FileFilter> filters;
  if (!value) return filters;
  // One message serves both a value of another kind and a list that is too long, so 33 filters are
  // reported as "a sequence, expected at most 32 filters".
  if (!value->is_array() || value->size() > max_filters)
    return std::unexpected(invalid_args(
        "filters", call.command,
        base::format("invalid value: {}, expected at most {} filters", describe_value(*value), max_filters)));
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& item = (*value)[i];
    const std::string at = base::format("filters[{}]", i);
    // The later `value` and `at` calls on the item rely on this check, as `value` throws on
    // anything but an object.
    if (!item.is_object() || !item.contains("extensions") || !item.at("extensions").is_array())
      return std::unexpected(invalid_args(at, call.command, "invalid value: expected a map with name and extensions"));
    webview::FileFilter filter;
    // A missing name becomes empty here and is built from the extensions below. A name given as
    // null does not take that default and goes to `checked_text` as it is.
    BRIDGE_TRY(name, checked_text(call, at + ".name", item.value("name", json("")), max_title_bytes));
    filter.name = std::move(name);
    const json& extensions = item.at("extensions");
    if (extensions.size() > max_extensions)
      return std::unexpected(
          invalid_args(at + ".extensions", call.command, base::format("invalid length {}", extensions.size())));
    for (std::size_t j = 0; j < extensions.size(); ++j) {
      BRIDGE_TRY(extension,
                 checked_text(call, base::format("{}.extensions[{}]", at, j), extensions[j], max_label_bytes));
      // The glob is used only to learn whether the extension is acceptable; the filter stores the
      // extension itself.
      if (auto glob = webview::extension_glob(extension); !glob)
        return std::unexpected(
            invalid_args(base::format("{}.extensions[{}]", at, j), call.command, "invalid value: " + glob.error()));
      filter.extensions.push_back(std::move(extension));
    }
    // Extensions png and jpg give the name "*.png, *.jpg": the name is empty for the first, so
    // only later ones get the comma. With no extensions it stays empty.
    if (filter.name.empty()) {
      for (const auto& extension : filter.extensions) filter.name += (filter.name.empty() ? "*." : ", *.") + extension;
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// `directory` and `multiple` are read only for an open dialog; a save call that carries them has
// them ignored, whatever their type.
Decoded<webview::FileDialogRequest> file_request(const Invocation& call, bool save) {
  webview::FileDialogRequest asked;
  asked.save = save;
  BRIDGE_TRY(title, optional_text(call, "title", max_title_bytes));
  BRIDGE_TRY(filters, filters_argument(call));
  BRIDGE_TRY(path, optional_text(call, "defaultPath", max_path_bytes));
  asked.title = title.value_or("");
  asked.filters = std::move(filters);
  asked.default_path = path.value_or("");
  if (!save) {
    BRIDGE_TRY(folders, optional_bool(call, "directory"));
    BRIDGE_TRY(multiple, optional_bool(call, "multiple"));
    asked.folders = folders.value_or(false);
    asked.multiple = multiple.value_or(false);
  }
  return asked;
}

Command message_command(const FacilitiesPtr& facilities, MessageButtons buttons, MessageKind fallback,
                        const char* accept_key, const char* reject_key) {
  // The captures are copies, as the command outlives this function. For the two keys only the
  // pointers are copied, so they must point to text that lasts as long as the command, such as
  // string literals.
  return deferred_call([=](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
    BRIDGE_TRY(asked, message_request(call, buttons, fallback, accept_key, reject_key));
    return facilities->get<webview::Dialogs>().message(
        std::move(asked), [reply, buttons](webview::DialogOutcome outcome) {
          // A dialog with a single button has no choice to report and resolves with null however
          // it ends; the others resolve with true or false.
          reply(buttons == MessageButtons::ok ? json(nullptr) : json(outcome.accepted));
        });
  });
}

Command file_command(const FacilitiesPtr& facilities, bool save) {
  return deferred_call([=](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
    BRIDGE_TRY(asked, file_request(call, save));
    // Kept apart because `asked` is moved into the request and is gone by the time the user
    // answers.
    const bool many = asked.multiple;
    return facilities->get<webview::Dialogs>().file(std::move(asked), [reply, many](webview::DialogOutcome outcome) {
      // An accepted dialog without paths is answered like a cancelled one, which also makes
      // `front` below valid.
      if (!outcome.accepted || outcome.paths.empty()) return reply(json(nullptr));
      // The shape follows the request, not the number of files: with `multiple` set, one chosen
      // file still comes back as an array of one.
      if (!many) return reply(json(outcome.paths.front()));
      reply(json(outcome.paths));
    });
  });
}

}  // namespace

// The label keys differ by command: `okLabel` serves message and confirm, while ask reads
// `yesLabel` and `noLabel`. Adding a name the table already holds replaces that command.
void add_dialog_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  table.add("dialog.message", message_command(facilities, MessageButtons::ok, MessageKind::info, "okLabel", nullptr));
  table.add("dialog.ask",
            message_command(facilities, MessageButtons::yes_no, MessageKind::question, "yesLabel", "noLabel"));
  table.add("dialog.confirm",
            message_command(facilities, MessageButtons::ok_cancel, MessageKind::question, "okLabel", "cancelLabel"));
  table.add("dialog.open", file_command(facilities, false));
  table.add("dialog.save", file_command(facilities, true));
}

}  // namespace tembrix::bridge
