// The endurance run: one program (the test build, driven through
// WebKitWebDriver) goes through thousands of bridge calls, notifications,
// window hide/show cycles, install/uninstall cycles against the stand-in
// origin and daemon, and, in a second program whose watcher polls fast,
// hundreds of daemon stops that the watcher answers with a restart. Before,
// during and after, it prints what each process holds: resident memory, open
// descriptors, threads, child processes and zombies.
//
// Run through bench/endurance/run (see there). The short form checks only
// that descriptors, threads and children return exactly to their count after
// warm-up and that no zombie is left; the long form also checks that the
// resident memory of each process grew by at most 2 MiB after warm-up.

import { writeFileSync, mkdirSync, existsSync } from "node:fs";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import path from "node:path";
import {
  launch, origin, originPort, tls, tempDir, removeDir, repoRoot, placeStandInDaemon, startStandInDaemon,
  stopStandInDaemon, daemonPid, isAlive, until, startTrayHost, startNotificationService,
} from "../../tests/e2e/harness.mjs";
import { startOrigin } from "../../sandbox/origin/server.mjs";
import { readProcStat, processTree, role, statusKb, openDescriptors, descriptorKinds, threadNames } from "../proc.mjs";

const short = process.argv.includes("--short");
// --soak=<calls>: only bridge calls, the memory read every SOAK_STEP calls
// after the same quiet as the long form's, to tell a heap that breathes from
// one that keeps what it is given.
const soakArg = process.argv.find((a) => a.startsWith("--soak="));
const SOAK_CALLS = soakArg ? Number(soakArg.slice("--soak=".length)) : 0;
const SOAK_STEP = 100000;
const SIZES = short
  ? { bridge: 2000, notifications: 50, windows: 50, installs: 3, daemon: 5 }
  : { bridge: 100000, notifications: 1000, windows: 1000, installs: 50, daemon: 200 };
const WARM_UP = (n) => Math.max(1, Math.round(n / 10));
const RSS_GROWTH_LIMIT_MIB = 2;
const IDLE_OUT_MS = 32000; // the runtime's idle workers leave after 30 s
const SETTLE_MS = 30000;
const FAST_WATCHER_MS = 100;
// The long form's figures are kept with the benchmarks'; the short form's,
// a by-product of the tests, stay in the build.
const resultsDir = process.env.ENDURANCE_RESULTS ?? path.join(repoRoot, short ? "build/endurance" : "bench/results");

const log = (...a) => console.error("endurance:", ...a);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ------------------------------------------------------------- what each process holds

function describe(pid, root) {
  const { comm, state, ppid } = readProcStat(pid);
  return {
    pid,
    role: role(pid, root, comm),
    comm,
    state,
    ppid,
    rss_kib: statusKb(pid, "VmRSS"),
    // The anonymous part: what a leak grows; the rest is mapped files
    // (libraries paged in as new code paths run) and shared memory.
    anon_kib: statusKb(pid, "RssAnon"),
    fds: openDescriptors(pid),
    fd_kinds: descriptorKinds(pid),
    threads: statusKb(pid, "Threads"),
    thread_names: threadNames(pid),
  };
}

// The program's tree: its WebKit processes, and any child it started (a probe,
// a script, a launcher) that is still there, zombies included.
function snapshot(root) {
  const processes = [];
  for (const pid of processTree(root)) {
    try {
      processes.push(describe(pid, root));
    } catch {
      // gone meanwhile
    }
  }
  const byRole = {};
  for (const p of processes.filter((p) => p.role !== "other")) byRole[p.role] = p;
  const others = processes.filter((p) => p.role === "other");
  return {
    processes: byRole,
    children: others.length,
    zombies: processes.filter((p) => p.state === "Z").length,
    other: others.map((p) => `${p.pid} ${p.comm} (${p.state})`),
  };
}

// What must come back exactly: the UI process's descriptors and the threads
// it or GLib starts (the runtime's workers and the watcher carry the
// program's name). WebKit's own helpers, its threads in every process
// (vblank monitor, compositor, GC and IPC workers) and its network
// connections, come and go on WebKit's timers: printed, not counted.
function ownThreads(p) {
  let n = 0;
  for (const [name, count] of Object.entries(p.thread_names))
    if (name === p.comm || name === "gmain" || name === "gdbus" || name.startsWith("pool-")) n += count;
  return n;
}

