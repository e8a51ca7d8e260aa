// The real program when the machine works against it: a read-only home at
// start, and the UI thread's responsiveness (and the program's memory) while
// a daemon floods the control socket or never answers, while an install
// runs, while a privilege prompt waits and while the notification service
// hangs.
//
// Responsiveness is read from the test build's main-loop heartbeat. The
// longest stall of each scenario is printed as a figure ("figure: ..."); the
// assertion is only a generous bound that a truly blocked loop would break,
// since timings on a loaded test machine make a poor pass/fail line.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync, chmodSync } from "node:fs";
import path from "node:path";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import {
  launch, missingSetup, originPort, serveHttps, stubPrograms, tempDir, toolsDir, removeDir, until, startNotificationService,
} from "./harness.mjs";

const skip = missingSetup();
const blockedLoopMs = 1000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readHeartbeat(file) {
  try {
    const fields = Object.fromEntries(
      readFileSync(file, "utf8").trim().split("\n").map((line) => line.split(" ")).map(([k, v]) => [k, Number(v)]));
    // The file is rewritten in place: a read in the middle of that is skipped.
    if (!Number.isFinite(fields.ticks) || !Number.isFinite(fields.recent_max_gap_ms)) return null;
    return fields;
  } catch {
    return null;
  }
}

async function nextReport(file, afterTicks) {
  let beat;
  await until(() => (beat = readHeartbeat(file)) && beat.ticks > afterTicks, 10000, "a heartbeat report");
  return beat;
}

// The longest UI-thread stall reported while `action` ran: every report from
// the one after the start to the first one after the end (each report covers
// the second before it).
async function longestStallDuring(file, action) {
  const start = await nextReport(file, -1);
  let last = (await nextReport(file, start.ticks)).ticks;
  const gaps = [];
  let running = true;
  const sampler = (async () => {
    while (running) {
      const beat = readHeartbeat(file);
      if (beat && beat.ticks !== last) {
        last = beat.ticks;
        gaps.push(beat.recent_max_gap_ms);
      }
      await sleep(100);
    }
  })();
  let value;
  try {
    value = await action();
    const end = await nextReport(file, last);
    if (end.ticks !== last) {
      last = end.ticks;
      gaps.push(end.recent_max_gap_ms);
    }
  } finally {
    running = false;
    await sampler;
  }
  return { gap: Math.max(0, ...gaps), reports: gaps.length, value };
}

function figure(name, value) {
  console.log(`figure: ${name} ${value}`);
}

// A control socket whose daemon either floods every connection with bytes
// and no newline, or accepts and says nothing.
async function hostileControlSocket(socketPath) {
  let mode = "silent";
  const block = Buffer.alloc(1 << 20, "x");
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
    socket.resume(); // the request is read and dropped
    if (mode !== "flood") return;
    const pump = () => {
      while (!socket.destroyed && socket.write(block)) {}
    };
    socket.on("drain", pump);
    pump();
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(socketPath, resolve);
  });
  return {
    setMode: (next) => (mode = next),
    close: () =>
      new Promise((r) => {
        server.close(r);
        for (const socket of sockets) socket.destroy();
      }),
  };
}

// Resident memory of a process in KiB; "VmHWM" is the peak since the last
// reset (writing "5" to its clear_refs).
function memoryKib(pid, field) {
  const match = readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"));
  return match ? Number(match[1]) : NaN;
}

