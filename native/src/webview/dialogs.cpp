/*
 * Shows page dialogs one after another on GTK and hands each answer to the callback that came with
 * the request. A request enters through enqueue, and show_next builds the widget or native chooser
 * for the front of the queue. The response handlers turn GTK's answer into an outcome for finish,
 * which pops the request, calls back and shows the next. The front request stays queued while its
 * dialog is open, so the queue length counts both open and waiting dialogs. The code relies on
 * open_ naming the one dialog that may still answer.
 */
#include "webview/dialogs.h"

#include "base/format.h"
#include "webview/facilities.h"
#include "webview/web_window.h"

namespace tembrix::webview {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::info: return GTK_MESSAGE_INFO;
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
    case MessageKind::question: return GTK_MESSAGE_QUESTION;
  }
  // Reached only by a value outside the enum, since the switch covers the four kinds.
  return GTK_MESSAGE_OTHER;
}

// The result may point into label, so it is good only as long as the request it came from. The
// underscore in the fallbacks marks the keyboard mnemonic.
const char* label_or(const std::string& label, const char* fallback) {
  return label.empty() ? fallback : label.c_str();
}

// The rejecting button is added before the accepting one, and the accepting one becomes the
// default response, which is what Enter triggers. The prompt's entry depends on that default.
void add_buttons(GtkDialog* dialog, const MessageDialogRequest& asked) {
  switch (asked.buttons) {
    case MessageButtons::ok:
      gtk_dialog_add_button(dialog, label_or(asked.accept_label, "_OK"), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
      return;
    case MessageButtons::yes_no:
      gtk_dialog_add_button(dialog, label_or(asked.reject_label, "_No"), GTK_RESPONSE_NO);
      gtk_dialog_add_button(dialog, label_or(asked.accept_label, "_Yes"), GTK_RESPONSE_YES);
      gtk_dialog_set_default_response(dialog, GTK_RESPONSE_YES);
      return;
    case MessageButtons::ok_cancel:
      gtk_dialog_add_button(dialog, label_or(asked.reject_label, "_Cancel"), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, label_or(asked.accept_label, "_OK"), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
      return;
  }
}

// Whatever is not listed counts as a refusal, including GTK_RESPONSE_DELETE_EVENT from Escape or
// the window's close button. A yes/no caller therefore cannot tell "No" from a closed dialog.
bool accepting(gint response) {
  return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
}

GtkWidget* message_dialog(GtkWindow* parent, const std::string& title, GtkMessageType type, const std::string& message,
                          const std::string& detail) {
  // The text goes through "%s" so that a percent sign in it is shown and not read as a format
  // directive. No stock buttons are asked for because add_buttons supplies them.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!detail.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  return dialog;
}

std::expected<void, std::string> add_filters(GtkFileChooser* chooser, const FileDialogRequest& asked) {
  if (asked.engine_filter) gtk_file_chooser_add_filter(chooser, asked.engine_filter.get());
  for (const auto& filter : asked.filters) {
    GtkFileFilter* made = gtk_file_filter_new();
    gtk_file_filter_set_name(made, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      auto glob = extension_glob(extension);
      if (!glob) {
        // A new filter has only a floating reference and no chooser owns it yet, so it is sunk and
        // then dropped to free it.
        g_object_ref_sink(made);
        g_object_unref(made);
        return std::unexpected(glob.error());
      }
      gtk_file_filter_add_pattern(made, glob->c_str());
    }
    gtk_file_chooser_add_filter(chooser, made);  // takes the floating reference
  }
  return {};
}

// Files without a local path give null and are skipped, so an accepted dialog can still yield an
// empty list. The list and its references belong to the caller and are freed together.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    base::gchar_ptr path(g_file_get_path(G_FILE(item->data)));
    if (path) paths.emplace_back(path.get());
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

}  // namespace

// The dialog on screen: a widget dialog or a native file chooser.
struct Dialogs::Open {
  // Lets the static signal handlers, which receive only the Open, reach the queue and the
  // remembered folder.
  Dialogs* owner;
  // Message and prompt dialogs, with a reference of ours: a dialog closed
  // with Escape or by the window manager destroys itself after its answer.
  GtkWidget* widget = nullptr;
  GtkWidget* entry = nullptr;               // the prompt's text
  GtkFileChooserNative* chooser = nullptr;  // file dialogs (our reference)
  bool ended = false;

  ~Open() {
    if (widget) {
      // Handlers go first, so nothing emitted during the teardown can reach this half-destroyed
      // object.
      g_signal_handlers_disconnect_by_data(widget, this);
      gtk_widget_destroy(widget);
      g_object_unref(widget);
    }
    if (chooser) {
      g_signal_handlers_disconnect_by_data(chooser, this);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
      g_object_unref(chooser);
    }
  }

  // A dialog that has answered stays on screen until it is destroyed from
  // idle; a second click or key press on it meanwhile is no answer to the
  // dialog shown after it.
  bool answering() const { return owner->open_.get() == this; }

  static void on_response(GtkWidget*, gint response, Open* self) {
    if (!self->answering()) return;
    DialogOutcome outcome;
    outcome.accepted = accepting(response);
    // The text is copied out of the entry here, before finish schedules the entry's destruction. A
    // cancelled prompt leaves it empty.
    if (self->entry && outcome.accepted) outcome.text = gtk_entry_get_text(GTK_ENTRY(self->entry));
    self->owner->finish(std::move(outcome));
  }

  static void on_chooser_response(GtkNativeDialog* dialog, gint response, Open* self) {
    if (!self->answering()) return;
    DialogOutcome outcome;
    outcome.accepted = response == GTK_RESPONSE_ACCEPT;
    if (outcome.accepted) outcome.paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    // The folder is remembered after a cancel as well, so the next dialog without a place of its
    // own starts where the user had browsed to.
    if (base::gchar_ptr folder{gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))})
      self->owner->last_folder_ = folder.get();
    self->owner->finish(std::move(outcome));
  }
};