// "socket 6 → 5, pipe 2 → 3": the kinds whose count changed.
function changedKinds(before, after) {
  const kinds = new Set([...Object.keys(before), ...Object.keys(after)]);
  return [...kinds].filter((k) => (before[k] ?? 0) !== (after[k] ?? 0))
    .map((k) => `${k} ${before[k] ?? 0} → ${after[k] ?? 0}`).join(", ");
}

// Where a later snapshot's counts differ from the first's: `counted` the
// ones checked, `noted` WebKit's, which are only printed.
function countDifferences(first, later, { zombies = true } = {}) {
  const counted = [];
  const noted = [];
  for (const [name, p] of Object.entries(first.processes)) {
    const q = later.processes[name];
    if (!q) {
      counted.push(`${name} process gone`);
      continue;
    }
    if (q.pid !== p.pid) counted.push(`${name} process replaced (${p.pid} → ${q.pid})`);
    const ours = name === "ui";
    if (q.fds !== p.fds)
      (ours ? counted : noted).push(`${name} descriptors ${p.fds} → ${q.fds} (${changedKinds(p.fd_kinds, q.fd_kinds)})`);
    // The runtime sizes its pool to the work and lets an idle worker go 30 s
    // after its last task; under a watcher polling every 100 ms a reading can
    // catch one worker more than the next, so a count below the first is a
    // worker retired, not a leak. More threads than at the start is one.
    if (ours && ownThreads(q) > ownThreads(p)) counted.push(`${name} own threads ${ownThreads(p)} → ${ownThreads(q)}`);
    else if (ours && ownThreads(q) < ownThreads(p)) noted.push(`${name} own threads ${ownThreads(p)} → ${ownThreads(q)} (an idle worker retired)`);
    if (q.threads !== p.threads)
      noted.push(`${name} threads ${p.threads} → ${q.threads} (${changedKinds(p.thread_names, q.thread_names)})`);
  }
  if (later.children !== first.children) counted.push(`children ${first.children} → ${later.children} (${later.other.join(", ")})`);
  if (zombies && later.zombies !== 0) counted.push(`${later.zombies} zombie(s)`);
  return { counted, noted };
}

// Counts settle once the runtime's idle workers have left (30 s after their
// last task) and WebKit's helpers have gone quiet: the same counts three
// readings in a row.
async function quiet(root) {
  await sleep(IDLE_OUT_MS);
  let last = snapshot(root);
  for (let same = 0; same < 3; ) {
    await sleep(1000);
    const now = snapshot(root);
    same = countDifferences(last, now, { zombies: false }).counted.length === 0 ? same + 1 : 0;
    last = now;
  }
  return last;
}

// After the work: quiet, and then a bounded wait for the counts to come back.
async function settled(root, start) {
  let now = await quiet(root);
  const deadline = Date.now() + SETTLE_MS;
  while (countDifferences(start, now).counted.length !== 0 && Date.now() < deadline) {
    await sleep(1000);
    now = snapshot(root);
  }
  return now;
}

function row(label, s) {
  const cells = ["ui", "web", "network"].map((name) => {
    const p = s.processes[name];
    if (!p) return "–";
    const own = name === "ui" ? ` (${ownThreads(p)} own)` : "";
    return `${(p.rss_kib / 1024).toFixed(1)} MiB, ${p.fds} fds, ${p.threads} thr${own}`;
  });
  return `| ${label} | ${cells.join(" | ")} | ${s.children} | ${s.zombies} |`;
}

// ------------------------------------------------------------- driving the page

// The calls are the page's own, as in the program's real use: the run hands
// the stand-in origin an order for the page (sandbox/origin/call_orders.mjs),
// the page makes the calls and reports back through the origin, and nothing
// of the driver's runs in the page meanwhile. Made from the driver's scripts
// instead, 100 000 calls left the web process 10 to 12 MiB above its warm-up
// size after the quiet, against 5.6 to 8.7 MiB this way.
const STALL_MS = 15000; // a page reports about once a second

