// What the administrator path and the end of the program leave behind, with
// the real program: root runs only the script the program wrote, the
// temporary script (it holds the page's secrets) never outlives its run, and
// SIGTERM, SIGINT and SIGHUP end the program with nothing of its own left.
//
// The stand-in privilege helpers run the command as the same user; one that
// "waits" is a prompt the user has not answered yet.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { createServer } from "node:net";
import { existsSync, readdirSync, readFileSync, writeFileSync, chownSync } from "node:fs";
import {
  launch, missingSetup, originPort, serveHttps, stubPrograms, readRecord, tempDir, removeDir, until, startTrayHost,
} from "./harness.mjs";

const skip = missingSetup();
const changedError =
  "REJECTED: verify script: the script file changed before it could run as administrator; it was not run";

const scriptFiles = (dir) => readdirSync(dir).filter((name) => /^tembrix-install-\d+\.sh$/.test(name));

// A privilege prompt that stays open until `release()`; afterwards it runs the
// command and notes its status and error output (the program that would read
// them may be gone: prompts outlive a program that was ended). It gives up
// when its folder is removed, so a failed test leaves no prompt waiting.
function waitingHelper(bin) {
  const record = path.join(bin, "record.jsonl");
  const go = path.join(bin, "go");
  const done = path.join(bin, "done");
  const errors = path.join(bin, "stderr");
  stubPrograms(bin, record, {
    pkexec: `touch ${JSON.stringify(path.join(bin, "started"))}.$$
while [ ! -e ${JSON.stringify(go)} ]; do [ -d ${JSON.stringify(bin)} ] || exit 1; sleep 0.1; done
"$@" 2>>${JSON.stringify(errors)}; echo $? >> ${JSON.stringify(done)}`,
  });
  return {
    record,
    started: () => readdirSync(bin).filter((name) => name.startsWith("started.")).length,
    release: () => writeFileSync(go, ""),
    statuses: () => (existsSync(done) ? readFileSync(done, "utf8").trim().split("\n").filter(Boolean) : []),
    // The privileged side's refusals: "copy" when it found no file to copy.
    refusals: () => (existsSync(errors) ? readFileSync(errors, "utf8").match(/^tembrix-admin-check-\S+ \w+$/gm) ?? [] : [])
      .map((line) => line.split(" ")[1]),
  };
}

// A control socket that records every request line it receives.
async function recordingControlSocket(socketPath) {
  const lines = [];
  const server = createServer((socket) => {
    let buffer = "";
    socket.on("data", (chunk) => {
      buffer += chunk;
      let newline;
      while ((newline = buffer.indexOf("\n")) >= 0) {
        lines.push(buffer.slice(0, newline));
        buffer = buffer.slice(newline + 1);
      }
    });
    socket.on("error", () => {});
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(socketPath, resolve);
  });
  const action = (line) => {
    try {
      return JSON.parse(line).action;
    } catch {
      return line;
    }
  };
  return { path: socketPath, actions: () => lines.map(action), close: () => server.close() };
}

// Starts an administrator run in the page without waiting for its answer.
async function startAdminRun(app) {
  await app.session.execute(
    `window.__admin = __DESKTOP__.core.invoke("run_remote_script_admin", { args: { url: "/install.sh", env: { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_API_KEY: "sk-secret" } } }).catch((e) => "REJECTED: " + e); return 1;`);
}

