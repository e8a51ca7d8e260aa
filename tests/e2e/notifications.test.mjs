// Notifications in the real window against the stand-in notification
// service: shown with their buttons, actions and dismissals sent by the
// service back to the page that showed them (and no other), channels, action
// types, batches, cancelling, a storm and a hung service; the web platform's
// Notification API for an allowed page and refused to a foreign one; every
// other permission denied.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launch, missingSetup, origin, originPort, serveHttps, freePort, until, startNotificationService } from "./harness.mjs";

const skip = missingSetup();

describe("notifications end to end", { skip: skip ?? false }, () => {
  let app, site, foreign, service;
  before(async () => {
    service = await startNotificationService();
    site = await serveHttps(originPort, {
      "/a.html": { body: "<!doctype html><title>a</title>" },
      "/b.html": { body: "<!doctype html><title>b</title>" },
    });
    foreign = await serveHttps(await freePort(), { "/x.html": { body: "<!doctype html><title>x</title>" } });
    app = await launch();
  });
  after(async () => {
    await app?.stop();
    service?.stop();
    await site?.close();
    await foreign?.close();
  });

  const run = (fn, ...args) => app.session.run(fn, ...args);
  const shown = (summary) => service.calls().find((c) => c.summary === summary);

  async function listenAndNotify(title) {
    return run(`async (title) => {
      window.__heard = [];
      await __DESKTOP__.notification.onAction((e) => window.__heard.push(e.payload));
      await __DESKTOP__.notification.onClosed((e) => window.__heard.push(e.payload));
      return __DESKTOP__.notification.notify({ title, body: "Body of " + title, icon: "dialog-information",
        actions: [{ id: "yes", title: "Yes" }, { id: "no", title: "No" }] });
    }`, title);
  }

  for (const [where, address] of [["the embedded page", null], ["a page of the origin", () => `${origin}/a.html`]]) {
    test(`${where}: shown with buttons; the action and the dismissal come back`, async () => {
      if (address) await app.session.navigate(address());
      const title = `Agent finished (${where})`;
      const id = await listenAndNotify(title);
      assert.equal(typeof id, "number");
      const call = shown(title);
      assert.deepEqual(call.actions, ["default", "", "yes", "Yes", "no", "No"]);
      assert.equal(call.app, "Tembrix");
      assert.equal(call.icon, "dialog-information");
      assert.equal(call.body, `Body of ${title}`);
      assert.equal(call.hints["desktop-entry"], "com.tembrix.desktop");
      assert.equal(call.hints.urgency, 1);
      assert.deepEqual((await run(`() => __DESKTOP__.notification.active()`)).map((n) => n.id), [id]);

      await service.send(`action ${call.id} yes`);
      await service.send(`dismiss ${call.id} 2`);
      const heard = await app.session.waitFor(`() => window.__heard.length >= 2 && window.__heard`);
      assert.deepEqual(heard, [{ kind: "action", id, action: "yes" }, { kind: "closed", id, reason: "dismissed" }]);
      assert.deepEqual(await run(`() => __DESKTOP__.notification.active()`), []);
      assert.deepEqual(await run(`() => Promise.all([__DESKTOP__.notification.isPermissionGranted(),
        __DESKTOP__.notification.requestPermission(), __DESKTOP__.notification.permissionState()])`), [true, "granted", "granted"]);
    });
  }

  test("the events of a notification reach only the page that showed it", async () => {
    await app.session.navigate(`${origin}/a.html`);
    const title = "Shown by page a";
    await listenAndNotify(title);
    await app.session.navigate(`${origin}/b.html`);
    const own = await listenAndNotify("Shown by page b");
    await service.send(`action ${shown(title).id} yes`);
    await service.send(`action ${shown("Shown by page b").id} no`);
    const heard = await app.session.waitFor(`() => window.__heard.length >= 1 && window.__heard`);
    assert.deepEqual(heard, [{ kind: "action", id: own, action: "no" }]);
  });

  test("channels, action types, batches and cancelling", async () => {
    const got = await run(`async () => {
      const n = __DESKTOP__.notification;
      await n.createChannel({ id: "alerts", name: "Alerts", importance: "high" });
      await n.registerActionTypes({ types: [{ id: "reply", actions: [{ id: "open", title: "Open" }] }] });
      const channels = await n.channels();
      const urgent = await n.notify({ title: "Urgent one", channelId: "alerts", actionTypeId: "reply" });
      const batch = await n.batch({ notifications: [{ title: "Batch 1" }, { title: "Batch 2", channelId: "nope" }, { title: 5 }] });
      await n.cancel({ id: urgent });
      const refusals = [];
      for (const attempt of [
        () => n.notify({}),
        () => n.notify({ title: "x", actions: [{ id: "default" }] }),
        () => n.notify({ title: "x", actions: Array.from({ length: 9 }, (_, i) => ({ id: "a" + i })) }),
        () => n.createChannel({ id: "c", name: "C", importance: "loud" }),
        () => n.cancel({ id: 987654 }),
        () => n.registerListener({ event: "click" }),
        () => n.batch({ notifications: Array.from({ length: 17 }, () => ({ title: "x" })) }),
      ]) refusals.push(await attempt().then((v) => "resolved " + JSON.stringify(v), String));
      await n.removeChannel({ id: "alerts" });
      return { channels, urgent, batch, refusals, after: await n.channels() };
    }`);
    assert.deepEqual(got.channels, [{ id: "alerts", name: "Alerts", description: "", importance: "high" }]);
    const urgent = shown("Urgent one");
    assert.equal(urgent.hints.urgency, 2);
    assert.deepEqual(urgent.actions, ["default", "", "open", "Open"]);
    assert.equal(got.batch.length, 3);
    assert.equal(typeof got.batch[0].id, "number");
    assert.equal(got.batch[1].error, "notification: no channel nope");
    assert.match(got.batch[2].error, /^invalid args `title` for command `notification.batch`: invalid type: number 5/);
    await until(() => service.calls().some((c) => c.closed === urgent.id), 5000, "the cancel to reach the service");
    assert.deepEqual(got.refusals, [
      "command notification.notify missing required key title",
      'invalid args `actions[0].id` for command `notification.notify`: invalid value: an empty id or "default" (a click on the notification)',
      "invalid args `actions` for command `notification.notify`: invalid length 9, at most 8 actions",
      "notification: importance loud is none of none, min, low, default and high",
      "notification: no notification 987654",
      'invalid args `event` for command `notification.register_listener`: invalid value: expected "action" or "closed"',
      "invalid args `notifications` for command `notification.batch`: invalid length 17, at most 16",
    ]);
    assert.deepEqual(got.after, []);
  });

  test("the web Notification API shows desktop notifications for an allowed page", async () => {
    await app.session.navigate(`${origin}/a.html`);
    // Granted from the start: the page need not ask (and asking needs a click).
    const permission = await run(`async () => [Notification.permission, (await navigator.permissions.query({ name: "notifications" })).state]`);
    assert.deepEqual(permission, ["granted", "granted"]);
    await run(`async () => {
      window.__clicked = 0;
      window.__web = new Notification("Web API title", { body: "from the page" });
      window.__web.onclick = () => window.__clicked++;
    }`);
    await until(() => shown("Web API title"), 10000, "the web notification");
    assert.equal(shown("Web API title").body, "from the page");
    await service.send(`action ${shown("Web API title").id} default`);
    await app.session.waitFor(`() => window.__clicked === 1`);
    await run(`async () => window.__web.close()`);
    await until(() => service.calls().some((c) => c.closed === shown("Web API title").id), 5000, "the page's close");
  });

  test("a foreign page gets no notification permission and no other permission anywhere", async () => {
    await app.session.navigate(`https://localhost:${foreign.port}/x.html`);
    const before = service.calls().length;
    // Asked with a click, as the engine wants, so the question reaches the program.
    await app.session.execute(`const b = document.createElement("button"); b.id = "ask"; b.textContent = "ask";
      b.onclick = () => Notification.requestPermission().then((p) => (window.__asked = p));
      document.body.append(b); return 1;`);
    await app.session.click("#ask");
    await app.session.waitFor(`() => window.__asked`);
    const got = await run(`async () => {
      try { new Notification("Foreign title"); } catch (e) {}
      const state = (await navigator.permissions.query({ name: "notifications" })).state;
      return { asked: window.__asked, state, permission: Notification.permission };
    }`);
    assert.deepEqual(got, { asked: "denied", state: "denied", permission: "denied" });
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(service.calls().length, before);
    for (const address of [`https://localhost:${foreign.port}/x.html`, `${origin}/a.html`]) {
      await app.session.navigate(address);
      const others = await run(`async () => {
        const where = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(() => resolve("granted"), (e) => resolve(e.code === e.PERMISSION_DENIED ? "denied" : "error " + e.code)));
        const camera = await navigator.mediaDevices.getUserMedia({ video: true }).then(() => "granted", (e) => e.name);
        const geo = (await navigator.permissions.query({ name: "geolocation" })).state;
        return { where, camera, geo };
      }`);
      assert.equal(others.where, "denied", address);
      assert.notEqual(others.camera, "granted", address);
      assert.equal(others.geo, "denied", address);
    }
  });

  test("a notification service that restarts: the old notifications end, and the new one's numbers are not taken for them", async () => {
    await app.session.navigate(`${origin}/a.html`);
    const old = await listenAndNotify("Shown before the restart");
    const oldServerId = shown("Shown before the restart").id;
    service.stop();
    service = await startNotificationService();
    // The new service counts from 1 again: its notification with the old
    // number belongs to another program.
    await service.send(`action ${oldServerId} yes`);
    await service.send(`dismiss ${oldServerId} 2`);
    const fresh = await run(`() => __DESKTOP__.notification.notify({ title: "Shown after the restart" })`);
    await service.send(`action ${shown("Shown after the restart").id} no`);
    const heard = await app.session.waitFor(`() => window.__heard.some((e) => e.kind === "action") && window.__heard`);
    assert.deepEqual(heard, [{ kind: "closed", id: old, reason: "unknown" }, { kind: "action", id: fresh, action: "no" }]);
    assert.deepEqual((await run(`() => __DESKTOP__.notification.active()`)).map((n) => n.id), [fresh]);
  });

  test("a body reaches a service that reads markup as the text the page gave, and one that does not unchanged", async () => {
    await app.session.navigate(`${origin}/a.html`);
    const body = `Tom & Jerry <b>ok</b> <a href="https://example.invalid/">x</a> <img src="file:///etc/passwd"/>`;
    const escaped = `Tom &amp; Jerry &lt;b&gt;ok&lt;/b&gt; &lt;a href="https://example.invalid/"&gt;x&lt;/a&gt; &lt;img src="file:///etc/passwd"/&gt;`;
    for (const [flags, want] of [[["--markup"], escaped], [[], body]]) {
      service.stop();
      service = await startNotificationService(flags);
      for (const via of ["show_notification", "notification.notify"]) {
        const title = `${via} ${flags.join(" ")}`;
        await run(`(title, body, via) => via === "show_notification" ? __DESKTOP__.core.invoke(via, { title, body })
          : __DESKTOP__.notification.notify({ title, body })`, title, body, via);
        await until(() => shown(title), 10000, `the notification of ${title}`);
        assert.equal(shown(title).body, want, title);
        assert.equal(shown(title).summary, title);
      }
    }
  });

  test("show_notification names the program's icon, and carries its picture while no such icon is installed", async () => {
    await app.session.navigate(`${origin}/a.html`);
    const dataHome = process.env.XDG_DATA_HOME ?? path.join(app.home, ".local", "share");
    const icon = path.join(dataHome, "icons", "hicolor", "48x48", "apps", "com.tembrix.desktop.png");
    for (const installed of [false, true]) {
      if (installed) {
        mkdirSync(path.dirname(icon), { recursive: true });
        writeFileSync(icon, "");
      }
      const title = installed ? "with the icon installed" : "from the build tree";
      await run(`(title) => __DESKTOP__.core.invoke("show_notification", { title, body: "" })`, title);
      await until(() => shown(title), 10000, `the notification ${title}`);
      assert.equal(shown(title).icon, "com.tembrix.desktop", title);
      assert.equal(shown(title).hints["image-data"], installed ? undefined : "(iiibiiay)", title);
    }
  });

  test("a storm of notifications and a hung service meet a bound, and the window stays responsive", async () => {
    service.stop();
    service = await startNotificationService(["--hang"]);
    await app.session.navigate(`${origin}/a.html`);
    const got = await run(`async () => {
      const all = Array.from({ length: 40 }, (_, i) => __DESKTOP__.notification.show({ title: "storm " + i }).then(() => "shown", String));
      const responsive = await __DESKTOP__.core.invoke("app_bundle_path");
      const outcomes = await Promise.all(all);
      const count = (text) => outcomes.filter((o) => o === text).length;
      return { responsive, silent: count("notification: the desktop's notification service did not answer"),
        refused: count("notification: 16 notifications are waiting for the desktop already") };
    }`);
    assert.deepEqual(got, { responsive: null, silent: 16, refused: 24 });
  });
});