// Waits for an order's end; without news for STALL_MS, gives up and says
// how many rounds the page had reported.
async function orderOutcome(site, id, what) {
  let reached = 0;
  let lastNews = Date.now();
  for (;;) {
    await sleep(250);
    const news = site.callOrders.progress(id);
    if (news.end) return { ended: true, reached };
    if (news.failed) throw new Error(`a call of ${what} failed`);
    if (news.rounds > reached) [reached, lastNews] = [news.rounds, Date.now()];
    if (Date.now() - lastNews >= STALL_MS) {
      site.callOrders.cancel(id);
      return { ended: false, reached };
    }
  }
}

// Runs `rounds` rounds of `calls` ([[command, args], …], in turn) from the
// page; what a navigation cut short (the watcher sends the window home) goes
// on on the new page.
async function calls(app, site, calls, rounds) {
  const pageOf = (address) => {
    const url = new URL(address);
    return url.pathname + url.search;
  };
  let page = pageOf(await app.session.url());
  for (let done = 0; done < rounds; ) {
    const id = site.callOrders.order(page, rounds - done, calls);
    const { ended, reached } = await orderOutcome(site, id, `${JSON.stringify(calls)} on ${page}`);
    if (ended) return;
    // The page went away with its order: go on on the one the window shows.
    done += reached;
    await app.session.waitFor(`() => window.standIn && document.readyState === "complete"`, { timeoutMs: 30000 });
    page = pageOf(await app.session.url());
  }
}

async function invokeOnce(app, command, args) {
  for (let attempt = 0; ; attempt++) {
    const result = await app.session
      .run(`(command, args) => window.__DESKTOP__.core.invoke(command, args)`, command, args)
      .catch((e) => `FAILED: ${e.message}`);
    if (typeof result !== "string" || !/^(FAILED|REJECTED)/.test(result) || attempt === 3) return result;
    await app.session.waitFor(`() => window.__DESKTOP__ && document.readyState === "complete"`, { timeoutMs: 30000 });
  }
}

// ------------------------------------------------------------- the workloads

async function bridgeCalls(app, site, n) {
  await calls(app, site, [["app_bundle_path"]], n);
}

async function notifications(app, site, n) {
  await calls(app, site, [["show_notification", { title: "Agent done", body: "3 tasks finished" }]], n);
}

async function windowCycles(app, site, n) {
  await calls(app, site, [["window.hide"], ["window.show"]], n);
}

const installEnv = { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_PROVIDER: "sandbox-echo" };

// Installs through the program as the picker does, then uninstalls as the
// uninstall screen does (without ending the program).
async function installCycles(app, n, stats) {
  for (let i = 0; i < n; i++) {
    const installed = await invokeOnce(app, "run_remote_script", { args: { url: "/install.sh", env: installEnv } });
    if (!installed || installed.exit_code !== 0) throw new Error(`install ${i + 1}: ${JSON.stringify(installed)}`);
    const removed = await invokeOnce(app, "run_remote_script", { args: { url: "/uninstall.sh", env: {} } });
    if (!removed || removed.exit_code !== 0) throw new Error(`uninstall ${i + 1}: ${JSON.stringify(removed)}`);
    // The watcher may have restarted the daemon while the script was stopping
    // it; the next install starts from nothing either way.
    const pid = daemonPid(app.home);
    if (pid && isAlive(pid)) {
      stats.restarted_during_uninstall += 1;
      process.kill(pid, "SIGTERM");
      await until(() => !isAlive(pid), 10000, "the left-over daemon to stop");
    }
  }
}

// Stops the daemon; the watcher sees it gone, starts it again and sends the
// window home, from where the boot page goes back to the dashboard.
async function daemonCycles(app, site, n) {
  const dashboards = () => site.requests().filter((r) => r.path.startsWith("/api/connect/")).length;
  for (let i = 0; i < n; i++) {
    const seen = dashboards();
    const pid = daemonPid(app.home);
    if (!pid || !isAlive(pid)) throw new Error(`daemon cycle ${i + 1}: no daemon running`);
    process.kill(pid, "SIGTERM");
    await until(() => !isAlive(pid), 10000, "the daemon to stop");
    await until(() => {
      const next = daemonPid(app.home);
      return next && next !== pid && isAlive(next) && existsSync(path.join(app.home, ".tembrix/control.sock"));
    }, 30000, `the watcher to restart the daemon (cycle ${i + 1})`);
    await until(() => dashboards() > seen, 30000, `the window to come back to the dashboard (cycle ${i + 1})`);
  }
}

