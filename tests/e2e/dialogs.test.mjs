// Dialogs in the real window, answered by key presses as a person would:
// the facility's message, question, confirmation, open and save dialogs from
// the embedded page and from a page of the origin; the web platform's
// confirm, prompt and file input for an allowed page and refused to a
// foreign one; a hundred dialogs asked at once. Each dialog kind leaves a
// picture in build/screens.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { writeFileSync, mkdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import {
  launch, missingSetup, origin, originPort, serveHttps, freePort, until, tempDir,
  placeStandInDaemon, startStandInDaemon, stopStandInDaemon,
} from "./harness.mjs";
import { waitForWindow, windowsTitled, answer, transientFor } from "./desktop_input.mjs";

const skip = missingSetup();

// Starts `expression` (a promise) in the page without waiting for it.
async function start(session, expression) {
  await session.execute(`window.__r = "pending"; (${expression}).then((v) => (window.__r = { v }), (e) => (window.__r = { e: String(e) })); return 1;`);
}
async function outcome(session, what = "the dialog's answer") {
  await session.waitFor(`() => window.__r !== "pending"`, { what });
  return session.execute(`return window.__r`);
}

describe("dialogs end to end", { skip: skip ?? false }, () => {
  let app, site, foreign;
  before(async () => {
    site = await serveHttps(originPort, {
      "/a.html": { body: "<!doctype html><title>a</title>" },
      "/b.html": { body: "<!doctype html><title>b</title>" },
    });
    foreign = await serveHttps(await freePort(), { "/x.html": { body: "<!doctype html><title>x</title>" } });
    app = await launch();
    writeFileSync(path.join(app.home, "notes.txt"), "notes");
    writeFileSync(path.join(app.home, "photo.PNG"), "not really");
    mkdirSync(path.join(app.home, "projects"));
  });
  after(async () => {
    await app?.stop();
    await site?.close();
    await foreign?.close();
  });

  const home = (name = "") => path.join(app.home, name);

  test("message, question and confirmation dialogs are modal, answered by keys", async () => {
    const main = Number(windowsTitled("Tembrix")[0]);
    const rows = [
      { call: `__DESKTOP__.dialog.message({ title: "Saved", message: "Your settings were saved.", kind: "info" })`, keys: ["Return"], want: { v: null }, shot: "dialog-message.png" },
      { call: `__DESKTOP__.dialog.message({ title: "Disk nearly full", message: "Only 1 GB left.", kind: "warning" })`, keys: ["Escape"], want: { v: null }, shot: "dialog-warning.png" },
      { call: `__DESKTOP__.dialog.message({ title: "Failed", message: "The agent stopped.", kind: "error" })`, keys: ["Return"], want: { v: null }, shot: "dialog-error.png" },
      { call: `__DESKTOP__.dialog.ask({ title: "Restart?", message: "Restart the agent now?" })`, keys: ["Return"], want: { v: true }, shot: "dialog-ask.png" },
      { call: `__DESKTOP__.dialog.ask({ title: "Restart?", message: "Restart the agent now?" })`, keys: ["Escape"], want: { v: false } },
      { call: `__DESKTOP__.dialog.confirm({ title: "Delete?", message: "Delete 3 files?", okLabel: "Delete", cancelLabel: "Keep" })`, keys: ["Escape"], want: { v: false }, shot: "dialog-confirm.png" },
      { call: `__DESKTOP__.dialog.confirm({ title: "Delete?", message: "Delete 3 files?" })`, keys: ["Return"], want: { v: true } },
    ];
    for (const row of rows) {
      await start(app.session, row.call);
      const title = row.call.match(/title: "([^"]+)"/)[1];
      const dialog = await waitForWindow(title);
      assert.equal(transientFor(dialog), main, `${title} is a dialog of the main window`);
      // The UI thread runs on while the dialog waits.
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("app_bundle_path")`), null);
      await answer(dialog, row.keys.map((key) => ({ key })), row.shot);
      assert.deepEqual(await outcome(app.session), row.want, row.call);
    }
  });

  test("open and save dialogs give the chosen paths; a cancelled one gives null", async () => {
    const rows = [
      {
        call: `__DESKTOP__.dialog.open({ title: "Pick notes", filters: [{ name: "Text", extensions: ["txt"] }], defaultPath: ${JSON.stringify(home())} })`,
        steps: [{ key: "ctrl+l" }, { type: home("notes.txt") }, { key: "Return" }], want: { v: home("notes.txt") }, shot: "dialog-open.png",
      },
      {
        call: `__DESKTOP__.dialog.open({ title: "Pick some", multiple: true, filters: [{ extensions: ["png"] }], defaultPath: ${JSON.stringify(home("photo.PNG"))} })`,
        steps: [{ key: "ctrl+l" }, { type: home("photo.PNG") }, { key: "Return" }], want: { v: [home("photo.PNG")] },
      },
      {
        call: `__DESKTOP__.dialog.open({ title: "Pick a folder", directory: true, defaultPath: ${JSON.stringify(home())} })`,
        steps: [{ key: "ctrl+l" }, { type: home("projects") + "/" }, { key: "Return" }], want: { v: home("projects") }, shot: "dialog-folder.png",
      },
      {
        call: `__DESKTOP__.dialog.save({ title: "Save report", defaultPath: ${JSON.stringify(home("report.txt"))}, filters: [{ name: "Text", extensions: ["txt"] }] })`,
        steps: [{ key: "Return" }], want: { v: home("report.txt") }, shot: "dialog-save.png",
      },
      { call: `__DESKTOP__.dialog.open({ title: "Never mind" })`, steps: [{ key: "Escape" }], want: { v: null } },
      { call: `__DESKTOP__.dialog.save({ title: "Never mind either" })`, steps: [{ key: "Escape" }], want: { v: null } },
    ];
    for (const row of rows) {
      await start(app.session, row.call);
      const dialog = await waitForWindow(row.call.match(/title: "([^"]+)"/)[1]);
      await answer(dialog, row.steps, row.shot);
      assert.deepEqual(await outcome(app.session, row.call), row.want, row.call);
    }
  });

  test("a page of the origin asks too; bad arguments are refused before anything shows", async () => {
    await app.session.navigate(`${origin}/a.html`);
    await start(app.session, `__DESKTOP__.dialog.ask({ title: "From the dashboard", message: "Go on?" })`);
    await answer(await waitForWindow("From the dashboard"), [{ key: "Return" }]);
    assert.deepEqual(await outcome(app.session), { v: true });
    const refusals = await app.session.run(`async () => {
      const d = __DESKTOP__.dialog;
      const out = [];
      for (const attempt of [
        () => d.message({}),
        () => d.message({ message: "a\\u0000b" }),
        () => d.message({ message: "m", kind: "shout" }),
        () => d.open({ filters: [{ name: "x", extensions: ["*.png"] }] }),
        () => d.open({ filters: "png" }),
        () => d.save({ defaultPath: 7 }),
      ]) out.push(await attempt().then((v) => "resolved " + JSON.stringify(v), String));
      return out;
    }`);
    assert.deepEqual(refusals, [
      "command dialog.message missing required key message",
      "invalid args `message` for command `dialog.message`: invalid value: the text holds a NUL character",
      'invalid args `kind` for command `dialog.message`: invalid value: "shout", expected info, warning or error',
      'invalid args `filters[0].extensions[0]` for command `dialog.open`: invalid value: dialog: the extension "*.png" holds a character other than letters, digits and -_+.',
      'invalid args `filters` for command `dialog.open`: invalid value: string "png", expected at most 32 filters',
      "invalid args `defaultPath` for command `dialog.save`: invalid type: number 7, expected a string",
    ]);
  });

  test("a hundred dialogs at once: a bounded line, a responsive window, and all gone with the page", async () => {
    await app.session.navigate(`${origin}/a.html`);
    const got = await app.session.run(`async () => {
      window.__storm = Array.from({ length: 100 }, (_, i) => __DESKTOP__.dialog.message({ title: "Storm", message: "number " + i }).then(() => "answered", String));
      const refused = await Promise.all(window.__storm.slice(16));
      return { refused: [...new Set(refused)], responsive: await __DESKTOP__.core.invoke("app_bundle_path") };
    }`);
    assert.deepEqual(got, { refused: ["dialog: 16 dialogs are open or waiting already"], responsive: null });
    await waitForWindow("Storm");
    await answer(windowsTitled("Storm")[0], [{ key: "Return" }]);
    await app.session.navigate(`${origin}/b.html`);
    await until(() => windowsTitled("Storm").length === 0, 10000, "the page's dialogs to close");
    await start(app.session, `__DESKTOP__.dialog.confirm({ title: "After the storm", message: "Still there?" })`);
    await answer(await waitForWindow("After the storm"), [{ key: "Return" }]);
    assert.deepEqual(await outcome(app.session), { v: true });
  });

  test("confirm, prompt and alert of an allowed page show native dialogs", async () => {
    await app.session.navigate(`${origin}/a.html`);
    const rows = [
      { script: `confirm("Sure?")`, steps: [{ key: "Return" }], want: true, shot: "web-confirm.png" },
      { script: `confirm("Sure?")`, steps: [{ key: "Escape" }], want: false },
      { script: `prompt("Your name?", "someone")`, steps: [{ key: "ctrl+a" }, { type: "Ada" }, { key: "Return" }], want: "Ada", shot: "web-prompt.png" },
      { script: `prompt("Your name?")`, steps: [{ key: "Escape" }], want: null },
      { script: `(alert("Done."), "after alert")`, steps: [{ key: "Return" }], want: "after alert", shot: "web-alert.png" },
    ];
    for (const row of rows) {
      // The page's script waits inside the dialog; it runs from a timer so the
      // driver's own call returns.
      await app.session.execute(`window.__r = "pending"; setTimeout(() => { window.__r = ${row.script}; }, 0); return 1;`);
      await answer(await waitForWindow(origin), row.steps, row.shot);
      await app.session.waitFor(`() => window.__r !== "pending"`);
      assert.deepEqual(await app.session.execute(`return window.__r`), row.want, row.script);
    }
  });

  test("a foreign page's confirm, prompt and alert are refused without a dialog", async () => {
    await app.session.navigate(`https://localhost:${foreign.port}/x.html`);
    assert.deepEqual(await app.session.execute(`return [confirm("Sure?"), prompt("Name?", "x"), alert("hi")]`), [false, null, null]);
    assert.deepEqual(windowsTitled(`https://localhost:${foreign.port}`), []);
  });
});

