/*
 * Ties the lazily built facilities to one window's life and to its page loads. Committed loads and
 * ended web processes both lead to page_gone, which runs the handlers the parts registered. The
 * parts are released when the window is destroyed or when this object is, whichever comes first.
 */
#include "webview/facilities.h"

#include <webkit2/webkit2.h>

#include "webview/web_window.h"

namespace tembrix::webview {
Facilities::Facilities(std::function<bool(const std::string& page_uri)> page_allowed)
    : page_allowed_(std::move(page_allowed)) {}

Facilities::~Facilities() {
  // Null once the window's destroy handler has run, and then there is nothing left to disconnect
  // from.
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_->view(), this);
    g_signal_handlers_disconnect_by_data(window_->gtk_window(), this);
  }
  release_parts();
}

void Facilities::attach(WebWindow& window) {
  window_ = &window;
  WebKitWebView* view = window.view();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // The parts go while the window is still whole: they may hand things back
  // to it (a dialog's parent, a menu's anchor) as they end.
  g_signal_connect_swapped(window.gtk_window(), "destroy", G_CALLBACK(+[](Facilities* self) {
                             self->release_parts();
                             self->window_ = nullptr;
                           }),
                           this);
}

void Facilities::release_parts() {
  // Handlers go before the parts because they may capture a part, as the dialogs' handler does.
  page_gone_handlers_.clear();
  // The map is emptied before the parts are destroyed, so a part that looks up another while
  // ending finds an empty map and not one being torn down.
  auto parts = std::move(parts_);
  parts_.clear();
  parts.clear();
}

// Without a rule function every page is refused.
bool Facilities::page_allowed(const std::string& page_uri) const { return page_allowed_ && page_allowed_(page_uri); }

bool Facilities::current_page_allowed() const { return window_ && page_allowed(window_->uri()); }

void Facilities::emit_to_page(const std::string& page, const std::string& event,
                              const nlohmann::ordered_json& payload) const {
  if (window_) window_->emit(event, payload, page);
}

void Facilities::on_page_gone(std::function<void()> fn) { page_gone_handlers_.push_back(std::move(fn)); }

void Facilities::page_gone() {
  // Counted before the handlers run, so a handler that compares turns already sees the old page as
  // gone.
  ++page_turns_;
  for (const auto& handler : page_gone_handlers_) handler();
}

void Facilities::on_load_changed(void*, int event, void* self) {
  // Committed: the previous document is gone, the new one has run nothing yet.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Facilities*>(self)->page_gone();
}

void Facilities::on_web_process_terminated(void*, int, void* self) { static_cast<Facilities*>(self)->page_gone(); }

}  // namespace tembrix::webview