// ------------------------------------------------------------- one program through its phases

// What each process's resident memory, all of it and its anonymous part,
// gained from one snapshot to a later one, in MiB.
function memoryGrowth(start, end) {
  const growth = {};
  const anonGrowth = {};
  for (const [name, p] of Object.entries(start.processes)) {
    if (!end.processes[name]) continue;
    growth[name] = (end.processes[name].rss_kib - p.rss_kib) / 1024;
    anonGrowth[name] = (end.processes[name].anon_kib - p.anon_kib) / 1024;
  }
  return { growth, anonGrowth };
}

async function endure(title, app, phases) {
  const root = app.program.pid;
  const table = [];
  log(`${title}: warm-up`);
  for (const [, work, n] of phases) await work(WARM_UP(n));
  const start = await quiet(root);
  table.push(row("after warm-up", start));
  const during = [];
  for (const [name, work, n] of phases) {
    log(`${title}: ${name} × ${n}`);
    await work(n);
    const s = snapshot(root);
    during.push({ name, ...s });
    table.push(row(`after ${name} × ${n}`, s));
  }
  const end = await settled(root, start);
  table.push(row("settled", end));
  const differences = countDifferences(start, end);
  return { title, start, during, end, differences, ...memoryGrowth(start, end), table };
}

function report(results) {
  const lines = [];
  for (const r of results) {
    lines.push(`### ${r.title}`, "");
    lines.push("| moment | ui | web | network | children | zombies |", "|---|---|---|---|---|---|", ...r.table, "");
    lines.push(
      "RSS growth after warm-up: " +
        Object.entries(r.growth).map(([name, mib]) => `${name} ${mib >= 0 ? "+" : ""}${mib.toFixed(2)} MiB`).join(", ") +
        " (of it anonymous: " +
        Object.entries(r.anonGrowth).map(([name, mib]) => `${name} ${mib >= 0 ? "+" : ""}${mib.toFixed(2)} MiB`).join(", ") +
        ")",
    );
    if (r.reference) {
      lines.push("");
      continue;
    }
    lines.push(r.differences.counted.length
      ? `Counts that did not return: ${r.differences.counted.join("; ")}`
      : "The UI process's descriptors and own threads and the children back to their count; no zombie.");
    if (r.differences.noted.length) lines.push(`WebKit's helpers meanwhile: ${r.differences.noted.join("; ")}`);
    lines.push("");
  }
  return lines.join("\n");
}

// The closing line counts one check per program and kind: counts, zombies
// and (long form) memory.
function verdicts(results) {
  const checks = [];
  for (const r of results.filter((r) => !r.reference)) {
    const counts = r.differences.counted.filter((d) => !d.includes("zombie"));
    checks.push({ name: `${r.title}: descriptors, own threads and children return`, ok: counts.length === 0, detail: counts.join("; ") });
    checks.push({ name: `${r.title}: no zombie`, ok: r.end.zombies === 0, detail: `${r.end.zombies} zombie(s)` });
    if (!short) {
      const over = Object.entries(r.growth).filter(([, mib]) => mib > RSS_GROWTH_LIMIT_MIB);
      checks.push({
        name: `${r.title}: RSS grows by at most ${RSS_GROWTH_LIMIT_MIB} MiB`,
        ok: over.length === 0,
        detail: over.map(([n, mib]) => `${n} +${mib.toFixed(2)} MiB`).join(", "),
      });
    }
  }
  return checks;
}

// The program a person keeps open: bridge, notifications, the window, installs.
async function inUse(stats, site) {
  const app = await launch({ env: { TEMBRIX_SANDBOX_NO_KILL: "1" } });
  try {
    await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
    // On the stand-in origin's setup page from the start, where the watcher
    // sends the window after each uninstall: the network process's first
    // HTTPS page (TLS, its caches) belongs to the start, not to the workloads.
    await app.session.navigate(`${origin}/setup`);
    await app.session.waitFor(`() => window.__DESKTOP__ && document.readyState === "complete"`, { what: "the setup page" });
    return await endure("the program in use", app, [
      ["bridge calls", (n) => bridgeCalls(app, site, n), SIZES.bridge],
      ["notifications", (n) => notifications(app, site, n), SIZES.notifications],
      ["window hide/show cycles", (n) => windowCycles(app, site, n), SIZES.windows],
      ["install/uninstall cycles", (n) => installCycles(app, n, stats), SIZES.installs],
    ]);
  } finally {
    await app.stop();
    await stopStandInDaemon(app.home).catch(() => {});
    removeDir(app.home);
  }
}

