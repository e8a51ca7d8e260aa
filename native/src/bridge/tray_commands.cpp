// Tray icons for pages. The page names each icon; clicks on its menu come
// back as "tembrix://menu" (with the icon's identifier) and wheel turns as
// "tembrix://tray", to the page that made it. The program's own icon is out
// of reach.

#include "base/format.h"
#include "bridge/facility_parts.h"
#include "webview/facilities.h"
#include "webview/menus.h"
#include "webview/page_images.h"
#include "webview/page_resources.h"
#include "webview/page_trays.h"

namespace tembrix::bridge {
namespace {

// Wheel turns travel on this channel, so pages that listen for them depend on its exact text.
constexpr const char* tray_event_channel = "tembrix://tray";

using webview::PageTray;
using webview::PageTrayLook;

// The lookup asks for the tray kind as well as the id, since menus are kept in the same resource
// table under ids of their own.
Decoded<std::shared_ptr<PageTray>> tray_of(const FacilitiesPtr& facilities, const Invocation& call) {
  BRIDGE_TRY(id, required_u32(call, "rid"));
  return facilities->get<webview::PageResources>().get<PageTray>(id, webview::ResourceKind::tray);
}

// Images live in a table apart from the other resources, so this number is an image id and not a
// resource id.
Decoded<std::shared_ptr<const webview::Image>> icon_of(const FacilitiesPtr& facilities, const Invocation& call) {
  BRIDGE_TRY(id, required_u32(call, "icon"));
  return facilities->get<webview::PageImages>().get(id);
}

// The picture of an icon that a page receives. A menu id of 0 stands for no menu and is reported
// as null, matching the 0 that lend_menu passes when it takes a menu away; an empty middle-click
// item is reported as null too.
json describe(const PageTray& tray, std::uint32_t rid) {
  return json{{"rid", rid},
              {"id", tray.id()},
              {"tooltip", tray.look().tooltip},
              {"title", tray.look().title},
              {"label", tray.look().label},
              {"visible", tray.look().visible},
              {"menu", tray.menu_id() ? json(tray.menu_id()) : json(nullptr)},
              {"middleClickItem", tray.middle_click_item().empty() ? json(nullptr) : json(tray.middle_click_item())}};
}

// Turns a result without a value into the bridge's null answer, keeping the error text as it is.
Answer done(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(result.error());
  return json(nullptr);
}

// Gives the icon the menu the page names, or takes its menu away if none is named. The menu is
// looked up before the icon is touched, so an unknown id leaves the present menu in place. The id
// goes along with the menu so that describe can report it.
Decoded<void> lend_menu(const FacilitiesPtr& facilities, PageTray& tray, const Invocation& call) {
  BRIDGE_TRY(menu_id, optional_value(call, "menu"));
  if (!menu_id) return tray.set_menu(nullptr, 0);
  // The same key is read again, now as a number: the first read only tells whether a menu was
  // named.
  BRIDGE_TRY(rid, required_u32(call, "menu"));
  BRIDGE_TRY(menu, facilities->get<webview::PageResources>().get<webview::PageMenu>(rid, webview::ResourceKind::menu));
  return tray.set_menu(std::move(menu), rid);
}

// Each tray command names the icon by its resource id.
Command on_tray(const FacilitiesPtr& facilities, std::function<Answer(PageTray&, const Invocation&)> body) {
  return immediate_call([facilities, body = std::move(body)](const Invocation& call) -> Answer {
    // The shared pointer held here keeps the icon alive until the body has finished with its
    // reference.
    BRIDGE_TRY(tray, tray_of(facilities, call));
    return body(*tray, call);
  });
}

// One builder for the text fields of the look, picked by a member pointer. Leaving the text out
// clears the field.
Command set_look_field(const FacilitiesPtr& facilities, const char* key, std::string PageTrayLook::*field) {
  return on_tray(facilities, [key, field](PageTray& tray, const Invocation& call) -> Answer {
    BRIDGE_TRY(text, optional_text(call, key, max_text_bytes));
    // The look is replaced as a whole, so the present one is copied first. Setting a title on a
    // fresh look would lose the tooltip, the label and the visibility.
    PageTrayLook look = tray.look();
    look.*field = text.value_or("");
    tray.set_look(std::move(look));
    return json(nullptr);
  });
}

}  // namespace

void add_tray_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  // Page icons by the page's identifier, to their resource ids.
  auto ids = std::make_shared<std::map<std::string, std::uint32_t>>();
  // Finds the resource id for a page's identifier and drops entries that no longer hold. An icon
  // can be closed through the resource table without this map being told: if "mail" maps to 7 and
  // resource 7 is gone, the entry is erased and "mail" may be used again.
  auto rid_of = [facilities, ids](const std::string& id) -> std::optional<std::uint32_t> {
    auto found = ids->find(id);
    if (found == ids->end()) return std::nullopt;
    auto tray = facilities->get<webview::PageResources>().get<PageTray>(found->second, webview::ResourceKind::tray);
    // Comparing the identifier also catches a resource id that has come to belong to another icon.
    if (!tray || (*tray)->id() != id) {
      ids->erase(found);
      return std::nullopt;
    }
    return found->second;
  };

