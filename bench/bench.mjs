// The benchmarks: the program against a bare GTK + WebKitGTK window, under one
// throwaway desktop. Run through bench/run, which builds what this needs and
// sets the environment (see there); writes results/latest.json and latest.md.

import { spawn, execFileSync } from "node:child_process";
import { readFileSync, writeFileSync, mkdirSync, rmSync, statSync, appendFileSync } from "node:fs";
import { createInterface } from "node:readline";
import os from "node:os";
import path from "node:path";
import {
  launch, origin, originPort, tls, tempDir, removeDir, repoRoot, placeStandInDaemon, startStandInDaemon,
  stopStandInDaemon, until,
} from "../tests/e2e/harness.mjs";
import { startOrigin } from "../sandbox/origin/server.mjs";
import { summary, percentile, median, renderMarkdown } from "./report.mjs";
import { readProcStat, processTree, role, statusKb, pssKb, threadRuntimesNs } from "./proc.mjs";

const args = process.argv.slice(2);
const quick = args.includes("--quick");
const only = (args.find((a) => a.startsWith("--only=")) ?? "").slice("--only=".length).split(",").filter(Boolean);
const runsArg = args.find((a) => a.startsWith("--runs="));
const RUNS = runsArg ? Number(runsArg.slice("--runs=".length)) : quick ? 5 : 15;
if (!Number.isInteger(RUNS) || RUNS < 1) {
  console.error("bench: --runs takes a whole number of runs");
  process.exit(2);
}
// At least one whole period (30 s) of WebKit's own memory check in each process.
const IDLE_SECONDS = quick ? 30 : 60;
// The idle window starts this long after the dashboards opened; the start-up's
// tail before it is reported on its own.
const TAIL_FROM_MS = 7000;
const IDLE_FROM_MS = 30000;
const BRIDGE_CALLS = 1000;
const STATUS_CALLS = quick ? 50 : 100;
const WATCHED = 5; // idle programs watched side by side
const SETTLE_MS = 2000; // after the boot page is drawn, before memory is read

const release = process.env.BENCH_RELEASE_BINARY; // the program as released: no automation
const tools = process.env.BENCH_TOOLS; // bare-window, paint-probe, status-bench
const resultsDir = process.env.BENCH_RESULTS ?? path.join(repoRoot, "bench/results");
const bare = path.join(tools, "bare-window");
const probe = path.join(tools, "paint-probe");
const statusBench = path.join(tools, "status-bench");
const fontLookups = path.join(tools, "font-lookups.so");
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

const log = (...a) => console.error("bench:", ...a);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SECTIONS = ["startup", "phases", "bridge", "status", "install", "watcher"];
const wanted = (item) => only.length === 0 || only.includes(item);
for (const name of only) {
  if (!SECTIONS.includes(name)) {
    console.error(`bench: no section "${name}" (sections: ${SECTIONS.join(", ")})`);
    process.exit(2);
  }
}

// ------------------------------------------------------------- processes

// Peak and current memory of the tree, in MiB, with the parts by role.
function treeMemory(root) {
  const total = { hwm: 0, rss: 0, pss: 0 };
  const parts = {};
  for (const pid of processTree(root)) {
    try {
      const { comm } = readProcStat(pid);
      const r = role(pid, root, comm);
      const m = { hwm: statusKb(pid, "VmHWM") / 1024, rss: statusKb(pid, "VmRSS") / 1024, pss: pssKb(pid) / 1024 };
      parts[r] ??= { hwm: 0, rss: 0, pss: 0, count: 0 };
      for (const k of ["hwm", "rss", "pss"]) {
        parts[r][k] += m[k];
        total[k] += m[k];
      }
      parts[r].count += 1;
    } catch {
      // gone meanwhile
    }
  }
  return { ...total, parts };
}

// CPU seconds of the tree; the program's reaped children (its probes) count
// for the program.
function treeCpu(root) {
  const parts = {};
  const threads = {}; // "role/tid" → ns, for the threads alive now
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const s = readProcStat(pid);
      const r = role(pid, root, s.comm);
      const own = (s.utime + s.stime) / ticksPerSecond;
      const reaped = pid === root ? (s.cutime + s.cstime) / ticksPerSecond : 0;
      parts[r] = (parts[r] ?? 0) + own;
      if (reaped) parts.probes = (parts.probes ?? 0) + reaped;
      total += own + reaped;
      for (const [tid, ns] of threadRuntimesNs(pid)) threads[`${r}/${tid}`] = ns;
    } catch {
      // gone meanwhile
    }
  }
  return { total, parts, threads };
}

