/*
 * Claims an application identifier on the session bus through a GApplication subclass, so that a
 * later copy can pass its activation to the first. The later copy's environment values travel as
 * platform data; in the first copy before_emit unpacks them into pending, activate hands them to
 * the handler and after_emit drops them. What the wrapper does depends on the role set by claim:
 * on_request, add_action and release act in the first copy, bring_first_copy_forward in a later
 * one. Without an application object these four return at once.
 */
#include "main/single_instance.h"

#include <cstring>
#include <memory>

#include "base/environment.h"

namespace tembrix::main {
namespace {

// The platform data of an activation: what a desktop hands a started program
// to let it take the focus (the X11 startup-notification id and the Wayland
// activation token), carried from the later copy to the first.
constexpr const char* startup_id_key = "desktop-startup-id";
constexpr const char* activation_token_key = "activation-token";

using Handler = std::function<void(const ActivationRequest&)>;

// GObject allocates this as plain zeroed memory and runs no C++ constructors or destructors, so
// the members are raw pointers that init clears and finalize deletes. The parent must stay the
// first member for the casts to hold.
struct TembrixApplication {
  GApplication parent;
  Handler* handler;            // owned: set by `on_request`, freed in finalize
  ActivationRequest* pending;  // between before_emit and activate
};

struct TembrixApplicationClass {
  GApplicationClass parent_class;
};

G_DEFINE_TYPE(TembrixApplication, tembrix_application, G_TYPE_APPLICATION)

TembrixApplication* as_ours(GApplication* application) {
  return G_TYPE_CHECK_INSTANCE_CAST(application, tembrix_application_get_type(), TembrixApplication);
}

// Runs in the copy that sends the activation. An unset or empty variable adds no entry, so the
// receiver's lookup fails for it instead of finding an empty string.
void add_platform_data(GApplication*, GVariantBuilder* builder) {
  for (const auto& [variable, key] :
       {std::pair{"DESKTOP_STARTUP_ID", startup_id_key}, std::pair{"XDG_ACTIVATION_TOKEN", activation_token_key}}) {
    if (auto value = base::utf8_variable(variable); value && !value->empty())
      g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(value->c_str()));
  }
}

void before_emit(GApplication* application, GVariant* platform_data) {
  auto* self = as_ours(application);
  delete std::exchange(self->pending, new ActivationRequest);
  const char* value = nullptr;
  // The token is looked up first, so it wins when both keys are there; with neither, the request
  // keeps its initial startup_id.
  if (g_variant_lookup(platform_data, activation_token_key, "&s", &value) ||
      g_variant_lookup(platform_data, startup_id_key, "&s", &value))
    self->pending->startup_id = value;
}

void after_emit(GApplication* application, GVariant*) {
  auto* self = as_ours(application);
  delete std::exchange(self->pending, nullptr);
}

void activate(GApplication* application) {
  auto* self = as_ours(application);
  // An activation that did not come through before_emit has no pending data and passes a default
  // request.
  if (self->handler && *self->handler) (*self->handler)(self->pending ? *self->pending : ActivationRequest{});
}

void finalize(GObject* object) {
  auto* self = as_ours(G_APPLICATION(object));
  delete std::exchange(self->handler, nullptr);
  delete std::exchange(self->pending, nullptr);
  G_OBJECT_CLASS(tembrix_application_parent_class)->finalize(object);
}

void tembrix_application_class_init(TembrixApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  auto* application = G_APPLICATION_CLASS(klass);
  application->add_platform_data = add_platform_data;
  application->before_emit = before_emit;
  application->after_emit = after_emit;
  application->activate = activate;
}

void tembrix_application_init(TembrixApplication* self) {
  self->handler = nullptr;
  self->pending = nullptr;
}

// A later start that finds the identifier taken asks its owner for its
// actions; an owner that ends before it answers (a copy on its way out)
// fails the claim, though the identifier is free from then on.
bool owner_went_away(const GError* error) {
  return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
}

}  // namespace

