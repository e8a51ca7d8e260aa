// Pages that try to break or borrow the bridge: what a page can put on the
// bridge's own channel, floods of calls, calls across navigations, forged
// requests.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, missingSetup, origin, originPort, serveHttps, freePort } from "./harness.mjs";
import { sendOnChannelSource } from "./bridge_channel.mjs";

const skip = missingSetup();

// Sends `text` as a call on the page's own document.
const sendOnChannel = `(text) => (${sendOnChannelSource})(document, text)`;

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

  test("whatever a page puts on the bridge's channel crashes nothing", async () => {
    const result = await app.session.run(`async () => {
      const send = ${sendOnChannel};
      const big = new Blob([new Uint8Array(16 * 1024 * 1024)]);
      const form = new FormData();
      form.append("f", new File([new Uint8Array(1024)], "x.bin"));
      form.append("nested", new Blob([big]));
      const details = [big, form, new File(["a"], "a.txt"), { cmd: "app_bundle_path" }, 7, null, "no-space", " 1"];
      const taken = details.map((detail) => !document.dispatchEvent(new CustomEvent("tembrix-ipc-call", { detail, cancelable: true })));
      const call = encodeURIComponent(JSON.stringify({ cmd: "app_bundle_path" }));
      // The scheme calls once went to is gone.
      const scheme = await fetch("tembrix-ipc://localhost/app_bundle_path", { method: "POST", body: big,
        headers: { "X-Ipc": call } }).then(() => "read", () => "refused");
      // The relay puts the origin on the message's first line; a line break of
      // the page's own stays in its call.
      return { taken, straight: await send(call), broken: await send('{"cmd":\\n"app_bundle_path"}'), scheme };
    }`);
    assert.deepEqual(result.taken, [false, false, false, false, false, false, false, false]);
    assert.equal(result.straight, 'A{"ok":true,"value":null}');
    assert.equal(result.broken, 'A{"ok":true,"value":null}');
    assert.equal(result.scheme, "refused");
    await alive();
  });

  test("malformed calls are refused with a clear text", async () => {
    const got = await app.session.run(`async () => {
      const send = ${sendOnChannel};
      const error = (text) => send(text).then((answer) => JSON.parse(answer.slice(1)).error);
      return [await error("not json"), await error("%7B"), await error(encodeURIComponent("[1]")),
        await error(encodeURIComponent('{"cmd":""}')), await error(""), await error("%E0%A4%A")];
    }`);
    assert.deepEqual(got, [
      "invalid IPC call: not a JSON object",
      "invalid IPC call: not a JSON object",
      "invalid IPC call: not a JSON object",
      "invalid IPC call: no command",
      "invalid IPC call: not a JSON object",
      "invalid IPC call: truncated percent escape",
    ]);
    const huge = await app.session.run(`() => __DESKTOP__.core.invoke("app_bundle_path", { pad: "x".repeat(9 * 1024 * 1024) })`);
    assert.equal(huge, "REJECTED: invalid IPC call: too large");
    const large = await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "x".repeat(2 * 1024 * 1024), body: 5 })`);
    assert.match(large, /^REJECTED: invalid args `body` for command `show_notification`/);
    await alive();
  });

  test("a call nested a million deep from a foreign page crashes nothing", async () => {
    await app.session.navigate(`https://localhost:${foreign.port}/x.html`);
    const sent = await app.session.run(`() => {
      const send = ${sendOnChannel};
      const deep = "[".repeat(1000000) + "]".repeat(1000000);
      return send('{"cmd":"quit_app","args":{"a":' + deep + '}}');
    }`);
    assert.equal(sent, "Frefused");
    await app.session.navigate(`${origin}/a.html`);
    await alive();
    const own = await app.session.run(`() => (${sendOnChannel})('{"cmd":"app_bundle_path","args":{"a":' + "[".repeat(200) + "]".repeat(200) + "}}")
      .then((answer) => JSON.parse(answer.slice(1)).error)`);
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