// CPU of the threads that lived through the window, by role, in ms: exact
// where the ticks of /proc/<pid>/stat are 10 ms, but blind to threads that
// came or went meanwhile and to the probes.
function threadCpuMs(before, after) {
  const parts = {};
  let total = 0;
  for (const [key, ns] of Object.entries(after.threads)) {
    if (!(key in before.threads)) continue;
    const ms = (ns - before.threads[key]) / 1e6;
    const r = key.slice(0, key.indexOf("/"));
    parts[r] = (parts[r] ?? 0) + ms;
    total += ms;
  }
  return { total, parts };
}

function lines(stream, onLine) {
  createInterface({ input: stream }).on("line", onLine);
}

// Starts `command` under the paint probe; resolves when its page is drawn.
function probed(command, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(probe, ["--", command], { env, stdio: ["pipe", "pipe", "pipe"] });
    const seen = { script_ns: null, loaded_ns: null };
    let stderr = "";
    const exited = new Promise((r) => child.once("exit", r));
    child.stderr.on("data", (d) => (stderr += d));
    lines(child.stdout, (line) => {
      if (line.startsWith("bare script ")) seen.script_ns = Number(line.split(" ")[2]);
      else if (line.startsWith("bare loaded ")) seen.loaded_ns ??= Number(line.split(" ")[2]);
      else if (line.startsWith("{\"pid\"")) {
        const result = JSON.parse(line);
        if (result.error) {
          child.stdin.end();
          reject(new Error(`${path.basename(command)}: ${result.error}\n${stderr}`));
          return;
        }
        resolve({
          ...result,
          seen,
          stop: async () => {
            child.stdin.end();
            await exited;
          },
        });
      }
    });
    child.once("exit", (code) => reject(new Error(`paint probe ended (${code}) before the page was drawn\n${stderr}`)));
  });
}

// ------------------------------------------------------------- item 1 and 2

async function startupOnce(which) {
  const home = tempDir("tembrix-bench-home-");
  const command = which === "ours" ? release : bare;
  const env = { ...process.env, HOME: home };
  delete env.WEBKIT_INSPECTOR_SERVER;
  const run = await probed(command, env);
  await sleep(SETTLE_MS);
  const memory = treeMemory(run.pid);
  await run.stop();
  removeDir(home);
  const scriptMs = run.seen.script_ns ? (run.seen.script_ns - run.start_ns) / 1e6 : null;
  return { map_ms: run.map_ms, first_ms: run.first_ms, painted_ms: run.painted_ms, script_ms: scriptMs, memory };
}

// RUNS pairs of ours and the bare window's; who goes first alternates, so a
// drift of the machine falls on both.
async function alternatingPairs(once, onPair = () => {}) {
  const pairs = [];
  for (let i = 0; i < RUNS; i++) {
    const order = i % 2 === 0 ? ["ours", "bare"] : ["bare", "ours"];
    const pair = {};
    for (const which of order) pair[which] = await once(which);
    pairs.push(pair);
    onPair(pair, i);
  }
  return pairs;
}

async function startup() {
  log(`start-up and memory: ${RUNS} pairs (after one warm-up pair)`);
  await startupOnce("ours");
  await startupOnce("bare");
  return alternatingPairs(startupOnce, (pair, i) =>
    log(`  pair ${i + 1}: ours ${pair.ours.painted_ms.toFixed(0)} ms / ${pair.ours.memory.hwm.toFixed(0)} MiB, ` +
        `bare ${pair.bare.painted_ms.toFixed(0)} ms / ${pair.bare.memory.hwm.toFixed(0)} MiB`));
}

// ------------------------------------------------------------- item 1: phases

// The web process's font family lookups (bench/font_lookups.c) that began
// before the page was drawn: how many, their time, and how many different
// family and weight pairs they were for.
function fontLookupsBefore(file, run) {
  let text = "";
  try {
    text = readFileSync(file, "utf8");
  } catch {
    return { lookups: 0, ms: 0, distinct: 0 };
  }
  const before = text
    .trim()
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [start, duration, weight, ...family] = line.split(" ");
      return { ms: (Number(start) - run.start_ns) / 1e6, took: Number(duration) / 1e6, key: `${weight} ${family.join(" ")}` };
    })
    .filter((lookup) => lookup.ms <= run.painted_ms);
  return {
    lookups: before.length,
    ms: before.reduce((sum, lookup) => sum + lookup.took, 0),
    distinct: new Set(before.map((lookup) => lookup.key)).size,
  };
}

