// Images and closing resources. Decoding runs on the background runtime; the
// page's table of resources is kept on the UI thread.

#include <atomic>

#include "base/format.h"
#include "bridge/facility_parts.h"
#include "webview/facilities.h"
#include "webview/images.h"
#include "webview/page_images.h"
#include "webview/page_resources.h"
#include "webview/runtime.h"
#include "webview/ui_thread.h"

namespace tembrix::bridge {
namespace {

constexpr int max_decoding = 4;

// Bytes as base64 text, or as a sequence of numbers 0..255.
Decoded<std::vector<std::uint8_t>> byte_argument(const Invocation& call, const std::string& key) {
  BRIDGE_TRY(value, required_value(call, key));
  if (value.is_string()) {
    auto bytes = webview::decode_base64(value.get_ref<const std::string&>());
    if (!bytes) return std::unexpected(invalid_args(key, call.command, "invalid value: " + bytes.error()));
    return std::move(*bytes);
  }
  if (value.is_array()) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& item : value) {
      // Only whole numbers pass: 1.5 is refused here by its type, 256 below by its range.
      if (!item.is_number_unsigned() && !item.is_number_integer())
        return std::unexpected(
            invalid_args(key, call.command, base::format("invalid type: {}, expected a byte", describe_value(item))));
      // An unsigned value too large for a signed 64-bit number turns negative here, so the range
      // check refuses it too: 18446744073709551615 becomes -1.
      const auto n = item.get<std::int64_t>();
      if (n < 0 || n > 255)
        return std::unexpected(
            invalid_args(key, call.command, base::format("invalid value: {}, expected a byte", describe_value(item))));
      bytes.push_back(static_cast<std::uint8_t>(n));
    }
    return bytes;
  }
  return std::unexpected(invalid_args(
      key, call.command,
      base::format("invalid type: {}, expected base64 text or a sequence of bytes", describe_value(value))));
}

// Runs `make` on the background runtime, then keeps the image for the page
// on the UI thread. Few decodes run at once: a page decoding in a loop waits
// for its earlier images instead of filling the machine.
Decoded<void> make_image(const FacilitiesPtr& facilities, const std::shared_ptr<std::atomic<int>>& decoding,
                         const Invocation& call, LaterAnswer reply,
                         std::function<std::expected<webview::Image, std::string>()> make) {
  // The slot is taken before the limit is checked, so two calls cannot both get the last one. With
  // four decodes running, the next call reads 4, gives its slot back and is refused at once; it is
  // not queued.
  if (decoding->fetch_add(1) >= max_decoding) {
    decoding->fetch_sub(1);
    return std::unexpected(base::format("image: {} images are being decoded already; wait for them", max_decoding));
  }
  // Read before the work starts. If the count has moved by the time the UI step runs, the page
  // that asked is gone.
  const std::uint64_t turn = facilities->page_turns();
  webview::run_in_background(
      [facilities, decoding, turn, owner = call.page, reply = std::move(reply), make = std::move(make)] {
        // Holding the result by shared pointer lets the UI callback move the pixels out instead of
        // copying them.
        auto image = std::make_shared<std::expected<webview::Image, std::string>>(make());
        // The slot covers the decoding alone. It is given back for a failed decode as well, and
        // before the UI thread has stored the image.
        decoding->fetch_sub(1);
        webview::post_to_ui([facilities, turn, owner, reply, image] {
          if (facilities->page_turns() != turn) return reply(std::unexpected("image: the page went away"));
          if (!*image) return reply(std::unexpected(image->error()));
          // Read now, because the move into the page's table takes the image's contents.
          const int width = (*image)->width, height = (*image)->height;
          auto id = facilities->get<webview::PageImages>().add(owner, std::move(**image));
          if (!id) return reply(std::unexpected(id.error()));
          reply(json{{"rid", *id}, {"width", width}, {"height", height}});
        });
      });
  // Success here means only that the work was started. The image's id, or a later failure, comes
  // through `reply`.
  return {};
}

Decoded<std::uint32_t> resource_id(const Invocation& call) { return required_u32(call, "rid"); }

}  // namespace

void add_image_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  // One count serves the three commands that make images, so the limit holds for them together:
  // two image.from_bytes and two image.new calls in progress leave no slot for image.from_path.
  auto decoding = std::make_shared<std::atomic<int>>(0);
  table.add("image.from_bytes",
            deferred_call([facilities, decoding](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
              // The argument is turned into bytes before a slot is taken, so a malformed one never
              // counts against the limit. Only the picture's own decoding moves to the background.
              BRIDGE_TRY(bytes, byte_argument(call, "bytes"));
              return make_image(facilities, decoding, call, std::move(reply),
                                [bytes = std::move(bytes)] { return webview::decode_image(bytes); });
            }));
  table.add("image.from_path",
            deferred_call([facilities, decoding](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
              BRIDGE_TRY(path, required_text(call, "path", max_path_bytes));
              // A relative path would depend on the process's working directory. The empty path
              // fails this test too.
              if (!path.starts_with("/"))
                return std::unexpected(invalid_args("path", call.command, "invalid value: the path is not absolute"));
              return make_image(facilities, decoding, call, std::move(reply),
                                [path = std::move(path)] { return webview::decode_image_file(path); });
            }));
  table.add("image.new",
            deferred_call([facilities, decoding](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
              BRIDGE_TRY(rgba, byte_argument(call, "rgba"));
              BRIDGE_TRY(width, required_u32(call, "width"));
              BRIDGE_TRY(height, required_u32(call, "height"));
              // The closure gives its pixels away, so it is mutable and good for one call, which
              // is all make_image makes of it.
              return make_image(facilities, decoding, call, std::move(reply),
                                [rgba = std::move(rgba), width, height]() mutable {
                                  return webview::image_from_rgba(std::move(rgba), width, height);
                                });
            }));
  table.add("image.size", immediate_call([facilities](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, resource_id(call));
              BRIDGE_TRY(image, facilities->get<webview::PageImages>().get(id));
              return json{{"width", image->width}, {"height", image->height}};
            }));
  table.add("image.rgba", deferred_call([facilities](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
              BRIDGE_TRY(id, resource_id(call));
              // Looked up before going to the background, because the page's table belongs to the
              // UI thread.
              BRIDGE_TRY(image, facilities->get<webview::PageImages>().get(id));
              webview::run_in_background([image, reply = std::move(reply)] {
                // Base64 adds a third: a 1920 by 1080 picture at four bytes a pixel is 8294400
                // bytes and becomes 11059200 characters. That work is kept off the UI thread,
                // which only sends the answer.
                auto text = std::make_shared<std::string>(webview::encode_base64(image->rgba));
                webview::post_to_ui([text, reply] { reply(json(std::move(*text))); });
              });
              return {};
            }));
  // Works on the table of resources itself and not on one kind, so it closes menus as well as
  // images.
  table.add("resources.close", immediate_call([facilities](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, resource_id(call));
              auto closed = facilities->get<webview::PageResources>().close(id);
              if (!closed) return std::unexpected(closed.error());
              return json(nullptr);
            }));
}

}  // namespace tembrix::bridge
