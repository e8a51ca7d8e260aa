#include "scripts/fetch_script.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/format.h"
#include "base/handle.h"
#include "base/text.h"
#include "daemon_link/locations.h"
#include "scripts/body_text.h"
#include "scripts/curl_library.h"
#include "scripts/proxy_environment.h"
#include "scripts/script_log.h"

namespace tembrix::scripts {
namespace {

using Clock = std::chrono::steady_clock;

// Every call below goes through the library loaded by `Client::build`.
void free_easy(CURL* handle) { curl_library().easy_cleanup(handle); }
void free_url(CURLU* url) { curl_library().url_cleanup(url); }
void free_slist(curl_slist* list) { curl_library().slist_free_all(list); }
void free_x509(X509* certificate) { curl_library().x509_free(certificate); }
void free_bio(BIO* bio) { curl_library().bio_free_all(bio); }
using curl_ptr = base::handle<CURL, free_easy>;
using url_ptr = base::handle<CURLU, free_url>;
using slist_ptr = base::handle<curl_slist, free_slist>;
using x509_ptr = base::handle<X509, free_x509>;
using bio_ptr = base::handle<BIO, free_bio>;

bool is_loopback_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  for (size_t dot; (dot = host.find('.')) != std::string_view::npos; host.remove_prefix(dot + 1))
    parts.push_back(host.substr(0, dot));
  parts.push_back(host);
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    // Dotted decimal only: octal, hex and short forms are not taken as loopback.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    int value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value > 255) return false;
  }
  return parts[0] == "127";
}

bool is_loopback_ipv6(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  const std::string inner(host.substr(1, host.size() - 2));
  in6_addr address{};
  return inet_pton(AF_INET6, inner.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_library().url_get(url, part, &text, 0) != CURLUE_OK || !text) return {};
  std::string copy = text;
  curl_library().free(text);
  return copy;
}

bool is_success(long status) { return status >= 200 && status <= 299; }
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* canonical_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return nullptr;
  }
}

// "HTTP status client error (404 Not Found) for url (https://...)".
std::string describe_status(long status, const std::string& reason, const std::string& url) {
  const char* kind = status >= 500                   ? "server error"
                     : status >= 400                 ? "client error"
                     : status >= 300                 ? "redirection"
                     : status >= 100 && status < 200 ? "informational"
                                                     : "unexpected";
  std::string phrase = canonical_reason(status) ? canonical_reason(status) : reason;
  if (phrase.empty()) phrase = "<unknown status code>";
  return base::format("HTTP status {} ({} {}) for url ({})", kind, status, phrase, url);
}

// What one request has told us so far.
struct Response {
  long status = 0;
  std::string reason;
  std::string location;
  std::string content_type;
  bool headers_done = false;
  // HTTP/1 without Content-Length or chunks: the body ends with the connection.
  bool http1 = false;
  bool framed = false;
  // The server ended TLS with its close alert, not just the connection.
  bool tls_closed = false;
  // The headers were enough (a redirect or a failing status): the transfer was
  // stopped before the body, so a slow body cannot hide the answer.
  bool stopped_after_headers = false;
  std::string body;
};

void start_status_line(Response& response, std::string_view line) {
  response.status = 0;
  response.reason.clear();
  response.location.clear();
  response.content_type.clear();
  response.http1 = line.starts_with("HTTP/1.");
  response.framed = false;
  line = base::trim(line);
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = line.substr(space + 1);
  const auto code = rest.substr(0, rest.find(' '));
  std::from_chars(code.data(), code.data() + code.size(), response.status);
  if (rest.size() > code.size()) response.reason = std::string(base::trim(rest.substr(code.size())));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& response = *static_cast<Response*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    start_status_line(response, line);
    return length;
  }
  if (base::trim(line).empty()) {
    // 1xx answers are interim; the final status line follows.
    if (response.status >= 200 && !response.headers_done) {
      response.headers_done = true;
      if (!is_success(response.status)) {
        response.stopped_after_headers = true;
        return 0;
      }
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  const auto name = base::trim(line.substr(0, colon));
  const auto value = std::string(base::trim(line.substr(colon + 1)));
  if (base::equals_ignoring_ascii_case(name, "location")) response.location = value;
  if (base::equals_ignoring_ascii_case(name, "content-type")) response.content_type = value;
  if (base::equals_ignoring_ascii_case(name, "content-length") ||
      (base::equals_ignoring_ascii_case(name, "transfer-encoding") &&
       base::ascii_lower(value).find("chunked") != std::string::npos))
    response.framed = true;
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Response*>(user)->body.append(data, size * count);
  return size * count;
}

// Certificates trusted besides the system store, for one host only. Checked
// per request, so a redirect elsewhere meets the system store alone.
struct ExtraTrust {
  std::vector<x509_ptr> certificates;
  std::string host;
  bool for_this_request = false;
};

// The response of the transfer running on this thread, told when the server
// sends TLS's close alert. libcurl takes a bare end of the connection as the
// end of a body that has no length, so only the alert tells a whole script
// from one cut short on the way.
thread_local Response* tls_response = nullptr;

void on_tls_event(const SSL*, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (value & 0xff) == SSL_AD_CLOSE_NOTIFY && tls_response)
    tls_response->tls_closed = true;
}

