#pragma once
// Owning wrappers for C resources: pointers from GLib, GIO, GTK, WebKit and
// the other C libraries, and file descriptors.

#include <glib-object.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

namespace tembrix::base {

// Unique owner of one C resource, a pointer or a descriptor alike: `Free`
// releases it unless it holds `Empty` (not `None`: the X11 headers define
// that as a macro).
template <class Raw, auto Free, Raw Empty>
class unique_handle {
 public:
  unique_handle() = default;
  explicit unique_handle(Raw raw) : raw_(raw) {}
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;
  unique_handle(unique_handle&& other) noexcept : raw_(std::exchange(other.raw_, Empty)) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.raw_, Empty));
    return *this;
  }
  ~unique_handle() { reset(); }

  void reset(Raw raw = Empty) {
    if (raw_ != Empty) Free(raw_);
    raw_ = raw;
  }
  Raw get() const { return raw_; }
  Raw release() { return std::exchange(raw_, Empty); }
  // For out-parameters such as `GError**`.
  Raw* out() {
    reset();
    return &raw_;
  }
  explicit operator bool() const { return raw_ != Empty; }
  Raw operator->() const requires std::is_pointer_v<Raw> { return raw_; }

 private:
  Raw raw_ = Empty;
};

// A pointer to `T` released by `Free`.
template <class T, auto Free>
using handle = unique_handle<T*, Free, nullptr>;

inline void close_descriptor(int fd) { ::close(fd); }

// A POSIX file descriptor, closed on every way out of a scope.
using unique_fd = unique_handle<int, close_descriptor, -1>;

// Shared owner of a GObject. `adopt` takes over a reference the caller owns;
// `ref` adds one for a borrowed pointer, so nothing is unreffed twice.
template <class T>
class gobject_ptr {
 public:
  gobject_ptr() = default;
  static gobject_ptr adopt(T* raw) { return gobject_ptr(raw); }
  static gobject_ptr ref(T* raw) {
    if (raw) g_object_ref(raw);
    return gobject_ptr(raw);
  }
  gobject_ptr(const gobject_ptr& other) : raw_(other.raw_) {
    if (raw_) g_object_ref(raw_);
  }
  gobject_ptr& operator=(const gobject_ptr& other) {
    if (this != &other) {
      if (other.raw_) g_object_ref(other.raw_);
      reset(other.raw_);
    }
    return *this;
  }
  gobject_ptr(gobject_ptr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  gobject_ptr& operator=(gobject_ptr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.raw_, nullptr));
    return *this;
  }
  ~gobject_ptr() { reset(); }

  T* get() const { return raw_; }
  T* release() { return std::exchange(raw_, nullptr); }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  explicit gobject_ptr(T* raw) : raw_(raw) {}
  void reset(T* raw = nullptr) {
    if (raw_) g_object_unref(raw_);
    raw_ = raw;
  }
  T* raw_ = nullptr;
};

using error_ptr = handle<GError, g_error_free>;
using gchar_ptr = handle<gchar, g_free>;
using strv_ptr = handle<gchar*, g_strfreev>;
using bytes_ptr = handle<GBytes, g_bytes_unref>;
using variant_ptr = handle<GVariant, g_variant_unref>;

}  // namespace tembrix::base