describe("the administrator run and the end of the program", { skip: skip ?? false }, () => {
  let site, ran;
  before(async () => {
    ran = path.join(tempDir("tembrix-ran-"), "ran");
    // The script notes that it ran; nothing in these tests may let it.
    site = await serveHttps(originPort, {
      "/install.sh": { type: "text/plain", body: `echo installing\ntouch ${JSON.stringify(ran)}\n` },
    });
  });
  after(async () => site?.close());

  test("a script changed while the prompt is open never runs, and the page is told so", async () => {
    const bin = tempDir("tembrix-bin-");
    const tmp = tempDir("tembrix-tmp-");
    const appended = path.join(bin, "appended");
    // A process of the same user appends a line while the password is asked.
    stubPrograms(bin, path.join(bin, "record.jsonl"), {
      pkexec: `for f in "$TMPDIR"/tembrix-install-*.sh; do echo "touch '${appended}'" >> "$f"; done\nexec "$@"`,
    });
    const app = await launch({ pathPrefix: [bin], env: { TMPDIR: tmp } });
    try {
      const answer = await app.session.run(
        `() => __DESKTOP__.core.invoke("run_remote_script_admin", { args: { url: "/install.sh", env: { TEMBRIX_API_KEY: "sk-secret" } } })`);
      assert.equal(answer, changedError);
      assert.equal(existsSync(appended), false, "the appended line did not run");
      assert.equal(existsSync(ran), false, "nothing of the script ran");
      assert.deepEqual(readdirSync(tmp), [], "neither the script file nor root's copy is left");
    } finally {
      await app.stop();
      removeDir(bin);
      removeDir(tmp);
    }
  });

  test("a script file outlives neither SIGTERM nor a killed run, and a live run's file stays", async () => {
    const tmp = tempDir("tembrix-tmp-");
    // Not the program's own: another name, and (as root) another user's file.
    const otherName = path.join(tmp, "tembrix-install-1.txt");
    writeFileSync(otherName, "x");
    const foreign = path.join(tmp, "tembrix-install-2.sh");
    if (process.getuid() === 0) {
      writeFileSync(foreign, "someone else's", { mode: 0o700 });
      chownSync(foreign, 65534, 65534);
    }
    const bins = [tempDir("tembrix-bin-"), tempDir("tembrix-bin-")];
    const helpers = bins.map(waitingHelper);
    const apps = [];
    try {
      // A run killed while its prompt is open leaves its file...
      const killed = await launch({ pathPrefix: [bins[0]], env: { TMPDIR: tmp } });
      apps.push(killed);
      await startAdminRun(killed);
      await until(() => helpers[0].started() === 1, 15000, "the first prompt");
      const [leftOver] = scriptFiles(tmp).filter((name) => name !== "tembrix-install-2.sh");
      assert.ok(leftOver, "the first run's file exists while it waits");
      killed.program.kill("SIGKILL");
      await killed.exited;
      killed.session = null;
      assert.ok(existsSync(path.join(tmp, leftOver)), "a killed run cannot clean up");

      // ...while a second program's run waits on its own prompt.
      const live = await launch({ pathPrefix: [bins[1]], env: { TMPDIR: tmp } });
      apps.push(live);
      await startAdminRun(live);
      await until(() => helpers[1].started() === 1, 15000, "the second prompt");
      const [liveFile] = scriptFiles(tmp).filter((name) => name !== leftOver && name !== "tembrix-install-2.sh");
      assert.ok(liveFile, "the live run's file");

      // The next start removes the killed run's file and nothing else.
      const next = await launch({ env: { TMPDIR: tmp } });
      apps.push(next);
      await until(() => !existsSync(path.join(tmp, leftOver)), 15000, "the sweep at start");
      assert.ok(existsSync(path.join(tmp, liveFile)), "a live run's file stays");
      assert.ok(existsSync(otherName), "a file of another name stays");
      if (process.getuid() === 0) assert.equal(readFileSync(foreign, "utf8"), "someone else's", "another user's file stays");

      // SIGTERM during the prompt: the live run's file goes with the program.
      live.program.kill("SIGTERM");
      const ended = await live.exited;
      live.session = null;
      assert.deepEqual(ended, { code: null, signal: "SIGTERM" }, live.output());
      assert.equal(existsSync(path.join(tmp, liveFile)), false, "no script file after SIGTERM");

      // Both prompts, answered after their programs ended, find nothing to run.
      for (const helper of helpers) helper.release();
      await until(() => helpers.every((h) => h.statuses().length === 1), 15000, "the prompts to end");
      assert.deepEqual(helpers.map((h) => h.statuses()), [["125"], ["125"]]);
      assert.deepEqual(helpers.map((h) => h.refusals()), [["copy"], ["copy"]]);
      assert.equal(existsSync(ran), false, "the script never ran");
      const left = readdirSync(tmp).sort();
      assert.deepEqual(left, process.getuid() === 0 ? ["tembrix-install-1.txt", "tembrix-install-2.sh"] : ["tembrix-install-1.txt"]);
    } finally {
      for (const helper of helpers) helper.release();
      for (const app of apps) await app.stop();
      for (const bin of bins) removeDir(bin);
      removeDir(tmp);
    }
  });

  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
    test(`${signal} ends the program cleanly with nothing of its own left behind`, async () => {
      const tray = await startTrayHost();
      const runtime = tempDir("tembrix-runtime-");
      const tmp = tempDir("tembrix-tmp-");
      const bin = tempDir("tembrix-bin-");
      const helper = waitingHelper(bin);
      const control = await recordingControlSocket(path.join(tempDir("tembrix-sock-"), "control.sock"));
      const app = await launch({
        pathPrefix: [bin],
        env: { XDG_RUNTIME_DIR: runtime, TMPDIR: tmp, TEMBRIX_CONTROL_SOCKET: control.path },
      });
      try {
        await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon");
        assert.ok(readdirSync(runtime).some((name) => name.startsWith("tray-icons-")), "the tray's images are there");
        await startAdminRun(app);
        await until(() => helper.started() === 1, 15000, "the prompt");
        assert.equal(scriptFiles(tmp).length, 1, "the script file exists while the prompt waits");

        app.program.kill(signal);
        const ended = await app.exited;
        app.session = null;
        // It ends by the same signal, after its clean-up.
        assert.deepEqual(ended, { code: null, signal }, app.output());
        assert.deepEqual(readdirSync(runtime), [], "nothing left in the runtime directory");
        assert.deepEqual(readdirSync(tmp), [], "no script file left");
        // Not the tray's Quit: the daemon is told nothing, no privileged disable.
        assert.equal(control.actions().includes("quit"), false, JSON.stringify(control.actions()));
        assert.deepEqual(readRecord(helper.record).length, 1, "only the administrator run asked for rights");

        helper.release();
        await until(() => helper.statuses().length === 1, 15000, "the prompt to end");
        assert.deepEqual(helper.statuses(), ["125"]);
        assert.deepEqual(helper.refusals(), ["copy"], "the prompt found no script to run");
        assert.deepEqual(readdirSync(tmp), [], "nor a copy of it");
      } finally {
        helper.release();
        await app.stop();
        tray.stop();
        control.close();
        for (const dir of [runtime, tmp, bin]) removeDir(dir);
      }
    });
  }
});
