#pragma once
// libcurl, and the OpenSSL under it, loaded when the first download starts.
// Linked to the program, they and their dependencies (TLS, LDAP, SSH, RTMP:
// thirteen libraries, some with constructors) were loaded before `main` on
// every start, for a download that most starts never make. Any thread.

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <expected>
#include <string>

namespace tembrix::scripts {

// The calls the downloader makes, by their libraries' own names.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_dup) url_dup;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_strerror) url_strerror;
  decltype(&curl_free) free;
  decltype(&SSL_CTX_get_cert_store) ssl_ctx_get_cert_store;
  decltype(&SSL_CTX_set_info_callback) ssl_ctx_set_info_callback;
  decltype(&X509_STORE_add_cert) x509_store_add_cert;
  decltype(&X509_free) x509_free;
  decltype(&BIO_new_mem_buf) bio_new_mem_buf;
  decltype(&BIO_free_all) bio_free_all;
  decltype(&PEM_read_bio_X509) pem_read_bio_x509;
  decltype(&ERR_clear_error) err_clear_error;
};

// Loads and initialises the library the first time; every later call gives
// the same answer. The error says what the loader could not find.
std::expected<const CurlLibrary*, std::string> load_curl_library();

// The loaded library: only after `load_curl_library` has succeeded.
const CurlLibrary& curl_library();

}  // namespace tembrix::scripts
