#include "webview/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tembrix::webview {
namespace {

std::atomic<std::thread::id> ui_thread_id{};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_closure(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_ui_thread() { ui_thread_id.store(std::this_thread::get_id()); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void post_to_ui(std::function<void()> fn) {
  // g_main_context_invoke_full would run inline on the UI thread; a plain idle
  // source keeps the order of posting the same from every thread.
  auto* closure = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, closure, free_closure);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace tembrix::webview