// A running daemon that keeps stopping, with a watcher that polls fast.
async function watched(site) {
  const home = tempDir("tembrix-endurance-home-");
  placeStandInDaemon(home);
  await startStandInDaemon(home);
  const app = await launch({ home, env: { TEMBRIX_TEST_WATCHER_PERIOD_MS: String(FAST_WATCHER_MS) } });
  try {
    await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`), { timeoutMs: 30000 });
    // Only a daemon the watcher has seen running is started again when it
    // stops, and the watcher starts after the first screen.
    await until(() => app.output().includes("the daemon is running"), 30000, "the watcher to see the daemon running");
    return await endure(`the watcher (polling every ${FAST_WATCHER_MS} ms)`, app, [
      ["daemon stop/start cycles", (n) => daemonCycles(app, site, n), SIZES.daemon],
    ]);
  } finally {
    await app.stop();
    await stopStandInDaemon(home).catch(() => {});
    removeDir(home);
  }
}

// A bare window's section of the report: printed beside the programs', never
// checked.
function referenceResult(title, start, end, table) {
  return { title, reference: true, start, end, ...memoryGrowth(start, end), table, differences: { counted: [], noted: [] } };
}

// The long form's reference: the bare window (bench/bare_window.cpp) making
// the same number of bridge-like calls with nothing behind them, its memory
// read after the same warm-up and quiet. What its web process gains is
// WebKit's own, not the program's; printed, never checked.
const haveBare = () => !short && process.env.BENCH_BARE && existsSync(process.env.BENCH_BARE);

async function bareReference() {
  if (!haveBare()) return null;
  const bare = process.env.BENCH_BARE;
  const title = `the bare window (the same transport with nothing behind it: bridge calls × ${SIZES.bridge})`;
  log(`${title}: warm-up`);
  const quietMs = IDLE_OUT_MS + 3000;
  const child = spawn(bare, [], {
    env: { ...process.env, BARE_ENDURE: `${SIZES.bridge},${quietMs}`, BARE_AUTOMATION: "1" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const readings = {};
  const ended = new Promise((resolve) => child.on("exit", resolve));
  for await (const line of createInterface({ input: child.stdout })) {
    const stage = line.match(/^bare endure (\S+)/)?.[1];
    if (!stage) continue;
    if (stage === "failed") throw new Error(`the bare window's calls failed: ${line}`);
    readings[stage] = snapshot(child.pid);
    if (stage === "start") log(`${title}: the calls`);
    if (stage === "settled") break;
  }
  child.kill("SIGTERM");
  await ended;
  const { start, after, settled: end } = readings;
  if (!start || !end) throw new Error("the bare window ended before its last reading");
  const table = [row("after warm-up", start), row(`after bridge-like calls × ${SIZES.bridge}`, after), row("settled", end)];
  return referenceResult(title, start, end, table);
}

