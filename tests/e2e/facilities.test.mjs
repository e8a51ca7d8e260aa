// The cheap facilities in the real window (application, window, web view,
// paths), called from the embedded page and from a page of the origin; and a
// sample of every facility refused to a foreign page and to a cross-origin
// frame of an allowed page.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { launch, missingSetup, origin, originPort, serveHttps, freePort, tempDir, stubPrograms, readRecord } from "./harness.mjs";
import { facilitySample, probePage, framingPage } from "./facility_pages.mjs";

const skip = missingSetup();

describe("facilities end to end", { skip: skip ?? false }, () => {
  let app, site, foreign, record;
  before(async () => {
    foreign = await serveHttps(await freePort(), { "/probe.html": { body: probePage("cross-origin") } });
    site = await serveHttps(originPort, {
      "/page.html": { body: "<!doctype html><title>page</title><p>origin page</p>" },
      "/framing.html": { body: framingPage(`https://localhost:${foreign.port}/probe.html`) },
    });
    const bin = tempDir("tembrix-bin-");
    record = path.join(bin, "record.jsonl");
    stubPrograms(bin, record, { "xdg-open": "" });
    app = await launch({ pathPrefix: [bin] });
  });
  after(async () => {
    await app?.stop();
    await site?.close();
    await foreign?.close();
  });

  const call = (fn, ...args) => app.session.run(fn, ...args);

  async function checkCheapFacilities(where) {
    const got = await call(`async () => {
      const d = __DESKTOP__;
      return {
        name: await d.core.invoke("app.name"),
        bundleType: await d.app.bundleType(),
        platform: await d.app.platformVersion(),
        multiWindow: await d.app.multiWindow(),
        title: await d.window.title(),
        label: await d.window.label(),
        windows: await d.window.list(),
        inner: await d.window.innerSize(),
        outer: await d.window.outerSize(),
        scale: await d.window.scaleFactor(),
        visible: await d.window.isVisible(),
        decorated: await d.window.isDecorated(),
        resizable: await d.window.isResizable(),
        fullscreen: await d.window.isFullscreen(),
        state: await d.window.state(),
        constraints: await d.window.sizeConstraints(),
        current: await d.window.currentMonitor(),
        monitors: await d.window.availableMonitors(),
        outside: await d.window.monitorFromPoint({ x: -5000, y: -5000 }),
        cursor: await d.window.cursorPosition(),
        theme: await d.window.theme(),
        views: await d.webview.list(),
        viewSize: await d.webview.size(),
        viewPosition: await d.webview.position(),
        home: await d.path.directory({ kind: "home" }),
        appData: await d.path.directory({ kind: "appData" }),
        join: await d.path.join({ paths: ["/a", "b", "../c.txt"] }),
        normalize: await d.path.normalize({ path: "/x//y/./z/.." }),
        dirname: await d.path.dirname({ path: "/x/y/z.tar.gz" }),
        basename: await d.path.basename({ path: "/x/y/z.tar.gz", ext: ".gz" }),
        extname: await d.path.extname({ path: "/x/y/z.tar.gz" }),
        absolute: await d.path.isAbsolute({ path: "rel/x" }),
        resolved: await d.path.resolve({ paths: ["/base", "sub", "..", "file"] }),
        badKind: await d.path.directory({ kind: "../etc" }).catch(String),
        nul: await d.path.basename({ path: "a\\u0000b" }).catch(String),
        missing: await d.path.join({}).catch(String),
        listener: await d.app.addListener({ event: "bogus" }).catch(String),
      };
    }`);
    assert.equal(got.name, "Tembrix", where);
    assert.equal(got.bundleType, "plain");
    assert.match(got.platform.webkit, /^2\.\d+\.\d+$/);
    assert.match(got.platform.gtk, /^3\.\d+\.\d+$/);
    assert.equal(got.multiWindow, false);
    assert.equal(got.title, "Tembrix");
    assert.equal(got.label, "main");
    assert.deepEqual(got.windows, ["main"]);
    assert.deepEqual(got.inner, { width: 1100, height: 760 });
    assert.ok(got.outer.width >= 1100 && got.outer.height >= 760, JSON.stringify(got.outer));
    assert.equal(got.scale, 1);
    assert.equal(got.visible, true);
    assert.equal(got.decorated, true);
    assert.equal(got.resizable, true);
    assert.equal(got.fullscreen, false);
    assert.equal(got.state.visible, true);
    assert.deepEqual(got.state.innerSize, got.inner);
    assert.deepEqual(got.constraints, { minWidth: 720, minHeight: 520, maxWidth: null, maxHeight: null });
    assert.deepEqual(got.current.size, { width: 1400, height: 1000 });
    assert.equal(got.current.primary, true);
    assert.equal(got.monitors.length, 1);
    assert.equal(got.outside, null);
    assert.equal(typeof got.cursor.x, "number");
    assert.equal(got.theme, "light");
    assert.deepEqual(got.views, [{ label: "main", window: "main" }]);
    assert.deepEqual(got.viewSize, got.inner);
    assert.deepEqual(got.viewPosition, { x: 0, y: 0 });
    assert.equal(got.home, app.home);
    assert.equal(got.appData, path.join(process.env.XDG_DATA_HOME || path.join(app.home, ".local/share"), "com.tembrix.desktop"));
    assert.equal(got.join, "/a/c.txt");
    assert.equal(got.normalize, "/x/y");
    assert.equal(got.dirname, "/x/y");
    assert.equal(got.basename, "z.tar");
    assert.equal(got.extname, ".gz");
    assert.equal(got.absolute, false);
    assert.equal(got.resolved, "/base/file");
    assert.match(got.badKind, /^invalid args `kind` for command `path.directory`: unknown directory "..\/etc", expected one of home, /);
    assert.equal(got.nul, "invalid args `path` for command `path.basename`: invalid value: the text holds a NUL character");
    assert.equal(got.missing, "command path.join missing required key paths");
    assert.match(got.listener, /^invalid args `event` for command `app.add_listener`: unknown application event "bogus"/);
  }

  test("the embedded page reads the application, the window, the view and paths", async () => {
    assert.equal(await app.session.url(), "tembrix://app/");
    await checkCheapFacilities("embedded");
  });

  test("a page of the origin reads them too, and hears the window's events", async () => {
    await app.session.navigate(`${origin}/page.html`);
    await checkCheapFacilities("origin");
    const events = await call(`async () => {
      const seen = [];
      const stop = await __DESKTOP__.app.listen("visibility", (e) => seen.push(e.payload));
      await __DESKTOP__.window.hide();
      await __DESKTOP__.window.show();
      await new Promise((r) => setTimeout(r, 300));
      await stop();
      return seen;
    }`);
    assert.deepEqual(events, [{ visible: false }, { visible: true }]);
  });

  test("the engine's inspector opens and closes", async () => {
    const states = await call(`async () => {
      const d = __DESKTOP__.webview;
      const before = await d.isDevtoolsOpen();
      await d.openDevtools();
      let open = false;
      for (let i = 0; i < 100 && !open; i++) { open = await d.isDevtoolsOpen(); if (!open) await new Promise((r) => setTimeout(r, 50)); }
      await d.closeDevtools();
      let closed = false;
      for (let i = 0; i < 100 && !closed; i++) { closed = !(await d.isDevtoolsOpen()); if (!closed) await new Promise((r) => setTimeout(r, 50)); }
      return [before, open, closed];
    }`);
    assert.deepEqual(states, [false, true, true]);
  });

  test("a cross-origin frame of an allowed page reaches no facility", async () => {
    await app.session.navigate(`${origin}/framing.html`);
    const [report] = await app.session.waitFor(`() => window.__frames.length >= 1 && window.__frames`);
    assert.equal(report.result.hasBridge, "undefined");
    assert.deepEqual(report.result.readable, []);
    assert.equal(readRecord(record).length, 0, "nothing was opened");
    assert.equal(app.program.exitCode, null);
  });

  test("a foreign page is refused every facility", async () => {
    await app.session.navigate(`https://localhost:${foreign.port}/probe.html`);
    const report = await call(`() => window.__facilityProbe`);
    assert.deepEqual(report.readable, []);
    assert.deepEqual(report.invoked, facilitySample.map(([cmd]) => `Command ${cmd} not allowed by ACL`));
    assert.equal(readRecord(record).length, 0);
    assert.equal(app.program.exitCode, null);
  });
});
