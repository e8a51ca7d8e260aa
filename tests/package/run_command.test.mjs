// The README's run command, started headless: it must end with a screenshot
// of the boot page.

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

const root = path.resolve(new URL("../..", import.meta.url).pathname);

test("the sandbox run command, without a display, saves a screenshot of the boot page", () => {
  const state = mkdtempSync(path.join(tmpdir(), "tembrix-sandbox-"));
  try {
    const env = { ...process.env, TEMBRIX_SANDBOX_DIR: state };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const output = execFileSync(path.join(root, "scripts/run-sandbox"), ["--fresh"], { env, encoding: "utf8", timeout: 600000 });
    const line = output.split("\n").find((l) => l.startsWith("Screenshot of the boot page: "));
    assert.ok(line, output);
    const shot = line.slice("Screenshot of the boot page: ".length).trim();
    assert.ok(existsSync(shot));
    // The landing screen of a fresh HOME: the page's dark background, centred.
    const colour = execFileSync("convert", [shot, "-format", "%[pixel:p{700,500}]", "info:"], { encoding: "utf8" });
    assert.match(colour, /\(13,13,14\)/);
    assert.equal(existsSync(path.join(state, "home")), true, "the throwaway HOME is under the sandbox folder");
  } finally {
    rmSync(state, { recursive: true, force: true });
  }
});

test("the sandbox run command fails, naming the port, when its origin cannot take the port it was built for", async () => {
  const state = mkdtempSync(path.join(tmpdir(), "tembrix-sandbox-"));
  // Another program on the port the sandbox build has compiled in.
  const other = createServer((socket) => socket.end("not the stand-in origin\n"));
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  try {
    const port = other.address().port;
    writeFileSync(path.join(state, "port"), `${port}\n`);
    const env = { ...process.env, TEMBRIX_SANDBOX_DIR: state };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(path.join(root, "scripts/run-sandbox"), ["--fresh"], { env, encoding: "utf8", timeout: 600000 });
    assert.notEqual(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stderr, new RegExp(`did not start on port ${port}`));
    assert.doesNotMatch(run.stdout, /Stand-in origin:|Screenshot of the boot page:/);
  } finally {
    other.close();
    rmSync(state, { recursive: true, force: true });
  }
});

test("the sandbox run command, on a desktop where a copy already runs, refuses instead of bringing that copy forward", () => {
  const state = mkdtempSync(path.join(tmpdir(), "tembrix-sandbox-"));
  const build = process.env.TEMBRIX_SANDBOX_BUILD_DIR || path.join(root, "build/sandbox");
  try {
    // The copy already running: the same program with a HOME of its own, as an
    // installed package's would have. Both run on one private display and bus.
    const script = `
      mkdir -p "$1/first-home"
      HOME="$1/first-home" "$2/tembrix-desktop" --hidden >"$1/first.log" 2>&1 &
      first=$!
      for _ in $(seq 300); do
        gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \\
          --method org.freedesktop.DBus.NameHasOwner com.tembrix.desktop 2>/dev/null | grep -q true && break
        sleep 0.1
      done
      TEMBRIX_SANDBOX_DIR="$1" "$3/scripts/run-sandbox" >"$1/run.out" 2>"$1/run.err"
      echo $? >"$1/run.status"
      kill $first; wait $first || true
    `;
    execFileSync(path.join(root, "tests/with-desktop"), ["bash", "-c", script, "_", state, build, root], { timeout: 600000 });
    const read = (name) => readFileSync(path.join(state, name), "utf8");
    assert.notEqual(read("run.status").trim(), "0", read("run.out") + read("run.err"));
    assert.match(read("run.err"), /Tembrix already runs on this desktop/);
    assert.doesNotMatch(read("first.log"), /another start asked for the window/);
  } finally {
    rmSync(state, { recursive: true, force: true });
  }
});

test("the sandbox run command stops the stand-in daemon only, not a process that took over a stale pid file's number", async () => {
  const state = mkdtempSync(path.join(tmpdir(), "tembrix-sandbox-"));
  // A daemon that died without cleaning up left its pid, since handed to
  // another program.
  const other = spawn("sleep", ["600"], { stdio: "ignore" });
  // The port taken, so the run ends at once and goes straight to its clean-up.
  const taken = createServer();
  await new Promise((resolve) => taken.listen(0, "127.0.0.1", resolve));
  try {
    mkdirSync(path.join(state, "home/.tembrix"), { recursive: true });
    writeFileSync(path.join(state, "home/.tembrix/daemon.pid"), `${other.pid}\n`);
    writeFileSync(path.join(state, "port"), `${taken.address().port}\n`);
    const env = { ...process.env, TEMBRIX_SANDBOX_DIR: state };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(path.join(root, "scripts/run-sandbox"), [], { env, encoding: "utf8", timeout: 600000 });
    assert.match(run.stderr, /did not start on port/, run.stdout + run.stderr);
    // Not reaped yet while the run blocked this process: a killed one is a zombie.
    const processState = readFileSync(`/proc/${other.pid}/stat`, "utf8").split(") ")[1][0];
    assert.notEqual(processState, "Z", "the other program still runs");
  } finally {
    other.kill("SIGKILL");
    taken.close();
    rmSync(state, { recursive: true, force: true });
  }
});