Dialogs::Dialogs(Facilities& facilities) : facilities_(facilities) {
  // Capturing this is sound because Facilities drops its page-gone handlers before it destroys its
  // parts.
  facilities.on_page_gone([this] { cancel_all(); });
}

Dialogs::~Dialogs() {
  // Nothing is answered any more: whoever waits is told by its own end.
  queue_.clear();
  open_.reset();
}

std::expected<void, std::string> Dialogs::enqueue(AnyDialogRequest asked, DialogDone done) {
  // With a limit of 16, one dialog on screen and 15 behind it fill the line, and the next request
  // is refused before its callback is stored.
  if (outstanding() >= max_outstanding)
    return std::unexpected(base::format("dialog: {} dialogs are open or waiting already", max_outstanding));
  queue_.push_back(Request{std::move(asked), std::move(done)});
  if (!open_) show_next();
  return {};
}

std::expected<void, std::string> Dialogs::message(MessageDialogRequest asked, DialogDone done) {
  return enqueue(std::move(asked), std::move(done));
}

std::expected<void, std::string> Dialogs::prompt(PromptDialogRequest asked, DialogDone done) {
  return enqueue(std::move(asked), std::move(done));
}

// Extensions are tested now because the dialog may be built much later, in show_next, where there
// is no caller left to receive an error.
std::expected<void, std::string> Dialogs::file(FileDialogRequest asked, DialogDone done) {
  for (const auto& filter : asked.filters)
    for (const auto& extension : filter.extensions)
      if (auto glob = extension_glob(extension); !glob) return std::unexpected(glob.error());
  return enqueue(std::move(asked), std::move(done));
}

