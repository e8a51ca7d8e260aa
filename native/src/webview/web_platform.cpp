/*
 * Connects the signals of a WebKit view to the desktop services held by the facilities. Each
 * handler first asks whether the current page is allowed, then refuses at once or passes the
 * request on, and returns TRUE so that WebKit's default handling stays out. Dialogs and file
 * choosers are answered later, from a callback, so the handler keeps a reference to the WebKit
 * object until then. Notifications live longer still: WebNotifications ties each one to its
 * desktop counterpart and carries clicks and closing between them until either side ends it or the
 * page goes.
 */
#include "webview/web_platform.h"

#include <webkit2/webkit2.h>

#include "base/handle.h"
#include "webview/desktop_notifications.h"
#include "webview/dialogs.h"
#include "webview/facilities.h"
#include "webview/web_window.h"

namespace tembrix::webview {
namespace {

bool page_allowed(Facilities& facilities) { return facilities.current_page_allowed(); }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, Facilities* facilities) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && page_allowed(*facilities))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// Must agree with on_permission_request, or a page would be told one thing here and get another
// when it asks. "geolocation", for example, reads as denied even on an allowed page, not as
// something still to be asked for.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, Facilities* facilities) {
  const char* name = webkit_permission_state_query_get_name(query);
  const bool notifications = g_strcmp0(name, "notifications") == 0;
  webkit_permission_state_query_finish(query, notifications && page_allowed(*facilities)
                                                  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                  : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// One web notification shown on the desktop: a click on it reaches the page's
// onclick, and the page closing it closes the desktop's.
struct WebNotification {
  base::gobject_ptr<WebKitNotification> notification;
  std::uint32_t id = 0;
  gulong closed_handler = 0;
  // Set by whichever side ends the notification first, so that the closing this causes on the
  // other side is not handled a second time.
  bool ended = false;
};

// The web notifications shown, so that their handlers go with the page.
class WebNotifications {
 public:
  explicit WebNotifications(Facilities& facilities) : facilities_(facilities) {
    facilities.on_page_gone([this] { forget_all(); });
  }
  ~WebNotifications() { forget_all(); }

  // Shows the notification and, once the desktop side accepts it, starts listening for the page
  // closing it. An immediate refusal returns before anything is connected or stored, and the local
  // pointer then frees the record.
  void show(WebKitNotification* notification) {
    NotificationContent content;
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    content.title = title ? title : "";
    content.body = body ? body : "";
    auto web = std::make_shared<WebNotification>();
    web->notification = base::gobject_ptr<WebKitNotification>::ref(notification);
    // The event callback holds only a weak pointer. The lasting strong one is in shown_, so after
    // forget or forget_all the lock fails and the callback returns without touching `this`, which
    // may be gone by then.
    auto shown = facilities_.get<DesktopNotifications>().show(
        "", std::move(content),
        [](std::expected<std::uint32_t, std::string> shown) {
          // The web API has no way to tell the page; the journal says why.
          if (!shown) g_message("web notification not shown: %s", shown.error().c_str());
        },
        [this, weak = std::weak_ptr<WebNotification>(web)](std::uint32_t, const NotificationEvent& event) {
          auto web = weak.lock();
          if (!web || web->ended) return;
          // A click leaves the notification in place; any other event ends it.
          if (event.kind == NotificationEvent::Kind::action) {
            webkit_notification_clicked(web->notification.get());
            return;
          }
          // Marked before closing, because closing makes WebKit emit "closed", and on_closed must
          // then pass over this entry.
          web->ended = true;
          webkit_notification_close(web->notification.get());
          forget(web);
        });
    if (!shown) {
      g_message("web notification not shown: %s", shown.error().c_str());
      return;
    }
    web->id = *shown;
    web->closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(on_closed), this);
    shown_.push_back(std::move(web));
  }

 private:
  // The page closed it, or the engine did as the page went.
  static void on_closed(WebKitNotification* notification, WebNotifications* self) {
    for (auto& web : self->shown_) {
      // The exchange runs only for the matching entry. It marks it ended and skips it if it was so
      // already, which is the case when the desktop side is doing the closing. The loop must stop
      // after forget, which changes the vector being walked.
      if (web->notification.get() != notification || std::exchange(web->ended, true)) continue;
      if (auto* desktop = self->facilities_.find<DesktopNotifications>()) (void)desktop->close(web->id);
      self->forget(web);
      return;
    }
  }

  // Takes its argument by value: on_closed passes an element of shown_ itself, and a reference to
  // it would change under std::erase as the elements move.
  void forget(std::shared_ptr<WebNotification> web) {
    g_signal_handler_disconnect(web->notification.get(), web->closed_handler);
    std::erase(shown_, web);
  }

  // Disconnects first, since the handlers carry `this`, then drops the records. Desktop
  // notifications still on screen are not closed here, but their later events no longer reach the
  // page.
  void forget_all() {
    for (auto& web : shown_) g_signal_handler_disconnect(web->notification.get(), web->closed_handler);
    shown_.clear();
  }

  Facilities& facilities_;
  std::vector<std::shared_ptr<WebNotification>> shown_;
};

