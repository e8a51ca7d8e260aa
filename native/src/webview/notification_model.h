#pragma once
// What a desktop notification carries, and the data pages keep about them:
// channels (the desktop has none, so they are kept as data and lend their
// importance as urgency) and action types (named sets of buttons). Pure.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tembrix::webview {

struct NotificationAction {
  std::string id;
  std::string title;
  bool operator==(const NotificationAction&) const = default;
};

enum class Urgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

// Pixels the service shows in place of the icon: rows top to bottom, 4 bytes
// (RGBA) a pixel.
struct NotificationImage {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct NotificationContent {
  std::string title;
  std::string body;
  std::string icon;  // an icon name, an absolute path or a file:// address; "" for none
  std::optional<NotificationImage> image;
  std::vector<NotificationAction> actions;
  Urgency urgency = Urgency::normal;
  std::string category;
  bool silent = false;
  std::int32_t timeout_ms = -1;  // -1: the desktop's default
};

struct NotificationChannel {
  std::string id;
  std::string name;
  std::string description;
  std::string importance = "default";  // none, min, low, default, high
};

struct ActionType {
  std::string id;
  std::vector<NotificationAction> actions;
};

// What pages defined, for all pages of the program; bounded.
class NotificationBook {
 public:
  static constexpr std::size_t max_channels = 64;
  static constexpr std::size_t max_action_types = 64;
  static constexpr std::size_t max_actions = 8;

  std::expected<void, std::string> add_channel(NotificationChannel channel);
  std::expected<void, std::string> remove_channel(const std::string& id);
  std::vector<NotificationChannel> channels() const;
  std::expected<void, std::string> add_action_types(std::vector<ActionType> types);

  // Lends a channel's importance and an action type's buttons to `content`.
  std::expected<NotificationContent, std::string> resolve(NotificationContent content,
                                                          const std::optional<std::string>& channel,
                                                          const std::optional<std::string>& action_type) const;

 private:
  std::map<std::string, NotificationChannel> channels_;
  std::map<std::string, ActionType> action_types_;
};

bool is_channel_importance(const std::string& importance);
Urgency urgency_of(const std::string& importance);
// The freedesktop reasons a notification closed: "expired", "dismissed",
// "closed" (by the program) or "unknown".
std::string close_reason_name(std::uint32_t reason);

}  // namespace tembrix::webview