  // The arguments are decoded before the icon is created, so a malformed one leaves nothing
  // behind. The resource id is handed out last, once the menu and the middle-click item have been
  // accepted.
  table.add("tray.new", immediate_call([facilities, ids, rid_of](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, required_text(call, "id", 64));
              if (auto checked = webview::PageTrays::check_id(id); !checked) return std::unexpected(checked.error());
              // Asking rid_of rather than the map itself lets a page reuse the identifier of an
              // icon that has been closed.
              if (rid_of(id)) return std::unexpected(base::format("tray: the page has a tray icon {} already", id));
              BRIDGE_TRY(icon, icon_of(facilities, call));
              PageTrayLook look;
              BRIDGE_TRY(tooltip, optional_text(call, "tooltip", max_text_bytes));
              BRIDGE_TRY(title, optional_text(call, "title", max_text_bytes));
              BRIDGE_TRY(label, optional_text(call, "label", max_text_bytes));
              BRIDGE_TRY(visible, optional_bool(call, "visible"));
              BRIDGE_TRY(middle, optional_text(call, "middleClickItem", 256));
              look.tooltip = tooltip.value_or("");
              look.title = title.value_or("");
              look.label = label.value_or("");
              // A new icon is visible unless the page says otherwise.
              look.visible = visible.value_or(true);
              // The facilities hold the icon through their resource table, and the icon holds the
              // scroll callback. A strong pointer in that callback would close a circle and keep
              // them all alive for good.
              auto weak = std::weak_ptr<webview::Facilities>(facilities);
              // Copied because the callback outlives this call; it sends later wheel turns to the
              // page that made the icon.
              const std::string owner = call.page;
              BRIDGE_TRY(
                  tray, facilities->get<webview::PageTrays>().create(
                            id, *icon, look, [weak, owner, id](int delta, const std::string& direction) {
                              // Once the facilities are gone the lock fails and the wheel turn is
                              // dropped.
                              if (auto facilities = weak.lock())
                                facilities->emit_to_page(
                                    owner, tray_event_channel,
                                    json{{"tray", id}, {"kind", "scroll"}, {"delta", delta}, {"direction", direction}});
                            }));
              // A refusal here or below returns before the icon has a resource id or a map entry,
              // so the identifier stays free.
              if (auto lent = lend_menu(facilities, *tray, call); !lent) return std::unexpected(lent.error());
              if (middle)
                if (auto set = tray->set_middle_click_item(*middle); !set) return std::unexpected(set.error());
              // The resource is registered under the owning page first; the map learns the
              // identifier only if that succeeds.
              BRIDGE_TRY(rid, facilities->get<webview::PageResources>().add(webview::ResourceKind::tray, owner, tray));
              (*ids)[id] = rid;
              return describe(*tray, rid);
            }));
  table.add("tray.get_by_id", immediate_call([facilities, rid_of](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, required_text(call, "id", 64));
              auto rid = rid_of(id);
              // An unknown identifier is a plain null here, whereas tray.remove_by_id treats it as
              // an error.
              if (!rid) return json(nullptr);
              BRIDGE_TRY(tray,
                         facilities->get<webview::PageResources>().get<PageTray>(*rid, webview::ResourceKind::tray));
              return describe(*tray, *rid);
            }));
  table.add("tray.remove_by_id", immediate_call([facilities, rid_of](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, required_text(call, "id", 64));
              if (auto checked = webview::PageTrays::check_id(id); !checked) return std::unexpected(checked.error());
              auto rid = rid_of(id);
              if (!rid) return std::unexpected(base::format("tray: the page has no tray icon {}", id));
              // The map entry is left behind; the next rid_of for this identifier finds the
              // resource closed and erases it.
              return done(facilities->get<webview::PageResources>().close(*rid));
            }));
  table.add("tray.list", immediate_call([facilities, ids, rid_of](const Invocation&) -> Answer {
              json out = json::array();
              // The names are copied first because rid_of may erase from the map, which would
              // invalidate the iterator of a loop running over it. Closed icons are skipped, and
              // the rest come out sorted by identifier, the order of the map.
              std::vector<std::string> names;
              for (const auto& [id, rid] : *ids) names.push_back(id);
              for (const auto& id : names)
                if (auto rid = rid_of(id)) out.push_back(json{{"rid", *rid}, {"id", id}});
              return out;
            }));
  table.add("tray.set_icon", on_tray(facilities, [facilities](PageTray& tray, const Invocation& call) -> Answer {
              // The new image is looked up first, so an unknown id leaves the icon with the image
              // it has.
              BRIDGE_TRY(icon, icon_of(facilities, call));
              return done(tray.set_icon(*icon));
            }));
  table.add("tray.set_menu", on_tray(facilities, [facilities](PageTray& tray, const Invocation& call) -> Answer {
              return done(lend_menu(facilities, tray, call));
            }));
  table.add("tray.set_tooltip", set_look_field(facilities, "tooltip", &PageTrayLook::tooltip));
  table.add("tray.set_title", set_look_field(facilities, "title", &PageTrayLook::title));
  table.add("tray.set_label", set_look_field(facilities, "label", &PageTrayLook::label));
  table.add("tray.set_visible", on_tray(facilities, [](PageTray& tray, const Invocation& call) -> Answer {
              // Required here, unlike in tray.new: a call without it is refused rather than taken
              // as true.
              BRIDGE_TRY(visible, required_bool(call, "visible"));
              PageTrayLook look = tray.look();
              look.visible = visible;
              tray.set_look(std::move(look));
              return json(nullptr);
            }));
  table.add("tray.set_middle_click_item", on_tray(facilities, [](PageTray& tray, const Invocation& call) -> Answer {
              // Leaving the item out passes an empty text, the value that describe reports as
              // null.
              BRIDGE_TRY(item, optional_text(call, "item", 256));
              return done(tray.set_middle_click_item(item.value_or("")));
            }));
}

}  // namespace tembrix::bridge
