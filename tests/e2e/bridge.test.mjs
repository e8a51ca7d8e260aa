// The bridge end to end: the real test build under a throwaway desktop, pages
// of the embedded scheme, of the HTTPS origin and of foreign origins.

import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import path from "node:path";
import { readFileSync, existsSync } from "node:fs";
import http from "node:http";
import {
  launch, missingSetup, origin, originPort, serveHttps, freePort, tempDir, stubPrograms, readRecord, toolsDir, pagesRoot,
} from "./harness.mjs";

const skip = missingSetup();

// A script that every probing page runs: tries the bridge the way a hostile
// page would, without the injected object, and records what it could reach:
// the program's message handler (only the relay's script world has it), the
// scheme calls once went to, and the relay's channel on the top document.
const probeScript = `
window.__probe = (async () => {
  const out = { hasBridge: typeof window.__DESKTOP__ };
  out.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tembrixIpc);
  const call = encodeURIComponent(JSON.stringify({ cmd: "app_bundle_path", args: {} }));
  try {
    const r = await fetch("tembrix-ipc://localhost/app_bundle_path", { method: "POST", headers: { "X-Ipc": call } });
    out.forged = await r.text();
  } catch (e) {
    out.forged = "blocked: " + e.name;
  }
  out.relayed = await new Promise((resolve) => {
    let doc;
    try {
      doc = window.top.document;
    } catch (e) {
      resolve("blocked: " + e.name);
      return;
    }
    doc.addEventListener("tembrix-ipc-answer", (e) => resolve("answered: " + e.detail), { once: true });
    if (doc.dispatchEvent(new CustomEvent("tembrix-ipc-call", { detail: "p1 " + call, cancelable: true }))) resolve("not taken");
  });
  return out;
})();
`;

function framePage(title) {
  return `<!doctype html><title>${title}</title><script>${probeScript}
window.__probe.then((r) => parent.postMessage({ frame: "${title}", result: r }, "*"));</script>`;
}

