// Installing and uninstalling from the window, with the stand-in origin and
// daemon: no terminal, the scripts' own output on failure.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { existsSync, readFileSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import {
  launch, missingSetup, origin, originPort, tls, tempDir, stubPrograms, readRecord, repoRoot,
  stopStandInDaemon, daemonPid, until, screenshot,
} from "./harness.mjs";
import { startOrigin } from "../../sandbox/origin/server.mjs";

const skip = missingSetup();
const screens = path.join(repoRoot, "build/screens");

async function openPicker(app) {
  await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
  await app.session.click("#install-cta");
  await app.session.waitFor(`() => document.querySelector("#f-provider")`, { what: "the picker" });
}

describe("install and uninstall", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  });
  after(async () => site?.close());

  test("a new user installs from the picker and lands on the dashboard", async () => {
    site.setMode({ reset: true });
    const app = await launch();
    // The downloader's libraries come in with the first download, not at start.
    const curlLoaded = () => readFileSync(`/proc/${app.program.pid}/maps`, "utf8").includes("libcurl");
    try {
      await openPicker(app);
      assert.equal(curlLoaded(), false, "libcurl is not loaded before a download");
      screenshot(path.join(screens, "setup.png"));
      // The snapshot came from the origin: its own provider is offered first.
      assert.equal(await app.session.execute(`return document.querySelector("#f-provider").value;`), "sandbox-echo");
      await app.session.type("#f-name", "  my_agent ");
      await app.session.click("#f-submit");
      const url = await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`), { timeoutMs: 60000 });
      const info = JSON.parse(readFileSync(path.join(app.home, ".config/tembrix/connect_info.json"), "utf8"));
      assert.ok(url === info.url || url.startsWith(`${origin}/api/connect/`));
      const settings = JSON.parse(readFileSync(path.join(app.home, ".tembrix/daemon.json"), "utf8"));
      assert.equal(settings.agent_name ?? settings.agentName, "my_agent");
      assert.ok(daemonPid(app.home), "the daemon runs");
      assert.equal(curlLoaded(), true, "the download loaded libcurl");
    } finally {
      await app.stop();
      await stopStandInDaemon(app.home);
    }
  });

  test("a failing install shows its last 8 lines and Try again", async () => {
    site.setMode({ install: "fail" });
    const app = await launch();
    try {
      await openPicker(app);
      await app.session.click("#f-submit");
      const box = await app.session.waitFor(
        `() => { const b = document.querySelector("#setup-error"); return b && !b.hidden && b.textContent; }`,
        { timeoutMs: 30000, what: "the error box" });
      const lines = box.split("\n");
      assert.match(lines[0], /^Install exited 3:$/);
      assert.equal(lines.length, 9, box);
      assert.equal(await app.session.execute(`return document.querySelector("#f-submit").textContent;`), "Try again");
      screenshot(path.join(screens, "setup-failed.png"));
    } finally {
      site.setMode({ reset: true });
      await app.stop();
    }
  });

  for (const keep of [true, false]) {
    test(`uninstall as the user ${keep ? "keeps" : "wipes"} the data and ends the program with status 0`, async () => {
      site.setMode({ reset: true });
      const home = tempDir("tembrix-home-");
      const app = await launch({ home, env: { TEMBRIX_SANDBOX_NO_KILL: "1" } });
      try {
        // Install through the program itself, then ask for the uninstall screen
        // as the tray does.
        const installed = await app.session.run(`() => __DESKTOP__.core.invoke("run_remote_script", { args: { url: "/install.sh", env: { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_PROVIDER: "sandbox-echo" } } })`);
        assert.equal(installed.exit_code, 0, installed.stderr);
        writeFileSync(path.join(home, ".tembrix/wallet.json"), "{}");
        // The boot page drew its landing screen before the install and stays on it.
        await app.session.waitFor(`() => document.querySelector("#install-cta")`);
        await app.session.execute(`__DESKTOP__.event.emit("tembrix://nav", " uninstall "); return 1;`);
        await app.session.waitFor(`() => document.querySelector("#u-submit")`, { what: "the uninstall screen" });
        if (keep) {
          screenshot(path.join(screens, "uninstall.png"));
          await app.session.click("#keep-wallet");
        }
        await app.session.click("#u-submit");
        const { code, signal } = await app.exited;
        assert.deepEqual({ code, signal }, { code: 0, signal: null });
        assert.equal(existsSync(path.join(home, ".local/bin/tembrix")), false, "the launcher is gone");
        assert.equal(existsSync(path.join(home, ".tembrix/wallet.json")), keep, "the wallet");
      } finally {
        app.session = null;
        await app.stop();
        await stopStandInDaemon(home);
      }
    });
  }

  test("the administrator path goes through the privilege helper", async () => {
    site.setMode({ reset: true });
    const bin = tempDir("tembrix-bin-");
    const record = path.join(bin, "record.jsonl");
    // Runs the command as the same user, noting the script file's mode meanwhile.
    stubPrograms(bin, record, {
      pkexec: `script=$(printf '%s' "$3" | sed -n "s/.* if='\\(.*tembrix-install-[0-9]*\\.sh\\)' iflag=.*/\\1/p")
stat -c %a "$script" > ${JSON.stringify(path.join(bin, "mode"))}
exec "$@"`,
    });
    const app = await launch({ pathPrefix: [bin], env: { TEMBRIX_SANDBOX_NO_KILL: "1" } });
    try {
      const result = await app.session.run(`() => __DESKTOP__.core.invoke("run_remote_script_admin", { args: { url: "/install.sh", env: { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_PROVIDER: "sandbox-echo", "BAD-KEY": "x" } } })`);
      assert.equal(result.exit_code, 0, result.stderr);
      const calls = readRecord(record).filter((r) => r.name === "pkexec");
      assert.equal(calls.length, 1);
      const [shell, flag, line] = calls[0].argv;
      assert.deepEqual([shell, flag], ["bash", "-c"]);
      // Root copies the file, checks the copy, then runs it with these assignments.
      assert.match(line, /^d=\$\(umask 077 && mktemp -d\) /);
      assert.match(line, /; PATH='[^']*':\$PATH TEMBRIX_BASE_URL='[^']*' (SUDO_USER='[^']*' USER='[^']*' )?HOME='[^']*' \/usr\/bin\/env bash \/proc\/\$\$\/fd\/3 3<&-$/);
      assert.equal(readFileSync(path.join(bin, "mode"), "utf8").trim(), "700");
      const file = line.match(/ if='([^']*\/tembrix-install-\d+\.sh)' iflag=/)[1];
      assert.equal(existsSync(file), false, "the script file is removed");
    } finally {
      await app.stop();
      await stopStandInDaemon(app.home);
    }
  });
});