// The bare window on the program's page: the stand-in origin's setup page
// with the program's bridge script, its calls made by the page through the
// same call orders as the program's. Like for like with the program's bridge
// calls, but for the program behind them. `query` tells its page apart from
// the program's (the same path, at the same time), so their orders are not
// mixed up.
function startBareOnStandIn(site, query) {
  const bare = process.env.BENCH_BARE;
  const scripts = path.join(repoRoot, "native/src/webview/scripts");
  const page = `/setup?window=${query}`;
  const child = spawn(bare, [], {
    env: { ...process.env, BARE_URI: `${origin}${page}`, BARE_CERT: process.env.TEMBRIX_E2E_CERT,
      BARE_USER_SCRIPT: path.join(scripts, "bridge.js"), BARE_RELAY_SCRIPT: path.join(scripts, "bridge_relay.js") },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  return {
    pid: child.pid,
    async bridgeCalls(rounds) {
      const id = site.callOrders.order(page, rounds, [["app_bundle_path"]]);
      const { ended: done } = await orderOutcome(site, id, "the bare window's calls");
      if (!done) throw new Error("the bare window's page stopped making its calls");
    },
    async stop() {
      child.kill("SIGTERM");
      await ended;
    },
  };
}

async function bareOnStandIn(site) {
  if (!haveBare()) return null;
  const title = `the bare window on the stand-in setup page (the program's bridge script and relay, and call orders: bridge calls × ${SIZES.bridge})`;
  const bare = startBareOnStandIn(site, "bare");
  try {
    log(`${title}: warm-up`);
    await bare.bridgeCalls(WARM_UP(SIZES.bridge));
    const start = await quiet(bare.pid);
    log(`${title}: the calls`);
    await bare.bridgeCalls(SIZES.bridge);
    const after = snapshot(bare.pid);
    const end = await quiet(bare.pid);
    const table = [row("after warm-up", start), row(`after bridge calls × ${SIZES.bridge}`, after), row("settled", end)];
    return referenceResult(title, start, end, table);
  } finally {
    await bare.stop();
  }
}

// The line through the readings of the second half, least squares: MiB per
// million calls once the heap has reached its working size.
function slopePerMillion(points) {
  const tail = points.slice(Math.floor(points.length / 2));
  const n = tail.length;
  if (n < 2) return 0;
  const mx = tail.reduce((a, p) => a + p.calls, 0) / n;
  const my = tail.reduce((a, p) => a + p.mib, 0) / n;
  const sxy = tail.reduce((a, p) => a + (p.calls - mx) * (p.mib - my), 0);
  const sxx = tail.reduce((a, p) => a + (p.calls - mx) ** 2, 0);
  return (sxy / sxx) * 1e6;
}

// The soak's steps for one window: `calls(n)` makes n bridge calls, and the
// memory of the process tree under `pid` is read after each step's quiet.
async function soakSteps(name, pid, calls) {
  const readings = [];
  const mib = (s, which, key) => (s.processes[which]?.[key] ?? 0) / 1024;
  const read = async (done) => {
    const s = await quiet(pid);
    const r = { calls: done, ui: mib(s, "ui", "rss_kib"), web: mib(s, "web", "rss_kib"),
      web_anon: mib(s, "web", "anon_kib"), ui_anon: mib(s, "ui", "anon_kib") };
    readings.push(r);
    log(`soak, ${name}: ${done} calls: web ${r.web.toFixed(1)} MiB (anonymous ${r.web_anon.toFixed(1)}), ui ${r.ui.toFixed(1)} MiB`);
  };
  await calls(WARM_UP(SOAK_STEP));
  await read(0);
  for (let done = 0; done < SOAK_CALLS; ) {
    const n = Math.min(SOAK_STEP, SOAK_CALLS - done);
    await calls(n);
    done += n;
    await read(done);
  }
  return readings;
}

async function programSoak(site) {
  const app = await launch({ env: { TEMBRIX_SANDBOX_NO_KILL: "1" } });
  try {
    await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
    await app.session.navigate(`${origin}/setup`);
    await app.session.waitFor(`() => window.__DESKTOP__ && document.readyState === "complete"`, { what: "the setup page" });
    return await soakSteps("the program", app.program.pid, (n) => bridgeCalls(app, site, n));
  } finally {
    await app.stop();
    await stopStandInDaemon(app.home).catch(() => {});
    removeDir(app.home);
  }
}

// The bare window beside it, on the same page with the same script and
// orders: what WebKit itself keeps of the same calls.
async function bareSoak(site) {
  if (!haveBare()) return null;
  const bare = startBareOnStandIn(site, "bare-soak");
  try {
    return await soakSteps("the bare window", bare.pid, (n) => bare.bridgeCalls(n));
  } finally {
    await bare.stop();
  }
}

async function soak(site) {
  const [readings, bareReadings] = await Promise.all([programSoak(site), bareSoak(site)]);
  const bareAt = (i) => {
    const r = bareReadings?.[i];
    return r ? ` ${r.web.toFixed(1)} MiB (${r.web_anon.toFixed(1)}) |` : " – |";
  };
  const rows = readings.map((r, i) =>
    `| ${r.calls} | ${r.web.toFixed(1)} MiB (${r.web_anon.toFixed(1)}) | ${r.ui.toFixed(1)} MiB (${r.ui_anon.toFixed(1)}) |${bareAt(i)}`);
  // Rounded before printing, so that a flat line does not read "-0.00".
  const slope = (list, key) => {
    const value = slopePerMillion(list.map((r) => ({ calls: r.calls, mib: r[key] })));
    return Math.abs(value) < 0.005 ? 0 : value;
  };
  const range = (list) => `${Math.min(...list.map((r) => r.web)).toFixed(1)}–${Math.max(...list.map((r) => r.web)).toFixed(1)} MiB`;
  const trend = (list) => `${slope(list, "web").toFixed(2)} MiB (anonymous ${slope(list, "web_anon").toFixed(2)}) per million calls`;
  const text = `# Bridge soak\n\n${SOAK_CALLS} calls of \`app_bundle_path\` made by the stand-in origin's setup page through ` +
    `its call orders, read every ${SOAK_STEP} calls after the long form's quiet (the first row: after a warm-up of ` +
    `${WARM_UP(SOAK_STEP)}). Beside the program, the bare window on the same page with the program's bridge script.\n\n` +
    `| calls | web process (anonymous) | UI process (anonymous) | bare window's web process (anonymous) |\n|---|---|---|---|\n` +
    `${rows.join("\n")}\n\n` +
    `Web process: ${range(readings)}; trend over the second half ${trend(readings)}; ` +
    `UI process ${slope(readings, "ui").toFixed(2)} MiB per million calls.` +
    (bareReadings ? ` The bare window's web process: ${range(bareReadings)}; trend over the second half ${trend(bareReadings)}.` : "") +
    "\n";
  process.stdout.write(text);
  writeFileSync(path.join(resultsDir, "soak.md"), text);
  writeFileSync(path.join(resultsDir, "soak.json"),
    JSON.stringify({ calls: SOAK_CALLS, step: SOAK_STEP, readings, bare: bareReadings }, null, 2) + "\n");
  return true;
}

async function main() {
  if (!origin || !tls) throw new Error("run through bench/endurance/run");
  const site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  site.callOrders.accept();

  if (SOAK_CALLS) {
    try {
      return await soak(site);
    } finally {
      await site.close();
    }
  }
  const tray = await startTrayHost();
  const service = await startNotificationService();
  const results = [];
  const stats = { restarted_during_uninstall: 0 };
  try {
    // The two programs run side by side: most of the time goes to waiting
    // for idle threads to leave.
    const [used, watcher, ...bareWindows] = await Promise.all([
      inUse(stats, site), watched(site), bareReference(), bareOnStandIn(site),
    ]);
    results.push(used, watcher, ...bareWindows.filter(Boolean));
  } finally {
    service.stop();
    tray.stop();
    await site.close();
  }

  const text = report(results) +
    (stats.restarted_during_uninstall ? `\nThe watcher restarted the daemon during ${stats.restarted_during_uninstall} uninstall(s).\n` : "");
  process.stdout.write(text + "\n");
  mkdirSync(resultsDir, { recursive: true });
  const name = "endurance";
  writeFileSync(path.join(resultsDir, `${name}.md`), `# Endurance (${short ? "short" : "long"} form)\n\n` +
    `Sizes: ${Object.entries(SIZES).map(([k, v]) => `${k} ${v}`).join(", ")}; warm-up a tenth of each first.\n\n` + text);
  writeFileSync(path.join(resultsDir, `${name}.json`), JSON.stringify({ sizes: SIZES, results, stats }, null, 2) + "\n");

  const checks = verdicts(results);
  for (const c of checks) console.log(`${c.ok ? "ok" : "FAILED"}: ${c.name}${c.ok || !c.detail ? "" : ` (${c.detail})`}`);
  const failed = checks.filter((c) => !c.ok).length;
  console.log(`${checks.length - failed} passed, ${failed} failed`);
  return failed === 0;
}

main().then(
  (ok) => process.exit(ok ? 0 : 1),
  (error) => {
    console.error(error.stack ?? error);
    console.log("0 passed, 1 failed");
    process.exit(1);
  },
);