describe("bridge end to end", { skip: skip ?? false }, () => {
  let app, foreign, plain, originServer, bin, record;

  before(async () => {
    const foreignPort = await freePort();
    foreign = await serveHttps(foreignPort, {
      "/foreign.html": { body: `<!doctype html><title>foreign</title><script>${probeScript}</script>` },
      "/frame.html": { body: framePage("cross-origin") },
    });
    originServer = await serveHttps(originPort, {
      "/allowed.html": {
        body: `<!doctype html><title>allowed</title>
<script>window.__frames = []; addEventListener("message", (e) => window.__frames.push(e.data));</script>
<iframe src="https://localhost:${foreign.port}/frame.html"></iframe>
<iframe sandbox="allow-scripts" src="/sandboxed.html"></iframe>
<a id="out" href="https://example.org/docs" target="_blank">docs</a>
<a id="ftp" href="ftp://example.org/x" target="_blank">ftp</a>`,
      },
      "/sandboxed.html": { body: framePage("sandboxed") },
      // The origin's own page, made opaque by its policy: its document's origin is "null".
      "/sandboxed-top.html": {
        body: `<!doctype html><title>sandboxed top</title><script>${probeScript}</script>`,
        headers: { "content-security-policy": "sandbox allow-scripts" },
      },
    });
    plain = http.createServer((req, res) => res.end(`<!doctype html><title>plain</title><script>${probeScript}</script>`));
    await new Promise((r) => plain.listen(0, "127.0.0.1", r));

    bin = tempDir("tembrix-bin-");
    record = path.join(bin, "record.jsonl");
    stubPrograms(bin, record, { "xdg-open": "", pkexec: "", systemctl: "" });
    app = await launch({ pathPrefix: [bin] });
  });

  after(async () => {
    await app?.stop();
    await foreign?.close();
    await originServer?.close();
    plain?.close();
  });

  const invoke = (cmd, args) =>
    app.session.run(`(cmd, args) => __DESKTOP__.core.invoke(cmd, args === null ? undefined : args)`, cmd, args ?? null);

  test("the embedded page calls commands and gets the exact texts", async () => {
    assert.equal(await app.session.url(), pagesRoot);
    const rows = [
      ["app_bundle_path", undefined, null],
      ["set_pending_count", { count: 0 }, null],
      ["set_pending_count", { count: 4294967295 }, null],
      ["quit", {}, "REJECTED: Command quit not allowed by ACL"],
      ["set_pending_count", {}, "REJECTED: command set_pending_count missing required key count"],
      ["show_notification", { title: "t" }, "REJECTED: command show_notification missing required key body"],
    ];
    for (const [cmd, args, want] of rows) assert.deepEqual(await invoke(cmd, args), want, `${cmd} ${JSON.stringify(args)}`);
    for (const count of [-1, 1.5, 4294967296, "3"]) {
      const got = await invoke("set_pending_count", { count });
      assert.match(got, /^REJECTED: invalid args `count` for command `set_pending_count`: /, String(count));
    }
    assert.equal(typeof (await invoke("uninstall_needs_admin")), "boolean");
    const bytes = await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", new Uint8Array([1, 2]))`);
    assert.equal(bytes, "REJECTED: command show_notification expected a value for key title but the IPC call used a bytes payload");
  });

  test("open_url hands the address to the desktop opener", async () => {
    assert.equal(await invoke("open_url", { url: "https://example.org/a b" }), null);
    await waitUntil(() => readRecord(record).some((r) => r.name === "xdg-open" && r.argv[0] === "https://example.org/a b"));
  });

  test("a native event reaches a listener of an allowed page", async () => {
    const got = await app.session.run(`async () => {
      const seen = new Promise((resolve) => __DESKTOP__.event.listen("tembrix://probe", (e) => resolve(e.payload)));
      await new Promise((r) => setTimeout(r, 50));
      await __DESKTOP__.event.emit("tembrix://probe", { alive: true, state: "running" });
      return seen;
    }`);
    assert.deepEqual(got, { alive: true, state: "running" });
  });

  test("a page of the origin has the rights; its frames have none", async () => {
    await app.session.navigate(`${origin}/allowed.html`);
    assert.equal(await invoke("app_bundle_path"), null);
    assert.equal(await app.session.run(`() => typeof window.webkit?.messageHandlers?.tembrixIpc`), "undefined",
      "the handler is out of the page's own world");
    assert.equal(await invoke("quit"), "REJECTED: Command quit not allowed by ACL");
    const frames = await app.session.waitFor(`() => window.__frames.length >= 2 && window.__frames`);
    for (const { frame, result } of frames) {
      assert.equal(result.hasBridge, "undefined", `${frame} has no bridge object`);
      assert.match(result.forged, /^blocked/, `${frame} could not read a forged call`);
      assert.equal(result.handler, "undefined", `${frame} cannot reach the handler`);
      assert.match(result.relayed, /^blocked: SecurityError/, `${frame} cannot reach the top document's relay`);
    }
  });

  test("a link with target _blank opens in the browser and the window stays", async () => {
    const before = readRecord(record).length;
    await app.session.click("#out");
    await waitUntil(() => readRecord(record).slice(before).some((r) => r.name === "xdg-open" && r.argv[0] === "https://example.org/docs"));
    assert.equal(await app.session.url(), `${origin}/allowed.html`);
  });

  for (const [name, address] of [
    ["another port", () => `https://localhost:${foreign.port}/foreign.html`],
    ["plain HTTP", () => `http://127.0.0.1:${plain.address().port}/`],
    ["the origin, sandboxed by its policy", () => `${origin}/sandboxed-top.html`],
  ]) {
    test(`a page on ${name} can call nothing`, async () => {
      await app.session.navigate(address());
      const result = await app.session.run(`() => window.__probe`);
      assert.equal(result.hasBridge, "object");
      assert.match(result.forged, /^blocked/);
      assert.equal(result.handler, "undefined");
      assert.equal(result.relayed, "answered: p1 Frefused");
      for (const cmd of ["app_bundle_path", "event.listen", "quit_app", "run_remote_script_admin"]) {
        assert.equal(await invoke(cmd, cmd === "event.listen" ? { event: "tembrix://nav" } : {}), `REJECTED: Command ${cmd} not allowed by ACL`);
      }
      const listen = await app.session.run(`() => __DESKTOP__.event.listen("tembrix://nav", () => {}).then(() => "subscribed")`);
      assert.equal(listen, "REJECTED: Command event.listen not allowed by ACL");
    });
  }

  test("a foreign page cannot reach the embedded pages", async () => {
    await app.session.navigate(`https://localhost:${foreign.port}/foreign.html`);
    const framed = await app.session.run(`() => new Promise((resolve) => {
      const f = document.createElement("iframe");
      f.src = ${JSON.stringify(pagesRoot)};
      f.onload = () => { try { resolve("loaded:" + f.contentWindow.location.href); } catch (e) { resolve("opaque"); } };
      f.onerror = () => resolve("error");
      document.body.appendChild(f);
      setTimeout(() => resolve("timeout"), 3000);
    })`);
    assert.notEqual(framed, "loaded:" + pagesRoot);
    await app.session.execute(`location.href = ${JSON.stringify(pagesRoot)}; return 1;`);
    await new Promise((r) => setTimeout(r, 1000));
    assert.notEqual(await app.session.url(), pagesRoot);
  });
});

async function waitUntil(predicate, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 50));
  }
}