// One start with the UI thread's phases written down: ours is the test build
// (Release too, but it records phases when asked), the bare window records
// the same points. Times in ms from the start, as the paint probe counts.
async function phasesOnce(which) {
  const home = tempDir("tembrix-bench-home-");
  const file = path.join(home, "phases.txt");
  const fontLog = path.join(home, "font-lookups.txt");
  const preload = [fontLookups, process.env.LD_PRELOAD].filter(Boolean).join(":");
  const env = { ...process.env, HOME: home, TEMBRIX_TEST_PHASES: file, LD_PRELOAD: preload, BENCH_FONT_LOG: fontLog };
  delete env.WEBKIT_INSPECTOR_SERVER;
  const run = await probed(which === "ours" ? process.env.TEMBRIX_E2E_BINARY : bare, env);
  await run.stop();
  const fonts = fontLookupsBefore(fontLog, run);
  const phases = [];
  const seen = {};
  for (const line of readFileSync(file, "utf8").trim().split("\n")) {
    const at = line.lastIndexOf(" ");
    const name = line.slice(0, at);
    const ms = (Number(line.slice(at + 1)) - run.start_ns) / 1e6;
    seen[name] = (seen[name] ?? 0) + 1;
    phases.push({ name, n: seen[name], ms });
  }
  removeDir(home);
  return { phases, fonts, map_ms: run.map_ms, first_ms: run.first_ms, painted_ms: run.painted_ms, script_ms: run.seen.script_ns ? (run.seen.script_ns - run.start_ns) / 1e6 : null };
}

async function phases() {
  log(`start-up phases: ${RUNS} pairs`);
  return alternatingPairs(phasesOnce);
}

// ------------------------------------------------------------- item 3

const timeCallsSource = `async (command, count, inFlight, warmUp) => {
  const invoke = window.__DESKTOP__.core.invoke;
  const run = async (n, k) => {
    const times = [];
    const started = performance.now();
    for (let done = 0; done < n; done += k) {
      await Promise.all(Array.from({ length: k }, async () => {
        const t = performance.now();
        await invoke(command);
        times.push(performance.now() - t);
      }));
    }
    return { times, total_ms: performance.now() - started };
  };
  if (warmUp) await run(warmUp, 1);
  return run(count, inFlight);
}`;

function callFigures(result) {
  const sorted = [...result.times].sort((a, b) => a - b);
  return { median: median(sorted), p99: percentile(sorted, 99), mean: sorted.reduce((a, b) => a + b, 0) / sorted.length };
}

// Wall time per call from the total: exact, unlike the rounded per-call times.
function bridgeFigures(sequential, parallel) {
  return {
    sequential: { ...callFigures(sequential), per_call_ms: sequential.total_ms / sequential.times.length },
    parallel: { ...callFigures(parallel), per_call_ms: parallel.total_ms / parallel.times.length },
  };
}

// The program's transport with nothing behind it: the bare window with the
// program's bridge script and relay, whose handler answers every call at
// once. One process per run; its view is controlled by automation as ours is
// under the driver (that alone costs up to a tenth of a millisecond per call).
const bridgeScripts = path.join(repoRoot, "native/src/webview/scripts");
function bareBridgeRun() {
  const env = { ...process.env, BARE_IPC: String(BRIDGE_CALLS), BARE_AUTOMATION: "1",
    BARE_USER_SCRIPT: path.join(bridgeScripts, "bridge.js"), BARE_RELAY_SCRIPT: path.join(bridgeScripts, "bridge_relay.js") };
  const out = execFileSync(bare, [], { env, timeout: 60000 }).toString();
  const line = out.split("\n").find((l) => l.startsWith("bare ipc "));
  const result = JSON.parse(line.slice("bare ipc ".length));
  if (result.error) throw new Error(`bare window calls failed: ${result.error}`);
  return bridgeFigures(result.sequential, result.parallel);
}