SingleInstance SingleInstance::claim(const std::string& identifier, bool unique) {
  SingleInstance instance;
  if (!unique) {
    g_debug("running without claiming %s: uniqueness is off", identifier.c_str());
    return instance;
  }
  base::gobject_ptr<GApplication> application;
  base::error_ptr error;
  bool registered = false;
  // Claimed afresh while the owner keeps going away: each copy that ends
  // during a claim costs one more try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    application = base::gobject_ptr<GApplication>::adopt(
        G_APPLICATION(g_object_new(tembrix_application_get_type(), "application-id", identifier.c_str(), "flags",
                                   G_APPLICATION_DEFAULT_FLAGS, nullptr)));
    registered = g_application_register(application.get(), nullptr, error.out());
    // Registration also succeeds when another copy owns the identifier, so success alone does not
    // make this the first one. An error other than an owner that went away ends the tries at once.
    if (registered || !owner_went_away(error.get())) break;
    g_message("the running copy of %s ended before it answered; claiming it again", identifier.c_str());
  }
  if (!registered) {
    g_message("could not claim %s on the session bus, running alone: %s", identifier.c_str(),
              error ? error->message : "unknown error");
    return instance;
  }
  if (!g_application_get_dbus_connection(application.get()))
    g_debug("no session bus: running alone, without claiming %s", identifier.c_str());
  instance.identifier_ = identifier;
  // Not being remote also covers a run with no session bus: it counts as the first copy, though
  // nothing was claimed.
  instance.role_ = g_application_get_is_remote(application.get()) ? Role::another_runs : Role::first;
  instance.application_ = std::move(application);
  return instance;
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::bring_first_copy_forward() {
  if (role_ != Role::another_runs || !application_) return;
  g_message("another copy runs: asking it to bring its window forward");
  g_application_activate(application_.get());
  // Activating only queues a message, and the process may exit straight after, so the flush waits
  // until it is written out. It does not wait for the first copy to act on it.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_.get())) {
    base::error_ptr error;
    if (!g_dbus_connection_flush_sync(bus, nullptr, error.out()))
      g_message("could not reach the running copy: %s", error ? error->message : "unknown error");
  }
}

void SingleInstance::on_request(std::function<void(const ActivationRequest&)> handler) {
  if (!application_ || role_ != Role::first) return;
  auto* self = as_ours(application_.get());
  delete std::exchange(self->handler, new Handler(std::move(handler)));
}

void SingleInstance::add_action(const std::string& name, std::function<void()> run) {
  if (!application_ || role_ != Role::first) return;
  auto action = base::gobject_ptr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
  // The closure owns the heap copy of the function and its destroy callback deletes it, so the
  // function lives as long as the signal connection.
  g_signal_connect_data(
      action.get(), "activate",
      G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
      new std::function<void()>(std::move(run)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
  // The map takes its own reference, so the action outlives the local pointer.
  g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action.get()));
}

// Gives up the bus name while the process still runs, so a start made during a slow exit can
// become the first copy. The call blocks its thread for at most 2000 ms, and getting no reply is
// only logged.
void SingleInstance::release() {
  if (!application_ || role_ != Role::first) return;
  GDBusConnection* bus = g_application_get_dbus_connection(application_.get());
  if (!bus) return;
  base::error_ptr error;
  base::variant_ptr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ReleaseName",
                                                      g_variant_new("(s)", identifier_.c_str()), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out()));
  if (!reply) g_message("could not let go of %s: %s", identifier_.c_str(), error ? error->message : "unknown error");
}

// Uniqueness is off only when both conditions hold: hooks with "1" give false, while hooks with
// "0" or null, or "1" without hooks, give true.
bool uniqueness_wanted(bool test_hooks, const char* not_unique_variable) {
  return !(test_hooks && not_unique_variable && std::strcmp(not_unique_variable, "1") == 0);
}

}  // namespace tembrix::main