// The engine hands a file input of a page the driver controls to the driver,
// never to the program; so this runs the program undriven, on a dashboard the
// stand-in daemon sends it to, and the page reports what it got over HTTPS.
describe("file inputs end to end", { skip: skip ?? false }, () => {
  let site, foreign, home, app;
  const reports = [];
  const page = (next) => `<!doctype html><title>files</title>
<body style="margin:0"><label for="f" style="position:fixed;inset:0;display:block;background:#ddd">choose a file</label>
<input type="file" id="f" style="display:none">
<script>
const f = document.getElementById("f");
const report = (what) => fetch("/report?" + encodeURIComponent(what));
f.onchange = () => report("change " + Array.from(f.files).map((x) => x.name + ":" + x.size).join(",")).then(() => { ${next} });
f.oncancel = () => report("cancel");
report("ready " + location.origin);
</script>`;
  const record = (req, res, url) => {
    reports.push(decodeURIComponent(url.search.slice(1)));
    res.writeHead(200, { "content-type": "text/plain" }).end("ok");
  };

  before(async () => {
    const foreignPort = await freePort();
    foreign = await serveHttps(foreignPort, { "/files.html": { body: page("") }, "/report": record });
    // Every connect address the daemon hands out shows the page.
    site = await serveHttps(originPort, new Proxy({ "/report": record }, {
      get: (routes, name) => routes[name] ??
        (String(name).startsWith("/api/connect/") ? { body: page(`location.href = "https://localhost:${foreignPort}/files.html";`) } : undefined),
    }));
    home = tempDir("tembrix-home-");
    writeFileSync(path.join(home, "notes.txt"), "12345");
    placeStandInDaemon(home);
    await startStandInDaemon(home);
    app = await launch({ home, drive: false });
  });
  after(async () => {
    await app?.stop();
    await stopStandInDaemon(home);
    await site?.close();
    await foreign?.close();
  });

  const clickThePage = () => execFileSync("xdotool", ["mousemove", "700", "500", "click", "1"]);

  test("an allowed page's file input opens the native chooser; a foreign page's does not", async () => {
    await until(() => reports.includes(`ready ${origin}`), 30000, "the dashboard");
    clickThePage();
    await answer(await waitForWindow("Open File"), [{ key: "ctrl+l" }, { type: path.join(home, "notes.txt") }, { key: "Return" }], "web-file-input.png");
    await until(() => reports.some((r) => r.startsWith("change")), 10000, "the page to get the file");
    assert.ok(reports.includes("change notes.txt:5"), reports.join(" | "));

    await until(() => reports.some((r) => r.startsWith("ready https://localhost") && r !== `ready ${origin}`), 15000, "the foreign page");
    clickThePage();
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(windowsTitled("Open File"), [], "no chooser for a foreign page");
    assert.equal(reports.filter((r) => r.startsWith("change")).length, 1);
  });
});
