#pragma once
// Owning wrappers for C resources from GLib, GIO, GTK and WebKit.

#include <glib-object.h>

#include <utility>

namespace base {

// Unique owner of a pointer released by `Free`.
template <class T, auto Free>
class handle {
 public:
  handle() = default;
  explicit handle(T* raw) : raw_(raw) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  handle(handle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  handle& operator=(handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.raw_, nullptr));
    return *this;
  }
  ~handle() { reset(); }

  void reset(T* raw = nullptr) {
    if (raw_) Free(raw_);
    raw_ = raw;
  }
  T* get() const { return raw_; }
  T* release() { return std::exchange(raw_, nullptr); }
  // For out-parameters such as `GError**`.
  T** out() {
    reset();
    return &raw_;
  }
  explicit operator bool() const { return raw_ != nullptr; }
  T* operator->() const { return raw_; }

 private:
  T* raw_ = nullptr;
};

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

}  // namespace base
