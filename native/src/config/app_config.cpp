#include "config/app_config.h"

// The only file that sees the build settings, so changing the origin rebuilds
// one file.
#include "build_config.h"

#include <string_view>

namespace tembrix::config {

// The build refuses a product domain found in the embedded pages' origin; that
// check must be about the origin the program really uses.
constexpr std::string_view checked_pages_origin = build_config::pages_origin;
static_assert(std::string_view(pages_root).starts_with(checked_pages_origin) &&
                  std::string_view(pages_root).substr(checked_pages_origin.size()) == "/",
              "native/CMakeLists.txt checks the product domain against another embedded origin");

std::string built_in_origin() { return build_config::origin; }
std::string product_domain() { return build_config::product_domain; }
std::string dev_cert_pem() { return build_config::dev_cert_pem; }
std::string support_email() { return build_config::support_email; }
bool test_hooks() { return build_config::test_hooks; }

}  // namespace tembrix::config
