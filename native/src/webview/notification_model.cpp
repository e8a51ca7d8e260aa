/*
 * Keeps channels and action types by id and applies them to the content of a notification. Both
 * adding methods check their whole input before storing, so a refusal leaves the book unchanged.
 * resolve() changes only its own copy of the content and reads the entries as they are at that
 * moment, so a later change to a channel does not reach content already resolved.
 */
#include "webview/notification_model.h"

#include <set>

#include "base/format.h"

namespace tembrix::webview {

// The match is exact and case counts: "High" is refused.
bool is_channel_importance(const std::string& importance) {
  return importance == "none" || importance == "min" || importance == "low" || importance == "default" ||
         importance == "high";
}

// "none" and "min" end up as low too, as does a name that is not an importance at all.
Urgency urgency_of(const std::string& importance) {
  if (importance == "high") return Urgency::critical;
  if (importance == "default") return Urgency::normal;
  return Urgency::low;
}

std::string close_reason_name(std::uint32_t reason) {
  switch (reason) {
    case 1: return "expired";
    case 2: return "dismissed";
    case 3: return "closed";
    default: return "unknown";
  }
}

std::expected<void, std::string> NotificationBook::add_channel(NotificationChannel channel) {
  if (channel.id.empty()) return std::unexpected("notification: a channel needs an id");
  if (!is_channel_importance(channel.importance))
    return std::unexpected(
        base::format("notification: importance {} is none of none, min, low, default and high", channel.importance));
  // Only a new id needs room: with 64 channels kept, a known id can still be replaced.
  if (!channels_.contains(channel.id) && channels_.size() >= max_channels)
    return std::unexpected(base::format("notification: {} channels exist already", max_channels));
  // std::move is only a cast here. The fields move inside the assignment, after channel.id has
  // served as the key.
  channels_[channel.id] = std::move(channel);
  return {};
}

std::expected<void, std::string> NotificationBook::remove_channel(const std::string& id) {
  if (!channels_.erase(id)) return std::unexpected(base::format("notification: no channel {}", id));
  return {};
}

// In the order of their ids, as the map sorts them, not in the order they were added.
std::vector<NotificationChannel> NotificationBook::channels() const {
  std::vector<NotificationChannel> out;
  for (const auto& [id, channel] : channels_) out.push_back(channel);
  return out;
}

std::expected<void, std::string> NotificationBook::add_action_types(std::vector<ActionType> types) {
  // New ids only, each counted once. With 63 types kept, a call that names one new id twice still
  // fits, and the later definition wins.
  std::set<std::string> fresh;
  for (const auto& type : types) {
    if (type.id.empty()) return std::unexpected("notification: an action type needs an id");
    if (type.actions.size() > max_actions)
      return std::unexpected(
          base::format("notification: action type {} has more than {} actions", type.id, max_actions));
    if (!action_types_.contains(type.id)) fresh.insert(type.id);
  }
  if (action_types_.size() + fresh.size() > max_action_types)
    return std::unexpected(base::format("notification: more than {} action types", max_action_types));
  // Reached only once the whole list has passed, so a bad type at the end keeps the earlier ones
  // out as well.
  for (auto& type : types) action_types_[type.id] = std::move(type);
  return {};
}

std::expected<NotificationContent, std::string> NotificationBook::resolve(
    NotificationContent content, const std::optional<std::string>& channel,
    const std::optional<std::string>& action_type) const {
  if (channel) {
    auto found = channels_.find(*channel);
    if (found == channels_.end()) return std::unexpected(base::format("notification: no channel {}", *channel));
    // Replaces whatever urgency the content came with.
    content.urgency = urgency_of(found->second.importance);
  }
  if (action_type) {
    auto found = action_types_.find(*action_type);
    if (found == action_types_.end())
      return std::unexpected(base::format("notification: no action type {}", *action_type));
    // The content's own buttons stay in front.
    content.actions.insert(content.actions.end(), found->second.actions.begin(), found->second.actions.end());
  }
  // Counted after merging: eight buttons of the content and one from the type make nine and are
  // refused.
  if (content.actions.size() > max_actions)
    return std::unexpected(base::format("notification: more than {} actions", max_actions));
  return content;
}

}  // namespace tembrix::webview