void Dialogs::show_next() {
  while (!open_ && !queue_.empty()) {
    WebWindow* window = facilities_.window();
    GtkWindow* parent = window ? window->gtk_window() : nullptr;
    // The temporary is copied and destroyed while its pointers are still null, so its destructor
    // releases nothing. Widgets are put only into the heap object.
    auto open = std::make_unique<Open>(Open{this});
    // A reference into the queue: the front is not popped until finish, so it holds while the
    // dialog is built.
    const AnyDialogRequest& asked = queue_.front().asked;
    if (const auto* message = std::get_if<MessageDialogRequest>(&asked)) {
      open->widget =
          message_dialog(parent, message->title, message_type(message->kind), message->message, message->detail);
      add_buttons(GTK_DIALOG(open->widget), *message);
    } else if (const auto* prompt = std::get_if<PromptDialogRequest>(&asked)) {
      open->widget = message_dialog(parent, prompt->title, GTK_MESSAGE_QUESTION, prompt->message, "");
      // An otherwise empty request borrows the button code, and its empty labels select "_Cancel"
      // and "_OK".
      add_buttons(GTK_DIALOG(open->widget), MessageDialogRequest{.buttons = MessageButtons::ok_cancel});
      open->entry = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(open->entry), prompt->initial_text.c_str());
      // Enter in the entry then gives the default response, OK, as add_buttons set it.
      gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
      gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(open->widget))), open->entry,
                       FALSE, FALSE, 0);
      gtk_widget_show(open->entry);
    } else {
      const auto& file = std::get<FileDialogRequest>(asked);
      const GtkFileChooserAction action = file.save      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                          : file.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
      const char* title = !file.title.empty() ? file.title.c_str()
                          : file.save         ? "Save File"
                          : file.folders      ? "Choose Folder"
                                              : "Open File";
      open->chooser = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(open->chooser);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->chooser), TRUE);
      // GTK does not allow multiple selection in save mode, so the flag is dropped there.
      gtk_file_chooser_set_select_multiple(chooser, file.multiple && !file.save);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (auto added = add_filters(chooser, file); !added) {
        // Checked when it was asked for; an engine filter cannot fail.
      }
      // Tells an existing directory written without a trailing slash from a file. Saving to
      // "/home/u/report.pdf" starts in "/home/u" with the name "report.pdf", while an existing
      // "/home/u/out" is itself the folder.
      const bool is_folder = !file.default_path.empty() && g_file_test(file.default_path.c_str(), G_FILE_TEST_IS_DIR);
      const StartingPlace start = starting_place(file.default_path, file.save, is_folder);
      // Without a place of the page's, the folder last chosen from, or home
      // (GTK's own start, its recent files, takes no typed path).
      const std::string folder = !start.folder.empty()   ? start.folder
                                 : !last_folder_.empty() ? last_folder_
                                                         : g_get_home_dir();
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      if (!start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
    }
    // GTK owns a toplevel widget, so a reference of ours is added for ~Open to drop. The native
    // chooser was created with one already.
    if (open->widget) g_object_ref(open->widget);
    // Set before the signals are connected and the dialog is shown, since answering() ignores a
    // response from an Open that is not in open_.
    open_ = std::move(open);
    if (open_->widget) {
      g_signal_connect(open_->widget, "response", G_CALLBACK(Open::on_response), open_.get());
      gtk_window_present(GTK_WINDOW(open_->widget));
    } else {
      g_signal_connect(open_->chooser, "response", G_CALLBACK(Open::on_chooser_response), open_.get());
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(open_->chooser));
    }
  }
}

void Dialogs::finish(DialogOutcome outcome) {
  if (!open_ || queue_.empty()) return;
  // Taken out of the queue before the callback runs, so the callback sees the line without it and
  // may ask for another dialog.
  Request request = std::move(queue_.front());
  queue_.pop_front();
  // Destroyed after this callback returns: GTK still holds it in its handler.
  Open* ending = open_.release();
  // The idle function does nothing but remove itself. The deletion sits in the destroy notify,
  // which GLib runs when the source goes.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, ending,
      [](gpointer data) { delete static_cast<Open*>(data); });
  if (request.done) request.done(std::move(outcome));
  // Does nothing if the callback asked for a dialog, because enqueue found open_ empty and has
  // shown the front already.
  show_next();
}

void Dialogs::cancel_all() {
  // The line is moved aside and the dialog destroyed before anyone is told. A callback that asks
  // for a new dialog then starts on an empty line, and its request is not cancelled with the old
  // ones. The dialog on screen is answered too, as its request was still at the front.
  auto waiting = std::move(queue_);
  queue_.clear();
  auto open = std::move(open_);
  open.reset();
  for (auto& request : waiting)
    if (request.done) request.done(DialogOutcome{});
}

}  // namespace tembrix::webview