// Run as each TLS connection is set up. Extra certificates go into libcurl's
// OpenSSL trust store; CURLOPT_CAINFO_BLOB would replace the system store
// instead.
CURLcode prepare_tls(CURL*, void* ssl_ctx, void* user) {
  curl_library().ssl_ctx_set_info_callback(static_cast<SSL_CTX*>(ssl_ctx), on_tls_event);
  const auto& trust = *static_cast<const ExtraTrust*>(user);
  if (!trust.for_this_request) return CURLE_OK;
  X509_STORE* store = curl_library().ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // A store kept across redirects may hold them already; that is not an error.
  for (const auto& certificate : trust.certificates) curl_library().x509_store_add_cert(store, certificate.get());
  curl_library().err_clear_error();
  return CURLE_OK;
}

std::expected<std::vector<x509_ptr>, std::string> parse_certificates(const std::string& pem) {
  std::vector<x509_ptr> certificates;
  bio_ptr bio(curl_library().bio_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected("out of memory");
  while (X509* certificate = curl_library().pem_read_bio_x509(bio.get(), nullptr, nullptr, nullptr))
    certificates.emplace_back(certificate);
  curl_library().err_clear_error();
  if (certificates.empty()) return std::unexpected("the extra trusted certificate is not a PEM certificate");
  return certificates;
}

// One easy handle for one download, redirects included. Redirects are
// followed here rather than by libcurl so that every hop passes the plain
// HTTP check.
class Client {
 public:
  static std::expected<Client, std::string> build(const FetchOptions& options) {
    auto library = load_curl_library();
    if (!library) return std::unexpected(library.error());
    Client client;
    client.curl_.reset(curl_library().easy_init());
    if (!client.curl_) return std::unexpected("curl_easy_init failed");
    if (!options.extra_ca_pem.empty()) {
      auto certificates = parse_certificates(options.extra_ca_pem);
      if (!certificates) return std::unexpected(certificates.error());
      client.trust_->certificates = std::move(*certificates);
      client.trust_->host = options.extra_ca_host;
    }
    client.accept_.reset(curl_library().slist_append(nullptr, (std::string("Accept: ") + script_accept).c_str()));
    if (!client.accept_) return std::unexpected("out of memory");
    if (auto configured = client.configure(); !configured) return std::unexpected(configured.error());
    return client;
  }

  // Runs one GET with what is left of the time limit.
  CURLcode get(CURLU* address, std::string_view scheme, Clock::time_point deadline, Response& response) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      std::snprintf(error_->data(), CURL_ERROR_SIZE, "time limit reached before the request was sent");
      return CURLE_OPERATION_TIMEDOUT;
    }
    // Plain HTTP is only ever to this machine's loopback (see
    // `plain_http_refused`), which a proxy cannot reach: it would carry the
    // script in the clear to its own loopback.
    const bool direct = base::equals_ignoring_ascii_case(scheme, "http");
    const ProxyChoice proxy = direct ? ProxyChoice{} : proxy_from_environment(scheme);
    proxy_ = proxy.proxy;
    trust_->for_this_request = !trust_->certificates.empty() && !trust_->host.empty() &&
                               base::equals_ignoring_ascii_case(url_part(address, CURLUPART_HOST), trust_->host);
    (*error_)[0] = '\0';
    CURL* curl = curl_.get();
    CURLcode set = CURLE_OK;
    auto option = [&](CURLoption name, auto value) {
      if (set == CURLE_OK) set = curl_library().easy_setopt(curl, name, value);
    };
    option(CURLOPT_CURLU, address);
    option(CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    // Set even when empty, so libcurl does not read the variables itself.
    option(CURLOPT_PROXY, proxy.proxy.c_str());
    option(CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    option(CURLOPT_HEADERDATA, &response);
    option(CURLOPT_WRITEDATA, &response);
    if (set != CURLE_OK) return set;
    tls_response = &response;
    const CURLcode done = curl_library().easy_perform(curl);
    tls_response = nullptr;
    return done;
  }

  std::string error_text(CURLcode code) const {
    const std::string text = (*error_)[0] ? error_->data() : curl_library().easy_strerror(code);
    return without_proxy_credentials(text, proxy_);
  }

 private:
  std::expected<void, std::string> configure() {
    CURL* curl = curl_.get();
    CURLcode set = CURLE_OK;
    auto option = [&](CURLoption name, auto value) {
      if (set == CURLE_OK) set = curl_library().easy_setopt(curl, name, value);
    };
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_ERRORBUFFER, error_->data());
    option(CURLOPT_HTTPGET, 1L);
    option(CURLOPT_USERAGENT, script_user_agent);
    option(CURLOPT_HTTPHEADER, accept_.get());
    option(CURLOPT_FOLLOWLOCATION, 0L);
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    option(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    option(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    option(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    option(CURLOPT_HEADERFUNCTION, on_header);
    option(CURLOPT_WRITEFUNCTION, on_body);
    option(CURLOPT_SSL_CTX_FUNCTION, prepare_tls);
    option(CURLOPT_SSL_CTX_DATA, trust_.get());
    if (set != CURLE_OK) return std::unexpected(std::string(curl_library().easy_strerror(set)));
    return {};
  }

  slist_ptr accept_;
  // The proxy of the latest request, whose credentials its error must not show.
  std::string proxy_;
  // Behind pointers: libcurl keeps their addresses while the client moves.
  std::unique_ptr<std::array<char, CURL_ERROR_SIZE>> error_ = std::make_unique<std::array<char, CURL_ERROR_SIZE>>();
  std::unique_ptr<ExtraTrust> trust_ = std::make_unique<ExtraTrust>();
  // Last, so the handle goes before what it points to.
  curl_ptr curl_;
};

std::string fetch_failure(const std::string& url, const std::string& detail) {
  return base::format("fetch script: error sending request for url ({}): {}", url, detail);
}

std::expected<url_ptr, std::string> parse_address(const std::string& text) {
  url_ptr url(curl_library().url());
  if (!url) return std::unexpected(fetch_failure(text, "out of memory"));
  // No scheme guessing: an address without one is an error, not plain HTTP.
  const CURLUcode parsed = curl_library().url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
  if (parsed != CURLUE_OK)
    return std::unexpected(fetch_failure(without_credentials(text), curl_library().url_strerror(parsed)));
  return url;
}

std::expected<url_ptr, std::string> redirect_target(CURLU* from, const std::string& from_text,
                                                    const std::string& location) {
  url_ptr url(curl_library().url_dup(from));
  if (!url) return std::unexpected(fetch_failure(from_text, "out of memory"));
  const CURLUcode parsed =
      curl_library().url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (parsed != CURLUE_OK)
    return std::unexpected(
        fetch_failure(from_text, base::format("redirect to {}: {}", location, curl_library().url_strerror(parsed))));
  return url;
}

}  // namespace

std::expected<std::string, std::string> resolve_script_address(std::string_view url, std::string_view base_url) {
  if (url.starts_with("http://")) return std::unexpected(refused_http_text);
  if (url.starts_with("https://")) return std::string(url);
  std::string address(base_url);
  if (!url.starts_with("/")) address += '/';
  address += url;
  return address;
}

bool is_loopback_host(std::string_view host) {
  return base::equals_ignoring_ascii_case(host, "localhost") || is_loopback_ipv4(host) || is_loopback_ipv6(host);
}

bool plain_http_refused(std::string_view scheme, std::string_view host) {
  return base::equals_ignoring_ascii_case(scheme, "http") && !is_loopback_host(host);
}

std::expected<std::string, std::string> fetch_script(const std::string& url, const FetchOptions& options) {
  auto address = resolve_script_address(url, daemon_link::base_url());
  if (!address) return std::unexpected(address.error());

  const auto deadline = Clock::now() + options.time_limit;
  auto client = Client::build(options);
  if (!client) return std::unexpected(base::format("build http client: {}", client.error()));

  auto target = parse_address(*address);
  if (!target) return std::unexpected(target.error());
  for (int redirects = 0;;) {
    const std::string scheme = url_part(target->get(), CURLUPART_SCHEME);
    // What errors name: the page shows them.
    const std::string shown = without_credentials(url_part(target->get(), CURLUPART_URL));
    if (plain_http_refused(scheme, url_part(target->get(), CURLUPART_HOST))) return std::unexpected(refused_http_text);

    Response response;
    const CURLcode code = client->get(target->get(), scheme, deadline, response);
    if (code != CURLE_OK && !response.stopped_after_headers) {
      if (response.headers_done)
        return std::unexpected(base::format("read script body: error reading response body from url ({}): {}", shown,
                                            client->error_text(code)));
      return std::unexpected(fetch_failure(shown, client->error_text(code)));
    }
    if (is_success(response.status)) {
      if (base::equals_ignoring_ascii_case(scheme, "https") && response.http1 && !response.framed &&
          !response.tls_closed)
        return std::unexpected(base::format(
            "read script body: error reading response body from url ({}): the connection ended before TLS did", shown));
      return decode_body(response.body, charset_of(response.content_type));
    }
    if (!is_redirect(response.status) || response.location.empty())
      return std::unexpected(
          base::format("fetch script status: {}", describe_status(response.status, response.reason, shown)));
    if (redirects == max_redirects)
      return std::unexpected(fetch_failure(shown, base::format("more than {} redirects", max_redirects)));
    auto next = redirect_target(target->get(), shown, response.location);
    if (!next) return std::unexpected(next.error());
    target = std::move(next);
    ++redirects;
  }
}

}  // namespace tembrix::scripts
