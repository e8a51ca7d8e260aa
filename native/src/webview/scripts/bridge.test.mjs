// The injected bridge and its relay in jsdom, against a fake message handler:
// which text a page reads when a call is refused, answered or lost, and
// where links go.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { JSDOM } from "jsdom";

const require = createRequire(import.meta.url);
const jsdomRequire = createRequire(require.resolve("jsdom"));
const idlUtils = jsdomRequire("./jsdom/living/generated/utils.js");
const { serializeURL } = jsdomRequire("whatwg-url");

const bridgeSource = readFileSync(new URL("./bridge.js", import.meta.url), "utf8");
const relaySource = readFileSync(new URL("./bridge_relay.js", import.meta.url), "utf8");

// `transport(call)` answers one call as the program would: an envelope
// object, "refused" (a caller without rights), "lost" (dropped unanswered) or
// "garbage" (an answer that is not JSON). jsdom has one script world, so the
// relay runs beside the bridge; in the program they share only the document.
function loadBridge(transport, url = "https://tembrix.test/dash") {
  const dom = new JSDOM("<!doctype html><body></body>", { url, runScripts: "outside-only" });
  const { window } = dom;
  const requests = [];
  const navigations = [];
  const postMessage = async (message) => {
    const lineEnd = message.indexOf("\n");
    const call = JSON.parse(decodeURIComponent(message.slice(lineEnd + 1)));
    requests.push({ origin: message.slice(0, lineEnd), call });
    const outcome = await transport(call);
    if (outcome === "refused") throw "refused";
    if (outcome === "lost") throw new window.Error("no answer");
    return outcome === "garbage" ? "not json" : JSON.stringify(outcome);
  };
  window.webkit = { messageHandlers: { tembrixIpc: { postMessage } } };
  idlUtils.implForWrapper(window.location)._locationObjectNavigate = (target) => navigations.push(serializeURL(target));
  window.eval(relaySource);
  window.eval(bridgeSource);
  return { window, requests, navigations, desktop: window.__DESKTOP__ };
}

const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

describe("bridge texts", () => {
  const rows = [
    { name: "an answered call resolves with its value", transport: () => ({ ok: true, value: 7 }), want: { value: 7 } },
    {
      name: "an error envelope rejects with its text",
      transport: () => ({ ok: false, error: "command x missing required key y" }),
      want: { error: "command x missing required key y" },
    },
    {
      name: "a refused page reads the access text",
      transport: () => "refused",
      want: { error: "Command daemon_status not allowed by ACL" },
    },
    {
      name: "a lost answer says so",
      transport: () => "lost",
      want: { error: "Command daemon_status got no answer: no answer" },
    },
    { name: "an answer that is not JSON is an invalid answer", transport: () => "garbage", want: { error: "invalid IPC answer" } },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const { desktop, requests } = loadBridge(row.transport);
      assert.deepEqual(await settle(desktop.core.invoke("daemon_status")), row.want);
      assert.deepEqual(requests.map((r) => [r.origin, r.call.cmd]), [["https://tembrix.test", "daemon_status"]],
        "one call, with the document's own origin");
    });
  }

  test("a call that no relay takes fails at once", async () => {
    const { window, desktop, requests } = loadBridge(() => ({ ok: true, value: null }));
    window.addEventListener("tembrix-ipc-call", (e) => e.stopPropagation(), true);
    assert.deepEqual(await settle(desktop.core.invoke("boot_url")), { error: "Command boot_url got no answer: the transport failed" });
    assert.equal(requests.length, 0);
  });

  test("answers reach the calls they belong to, whatever their order", async () => {
    const { desktop } = loadBridge((call) => new Promise((resolve) =>
      setTimeout(() => resolve({ ok: true, value: call.args.n }), call.args.n === 1 ? 20 : 0)));
    const answers = await Promise.all([1, 2, 3].map((n) => desktop.core.invoke("echo", { n })));
    assert.deepEqual(answers, [1, 2, 3]);
  });
});

