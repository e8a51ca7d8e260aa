// Menus in the real window: built and changed by the embedded page and by a
// page of the origin, popped up at a point and at the pointer, activated
// with the keyboard; bad menus refused; a page's menus gone with it.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { launch, missingSetup, origin, originPort, serveHttps, screenshot } from "./harness.mjs";
import { screensDir } from "./desktop_input.mjs";

const skip = missingSetup();

const items = [
  { id: "open", text: "Open", accelerator: "Ctrl+O" },
  { id: "wrap", text: "Wrap lines", checked: false },
  { kind: "separator" },
  { id: "more", text: "More", items: [{ id: "about", text: "About" }, { id: "help", text: "Help", enabled: false }] },
];

describe("menus end to end", { skip: skip ?? false }, () => {
  let app, site;
  before(async () => {
    site = await serveHttps(originPort, {
      "/a.html": { body: "<!doctype html><title>a</title>" },
      "/b.html": { body: "<!doctype html><title>b</title>" },
    });
    app = await launch();
  });
  after(async () => {
    await app?.stop();
    await site?.close();
  });

  const run = (fn, ...args) => app.session.run(fn, ...args);
  const keys = (...names) => execFileSync("xdotool", ["key", "--delay", "80", ...names]);

  // Pops the menu up and presses `names`; resolves with what the page heard.
  async function popupAndPress(rid, where, names, shot) {
    await run(`async (rid, where) => { window.__heard = []; await __DESKTOP__.menu.popup({ rid, ...where }); }`, rid, where);
    await new Promise((r) => setTimeout(r, 300));
    if (shot) screenshot(path.join(screensDir, shot));
    keys(...names);
    return app.session.waitFor(`() => window.__heard.length > 0 && window.__heard`, { what: `an activation after ${names.join(" ")}` });
  }

  async function checkMenus(where) {
    const rid = await run(`async (items) => {
      await __DESKTOP__.menu.onActivate((e) => window.__heard.push(e.payload));
      return (await __DESKTOP__.menu.new({ items })).rid;
    }`, items);
    assert.equal(typeof rid, "number");
    assert.deepEqual(await popupAndPress(rid, { x: 40, y: 40 }, ["Down", "Return"], where === "embedded" ? "menu-popup.png" : null),
      [{ menu: rid, item: "open" }], where);
    assert.deepEqual(await popupAndPress(rid, { x: 40, y: 40 }, ["Down", "Down", "Return"]), [{ menu: rid, item: "wrap", checked: true }]);
    assert.equal(await run(`(rid) => __DESKTOP__.menu.isChecked({ rid, item: "wrap" })`, rid), true);
    // Into the submenu; its disabled item cannot be reached.
    assert.deepEqual(await popupAndPress(rid, { x: 40, y: 40 }, ["Up", "Right", "Return"]), [{ menu: rid, item: "about" }]);

    const changed = await run(`async (rid) => {
      const m = __DESKTOP__.menu;
      await m.setText({ rid, item: "open", text: "Open…" });
      await m.setEnabled({ rid, item: "open", enabled: false });
      await m.setChecked({ rid, item: "wrap", checked: false });
      await m.setAccelerator({ rid, item: "wrap", accelerator: "Alt+W" });
      await m.append({ rid, items: [{ id: "quit", text: "Quit" }] });
      await m.prepend({ rid, items: [{ id: "top", text: "Top" }] });
      await m.insert({ rid, parent: "more", position: 0, items: [{ id: "news", text: "News" }] });
      await m.remove({ rid, item: "help" });
      await m.removeAt({ rid, position: 1 });
      return {
        items: (await m.items({ rid })).map((i) => i.id || i.kind),
        sub: (await m.items({ rid, parent: "more" })).map((i) => i.id),
        wrap: await m.get({ rid, item: "wrap" }),
        text: await m.text({ rid, item: "quit" }),
        enabled: await m.isEnabled({ rid, item: "quit" }),
        accelerator: await m.accelerator({ rid, item: "quit" }),
      };
    }`, rid);
    assert.deepEqual(changed, {
      items: ["top", "wrap", "separator", "more", "quit"],
      sub: ["news", "about"],
      wrap: { id: "wrap", kind: "check", text: "Wrap lines", enabled: true, checked: false, accelerator: "Alt+W" },
      text: "Quit",
      enabled: true,
      accelerator: null,
    });
    // The widgets follow the model: "top" is first now.
    assert.deepEqual(await popupAndPress(rid, { x: 60, y: 60 }, ["Down", "Return"]), [{ menu: rid, item: "top" }]);
    return rid;
  }

  test("the embedded page builds, changes, pops up and hears its menu", async () => {
    await checkMenus("embedded");
  });

  test("a page of the origin does too, at the pointer; its menus go with it", async () => {
    await app.session.navigate(`${origin}/a.html`);
    const rid = await checkMenus("origin");
    const position = await run(`() => __DESKTOP__.window.innerPosition()`);
    execFileSync("xdotool", ["mousemove", String(position.x + 300), String(position.y + 200)]);
    assert.deepEqual(await popupAndPress(rid, {}, ["Down", "Return"]), [{ menu: rid, item: "top" }]);
    await app.session.navigate(`${origin}/b.html`);
    assert.equal(await run(`(rid) => __DESKTOP__.menu.popup({ rid })`, rid), `REJECTED: no menu with id ${rid}`);
  });

  test("bad menus are refused with clear texts", async () => {
    const got = await run(`async () => {
      const m = __DESKTOP__.menu;
      const huge = Array.from({ length: 10000 }, (_, i) => ({ id: "i" + i, text: "Item " + i }));
      let deep = { id: "leaf", text: "leaf" };
      for (let i = 0; i < 9; i++) deep = { id: "d" + i, text: "d", items: [deep] };
      const { rid } = await m.new({ items: [{ id: "a", text: "A" }] });
      const out = [];
      for (const attempt of [
        () => m.new({ items: huge }),
        () => m.new({ items: [deep] }),
        () => m.new({ items: [{ id: "a", text: "A" }, { id: "a", text: "again" }] }),
        () => m.new({ items: [{ text: "no id" }] }),
        () => m.new({ items: [{ id: "x", kind: "radio" }] }),
        () => m.new({ items: "a" }),
        () => m.new({ items: [{ id: "x", text: "a\\u0000b" }] }),
        () => m.new({ items: [{ id: "x", accelerator: "Hyper+Q" }] }),
        () => m.setChecked({ rid, item: "a", checked: true }),
        () => m.setText({ rid, item: "nope", text: "t" }),
        () => m.popup({ rid, x: 5 }),
        () => m.items({ rid: 424242 }),
        () => m.new({ items: [] }).then(({ rid }) => m.popup({ rid })),
      ]) out.push(await attempt().then((v) => "resolved " + JSON.stringify(v), String));
      return out;
    }`);
    assert.deepEqual(got, [
      "menu: more than 1000 items",
      "menu: submenus deeper than 8",
      "menu: the id a is used twice",
      "menu: an item needs an id",
      'invalid args `items[0].kind` for command `menu.new`: invalid value: "radio", expected normal, check, separator or submenu',
      'invalid args `items` for command `menu.new`: invalid type: string "a", expected a sequence',
      "invalid args `items[0].text` for command `menu.new`: invalid value: the text holds a NUL character",
      'menu: the accelerator "Hyper+Q" is not like Ctrl+Shift+S',
      "menu: item a is no check item",
      "menu: no item nope",
      "invalid args `y` for command `menu.popup`: invalid value: give both x and y, or neither",
      "no menu with id 424242",
      "menu: the menu has no items",
    ]);
  });
});