describe("responsiveness under long waits", { skip: skip ?? false }, () => {
  let site, app, notifications, heartbeat, bin, control;

  before(async () => {
    // The install script arrives in two parts a second apart, then takes two
    // seconds to run.
    site = await serveHttps(originPort, {
      "/install.sh": (req, res) => {
        res.writeHead(200, { "content-type": "text/plain" });
        res.write("echo start\n");
        setTimeout(() => res.end("sleep 2\necho installed\n"), 1000);
      },
    });
    notifications = await startNotificationService(["--hang"]);
    bin = tempDir("tembrix-bin-");
    // A privilege prompt that the user leaves open for three seconds, then dismisses.
    stubPrograms(bin, path.join(bin, "record.jsonl"), {
      pkexec: `sleep 3\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126`,
    });
    heartbeat = path.join(tempDir("tembrix-beat-"), "heartbeat");
    const socketPath = path.join(tempDir("tembrix-sock-"), "control.sock");
    control = await hostileControlSocket(socketPath);
    app = await launch({
      pathPrefix: [bin],
      env: { TEMBRIX_TEST_HEARTBEAT: heartbeat, TEMBRIX_CONTROL_SOCKET: socketPath },
    });
    await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
  });

  after(async () => {
    await app?.stop();
    notifications?.stop();
    await site?.close();
    await control?.close();
    if (bin) removeDir(bin);
  });

  test("idle, for comparison", async () => {
    const { gap } = await longestStallDuring(heartbeat, () => sleep(3000));
    figure("ui_max_gap_ms_idle", gap);
    assert.ok(gap < blockedLoopMs, `the UI thread stalled for ${gap} ms while idle`);
  });

  test("while a daemon floods the control socket", async () => {
    control.setMode("flood");
    const pid = app.program.pid;
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const before = memoryKib(pid, "VmRSS");
    const { gap, value } = await longestStallDuring(heartbeat, () =>
      app.session.run(`() => __DESKTOP__.core.invoke("local_activity", { limit: 5 })`));
    const growth = memoryKib(pid, "VmHWM") - before;
    assert.equal(value, "REJECTED: read: Message too long");
    figure("program_peak_rss_growth_kib_flood", growth);
    figure("ui_max_gap_ms_control_flood", gap);
    assert.ok(gap < blockedLoopMs, `the UI thread stalled for ${gap} ms during the flood`);
  });

  test("while the daemon never answers", async () => {
    control.setMode("silent");
    const { gap, value } = await longestStallDuring(heartbeat, () =>
      app.session.run(`() => __DESKTOP__.core.invoke("refresh_connect_url")`));
    assert.equal(value, "REJECTED: daemon control: timeout");
    figure("ui_max_gap_ms_control_silent", gap);
    assert.ok(gap < blockedLoopMs, `the UI thread stalled for ${gap} ms while the daemon kept silent`);
  });

  test("while an install downloads and runs", async () => {
    const { gap, value } = await longestStallDuring(heartbeat, () =>
      app.session.run(`() => __DESKTOP__.core.invoke("run_remote_script", { args: { url: "/install.sh", env: { TEMBRIX_NONINTERACTIVE: "1" } } })`));
    assert.equal(value.exit_code, 0, JSON.stringify(value));
    assert.equal(value.stdout, "start\ninstalled\n");
    figure("ui_max_gap_ms_install", gap);
    assert.ok(gap < blockedLoopMs, `the UI thread stalled for ${gap} ms during the install`);
  });

  test("while a privilege prompt waits", async () => {
    const { gap, value } = await longestStallDuring(heartbeat, () =>
      app.session.run(`() => __DESKTOP__.core.invoke("run_remote_script_admin", { args: { url: "/install.sh" } })`));
    assert.equal(value.exit_code, 126, JSON.stringify(value));
    assert.match(value.stderr, /Request dismissed/);
    figure("ui_max_gap_ms_privilege_prompt", gap);
    assert.ok(gap < blockedLoopMs, `the UI thread stalled for ${gap} ms while the prompt waited`);
  });

  test("while the notification service hangs", async () => {
    // The call waits for the bus's time-out; meanwhile other calls go on.
    await app.session.execute(`window.__shown = __DESKTOP__.core.invoke("show_notification", { title: "t", body: "b" }); return 1;`);
    const { gap, value } = await longestStallDuring(heartbeat, async () => {
      const answers = [];
      for (let i = 0; i < 6; i++) {
        answers.push(await app.session.run(`() => __DESKTOP__.core.invoke("app_bundle_path")`));
        await sleep(500);
      }
      return answers;
    });
    assert.deepEqual(value, [null, null, null, null, null, null]);
    assert.equal(existsSync(notifications.record) ? readFileSync(notifications.record, "utf8").trim().split("\n").length : 0, 1,
      "the hanging service received the call");
    figure("ui_max_gap_ms_notification_hang", gap);
    assert.ok(gap < blockedLoopMs, `the UI thread stalled for ${gap} ms while the notification service hung`);
  });
});

// A home the program cannot write: as root through a read-only bind mount
// (root ignores file modes), otherwise by taking the write bits away.
function makeReadOnly(dir) {
  if (process.getuid() === 0) {
    try {
      execFileSync("mount", ["--bind", dir, dir], { stdio: "ignore" });
      execFileSync("mount", ["-o", "remount,bind,ro", dir], { stdio: "ignore" });
      return () => execFileSync("umount", ["-l", dir], { stdio: "ignore" });
    } catch {
      return null;
    }
  }
  for (const sub of [path.join(dir, ".tembrix"), dir]) chmodSync(sub, 0o555);
  return () => {
    for (const sub of [dir, path.join(dir, ".tembrix")]) chmodSync(sub, 0o755);
  };
}

describe("a read-only home", { skip: skip ?? false }, () => {
  test("the setup trace fails silently and the program runs", async (t) => {
    const home = tempDir("tembrix-rohome-");
    mkdirSync(path.join(home, ".tembrix"));
    const trace = path.join(home, ".tembrix/.setup-trace.log");
    writeFileSync(trace, "from an earlier start\n");
    writeFileSync(path.join(home, ".tembrix/paused.flag"), "");
    const undo = makeReadOnly(home);
    if (!undo) {
      t.skip("cannot make a read-only home here");
      removeDir(home);
      return;
    }
    let app;
    try {
      assert.throws(() => writeFileSync(path.join(home, "probe"), "x"), "the home really is read-only");
      app = await launch({ home });
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("is_installed_check")`), false);
      assert.equal(app.program.exitCode, null, "the program runs");
      assert.equal(readFileSync(trace, "utf8"), "from an earlier start\n", "the old trace stays");
      assert.ok(existsSync(path.join(home, ".tembrix/paused.flag")), "the marker could not be deleted either");
    } finally {
      await app?.stop();
      undo();
      removeDir(home);
    }
  });
});
