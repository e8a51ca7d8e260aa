#pragma once
// The page-side platform facilities of one window (dialogs, notifications,
// menus, tray icons, images...) and what they share: the window, which pages
// may use them, and the moment a page goes away.
//
// Each facility is built the first time something asks for it, so a page that
// uses none costs nothing. UI thread only.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace tembrix::webview {

class WebWindow;

class Facilities {
 public:
  // `page_allowed` says whether the page at an address may use the
  // facilities (the bridge's access rules).
  explicit Facilities(std::function<bool(const std::string& page_uri)> page_allowed);
  ~Facilities();
  Facilities(const Facilities&) = delete;
  Facilities& operator=(const Facilities&) = delete;

  // Binds the facilities to the window once it exists; follows its page
  // loads from then on.
  void attach(WebWindow& window);
  // The window, or nullptr before `attach`.
  WebWindow* window() const { return window_; }

  bool page_allowed(const std::string& page_uri) const;
  // Whether the page the window shows now may use the facilities.
  bool current_page_allowed() const;

  // Sends an event to the document with identity `page` only, if it is still
  // shown and allowed; with an empty identity, to the allowed page shown.
  void emit_to_page(const std::string& page, const std::string& event, const nlohmann::ordered_json& payload) const;

  // The facility of type T, built with `T(Facilities&)` on first use and kept
  // for the life of the window.
  template <class T>
  T& get() {
    auto& slot = parts_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(*this);
    return *std::static_pointer_cast<T>(slot);
  }
  // The facility of type T if it was ever built, else nullptr.
  template <class T>
  T* find() const {
    auto found = parts_.find(std::type_index(typeid(T)));
    return found == parts_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

  // `fn` runs each time the window's page goes away: another document was
  // committed (navigation, reload) or its web process ended. Everything a
  // page created is released there.
  void on_page_gone(std::function<void()> fn);
  // For tests and for the view's own signals.
  void page_gone();
  // How many times the window's page has gone: work that finishes later for
  // the page it began for compares it, and keeps nothing for a page since.
  std::uint64_t page_turns() const { return page_turns_; }

 private:
  void release_parts();
  static void on_load_changed(void* view, int event, void* self);
  static void on_web_process_terminated(void* view, int reason, void* self);

  std::function<bool(const std::string&)> page_allowed_;
  WebWindow* window_ = nullptr;
  std::unordered_map<std::type_index, std::shared_ptr<void>> parts_;
  std::vector<std::function<void()>> page_gone_handlers_;
  std::uint64_t page_turns_ = 0;
};

}  // namespace tembrix::webview