// alert, confirm, prompt and the question before leaving a page. A page
// without rights is answered at once and sees nothing: confirm gives false,
// prompt null, and leaving is never held up.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, Facilities* facilities) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // A prompt needs no line here: with no text set, the page gets null.
  auto refuse = [&] {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  };
  if (!page_allowed(*facilities)) {
    refuse();
    return TRUE;
  }
  const char* text = webkit_script_dialog_get_message(dialog);
  const std::string message = text ? text : "";
  const std::string title = facilities->window() ? origin_of(facilities->window()->uri()) : "";
  // The answer comes after this handler has returned, so the dialog needs a reference of its own.
  // It is given back exactly where the dialog is closed: in `done`, or below when the dialog could
  // not be queued.
  webkit_script_dialog_ref(dialog);
  // Text is set only for an accepted prompt; an empty answer that was accepted is therefore still
  // "" to the page, while a cancelled one is null. The two confirm kinds take the yes or no, and
  // an alert is just closed.
  auto done = [dialog, type](DialogOutcome outcome) {
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && outcome.accepted)
      webkit_script_dialog_prompt_set_text(dialog, outcome.text.c_str());
    else if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_PROMPT)
      webkit_script_dialog_confirm_set_confirmed(dialog, outcome.accepted);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  };
  std::expected<void, std::string> queued;
  auto& dialogs = facilities->get<Dialogs>();
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      queued = dialogs.message(
          {.kind = MessageKind::info, .buttons = MessageButtons::ok, .title = title, .message = message}, done);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      queued = dialogs.message(
          {.kind = MessageKind::question, .buttons = MessageButtons::ok_cancel, .title = title, .message = message},
          done);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      queued = dialogs.message({.kind = MessageKind::question,
                                .buttons = MessageButtons::ok_cancel,
                                .title = title,
                                .message = "Leave this page?",
                                .detail = "Changes you made may not be saved.",
                                .accept_label = "_Leave",
                                .reject_label = "_Stay"},
                               done);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
      queued = dialogs.prompt({title, message, initial ? initial : ""}, done);
      break;
    }
  }
  if (!queued) {
    // Too many dialogs already: answered as refused, never left hanging.
    g_message("page dialog refused: %s", queued.error().c_str());
    refuse();
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
  return TRUE;
}

// <input type="file">.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, Facilities* facilities) {
  if (!page_allowed(*facilities)) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  FileDialogRequest asked;
  asked.multiple = webkit_file_chooser_request_get_select_multiple(request);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    asked.engine_filter = base::gobject_ptr<GtkFileFilter>::ref(filter);
  // Keeps the request alive until the user has chosen; the callback owns this reference.
  auto kept = base::gobject_ptr<WebKitFileChooserRequest>::ref(request);
  auto queued = facilities->get<Dialogs>().file(std::move(asked), [kept](DialogOutcome outcome) {
    if (!outcome.accepted || outcome.paths.empty()) return webkit_file_chooser_request_cancel(kept.get());
    std::vector<const gchar*> files;
    for (const auto& path : outcome.paths) files.push_back(path.c_str());
    // WebKit reads the array up to the null entry. The strings are borrowed from outcome.paths,
    // which lasts through the call.
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(kept.get(), files.data());
  });
  if (!queued) webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, Facilities* facilities) {
  // Without the permission the engine does not get here; a page that lost
  // its rights since is answered with silence.
  if (page_allowed(*facilities)) facilities->get<WebNotifications>().show(notification);
  return TRUE;
}

// Entries that give no origin are left out. The call does not take over the list, so the list and
// the origins in it are freed here afterwards.
void grant_notifications_from_the_start(WebKitWebContext* context, const std::vector<std::string>& origins) {
  GList* allowed = nullptr;
  for (const auto& origin : origins)
    if (WebKitSecurityOrigin* parsed = webkit_security_origin_new_for_uri(origin.c_str()))
      allowed = g_list_prepend(allowed, parsed);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

void grant_notifications_at_start(const std::vector<std::string>& notification_origins) {
  // Pages check the permission before they ever ask. Only web processes
  // started from now on learn it, hence before the window's first page.
  grant_notifications_from_the_start(webkit_web_context_get_default(), notification_origins);
}

// Without a window there is no view, and nothing is connected. The handlers receive the facilities
// as a plain pointer and are not disconnected here, so the facilities must live as long as the
// view can emit these signals.
void attach_web_platform(Facilities& facilities) {
  WebWindow* window = facilities.window();
  if (!window) return;
  WebKitWebView* view = window->view();
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &facilities);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), &facilities);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), &facilities);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &facilities);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), &facilities);
}

}  // namespace tembrix::webview
