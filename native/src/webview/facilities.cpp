#include "webview/facilities.h"

#include <webkit2/webkit2.h>

#include "webview/web_window.h"

namespace webview {
namespace {

void forget_window(gpointer data, GObject*) { static_cast<Facilities*>(data)->attach_lost(); }

}  // namespace

Facilities::Facilities(std::function<bool(const std::string& page_uri)> page_allowed)
    : page_allowed_(std::move(page_allowed)) {}

Facilities::~Facilities() {
  // The parts go first: they may still hand things back to the window.
  parts_.clear();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_->view(), this);
    g_object_weak_unref(G_OBJECT(window_->view()), forget_window, this);
  }
}

void Facilities::attach(WebWindow& window) {
  window_ = &window;
  WebKitWebView* view = window.view();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_object_weak_ref(G_OBJECT(view), forget_window, this);
}

void Facilities::attach_lost() { window_ = nullptr; }

bool Facilities::page_allowed(const std::string& page_uri) const { return page_allowed_ && page_allowed_(page_uri); }

bool Facilities::current_page_allowed() const { return window_ && page_allowed(window_->uri()); }

void Facilities::emit_to_page(const std::string& page, const std::string& event,
                              const nlohmann::ordered_json& payload) const {
  if (window_) window_->emit(event, payload, page);
}

void Facilities::on_page_gone(std::function<void()> fn) { page_gone_handlers_.push_back(std::move(fn)); }

void Facilities::page_gone() {
  for (const auto& handler : page_gone_handlers_) handler();
}

void Facilities::on_load_changed(void*, int event, void* self) {
  // Committed: the previous document is gone, the new one has run nothing yet.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Facilities*>(self)->page_gone();
}

void Facilities::on_web_process_terminated(void*, int, void* self) { static_cast<Facilities*>(self)->page_gone(); }

}  // namespace webview
