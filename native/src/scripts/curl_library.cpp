#include "scripts/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace tembrix::scripts {
namespace {

constexpr const char* curl_soname = "libcurl.so.4";

struct Loaded {
  CurlLibrary calls{};
  std::string error;
};

// Looks `name` up in libcurl and what it loaded (OpenSSL among them).
template <class Call>
bool take(void* library, const char* name, Call& call, std::string& error) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  if (!call && error.empty()) error = std::string(curl_soname) + " has no " + name;
  return call != nullptr;
}

Loaded load() {
  Loaded loaded;
  // Kept for the life of the process: handles and callbacks point into it.
  void* library = dlopen(curl_soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    loaded.error = why ? why : std::string("cannot load ") + curl_soname;
    return loaded;
  }
  auto& c = loaded.calls;
  std::string& e = loaded.error;
  decltype(&curl_global_init) global_init = nullptr;
  bool complete = true;
  auto need = [&](const char* name, auto& call) { complete = take(library, name, call, e) && complete; };
  need("curl_global_init", global_init);
  need("curl_easy_init", c.easy_init);
  need("curl_easy_setopt", c.easy_setopt);
  need("curl_easy_perform", c.easy_perform);
  need("curl_easy_cleanup", c.easy_cleanup);
  need("curl_easy_strerror", c.easy_strerror);
  need("curl_slist_append", c.slist_append);
  need("curl_slist_free_all", c.slist_free_all);
  need("curl_url", c.url);
  need("curl_url_set", c.url_set);
  need("curl_url_get", c.url_get);
  need("curl_url_dup", c.url_dup);
  need("curl_url_cleanup", c.url_cleanup);
  need("curl_url_strerror", c.url_strerror);
  need("curl_free", c.free);
  need("SSL_CTX_get_cert_store", c.ssl_ctx_get_cert_store);
  need("SSL_CTX_set_info_callback", c.ssl_ctx_set_info_callback);
  need("X509_STORE_add_cert", c.x509_store_add_cert);
  need("X509_free", c.x509_free);
  need("BIO_new_mem_buf", c.bio_new_mem_buf);
  need("BIO_free_all", c.bio_free_all);
  need("PEM_read_bio_X509", c.pem_read_bio_x509);
  need("ERR_clear_error", c.err_clear_error);
  if (!complete) return loaded;
  if (const CURLcode init = global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK)
    e = std::string("curl_global_init failed: ") + c.easy_strerror(init);
  return loaded;
}

const Loaded& loaded_once() {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> load_curl_library() {
  const Loaded& loaded = loaded_once();
  if (!loaded.error.empty()) return std::unexpected(loaded.error);
  return &loaded.calls;
}

const CurlLibrary& curl_library() { return loaded_once().calls; }

}  // namespace tembrix::scripts
