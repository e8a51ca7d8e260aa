// Tray icons made by pages, read and clicked through the stand-in tray host:
// the icon's title, label, status and menu as a panel sees them, menu clicks,
// the middle click and the wheel sent back to the page, the program's own
// icon out of reach, and a page's icons gone with it.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, missingSetup, origin, originPort, serveHttps, until, startTrayHost } from "./harness.mjs";
import { png } from "./png.mjs";

const skip = missingSetup();

describe("page tray icons end to end", { skip: skip ?? false }, () => {
  let app, site, tray;
  before(async () => {
    site = await serveHttps(originPort, {
      "/a.html": { body: "<!doctype html><title>a</title>" },
      "/b.html": { body: "<!doctype html><title>b</title>" },
    });
    tray = await startTrayHost();
    app = await launch();
    await until(async () => (await tray.ask("ids")).includes("tembrix-tray"), 30000, "the program's own icon");
  });
  after(async () => {
    await app?.stop();
    tray?.stop();
    await site?.close();
  });

  const run = (fn, ...args) => app.session.run(fn, ...args);
  const icon = png(22, 22).toString("base64");
  const pageItems = async () => (await tray.ask("ids")).filter((id) => id.startsWith("page-tray-"));

  // Makes an icon with a menu from the page; resolves with what tray.new gave.
  async function makeIcon(id) {
    return run(`async (id, icon) => {
      window.__heard = [];
      await __DESKTOP__.menu.onActivate((e) => window.__heard.push(e.payload));
      await __DESKTOP__.tray.onEvent((e) => window.__heard.push(e.payload));
      const image = await __DESKTOP__.core.invoke("image.from_bytes", { bytes: icon });
      const { rid: menu } = await __DESKTOP__.menu.new({ items: [
        { id: "show", text: "Show agent" }, { kind: "separator" }, { id: "pause", text: "Pause", checked: false } ] });
      return __DESKTOP__.tray.new({ id, icon: image.rid, tooltip: "Agent: idle", label: "3", menu, middleClickItem: "show" });
    }`, id, icon);
  }

  async function selectNewestPageItem(before) {
    let fresh = [];
    await until(async () => (fresh = (await pageItems()).filter((id) => !before.includes(id))).length > 0, 30000, "the page's icon");
    assert.equal(await tray.ask(`select ${fresh[fresh.length - 1]}`), true);
  }

  const heard = () => app.session.waitFor(`() => window.__heard.length > 0 && window.__heard.splice(0)`, { what: "the page to hear its icon" });

  async function checkIcon(where) {
    const before = await pageItems();
    const made = await makeIcon("agent-status");
    assert.equal(made.id, "agent-status", where);
    assert.equal(made.tooltip, "Agent: idle");
    await selectNewestPageItem(before);
    const props = await tray.ask("props");
    assert.equal(props.Title, "Agent: idle");
    assert.equal(props.XAyatanaLabel, "3");
    assert.equal(props.Status, "Active");
    const layout = await tray.ask("layout");
    assert.deepEqual(layout.map((n) => (n.type === "separator" ? "—" : n.label)), ["Show agent", "—", "Pause"]);

    assert.equal(await tray.ask(`click ${layout.find((n) => n.label === "Pause").id}`), true);
    assert.deepEqual(await heard(), [{ menu: made.menu, item: "pause", checked: true, tray: "agent-status" }]);
    assert.equal(await tray.ask("secondary"), true);
    assert.deepEqual(await heard(), [{ menu: made.menu, item: "show", tray: "agent-status" }]);
    assert.equal(await tray.ask("scroll 2 vertical"), true);
    const [wheel] = await heard();
    assert.deepEqual({ ...wheel, direction: wheel.direction === "down" || wheel.direction === "up" ? "vertical" : wheel.direction },
      { tray: "agent-status", kind: "scroll", delta: 2, direction: "vertical" });

    const state = await run(`async (rid, menu) => {
      const t = __DESKTOP__.tray;
      await t.setTitle({ rid, title: "Agent: busy" });
      await t.setLabel({ rid, label: "" });
      await __DESKTOP__.menu.setText({ rid: menu, item: "show", text: "Show the agent" });
      await t.setVisible({ rid, visible: false });
      const image = await __DESKTOP__.image.new({ rgba: new Uint8Array(16 * 16 * 4).fill(200), width: 16, height: 16 });
      await t.setIcon({ rid, icon: image.rid });
      return { byId: await t.getById({ id: "agent-status" }), list: await t.list() };
    }`, made.rid, made.menu);
    assert.equal(state.byId.title, "Agent: busy");
    assert.equal(state.byId.visible, false);
    assert.deepEqual(state.list, [{ rid: made.rid, id: "agent-status" }]);
    await until(async () => (await tray.ask("props")).Status === "Passive", 5000, "the icon to hide");
    const after = await tray.ask("props");
    assert.equal(after.Title, "Agent: busy");
    assert.notEqual(after.IconName, props.IconName, "a new image");
    await until(async () => (await tray.ask("layout"))[0]?.label === "Show the agent", 5000, "the menu to follow its model");
    // The middle click still reaches the item after the menu was built anew.
    assert.equal(await tray.ask("secondary"), true);
    assert.deepEqual(await heard(), [{ menu: made.menu, item: "show", tray: "agent-status" }]);
    return made;
  }

  test("the embedded page makes an icon, changes it and hears its clicks", async () => {
    const made = await checkIcon("embedded");
    assert.equal(await run(`() => __DESKTOP__.tray.removeById({ id: "agent-status" })`), null);
    await until(async () => (await tray.ask("props")) === null, 10000, "the icon to go");
    assert.equal(await run(`(rid) => __DESKTOP__.tray.setLabel({ rid, label: "x" })`, made.rid), `REJECTED: no tray icon with id ${made.rid}`);
  });

  test("the program's own icon is out of reach, and bad icons are refused", async () => {
    const got = await run(`async (icon) => {
      const t = __DESKTOP__.tray;
      const image = await __DESKTOP__.core.invoke("image.from_bytes", { bytes: icon });
      const big = await __DESKTOP__.image.new({ rgba: new Uint8Array(300 * 300 * 4), width: 300, height: 300 });
      const out = [];
      for (const attempt of [
        () => t.new({ id: "tembrix-tray", icon: image.rid }),
        () => t.removeById({ id: "tembrix-tray" }),
        () => t.getById({ id: "tembrix-tray" }),
        () => t.new({ id: "has space", icon: image.rid }),
        () => t.new({ id: "x" }),
        () => t.new({ id: "x", icon: big.rid }),
        () => t.new({ id: "x", icon: image.rid, menu: 999999 }),
        () => t.new({ id: "dup", icon: image.rid }).then(() => t.new({ id: "dup", icon: image.rid })),
        () => t.setMiddleClickItem({ rid: 0, item: "x" }),
      ]) out.push(await attempt().then((v) => "resolved " + JSON.stringify(v && v.id !== undefined ? { id: v.id } : v), String));
      return out;
    }`, icon);
    assert.deepEqual(got, [
      "tray: the identifier tembrix-tray belongs to the program",
      "tray: the identifier tembrix-tray belongs to the program",
      "resolved null",
      'tray: the identifier "has space" is not 1 to 64 letters, digits and ._-',
      "command tray.new missing required key icon",
      "tray: the icon is 300 x 300, larger than 256 x 256",
      "no menu with id 999999",
      "tray: the page has a tray icon dup already",
      "no tray icon with id 0",
    ]);
    assert.equal(await tray.ask("select tembrix-tray"), true);
    const own = await tray.ask("layout");
    assert.ok(own.some((n) => n.label === "Quit Tembrix"), "the program's menu is untouched");
  });

  test("a page of the origin makes icons in a loop up to the bound; they go when it goes", async () => {
    await app.session.navigate(`${origin}/a.html`);
    assert.deepEqual(await pageItems().then(async (ids) => {
      const alive = [];
      for (const id of ids) if (await tray.ask(`select ${id}`) && (await tray.ask("props")) !== null) alive.push(id);
      return alive;
    }), [], "the embedded page's icons went with it");
    await checkIcon("origin");
    const outcomes = await run(`async (icon) => {
      const image = await __DESKTOP__.core.invoke("image.from_bytes", { bytes: icon });
      const out = [];
      for (let i = 0; i < 12; i++) out.push(await __DESKTOP__.tray.new({ id: "loop-" + i, icon: image.rid }).then(() => "made", String));
      return out;
    }`, icon);
    assert.deepEqual(outcomes, [...Array(7).fill("made"), ...Array(5).fill("tray: the page has 8 tray icons already; remove some first")]);
    await app.session.navigate(`${origin}/b.html`);
    await until(async () => {
      for (const id of await pageItems()) if (await tray.ask(`select ${id}`) && (await tray.ask("props")) !== null) return false;
      return true;
    }, 15000, "every page icon to go");
    assert.equal(await tray.ask("select tembrix-tray"), true);
    assert.equal((await tray.ask("props")).Id, "tembrix-tray");
  });

  test("a middle click taken back, or whose item went, activates nothing", async () => {
    await app.session.navigate(`${origin}/b.html`);
    const before = await pageItems();
    const made = await run(`async (icon) => {
      window.__heard = [];
      await __DESKTOP__.menu.onActivate((e) => window.__heard.push(e.payload));
      const image = await __DESKTOP__.core.invoke("image.from_bytes", { bytes: icon });
      const { rid: menu } = await __DESKTOP__.menu.new({ items: [{ id: "show", text: "Show" }, { id: "other", text: "Other" }] });
      return __DESKTOP__.tray.new({ id: "middle", icon: image.rid, menu, middleClickItem: "show" });
    }`, icon);
    await selectNewestPageItem(before);
    const clickShown = async (label) => {
      await until(async () => (await tray.ask("layout")).some((n) => n.label === label), 5000, `the item ${label}`);
      assert.equal(await tray.ask(`click ${(await tray.ask("layout")).find((n) => n.label === label).id}`), true);
    };
    for (const [what, change, clicked] of [
      ["taken back", `(rid) => __DESKTOP__.tray.setMiddleClickItem({ rid, item: "" })`, "Other"],
      ["its item removed", `async (rid, menu) => { await __DESKTOP__.tray.setMiddleClickItem({ rid, item: "other" });
        await __DESKTOP__.menu.remove({ rid: menu, item: "other" }); }`, "Show"],
    ]) {
      await run(change, made.rid, made.menu);
      assert.equal((await run(`() => __DESKTOP__.tray.getById({ id: "middle" })`)).middleClickItem, null, what);
      assert.equal(await tray.ask("secondary"), true);
      // The click comes after the middle click: heard alone, nothing came first.
      await clickShown(clicked);
      assert.deepEqual(await heard(), [{ menu: made.menu, item: clicked.toLowerCase(), tray: "middle" }], what);
    }
  });
});
