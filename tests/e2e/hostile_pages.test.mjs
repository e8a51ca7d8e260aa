// Pages that try to break or borrow the bridge: bodies WebKit cannot hand
// over, floods of calls, calls across navigations, forged requests.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, missingSetup, origin, originPort, serveHttps, freePort } from "./harness.mjs";

const skip = missingSetup();

describe("hostile pages", { skip: skip ?? false }, () => {
  let app, site, foreign;
  before(async () => {
    site = await serveHttps(originPort, {
      "/a.html": { body: "<!doctype html><title>a</title>" },
      "/b.html": { body: "<!doctype html><title>b</title>" },
    });
    foreign = await serveHttps(await freePort(), { "/x.html": { body: "<!doctype html><title>x</title>" } });
    app = await launch();
  });
  after(async () => {
    await app?.stop();
    await site?.close();
    await foreign?.close();
  });

  const alive = async () => assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("app_bundle_path")`), null);

  test("Blob, File and FormData bodies crash nothing and get no answer", async () => {
    const result = await app.session.run(`async () => {
      const header = encodeURIComponent(JSON.stringify({ cmd: "app_bundle_path" }));
      const big = new Blob([new Uint8Array(16 * 1024 * 1024)]);
      const form = new FormData();
      form.append("f", new File([new Uint8Array(1024)], "x.bin"));
      form.append("nested", new Blob([big]));
      const bodies = [big, new Blob(["text"], { type: "text/plain" }), form, new File(["a"], "a.txt")];
      const outcomes = await Promise.all(bodies.flatMap((body) => [
        fetch("tembrix-ipc://localhost/app_bundle_path", { method: "POST", body }).then((r) => r.text(), (e) => "refused"),
        fetch("tembrix-ipc://localhost/app_bundle_path", { method: "POST", body, headers: { "X-Ipc": header } }).then((r) => r.json(), (e) => "refused"),
      ]));
      return outcomes;
    }`);
    // With our header the call itself is still answered (the body is never read).
    for (let i = 1; i < result.length; i += 2) assert.deepEqual(result[i], { ok: true, value: null });
    for (let i = 0; i < result.length; i += 2) assert.notDeepEqual(result[i]?.ok, true);
    await alive();
  });

  test("malformed calls are refused with a clear text", async () => {
    const got = await app.session.run(`async () => {
      const send = (header) => fetch("tembrix-ipc://localhost/x", { method: "POST", headers: header === null ? {} : { "X-Ipc": header } })
        .then((r) => r.json()).then((e) => e.error, () => "refused");
      return [await send("not json"), await send("%7B"), await send(encodeURIComponent("[1]")), await send(encodeURIComponent('{"cmd":""}')), await send(null)];
    }`);
    assert.deepEqual(got.slice(0, 4), [
      "invalid IPC call: not a JSON object",
      "invalid IPC call: not a JSON object",
      "invalid IPC call: not a JSON object",
      "invalid IPC call: no command",
    ]);
    assert.equal(got[4], "invalid IPC call: no call");
    const huge = await app.session.run(`() => __DESKTOP__.core.invoke("app_bundle_path", { pad: "x".repeat(9 * 1024 * 1024) })`);
    assert.match(String(huge), /^REJECTED: /);
    const large = await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "x".repeat(2 * 1024 * 1024), body: 5 })`);
    assert.match(large, /^REJECTED: invalid args `body` for command `show_notification`/);
    await alive();
  });

  test("a call nested a million deep from a foreign page crashes nothing", async () => {
    await app.session.navigate(`https://localhost:${foreign.port}/x.html`);
    const sent = await app.session.run(`() => {
      const deep = "[".repeat(1000000) + "]".repeat(1000000);
      const header = '{"cmd":"quit_app","args":{"a":' + deep + '}}';
      return fetch("tembrix-ipc://localhost/quit_app", { method: "POST", headers: { "X-Ipc": header } })
        .then(() => "read", () => "refused");
    }`);
    assert.equal(sent, "refused");
    await app.session.navigate(`${origin}/a.html`);
    await alive();
    const own = await app.session.run(`() => fetch("tembrix-ipc://localhost/x", { method: "POST",
      headers: { "X-Ipc": '{"cmd":"app_bundle_path","args":{"a":' + "[".repeat(200) + "]".repeat(200) + "}}" } })
      .then((r) => r.json()).then((e) => e.error)`);
    assert.equal(own, "invalid IPC call: nested too deeply");
  });

  test("ten thousand calls in flight all come back", async () => {
    const summary = await app.session.run(`async () => {
      const calls = Array.from({ length: 10000 }, (_, i) =>
        __DESKTOP__.core.invoke(i % 2 ? "app_bundle_path" : "set_pending_count", i % 2 ? undefined : { count: i }));
      const results = await Promise.allSettled(calls);
      return { fulfilled: results.filter((r) => r.status === "fulfilled" && r.value === null).length };
    }`);
    assert.deepEqual(summary, { fulfilled: 10000 });
    await alive();
  });

  test("calls made while the page navigates away do not stall the program", async () => {
    // To a page not shown before, so that the wait below ends with the new page.
    await app.session.execute(`
      for (let i = 0; i < 500; i++) __DESKTOP__.core.invoke("uninstall_needs_admin");
      location.href = ${JSON.stringify(`${origin}/b.html`)};
      return 1;`);
    await app.session.waitForUrl((u) => u === `${origin}/b.html`);
    await alive();
    await app.session.navigate(`https://localhost:${foreign.port}/x.html`);
    const refused = await app.session.run(`() => Promise.all(Array.from({ length: 200 }, () => __DESKTOP__.core.invoke("quit_app").catch((e) => e)))`);
    assert.ok(refused.every((e) => e === "Command quit_app not allowed by ACL"));
    assert.equal(app.program.exitCode, null);
  });
});