async function bridge() {
  log(`bridge round trip: ${RUNS} runs of ${BRIDGE_CALLS} calls, in a row and 8 in flight, interleaved with the bare window's`);
  const home = tempDir("tembrix-bench-home-");
  const app = await launch({ home });
  const runs = [];
  const floor = [];
  try {
    await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
    for (let i = 0; i < RUNS; i++) {
      if (i % 2 === 1) floor.push(bareBridgeRun());
      const sequential = await app.session.run(timeCallsSource, "app_bundle_path", BRIDGE_CALLS, 1, i === 0 ? 100 : 0);
      const parallel = await app.session.run(timeCallsSource, "app_bundle_path", BRIDGE_CALLS, 8, 0);
      if (typeof sequential === "string" || typeof parallel === "string") throw new Error(`bridge calls failed: ${sequential} ${parallel}`);
      runs.push(bridgeFigures(sequential, parallel));
      if (i % 2 === 0) floor.push(bareBridgeRun());
    }
  } finally {
    await app.stop();
    removeDir(home);
  }
  return { runs, floor };
}

// ------------------------------------------------------------- item 4

// The status reader and, interleaved with it, the floor: the same probes
// started by a minimal C program (status-bench --floor-…).
function statusNative(home, floorArgs, floorEnv = {}) {
  const once = (args, extraEnv) => {
    const env = { ...process.env, HOME: home, ...extraEnv };
    const out = JSON.parse(execFileSync(statusBench, [...args, String(STATUS_CALLS)], { env }).toString());
    if (!out.alive) throw new Error(`status-bench ${args.join(" ")} did not see the stand-in daemon`);
    const sorted = [...out.wall_ms].sort((a, b) => a - b);
    return { median: median(sorted), p99: percentile(sorted, 99), cpu_ms: out.cpu_ms, pid: out.pid };
  };
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const run = {};
    for (const which of i % 2 === 0 ? ["ours", "floor"] : ["floor", "ours"])
      run[which] = which === "ours" ? once([], {}) : once(floorArgs, floorEnv);
    runs.push({ ...run.ours, floor: run.floor });
  }
  return runs;
}

async function statusBridge(home) {
  const app = await launch({ home });
  const runs = [];
  try {
    await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`), { timeoutMs: 30000 });
    await app.session.waitFor(`() => document.querySelector("#bridge-state")?.textContent === "ready"`);
    for (let i = 0; i < RUNS; i++) {
      const result = await app.session.run(timeCallsSource, "daemon_status", STATUS_CALLS, 1, i === 0 ? 10 : 0);
      if (typeof result === "string") throw new Error(`daemon_status through the bridge failed: ${result}`);
      runs.push(callFigures(result));
    }
  } finally {
    await app.stop();
  }
  return runs;
}

async function daemonStatus() {
  log(`daemon_status: ${RUNS} runs of ${STATUS_CALLS} calls, alive by pid file, then by process match`);
  const home = tempDir("tembrix-bench-home-");
  placeStandInDaemon(home);
  const pid = await startStandInDaemon(home);
  try {
    const byPidFile = { native: statusNative(home, ["--floor-pid-file", String(pid)]), bridge: await statusBridge(home) };
    // The daemon keeps running without its pid file: only the process match finds it.
    rmSync(path.join(home, ".tembrix/daemon.pid"));
    const byMatch = {
      native: statusNative(home, ["--floor-match"], { STATUS_BENCH_MATCH: path.join(home, ".tembrix/daemon.js") }),
      bridge: await statusBridge(home),
    };
    if (byMatch.native.some((r) => r.pid !== pid)) throw new Error("the process match found another process");
    return { pid_file: byPidFile, process_match: byMatch };
  } finally {
    try {
      process.kill(pid, "SIGTERM");
    } catch {}
    await until(() => { try { process.kill(pid, 0); return false; } catch { return true; } }, 10000, "the daemon to stop");
    removeDir(home);
  }
}

// ------------------------------------------------------------- item 5

// A session bus of its own for one released copy: the program claims its
// identifier on the bus, and a second copy on a shared bus would hand over to
// the first and end. No service directories, as on the test desktop's bus.
async function privateBus() {
  const dir = tempDir("tembrix-bench-bus-");
  const config = path.join(dir, "bus.conf");
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const daemon = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve, reject) => {
    lines(daemon.stdout, resolve);
    daemon.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code})`)));
  });
  return {
    address,
    stop: async () => {
      if (daemon.exitCode === null && daemon.signalCode === null) {
        daemon.kill();
        await new Promise((r) => daemon.once("exit", r));
      }
      removeDir(dir);
    },
  };
}

