// What the real program tells the journal (its standard error, with
// G_MESSAGES_DEBUG naming its log domain): the events a person looks for when
// it misbehaves, and never a secret (an API key passed to a script, the
// script itself, a connect code).

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { readFileSync } from "node:fs";
import {
  launch, missingSetup, origin, originPort, tls, serveHttps, placeStandInDaemon, startStandInDaemon,
  stopStandInDaemon, startTrayHost, startNotificationService, until, tempDir,
} from "./harness.mjs";
import { startOrigin } from "../../sandbox/origin/server.mjs";

const skip = missingSetup();
const journal = { G_MESSAGES_DEBUG: "tembrix" };

const apiKey = "sk-test-7Qm2VbX9secretKEY";
const bodyMarker = "BODY-MARKER-3c1f9e";
const queryCode = "QUERYCODE-5d2e";

async function waitForLine(app, pattern, what) {
  await until(() => pattern.test(app.output()), 20000, what);
}

function assertNoSecret(output, secrets) {
  for (const secret of secrets) assert.ok(!output.includes(secret), `the journal holds ${secret}:\n${output}`);
}

describe("the journal, around scripts", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await serveHttps(originPort, {
      "/install.sh": { type: "text/plain", body: `# ${bodyMarker}\necho "key is $TEMBRIX_API_KEY"\necho ${bodyMarker} >&2\nexit 3\n` },
    });
  });
  after(async () => site?.close());

  test("a script's download and outcome are told without its text, output, values or query", async () => {
    const app = await launch({ env: journal });
    try {
      const ran = await app.session.run(`() => __DESKTOP__.core.invoke("run_remote_script",
        { args: { url: "/install.sh?code=${queryCode}", env: { TEMBRIX_API_KEY: "${apiKey}" } } })`);
      assert.equal(ran.exit_code, 3);
      assert.ok(ran.stdout.includes(apiKey), "the script really saw the key");
      const missing = await app.session.run(`() => __DESKTOP__.core.invoke("run_remote_script", { args: { url: "/gone.sh?code=${queryCode}" } }).catch((e) => String(e))`);
      assert.match(missing, /404/);
      await waitForLine(app, /script download from \/gone\.sh failed: .*404/, "the failed download");
      const output = app.output();
      assert.match(output, /tembrix-(Message|DEBUG).*script run as the user, from \/install\.sh with 1 variable: exit status 3, \d+ bytes of output/);
      assertNoSecret(output, [apiKey, bodyMarker, queryCode]);
    } finally {
      await app.stop();
    }
  });
});

describe("the journal, around the daemon", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  });
  after(async () => site?.close());

  test("control requests, the watcher's restart and the launch are told, the connect code is not", async () => {
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    await startStandInDaemon(home);
    const app = await launch({ home, env: journal });
    try {
      const url = await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`));
      const code = url.slice(`${origin}/api/connect/`.length);
      assert.ok(code.length >= 6, url);
      await waitForLine(app, /control request resume answered/, "the resume request");
      await waitForLine(app, /control request refresh_connect_code answered/, "the connect-code request");
      await waitForLine(app, /the daemon is running/, "the watcher's first poll");
      await stopStandInDaemon(home);
      await waitForLine(app, /the daemon stopped: starting it again/, "the watcher's restart");
      await waitForLine(app, /starting the daemon with .*\.local\/bin\/tembrix/, "the launch");
      await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`) && u !== url, { timeoutMs: 30000 });
      const codes = [code, (await app.session.url()).slice(`${origin}/api/connect/`.length)];
      const stored = JSON.parse(readFileSync(path.join(home, ".config/tembrix/connect_info.json"), "utf8")).url;
      assertNoSecret(app.output(), [...codes, stored.slice(stored.lastIndexOf("/") + 1)]);
    } finally {
      await app.stop();
      await stopStandInDaemon(home);
    }
  });

  test("a control request that fails is told", async () => {
    // No daemon at all: the resume request at start finds no socket.
    const app = await launch({ env: journal });
    try {
      await waitForLine(app, /control request resume not sent: daemon control socket not found/, "the resume request");
    } finally {
      await app.stop();
    }
  });
});

describe("the journal, around the desktop", { skip: skip ?? false }, () => {
  test("the tray host going and coming back is told", async () => {
    let tray = await startTrayHost();
    const app = await launch({ env: journal });
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      tray.stop();
      await waitForLine(app, /the tray host is gone/, "the host to go");
      tray = await startTrayHost();
      await waitForLine(app, /a tray host is back/, "the host to come back");
    } finally {
      await app.stop();
      tray.stop();
    }
  });

  test("notifications carry the program's icon and desktop entry; one nobody delivers is told", async () => {
    const service = await startNotificationService();
    const app = await launch({ env: journal });
    try {
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "Done", body: "ok" })`), null);
      const [call] = readFileSync(service.record, "utf8").trim().split("\n").map((l) => JSON.parse(l));
      assert.deepEqual({ app: call.app, icon: call.icon, entry: call.desktop_entry }, { app: "Tembrix", icon: "com.tembrix.desktop", entry: "com.tembrix.desktop" });
      await waitForLine(app, /notification \d+ delivered/, "the delivery");
      service.stop();
      await until(async () => {
        await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "t", body: "b" })`);
        return /notification not delivered/.test(app.output());
      }, 15000, "a failed delivery to be told");
      assertNoSecret(app.output(), ["Done"]);
    } finally {
      await app.stop();
      service.stop();
    }
  });

  test("a notification service that hangs is given up on, and that is told", async () => {
    const service = await startNotificationService(["--hang"]);
    const app = await launch({ env: journal });
    try {
      // Answers at all: the call is bounded, not left waiting for ever.
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "t", body: "b" })`), null);
      await waitForLine(app, /notification not delivered: the notification service did not answer in time/, "the time-out");
    } finally {
      await app.stop();
      service.stop();
    }
  });
});
