#pragma once
// The indicator library (libayatana-appindicator3, or the older
// libappindicator3), linked at run time so the program starts, and says why,
// on a system without it: its typed entry points. Private to the tray: the
// declarations depend on how this folder is built. UI thread only.

#include <gtk/gtk.h>

#include <expected>
#include <string>

#if TEMBRIX_HAVE_APPINDICATOR_HEADERS
#include <libayatana-appindicator/app-indicator.h>
#else
// The few declarations we use, as the library's headers give them; only their
// types matter, since every function is looked up at run time.
extern "C" {
typedef struct _AppIndicator AppIndicator;
typedef enum { APP_INDICATOR_CATEGORY_APPLICATION_STATUS } AppIndicatorCategory;
typedef enum { APP_INDICATOR_STATUS_PASSIVE, APP_INDICATOR_STATUS_ACTIVE } AppIndicatorStatus;
AppIndicator* app_indicator_new_with_path(const gchar*, const gchar*, AppIndicatorCategory, const gchar*);
void app_indicator_set_status(AppIndicator*, AppIndicatorStatus);
void app_indicator_set_menu(AppIndicator*, GtkMenu*);
void app_indicator_set_icon_full(AppIndicator*, const gchar*, const gchar*);
void app_indicator_set_label(AppIndicator*, const gchar*, const gchar*);
void app_indicator_set_title(AppIndicator*, const gchar*);
void app_indicator_set_secondary_activate_target(AppIndicator*, GtkWidget*);
}
#endif

namespace tembrix::webview {

struct IndicatorApi {
  decltype(&app_indicator_new_with_path) new_with_path = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
  decltype(&app_indicator_set_label) set_label = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_secondary_activate_target) set_secondary_activate_target = nullptr;
};

// Loads the library on first use; the error says why it is unusable.
const std::expected<IndicatorApi, std::string>& indicator_api();

}  // namespace tembrix::webview
