#include "config/app_config.h"

// The only file that sees the build settings, so changing the origin rebuilds
// one file.
#include "build_config.h"

namespace tembrix::config {

std::string built_in_origin() { return build_config::origin; }
std::string product_domain() { return build_config::product_domain; }
std::string dev_cert_pem() { return build_config::dev_cert_pem; }
std::string support_email() { return build_config::support_email; }
bool test_hooks() { return build_config::test_hooks; }

}  // namespace tembrix::config
