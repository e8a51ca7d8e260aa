// The sandbox origin over real loopback HTTPS, and its scripts run with bash
// in a throwaway HOME (they install and remove the stand-in daemon).
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startOrigin, SNAPSHOT } from "./server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const daemonFiles = ["daemon.js", "tembrix"].map((f) => path.join(here, "..", "daemon", f));
const missingDaemon = daemonFiles.filter((f) => !existsSync(f));
const skipScripts = missingDaemon.length
  ? `stand-in daemon not there yet: ${missingDaemon.join(", ")}`
  : false;

let work;
let cert;
let origin;

function request(urlPath, { method = "GET", body, host = "localhost" } = {}) {
  const url = new URL(urlPath, origin.url);
  url.hostname = host;
  return new Promise((resolve, reject) => {
    const req = https.request(url, { method, ca: cert, headers: body ? { "Content-Type": "application/json" } : {} }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString("utf8") }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

// Runs a script the way the desktop program does: bash reads it on standard input.
function runScript(text, env) {
  return new Promise((resolve, reject) => {
    const child = spawn("bash", ["-s"], { env, stdio: ["pipe", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (c) => (stdout += c));
    child.stderr.on("data", (c) => (stderr += c));
    child.on("error", reject);
    child.on("close", (code) => resolve({ code, stdout, stderr }));
    child.stdin.end(text);
  });
}

// A stopped daemon may linger as a zombie until its new parent reaps it.
function isAlive(pid) {
  try {
    process.kill(pid, 0);
  } catch (_) {
    return false;
  }
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch (_) {
    return false;
  }
}

function daemonPid(home) {
  try {
    return Number(readFileSync(path.join(home, ".tembrix", "daemon.pid"), "utf8").trim());
  } catch (_) {
    return null;
  }
}

const startedDaemons = new Set();

before(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), "tembrix-origin-"));
  execFileSync("bash", [path.join(here, "make-cert.sh"), path.join(work, "tls")]);
  cert = readFileSync(path.join(work, "tls", "cert.pem"), "utf8");
  origin = await startOrigin({
    port: 0,
    cert: path.join(work, "tls", "cert.pem"),
    key: path.join(work, "tls", "key.pem"),
  });
});

after(async () => {
  await origin?.close();
  for (const pid of startedDaemons) if (isAlive(pid)) process.kill(pid, "SIGTERM");
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("routes", () => {
  test("the certificate is kept when it already exists", () => {
    execFileSync("bash", [path.join(here, "make-cert.sh"), path.join(work, "tls")]);
    assert.equal(readFileSync(path.join(work, "tls", "cert.pem"), "utf8"), cert);
    assert.equal(statSync(path.join(work, "tls", "key.pem")).mode & 0o777, 0o600);
  });

  test("serves every path the program uses, over both loopback names", async () => {
    const rows = [
      ["/install.sh", 200, /^text\/x-shellscript/],
      ["/uninstall.sh", 200, /^text\/x-shellscript/],
      ["/popularity-snapshot.json", 200, /^application\/json/],
      ["/api/connect/TBX-AB12", 200, /^text\/html/],
      ["/setup", 200, /^text\/html/],
      ["/setup?mode=switch", 200, /^text\/html/],
      ["/uninstall", 200, /^text\/html/],
      ["/docs", 200, /^text\/html/],
      ["/terms", 200, /^text\/html/],
      ["/privacy", 200, /^text\/html/],
      ["/skill.md", 200, /^text\/markdown/],
      ["/nothing-here", 404, /^text\/plain/],
      ["/api/connect/", 404, /^text\/plain/],
    ];
    for (const [p, status, type] of rows) {
      const res = await request(p);
      assert.equal(res.status, status, p);
      assert.match(res.headers["content-type"], type, p);
    }
    assert.equal((await request("/docs", { host: "127.0.0.1" })).status, 200);
    assert.match(origin.url, /^https:\/\/localhost:\d+$/);
  });

  test("the snapshot is usable by the picker and unlike its built-in table", async () => {
    const res = await request("/popularity-snapshot.json");
    const snap = JSON.parse(res.body);
    assert.equal(res.headers["access-control-allow-origin"], "*");
    assert.equal(snap.providers_order[0], "sandbox-echo");
    assert.equal(snap.providers["sandbox-echo"].requires_key, false);
    for (const id of snap.providers_order) assert.equal(typeof snap.providers[id].label, "string", id);
    assert.deepEqual(snap, JSON.parse(JSON.stringify(SNAPSHOT)));
  });

  test("the dashboard shows the code escaped and the setup page its mode", async () => {
    const dash = await request("/api/connect/" + encodeURIComponent('<b>"TBX"'));
    assert.match(dash.body, /<code id="connect-code">&lt;b&gt;&quot;TBX&quot;<\/code>/);
    assert.match((await request("/setup?mode=switch")).body, /<code id="setup-mode">switch<\/code>/);
    assert.match((await request("/setup")).body, /<code id="setup-mode">new<\/code>/);
    assert.match((await request("/skill.md")).body, new RegExp(`${origin.url}/install\\.sh`));
    assert.match((await request("/uninstall")).body, /<button class="danger" id="u-submit">/);
    // Every page follows the tray's navigation event.
    for (const p of ["/setup", "/setup?mode=switch", "/uninstall", "/docs", "/terms", "/privacy", "/api/connect/TBX-AB12"])
      assert.match((await request(p)).body, /listen\("tembrix:\/\/nav"/, p);
  });

  test("the request log lists what was fetched", async () => {
    await request("/__test/requests", { method: "DELETE" });
    await request("/popularity-snapshot.json");
    await request("/setup?mode=switch");
    const log = JSON.parse((await request("/__test/requests")).body);
    assert.deepEqual(
      log.map((r) => [r.method, r.path, r.url]),
      [
        ["GET", "/popularity-snapshot.json", "/popularity-snapshot.json"],
        ["GET", "/setup", "/setup?mode=switch"],
      ]
    );
    assert.deepEqual(origin.requests().map((r) => r.path), ["/popularity-snapshot.json", "/setup"]);
  });

  test("call orders: none until the run turns them on, then each page waits for an order for its path", async () => {
    assert.equal((await request("/__test/call-order?page=%2Fsetup")).status, 204);
    origin.callOrders.accept();
    const asked = request("/__test/call-order?page=%2Fsetup");
    await new Promise((resolve) => setTimeout(resolve, 50));
    const forDocs = origin.callOrders.order("/docs", 5, [["app_bundle_path"]]);
    const forSetup = origin.callOrders.order("/setup", 3, [["window.hide"], ["window.show"]]);
    const answer = await asked;
    assert.equal(answer.status, 200);
    assert.deepEqual(JSON.parse(answer.body), { id: forSetup, rounds: 3, calls: [["window.hide"], ["window.show"]] });
    assert.equal(JSON.parse((await request("/__test/call-order?page=%2Fdocs")).body).id, forDocs, "kept for its page");
    const cancelled = origin.callOrders.order("/setup", 1, [["app_bundle_path"]]);
    origin.callOrders.cancel(cancelled);
    const later = origin.callOrders.order("/setup", 2, [["app_bundle_path"]]);
    assert.equal(JSON.parse((await request("/__test/call-order?page=%2Fsetup")).body).id, later, "a cancelled order is not given");

    await request(`/__test/call-progress?id=${forSetup}&rounds=2`);
    assert.deepEqual(origin.callOrders.progress(forSetup), { rounds: 2, end: false, failed: false });
    await request(`/__test/call-progress?id=${forSetup}&end=1`);
    assert.deepEqual(origin.callOrders.progress(forSetup), { rounds: 2, end: true, failed: false });
    assert.ok(!origin.requests().some((r) => r.path.startsWith("/__test/")), "not in the request log");
  });

  test("test modes switch the scripts and the snapshot", async () => {
    try {
      let res = await request("/__test/mode", { method: "POST", body: JSON.stringify({ install: "fail", snapshot: "missing" }) });
      assert.deepEqual(JSON.parse(res.body), { install: "fail", uninstall: "ok", snapshot: "missing" });
      assert.equal((await request("/popularity-snapshot.json")).status, 404);

      const run = await runScript((await request("/install.sh")).body, { PATH: process.env.PATH, HOME: path.join(work, "unused") });
      assert.equal(run.code, 3);
      assert.equal(run.stderr.trimEnd().split("\n").length, 20);

      origin.setMode({ uninstall: "fail" });
      const un = await runScript((await request("/uninstall.sh")).body, { PATH: process.env.PATH, HOME: path.join(work, "unused") });
      assert.equal(un.code, 2);
      assert.ok(un.stderr.length > 0);

      res = await request("/__test/mode", { method: "POST", body: JSON.stringify({ install: "maybe" }) });
      assert.equal(res.status, 400);
      res = await request("/__test/mode", { method: "POST", body: "{" });
      assert.equal(res.status, 400);
      assert.throws(() => origin.setMode({ colour: "red" }), /unknown mode key/);
      assert.deepEqual(origin.mode(), { install: "fail", uninstall: "fail", snapshot: "missing" });
    } finally {
      origin.setMode({ reset: true });
    }
    assert.equal((await request("/popularity-snapshot.json")).status, 200);
    assert.equal(existsSync(path.join(work, "unused")), false, "failure modes touch nothing");
  });

  test("the state file carries the address and the mode to other processes", async () => {
    const stateFile = path.join(work, "state.json");
    const other = await startOrigin({
      cert: path.join(work, "tls", "cert.pem"),
      key: path.join(work, "tls", "key.pem"),
      stateFile,
    });
    try {
      const state = JSON.parse(readFileSync(stateFile, "utf8"));
      assert.equal(state.url, other.url);
      assert.deepEqual(state.mode, { install: "ok", uninstall: "ok", snapshot: "ok" });
      writeFileSync(stateFile, JSON.stringify({ ...state, mode: { snapshot: "missing" } }));
      assert.equal(other.mode().snapshot, "missing");
    } finally {
      await other.close();
    }
  });
});

describe("install and uninstall scripts", { skip: skipScripts }, () => {
  let home;

  function env(extra = {}) {
    return {
      PATH: process.env.PATH,
      HOME: home,
      USER: "tester",
      TEMBRIX_NONINTERACTIVE: "1",
      TEMBRIX_BASE_URL: origin.url,
      TEMBRIX_SANDBOX_NO_KILL: "1",
      ...extra,
    };
  }

  before(() => {
    home = path.join(work, "home");
    mkdirSync(home);
  });

  after(() => {
    const pid = daemonPid(home);
    if (pid && isAlive(pid)) process.kill(pid, "SIGTERM");
  });

  test("a provider that needs a key is refused without one, and nothing is installed", async () => {
    const script = (await request("/install.sh")).body;
    const run = await runScript(script, env({ TEMBRIX_PROVIDER: "anthropic" }));
    assert.equal(run.code, 2);
    assert.match(run.stderr, /needs an API key/);
    assert.equal(existsSync(path.join(home, ".tembrix")), false);
  });

  test("install puts the daemon in place, keeps the key private and starts it", async () => {
    const script = (await request("/install.sh")).body;
    const run = await runScript(
      script,
      env({ TEMBRIX_PROVIDER: "anthropic", TEMBRIX_API_KEY: "sk-test", TEMBRIX_AGENT_NAME: "bot", TEMBRIX_MODEL: "claude-haiku-4-5" })
    );
    assert.equal(run.code, 0, run.stderr);

    const data = path.join(home, ".tembrix");
    assert.equal(readFileSync(path.join(data, "daemon.js"), "utf8"), readFileSync(daemonFiles[0], "utf8"));
    assert.equal(readFileSync(path.join(home, ".local/bin/tembrix"), "utf8"), readFileSync(daemonFiles[1], "utf8"));
    assert.ok(statSync(path.join(home, ".local/bin/tembrix")).mode & 0o100);

    const settings = JSON.parse(readFileSync(path.join(data, "daemon.json"), "utf8"));
    assert.equal(settings.base_url, origin.url);
    assert.equal(settings.provider, "anthropic");
    assert.equal(settings.agent_name, "bot");
    assert.equal(settings.model, "claude-haiku-4-5");

    const credentials = path.join(data, "credentials");
    assert.equal(statSync(credentials).mode & 0o777, 0o600);
    assert.equal(JSON.parse(readFileSync(credentials, "utf8")).api_key, "sk-test");
    assert.ok(!readFileSync(path.join(data, "daemon.json"), "utf8").includes("sk-test"));
    assert.ok(!run.stdout.includes("sk-test") && !run.stderr.includes("sk-test"), "the key is never echoed");

    const info = JSON.parse(readFileSync(path.join(home, ".config/tembrix/connect_info.json"), "utf8"));
    assert.ok(info.url.startsWith(`${origin.url}/api/connect/`), info.url);

    const pid = daemonPid(home);
    assert.ok(pid && isAlive(pid), "the daemon runs");
    startedDaemons.add(pid);
    const environ = readFileSync(`/proc/${pid}/environ`, "utf8");
    assert.ok(!environ.includes("sk-test"), "the daemon does not inherit the key");
  });

  test("uninstall with TEMBRIX_KEEP_DATA=1 stops the daemon and keeps the agent's data", async () => {
    const data = path.join(home, ".tembrix");
    writeFileSync(path.join(data, "wallet.json"), '{"balance":1}\n');
    const pid = daemonPid(home);
    const run = await runScript((await request("/uninstall.sh")).body, env({ TEMBRIX_KEEP_DATA: "1" }));
    assert.equal(run.code, 0, run.stderr);
    assert.equal(isAlive(pid), false, "daemon stopped");
    for (const gone of [
      ".local/bin/tembrix",
      ".tembrix/daemon.js",
      ".tembrix/daemon.json",
      ".tembrix/credentials",
      ".tembrix/connect_info.json",
      ".config/tembrix/connect_info.json",
    ]) {
      assert.equal(existsSync(path.join(home, gone)), false, gone);
    }
    assert.equal(readFileSync(path.join(data, "wallet.json"), "utf8"), '{"balance":1}\n');
  });

  test("reinstall over a running daemon replaces it; uninstall without the flag wipes the data", async () => {
    const script = (await request("/install.sh")).body;
    let run = await runScript(script, env());
    assert.equal(run.code, 0, run.stderr);
    const first = daemonPid(home);
    startedDaemons.add(first);
    assert.equal(existsSync(path.join(home, ".tembrix/credentials")), false, "no key, no credentials");
    assert.equal(JSON.parse(readFileSync(path.join(home, ".tembrix/daemon.json"), "utf8")).provider, "sandbox-echo");

    run = await runScript(script, env({ TEMBRIX_PROVIDER: "ollama" }));
    assert.equal(run.code, 0, run.stderr);
    const second = daemonPid(home);
    startedDaemons.add(second);
    assert.notEqual(second, first);
    assert.equal(isAlive(first), false, "the old daemon was stopped");
    assert.ok(isAlive(second));

    run = await runScript((await request("/uninstall.sh")).body, env());
    assert.equal(run.code, 0, run.stderr);
    assert.equal(isAlive(second), false);
    assert.equal(existsSync(path.join(home, ".tembrix")), false);
    assert.equal(existsSync(path.join(home, ".config/tembrix")), false);
    assert.equal(existsSync(path.join(home, ".local/bin/tembrix")), false);
  });
});
