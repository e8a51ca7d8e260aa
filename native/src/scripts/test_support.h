#pragma once
// Test peers for the script commands: a loopback script origin (Node.js, HTTPS
// with a throwaway certificate, plus plain HTTP) and recording stand-ins for
// the privilege helper and systemctl. Header-only so it stays out of the
// program's library.

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/handle.h"
#include "base/process.h"
#include "testing/fixtures.h"

namespace tembrix::scripts {

inline bool have_program(const char* name) {
  base::gchar_ptr found(g_find_program_in_path(name));
  return static_cast<bool>(found);
}

// The origin's routes are in testdata/https_server.mjs.
class ScriptServer {
 public:
  // Nothing when node or openssl is missing, or the server did not come up.
  static std::unique_ptr<ScriptServer> start(const std::string& alt_names = "DNS:localhost,IP:127.0.0.1") {
    if (!have_program("node") || !have_program("openssl")) return nullptr;
    auto server = std::unique_ptr<ScriptServer>(new ScriptServer);
    const std::filesystem::path cert = server->dir_ / "cert.pem";
    const std::filesystem::path key = server->dir_ / "key.pem";
    base::ProcessSpec openssl;
    openssl.argv = {"openssl",    "req",   "-x509",         "-newkey",    "rsa:2048",
                    "-nodes",     "-subj", "/CN=localhost", "-addext",    "subjectAltName=" + alt_names,
                    "-days",      "2",     "-keyout",       key.string(), "-out",
                    cert.string()};
    auto made = base::run_and_wait(openssl);
    if (!made || made->exit_code != 0) return nullptr;
    server->cert_pem_ = testing::read_file(cert);

    const std::string script = std::string(TEMBRIX_SOURCE_DIR) + "/native/src/scripts/testdata/https_server.mjs";
    const gchar* argv[] = {"node", script.c_str(), cert.c_str(), key.c_str(), nullptr};
    base::error_ptr error;
    server->child_ =
        base::gobject_ptr<GSubprocess>::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out()));
    if (!server->child_) return nullptr;
    auto lines = base::gobject_ptr<GDataInputStream>::adopt(
        g_data_input_stream_new(g_subprocess_get_stdout_pipe(server->child_.get())));
    base::gchar_ptr line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    if (!line) return nullptr;
    const auto ports = nlohmann::json::parse(line.get(), nullptr, false);
    if (!ports.is_object()) return nullptr;
    server->https_port_ = ports.value("https", 0);
    server->http_port_ = ports.value("http", 0);
    return server;
  }

  ~ScriptServer() {
    if (child_) {
      g_subprocess_force_exit(child_.get());
      g_subprocess_wait(child_.get(), nullptr, nullptr);
    }
  }

  std::string https_origin() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
  std::string http_origin() const { return "http://127.0.0.1:" + std::to_string(http_port_); }
  int https_port() const { return https_port_; }
  const std::string& cert_pem() const { return cert_pem_; }

 private:
  ScriptServer() = default;
  testing::TempDir dir_{"tembrix-origin-"};
  base::gobject_ptr<GSubprocess> child_;
  std::string cert_pem_;
  int https_port_ = 0;
  int http_port_ = 0;
};

// Every variable a download might take a proxy from, cleared for a test.
class NoProxyEnvironment {
 public:
  NoProxyEnvironment() {
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"})
      cleared_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
  }

 private:
  std::vector<std::unique_ptr<testing::ScopedEnv>> cleared_;
};

// A privilege-helper stand-in that records its call (see
// testing::recorded_calls) and then runs its arguments as a command,
// as the same user: `pkexec bash -c LINE` runs LINE. `extra` runs first.
inline void write_recording_helper(const std::filesystem::path& bin, const std::string& name,
                                   const std::filesystem::path& record_dir, const std::string& extra = "") {
  testing::write_recording_program(bin, name, record_dir, extra + "exec \"$@\"\n");
}

// PATH for a test: `bin` first, then the program's own.
inline std::string path_with(const std::filesystem::path& bin) {
  const char* own = std::getenv("PATH");
  return bin.string() + ":" + (own ? own : "/usr/bin:/bin");
}

// The places a script test runs in: a throwaway home, temporary directory and
// program directory (first on PATH, for stand-in helpers), and a directory
// for what those stand-ins record. Members keep the fixtures' own names.
struct ScriptSandbox {
  ScriptSandbox() {
    std::filesystem::create_directories(bin_.path());
    std::filesystem::create_directories(records_.path());
  }

  testing::TempDir home_{"tembrix-home-"};
  testing::TempDir tmp_{"tembrix-tmp-"};
  testing::TempDir bin_{"tembrix-bin-"};
  testing::TempDir records_{"tembrix-records-"};
  testing::ScopedEnv home_env_{"HOME", home_.path().string()};
  testing::ScopedEnv tmp_env_{"TMPDIR", tmp_.path().string()};
  testing::ScopedEnv user_env_{"USER", "alice"};
  testing::ScopedEnv path_env_{"PATH", path_with(bin_.path())};
};

}  // namespace tembrix::scripts
