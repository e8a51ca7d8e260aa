// The boot flow in the real window, with the stand-in daemon and origin.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { readFileSync, renameSync } from "node:fs";
import {
  launch, missingSetup, origin, originPort, tls, tempDir, stubPrograms, readRecord, repoRoot,
  placeStandInDaemon, startStandInDaemon, stopStandInDaemon, until, screenshot, pagesRoot,
} from "./harness.mjs";
import { startOrigin } from "../../sandbox/origin/server.mjs";

const skip = missingSetup();
const screens = path.join(repoRoot, "build/screens");

describe("boot flow", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  });
  after(async () => site?.close());

  test("with a running daemon the window ends on the connect URL minted for this start", async () => {
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    await startStandInDaemon(home);
    const stale = JSON.parse(readFileSync(path.join(home, ".config/tembrix/connect_info.json"), "utf8")).url;
    const app = await launch({ home });
    try {
      const url = await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`));
      assert.notEqual(url, stale, "a fresh code, not the one on disk");
      const fresh = JSON.parse(readFileSync(path.join(home, ".config/tembrix/connect_info.json"), "utf8")).url;
      assert.equal(url, fresh);
      await app.session.waitFor(`() => document.querySelector("#bridge-state")?.textContent === "ready"`);
      screenshot(path.join(screens, "dashboard.png"));

      // The dashboard reaches the daemon through the bridge.
      const call = (cmd, args) => app.session.run(`(cmd, args) => __DESKTOP__.core.invoke(cmd, args)`, cmd, args);
      // Key order as the page sees it (the driver's own transport may reorder).
      const keys = await app.session.run(`() => __DESKTOP__.core.invoke("daemon_status").then((s) => Object.keys(s).join(","))`);
      assert.equal(keys, "alive,pid,connect_url,version_hash");
      assert.equal((await call("daemon_status", {})).alive, true);
      const delivered = await call("inject_into_local", { agentName: "helper", text: "hello" });
      assert.ok(delivered && typeof delivered === "object", JSON.stringify(delivered));
      const activity = await call("local_activity", { limit: 0 });
      assert.ok(Array.isArray(activity) && activity.length === 1, JSON.stringify(activity));
      assert.equal(await call("inject_into_local", { agentName: "", text: "x" }), "REJECTED: agent_name and text required");
      assert.equal(await call("boot_url", {}), fresh);
    } finally {
      await app.stop();
      await stopStandInDaemon(home);
    }
  });

  test("on a fresh machine the landing screen attaches by connect code", async () => {
    const bin = tempDir("tembrix-bin-");
    const record = path.join(bin, "record.jsonl");
    stubPrograms(bin, record, { "xdg-open": "" });
    const app = await launch({ pathPrefix: [bin] });
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      screenshot(path.join(screens, "landing.png"));

      // A "_blank" link goes to the desktop opener; the window stays.
      await app.session.click(".onboard-legal a[target=_blank]");
      await until(() => readRecord(record).some((r) => r.name === "xdg-open" && r.argv[0] === `${origin}/docs`), 10000, "the opener");
      assert.equal(await app.session.url(), pagesRoot);

      await app.session.type("#connect-code", "tbx-ab12");
      assert.equal(await app.session.execute(`return document.querySelector("#connect-code").value;`), "TBX-AB12");
      await app.session.type("#connect-code", "\uE007"); // Enter
      const url = await app.session.waitForUrl((u) => u.startsWith(origin));
      assert.equal(url, `${origin}/api/connect/TBX-AB12`);
    } finally {
      await app.stop();
    }
  });

  test("an installed daemon that is down shows the reconnecting screen, then the dashboard", async () => {
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    // Installed, but without the launcher in its place the program cannot
    // start the daemon itself: the test does, later.
    const launcher = path.join(tempDir("tembrix-launcher-"), "tembrix");
    renameSync(path.join(home, ".local/bin/tembrix"), launcher);
    const app = await launch({ home });
    try {
      await app.session.waitFor(`() => document.querySelector("#reconnect-msg")`, { what: "the reconnecting screen" });
      screenshot(path.join(screens, "reconnecting.png"));
      await startStandInDaemon(home, origin, launcher);
      await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`), { timeoutMs: 20000 });
    } finally {
      await app.stop();
      await stopStandInDaemon(home);
    }
  });
});