describe("links that open a new window", () => {
  const rows = [
    { href: "https://example.org/docs", opened: "https://example.org/docs", followed: [] },
    { href: "mailto:someone@example.org", opened: "mailto:someone@example.org", followed: [] },
    { href: "tel:123", opened: "tel:123", followed: [] },
    { href: "ftp://example.org/x", opened: null, followed: ["ftp://example.org/x"] },
    { href: "javascript:void 0", opened: null, followed: [] },
  ];
  for (const row of rows) {
    test(`target _blank to ${row.href}`, async () => {
      const { window, requests, navigations } = loadBridge(() => ({ ok: true, value: null }));
      const link = window.document.createElement("a");
      link.href = row.href;
      link.target = "_blank";
      link.innerHTML = "<span>go</span>";
      window.document.body.append(link);
      link.firstChild.dispatchEvent(new window.MouseEvent("click", { bubbles: true, cancelable: true }));
      await new Promise((r) => setImmediate(r));
      const opened = requests.find((r) => r.call.cmd === "shell.open");
      assert.equal(opened ? opened.call.args.path : null, row.opened);
      assert.deepEqual(navigations, row.followed);
    });
  }
});

describe("facility namespaces", () => {
  test("calls travel as <namespace>.<snake_case>, with the page's identity", async () => {
    const { window, desktop, requests } = loadBridge(() => ({ ok: true, value: null }));
    await desktop.window.innerSize();
    await desktop.menu.setAccelerator({ rid: 1, item: "a", accelerator: "Ctrl+A" });
    await desktop.image.fromBytes(new Uint8Array([1, 2, 255]));
    assert.deepEqual(requests.map((r) => r.call.cmd), ["window.inner_size", "menu.set_accelerator", "image.from_bytes"]);
    assert.equal(requests[2].call.args.bytes, "AQL/");
    const page = requests[0].call.page;
    assert.match(page, /^[0-9a-f]{32}$/);
    assert.ok(requests.every((r) => r.call.page === page));
    assert.notEqual(loadBridge(() => null).window.__DESKTOP__, window.__DESKTOP__);
  });

  // Bytes go as base64; what is not bytes goes as it was given, for the
  // program to refuse, never wrapped into other bytes on the way.
  test("image bytes travel as base64, anything else as the page gave it", async () => {
    const { window, desktop, requests } = loadBridge(() => ({ ok: true, value: null }));
    const rows = [
      { given: new Uint8Array([1, 2, 255]), sent: "AQL/" },
      { given: window.eval("new Uint8Array([0, 1, 2, 255]).buffer"), sent: "AAEC/w==" },
      { given: [1, 2, 255], sent: "AQL/" },
      { given: [1, 2, 300], sent: [1, 2, 300] },
      { given: [1, -1], sent: [1, -1] },
      { given: [1.5], sent: [1.5] },
      { given: ["1"], sent: ["1"] },
      { given: "AQL/", sent: "AQL/" },
      { given: 5, sent: 5 },
    ];
    for (const row of rows) {
      await desktop.image.fromBytes(row.given);
      await desktop.image.new({ rgba: row.given, width: 1, height: 1 });
      const [fromBytes, made] = requests.splice(0);
      assert.deepEqual(fromBytes.call.args.bytes, row.sent, String(row.given));
      assert.deepEqual(made.call.args.rgba, row.sent, String(row.given));
    }
  });

  test("a page cannot replace a namespace or a call", () => {
    const { window, desktop } = loadBridge(() => ({ ok: true, value: null }));
    const before = desktop.dialog.open;
    window.eval(`try { __DESKTOP__.dialog = {}; } catch (e) {} try { __DESKTOP__.dialog.open = () => 1; } catch (e) {}`);
    assert.equal(desktop.dialog.open, before);
    assert.ok(Object.isFrozen(desktop) && Object.isFrozen(desktop.dialog));
    assert.deepEqual(Object.keys(desktop), ["core", "event", "app", "window", "webview", "path", "image", "resources",
      "menu", "tray", "notification", "dialog", "process", "shell"]);
  });

  test("events addressed to another page are not delivered", async () => {
    const { window, desktop, requests } = loadBridge(() => ({ ok: true, value: null }));
    const heard = [];
    await desktop.menu.onActivate((e) => heard.push(e.payload));
    const page = requests[0].call.page;
    window.__DESKTOP_DELIVER__("tembrix://menu", { item: "for someone else" }, "0".repeat(32));
    window.__DESKTOP_DELIVER__("tembrix://menu", { item: "mine" }, page);
    window.__DESKTOP_DELIVER__("tembrix://menu", { item: "everyone's" });
    assert.deepEqual(heard, [{ item: "mine" }, { item: "everyone's" }]);
  });
});