async function watcher(site) {
  log(`watcher: ${WATCHED} idle programs (and ${WATCHED} bare windows) side by side, ${IDLE_SECONDS} s from ${IDLE_FROM_MS / 1000} s ` +
      `after their dashboards opened, each with a running daemon`);
  const homes = [];
  const children = [];
  const started = [];
  const buses = [];
  try {
    site.clearRequests();
    for (let i = 0; i < WATCHED; i++) {
      const home = tempDir("tembrix-bench-home-");
      homes.push(home);
      placeStandInDaemon(home);
      await startStandInDaemon(home);
      const env = { ...process.env, HOME: home };
      delete env.WEBKIT_INSPECTOR_SERVER;
      const bus = await privateBus();
      buses.push(bus);
      const ours = spawn(release, [], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: "ignore" });
      // The bare window shows the same dashboard, so that only what the
      // program does beside the page is counted.
      const plain = spawn(bare, [], {
        env: { ...env, BARE_URI: `${origin}/api/connect/BENCH-IDLE`, BARE_CERT: process.env.TEMBRIX_E2E_CERT },
        stdio: "ignore",
      });
      children.push(ours, plain);
      started.push({ ours: ours.pid, bare: plain.pid });
    }
    await until(() => site.requests().filter((r) => r.path.startsWith("/api/connect/")).length >= 2 * WATCHED, 60000,
      "every program and bare window to reach its dashboard");
    const readings = () => started.map(({ ours, bare: b }) => ({ ours: treeCpu(ours), bare: treeCpu(b) }));
    // Past the first poll (5 s after start), which touches the tray once.
    await sleep(TAIL_FROM_MS);
    const early = readings();
    // The start-up's tail, measured on its own: WebKit collects the boot
    // page's garbage and lets the threads it started for it go, and tears
    // down the UI process's JavaScript engine, some seconds after the
    // dashboard opened (all done within 20 s here).
    await sleep(IDLE_FROM_MS - TAIL_FROM_MS);
    const before = readings();
    await sleep(IDLE_SECONDS * 1000);
    const after = readings();
    const delta = (a, b) => {
      const parts = {};
      for (const k of new Set([...Object.keys(a.parts), ...Object.keys(b.parts)])) parts[k] = (b.parts[k] ?? 0) - (a.parts[k] ?? 0);
      return { total: b.total - a.total, parts, threads_ms: threadCpuMs(a, b) };
    };
    return {
      seconds: IDLE_SECONDS,
      from_s: IDLE_FROM_MS / 1000,
      tail: { from_s: TAIL_FROM_MS / 1000 },
      runs: before.map((b, i) => ({
        ours: delta(b.ours, after[i].ours),
        bare: delta(b.bare, after[i].bare),
        tail: { ours: delta(early[i].ours, b.ours), bare: delta(early[i].bare, b.bare) },
      })),
    };
  } finally {
    for (const child of children) child.kill("SIGTERM");
    await Promise.all(children.map((c) => (c.exitCode === null && c.signalCode === null ? new Promise((r) => c.once("exit", r)) : null)));
    await Promise.all(buses.map((bus) => bus.stop()));
    for (const home of homes) {
      await stopStandInDaemon(home).catch(() => {});
      removeDir(home);
    }
  }
}

// ------------------------------------------------------------- item 6

