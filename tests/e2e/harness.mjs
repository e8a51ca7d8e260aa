// Starts the real program (the test build) under the throwaway desktop that
// tests/with-desktop provides, with a temporary HOME, and attaches
// WebKitWebDriver to it.

import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, readFileSync, existsSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { Session } from "./webdriver.mjs";

export const repoRoot = path.resolve(new URL("../..", import.meta.url).pathname);
export const binary = process.env.TEMBRIX_E2E_BINARY;
export const origin = process.env.TEMBRIX_E2E_ORIGIN;
export const originPort = origin ? Number(new URL(origin).port) : 0;
export const toolsDir = process.env.TEMBRIX_E2E_TOOLS;
// Where the program serves its embedded pages.
export const pagesRoot = "tembrix://app/";
export const tls = process.env.TEMBRIX_E2E_CERT
  ? { cert: readFileSync(process.env.TEMBRIX_E2E_CERT), key: readFileSync(process.env.TEMBRIX_E2E_KEY) }
  : null;

// Why a suite cannot run here, or null.
export function missingSetup() {
  if (!binary || !existsSync(binary)) return "TEMBRIX_E2E_BINARY is not set (run through scripts/test-all)";
  if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS) return "no test desktop (run under tests/with-desktop)";
  return null;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function tempDir(prefix = "tembrix-e2e-") {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

// Recording stand-ins for system programs: each appends {"name","argv"} as a
// JSON line to `record` and then runs `behaviour` (shell text).
export function stubPrograms(dir, record, programs) {
  mkdirSync(dir, { recursive: true });
  for (const [name, behaviour] of Object.entries(programs)) {
    const file = path.join(dir, name);
    writeFileSync(
      file,
      `#!/bin/sh
node -e 'require("fs").appendFileSync(process.argv[1], JSON.stringify({name: process.argv[2], argv: process.argv.slice(3)}) + "\\n")' ${JSON.stringify(record)} ${JSON.stringify(name)} "$@"
${behaviour ?? ""}
`
    );
    chmodSync(file, 0o755);
  }
}

export function readRecord(record) {
  if (!existsSync(record)) return [];
  return readFileSync(record, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const ok = await new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1");
      socket.once("connect", () => { socket.destroy(); resolve(true); });
      socket.once("error", () => resolve(false));
    });
    if (ok) return;
    if (Date.now() > deadline) throw new Error(`port ${port} never opened`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Starts the program and a driver attached to it. Options: home, env (extra
// variables; null removes one), pathPrefix (directories put before PATH), drive (default true),
// args (the command line), unique (claim the application identifier on the
// test bus as a release build always does; off by default, so that a test
// never meets a copy another test left behind), program (another copy of the
// program's file to run).
export async function launch({ home, env = {}, pathPrefix = [], drive = true, args = [], unique = false, program: file = binary } = {}) {
  home ??= tempDir("tembrix-home-");
  const inspectorPort = await freePort();
  const childEnv = {
    ...process.env,
    HOME: home,
    PATH: [...pathPrefix, process.env.PATH].join(":"),
    ...(unique ? {} : { TEMBRIX_TEST_NOT_UNIQUE: "1" }),
    ...env,
  };
  // TEMBRIX_E2E_WAYLAND=1 (under tests/with-wayland): every program of the
  // suite runs as a Wayland client, with no X display to fall back to.
  if (process.env.TEMBRIX_E2E_WAYLAND === "1" && process.env.WAYLAND_DISPLAY)
    Object.assign(childEnv, { DISPLAY: null, GDK_BACKEND: "wayland", ...env });
  for (const [name, value] of Object.entries(childEnv)) if (value === null) delete childEnv[name];
  if (drive) childEnv.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${inspectorPort}`;
  const program = spawn(file, args, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  program.stdout.on("data", (d) => (output += d));
  program.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => program.once("exit", (code, signal) => resolve({ code, signal })));

  const app = {
    home,
    program,
    exited,
    output: () => output,
    session: null,
    driver: null,
    async stop() {
      if (this.session) await this.session.delete();
      if (this.driver) this.driver.kill("SIGKILL");
      if (program.exitCode === null && program.signalCode === null) {
        program.kill("SIGTERM");
        const timer = setTimeout(() => program.kill("SIGKILL"), 3000);
        await exited;
        clearTimeout(timer);
      }
      // For a sanitizer build's reports, or any run worth reading afterwards.
      if (process.env.TEMBRIX_E2E_OUTPUT_DIR) {
        mkdirSync(process.env.TEMBRIX_E2E_OUTPUT_DIR, { recursive: true });
        writeFileSync(path.join(process.env.TEMBRIX_E2E_OUTPUT_DIR, `program-${program.pid}.log`), output);
      }
    },
  };
  if (!drive) return app;

  try {
    await waitForPort(inspectorPort, 20000);
    const driverPort = await freePort();
    app.driver = spawn("WebKitWebDriver", [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      stdio: "ignore",
    });
    await waitForPort(driverPort, 10000);
    // A program that is not drivable makes session creation hang.
    app.session = await Session.create(`http://127.0.0.1:${driverPort}`, 30000);
    await app.session.setTimeouts({ script: 60000 });
  } catch (error) {
    await app.stop();
    throw new Error(`could not drive the program: ${error.message}\n${output}`);
  }
  return app;
}

// An HTTPS server on loopback (127.0.0.1 and ::1, since "localhost" may resolve
// to either) with the test certificate. `routes` maps a path to a function
// (req, res, url) or to {type, body}.
export async function serveHttps(port, routes) {
  const handler = (req, res) => {
    const url = new URL(req.url, "https://localhost");
    const route = routes[url.pathname];
    if (!route) {
      res.writeHead(404).end("not found");
      return;
    }
    if (typeof route === "function") return route(req, res, url);
    res.writeHead(200, { "content-type": route.type ?? "text/html; charset=utf-8", ...route.headers }).end(route.body);
  };
  const listen = (host, wanted) =>
    new Promise((resolve, reject) => {
      const server = https.createServer(tls, handler);
      server.once("error", reject);
      server.listen({ port: wanted, host, ipv6Only: host === "::1" }, () => resolve(server));
    });
  const first = await listen("127.0.0.1", port);
  const actual = first.address().port;
  const servers = [first];
  try {
    servers.push(await listen("::1", actual));
  } catch {
    // no IPv6 loopback here
  }
  return {
    port: actual,
    close: () => Promise.all(servers.map((s) => new Promise((r) => { s.closeAllConnections?.(); s.close(r); }))),
  };
}

export function removeDir(dir) {
  // WebKit's helper processes may still be writing their storage here for a
  // moment after the program ended.
  rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// Puts the stand-in daemon and its launcher into `home` as an install would.
export function placeStandInDaemon(home, baseUrl = origin) {
  mkdirSync(path.join(home, ".tembrix"), { recursive: true });
  mkdirSync(path.join(home, ".local/bin"), { recursive: true });
  writeFileSync(path.join(home, ".tembrix/daemon.js"), readFileSync(path.join(repoRoot, "sandbox/daemon/daemon.js")));
  const launcher = path.join(home, ".local/bin/tembrix");
  writeFileSync(launcher, readFileSync(path.join(repoRoot, "sandbox/daemon/tembrix")));
  chmodSync(launcher, 0o755);
  writeFileSync(path.join(home, ".tembrix/daemon.json"), JSON.stringify({ base_url: baseUrl }));
}

export function daemonPid(home) {
  try {
    return Number(readFileSync(path.join(home, ".tembrix/daemon.pid"), "utf8").trim()) || null;
  } catch {
    return null;
  }
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Starts the placed daemon through its launcher and waits until it is up.
export async function startStandInDaemon(home, baseUrl = origin, launcher = path.join(home, ".local/bin/tembrix")) {
  execFileSync(launcher, ["--background"], {
    env: { ...process.env, HOME: home, TEMBRIX_BASE_URL: baseUrl },
    stdio: "ignore",
  });
  await until(() => daemonPid(home) && existsSync(path.join(home, ".tembrix/control.sock")), 15000, "the daemon to start");
  return daemonPid(home);
}

export async function stopStandInDaemon(home) {
  const pid = daemonPid(home);
  if (!pid) return;
  try {
    process.kill(pid, "SIGTERM");
  } catch {}
  await until(() => !isAlive(pid), 10000, "the daemon to stop");
}

export async function until(predicate, timeoutMs = 10000, what = "a condition") {
  const deadline = Date.now() + timeoutMs;
  while (!(await predicate())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A picture of the whole test display (WebDriver screenshots need a
// compositor), for looking at the screens.
export function screenshot(file) {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("import", ["-window", "root", file]);
  return file;
}

// "#rrggbb" of one point of an image file.
export function pixelOf(file, x, y) {
  const text = execFileSync("convert", [file, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  return text.match(/#[0-9A-Fa-f]{6}/)[0].toLowerCase();
}

// The lines a stand-in writes, in order: each call of the returned function
// resolves with the next one.
function lineReader(stream) {
  let buffer = "";
  const waiting = [];
  stream.on("data", (chunk) => {
    buffer += chunk;
    let newline;
    while ((newline = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, newline);
      buffer = buffer.slice(newline + 1);
      waiting.shift()?.(line);
    }
  });
  return () => new Promise((resolve) => waiting.push(resolve));
}

// The stand-in tray host (a StatusNotifierWatcher on the test bus). `ask`
// sends one command and resolves with its JSON answer.
export async function startTrayHost() {
  const host = spawn(path.join(toolsDir, "tembrix-test-tray-host"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const next = lineReader(host.stdout);
  const ready = await next();
  if (ready !== "ready") throw new Error(`tray host: ${ready}`);
  return {
    async ask(command) {
      const answer = next();
      host.stdin.write(command + "\n");
      return JSON.parse(await answer);
    },
    stop() {
      host.kill();
    },
  };
}

// The stand-in notification service on the test bus; it records each Notify
// call as a JSON line in `record`. With ["--hang"] it never answers. `send`
// has it emit a signal ("action <id> <key>", "dismiss <id> <reason>").
export async function startNotificationService(extra = []) {
  const record = path.join(tempDir("tembrix-notify-"), "calls.jsonl");
  const service = spawn(path.join(toolsDir, "tembrix-test-notifications"), [record, ...extra], { stdio: ["pipe", "pipe", "inherit"] });
  const next = lineReader(service.stdout);
  await new Promise((resolve, reject) => {
    next().then(resolve);
    service.once("exit", () => reject(new Error("notification stand-in ended")));
  });
  return {
    record,
    calls: () => (existsSync(record) ? readFileSync(record, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : []),
    async send(command) {
      const answer = next();
      service.stdin.write(command + "\n");
      return answer;
    },
    stop: () => service.kill(),
  };
}
