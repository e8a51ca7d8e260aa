#pragma once
// Native dialogs for pages: messages and questions (GtkMessageDialog), a text
// prompt, and file dialogs (GtkFileChooserNative, which goes through the
// desktop portal where GTK is told to use one). Each is modal to the main
// window and asynchronous: the UI thread keeps running while it is open, and
// the outcome arrives through a callback. One dialog is on screen at a time;
// the others wait in line, and only so many may wait. A page that goes away
// takes its dialogs with it (they end as cancelled). UI thread.

#include <gtk/gtk.h>

#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/handle.h"
#include "webview/dialog_options.h"

namespace tembrix::webview {

class Facilities;

enum class MessageKind { info, warning, error, question };
enum class MessageButtons { ok, yes_no, ok_cancel };

struct MessageDialogRequest {
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
  std::string title;
  std::string message;
  std::string detail;
  std::string accept_label;  // "" for the toolkit's own words
  std::string reject_label;
};

struct PromptDialogRequest {
  std::string title;
  std::string message;
  std::string initial_text;
};

struct FileDialogRequest {
  bool save = false;
  bool folders = false;
  bool multiple = false;
  std::string title;
  std::vector<FileFilter> filters;
  base::gobject_ptr<GtkFileFilter> engine_filter;  // one the engine built, used as given
  std::string default_path;
};

struct DialogOutcome {
  bool accepted = false;           // OK, Yes, Open or Save; false when cancelled or closed
  std::vector<std::string> paths;  // file dialogs
  std::string text;                // prompts
};

using DialogDone = std::function<void(DialogOutcome)>;

class Dialogs {
 public:
  static constexpr std::size_t max_outstanding = 16;

  explicit Dialogs(Facilities& facilities);
  ~Dialogs();
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  // Each shows the dialog (or queues it) and calls `done` exactly once; a
  // refusal (too many waiting, a bad filter) means `done` is never called.
  std::expected<void, std::string> message(MessageDialogRequest asked, DialogDone done);
  std::expected<void, std::string> prompt(PromptDialogRequest asked, DialogDone done);
  std::expected<void, std::string> file(FileDialogRequest asked, DialogDone done);

  // Ends the dialog on screen and every waiting one as cancelled.
  void cancel_all();
  // The dialog on screen keeps its place at the front of the line until it
  // is answered.
  std::size_t outstanding() const { return queue_.size(); }

  struct Open;  // the dialog on screen

 private:
  using AnyDialogRequest = std::variant<MessageDialogRequest, PromptDialogRequest, FileDialogRequest>;
  struct Request {
    AnyDialogRequest asked;
    DialogDone done;
  };

  std::expected<void, std::string> enqueue(AnyDialogRequest asked, DialogDone done);
  void show_next();
  void finish(DialogOutcome outcome);

  Facilities& facilities_;
  std::deque<Request> queue_;
  std::unique_ptr<Open> open_;
  std::string last_folder_;
};

}  // namespace tembrix::webview