async function installOnce(site) {
  const home = tempDir("tembrix-bench-home-");
  site.setMode({ reset: true });
  const app = await launch({ home });
  try {
    await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
    await app.session.click("#install-cta");
    await app.session.waitFor(`() => document.querySelector("#f-provider")`, { what: "the picker" });
    const provider = await app.session.execute(`const s = document.querySelector("#f-provider");
      s.value = "sandbox-echo"; s.dispatchEvent(new Event("change")); return s.value;`);
    if (provider !== "sandbox-echo") throw new Error("the picker does not offer sandbox-echo");
    site.clearRequests();
    // The click runs the form's submit at once; the clock is the machine's.
    const submitted = await app.session.execute(`const t = Date.now(); document.querySelector("#f-submit").click(); return t;`);
    await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`), { timeoutMs: 90000 });
    // The view shows a navigation's address as soon as it starts, which can
    // be before its request has reached the origin.
    const dashboardAsked = () => site.requests().some((r) => r.path.startsWith("/api/connect/"));
    for (const deadline = Date.now() + 10000; !dashboardAsked() && Date.now() < deadline; ) await sleep(20);
    const requests = site.requests();
    const at = (step, test) => {
      const r = requests.find(test);
      if (!r) throw new Error(`the origin saw no request for ${step}; it saw: ${requests.map((q) => q.url).join(", ")}`);
      return Date.parse(r.at);
    };
    const fetched = at("the install script", (r) => r.path === "/install.sh");
    const dashboard = at("the dashboard", (r) => r.path.startsWith("/api/connect/"));
    // File times move in clock ticks (a few ms), enough for steps of hundreds.
    const daemonStarted = statSync(path.join(home, ".tembrix/daemon.pid")).mtimeMs;
    return {
      download_ms: fetched - submitted,
      script_ms: daemonStarted - fetched,
      daemon_wait_ms: dashboard - daemonStarted,
      total_ms: dashboard - submitted,
    };
  } finally {
    await app.stop();
    await stopStandInDaemon(home).catch(() => {});
    removeDir(home);
  }
}

async function install(site) {
  log(`install flow: ${RUNS} installs from the picker`);
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const run = await installOnce(site);
    log(`  install ${i + 1}: ${run.total_ms.toFixed(0)} ms`);
    runs.push(run);
  }
  return runs;
}

// ------------------------------------------------------------- main

function gitDescription() {
  const git = (...a) => execFileSync("git", ["-C", repoRoot, ...a]).toString().trim();
  try {
    return { commit: git("rev-parse", "HEAD"), dirty: git("status", "--porcelain", "--", "native", "src").length > 0 };
  } catch {
    return { commit: "unknown", dirty: true };
  }
}

function machine() {
  const version = (pkg) => {
    try {
      return execFileSync("pkg-config", ["--modversion", pkg]).toString().trim();
    } catch {
      return "unknown";
    }
  };
  const cpus = os.cpus();
  return {
    cpu: cpus[0]?.model ?? "unknown",
    cpus: cpus.length,
    kernel: os.release(),
    webkitgtk: version("webkit2gtk-4.1"),
    gtk: version("gtk+-3.0"),
    load_at_start: os.loadavg()[0],
  };
}

// Xvfb resets whenever its last client leaves; one client stays connected
// throughout, so no program starts into (or right after) a reset.
function holdDisplay() {
  const holder = spawn(probe, ["--hold"], { stdio: ["pipe", "pipe", "inherit"] });
  const ready = new Promise((resolve, reject) => {
    holder.stdout.once("data", resolve);
    holder.once("exit", (code) => reject(new Error(`could not hold the display (${code})`)));
  });
  const exited = new Promise((r) => holder.once("exit", r));
  return {
    ready,
    release: async () => {
      holder.stdin.end();
      await exited;
    },
  };
}

async function main() {
  if (!release || !tools || !origin || !tls) throw new Error("run through bench/run");
  const display = holdDisplay();
  await display.ready;
  const site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  const raw = { ...gitDescription(), date: new Date().toISOString(), quick, runs: RUNS, machine: machine() };
  // The machine may be shared: note how busy it was around each section.
  raw.load = {};
  const section = async (name, key, run) => {
    if (!wanted(name)) return;
    const before = os.loadavg()[0];
    raw[key] = await run();
    raw.load[name] = { before, after: os.loadavg()[0] };
  };
  try {
    await section("startup", "startup", startup);
    await section("phases", "phases", phases);
    await section("bridge", "bridge", bridge);
    await section("status", "daemon_status", daemonStatus);
    await section("install", "install", () => install(site));
    await section("watcher", "watcher", () => watcher(site));
  } finally {
    await site.close();
    await display.release();
  }
  const report = summary(raw);
  mkdirSync(resultsDir, { recursive: true });
  const json = JSON.stringify({ ...report, raw }, null, 2) + "\n";
  const markdown = renderMarkdown(report);
  writeFileSync(path.join(resultsDir, "latest.json"), json);
  writeFileSync(path.join(resultsDir, "latest.md"), markdown);
  appendFileSync(path.join(resultsDir, "history.jsonl"), JSON.stringify(report) + "\n");
  process.stdout.write(markdown);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error.stack ?? error);
    process.exit(1);
  }
);
