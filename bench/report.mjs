// Turns the raw runs into figures (median, min and max of the runs) under
// stable keys, and the figures into the Markdown table. Also compares two
// result files: node bench/report.mjs old.json new.json

import { readFileSync } from "node:fs";

export function median(sorted) {
  const n = sorted.length;
  if (n === 0) return null;
  return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Nearest rank.
export function percentile(sorted, p) {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function stat(values, unit, resolution) {
  const sorted = values.filter((v) => typeof v === "number" && Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const figure = { median: median(sorted), min: sorted[0], max: sorted[sorted.length - 1], runs: sorted.length, unit };
  if (resolution) figure.resolution = resolution;
  return figure;
}

const pick = (list, f) => list.map(f);

// One start's phases as label → ms: repeated points numbered (the first
// three), the view's draws as the first one and the last before the page
// was drawn, and what the paint probe saw on the X server.
const REPEATED = ["page file served", "bridge call received", "bridge call answered"];
function phaseTimes(run) {
  const out = {};
  for (const { name, n, ms } of run.phases) {
    if (REPEATED.includes(name)) {
      if (n <= 3) out[`${name} #${n}`] = ms;
    } else if (name === "view drawn") {
      if (n === 1) out["view drawn, first"] = ms;
      if (ms <= run.painted_ms) out["view drawn, last before the page was drawn"] = ms;
    } else if (n === 1) {
      out[name] = ms;
    }
  }
  out["X: window mapped"] = run.map_ms;
  out["X: first frame of the page"] = run.first_ms;
  if (run.script_ms !== null && run.script_ms !== undefined) out["bare page's first script ran"] = run.script_ms;
  out["X: page drawn (card colour on screen)"] = run.painted_ms;
  return out;
}

export function summary(raw) {
  const figures = {};
  const put = (key, value) => {
    if (value) figures[key] = value;
  };

  if (raw.startup) {
    const pairs = raw.startup;
    for (const who of ["ours", "bare"]) {
      put(`startup.painted_ms.${who}`, stat(pick(pairs, (p) => p[who].painted_ms), "ms"));
      put(`startup.first_frame_ms.${who}`, stat(pick(pairs, (p) => p[who].first_ms), "ms"));
      put(`startup.mapped_ms.${who}`, stat(pick(pairs, (p) => p[who].map_ms), "ms"));
      put(`memory.peak_rss_mib.${who}`, stat(pick(pairs, (p) => p[who].memory.hwm), "MiB"));
      put(`memory.pss_mib.${who}`, stat(pick(pairs, (p) => p[who].memory.pss), "MiB"));
      for (const part of ["ui", "web", "network"])
        put(`memory.peak_rss_mib.${who}.${part}`, stat(pick(pairs, (p) => p[who].memory.parts[part]?.hwm), "MiB"));
    }
    put("startup.bare_script_ms", stat(pick(pairs, (p) => p.bare.script_ms), "ms"));
    put("startup.painted_ratio", stat(pick(pairs, (p) => p.ours.painted_ms / p.bare.painted_ms), "×"));
    put("startup.mapped_ratio", stat(pick(pairs, (p) => p.ours.map_ms / p.bare.map_ms), "×"));
    put("memory.peak_rss_ratio", stat(pick(pairs, (p) => p.ours.memory.hwm / p.bare.memory.hwm), "×"));
    put("memory.pss_ratio", stat(pick(pairs, (p) => p.ours.memory.pss / p.bare.memory.pss), "×"));
  }

  if (raw.phases) {
    for (const who of ["ours", "bare"]) {
      const runs = raw.phases.map((p) => phaseTimes(p[who]));
      const labels = new Set(runs.flatMap((r) => Object.keys(r)));
      for (const label of labels) put(`phases.${who}.${label}`, stat(pick(runs, (r) => r[label]), "ms"));
      put(`fonts.lookups.${who}`, stat(pick(raw.phases, (p) => p[who].fonts?.lookups), "count"));
      put(`fonts.distinct.${who}`, stat(pick(raw.phases, (p) => p[who].fonts?.distinct), "count"));
      put(`fonts.ms.${who}`, stat(pick(raw.phases, (p) => p[who].fonts?.ms), "ms"));
    }
  }

  if (raw.bridge) {
    for (const [who, runs] of [["ours", raw.bridge.runs], ["bare", raw.bridge.floor]]) {
      // Timed with a clock of 1 ms resolution: whole milliseconds.
      put(`bridge.sequential.median_ms.${who}`, stat(pick(runs, (r) => r.sequential.median), "ms", 1));
      put(`bridge.sequential.p99_ms.${who}`, stat(pick(runs, (r) => r.sequential.p99), "ms", 1));
      put(`bridge.sequential.ms_per_call.${who}`, stat(pick(runs, (r) => r.sequential.per_call_ms), "ms"));
      put(`bridge.in_flight_8.median_ms.${who}`, stat(pick(runs, (r) => r.parallel.median), "ms", 1));
      put(`bridge.in_flight_8.p99_ms.${who}`, stat(pick(runs, (r) => r.parallel.p99), "ms", 1));
      put(`bridge.in_flight_8.ms_per_call.${who}`, stat(pick(runs, (r) => r.parallel.per_call_ms), "ms"));
    }
  }

  if (raw.bridge) {
    // Run i of ours beside run i of the bare window (interleaved).
    const pairs = raw.bridge.runs.map((r, i) => [r, raw.bridge.floor[i]]).filter(([, b]) => b);
    for (const mode of ["sequential", "parallel"]) {
      const name = mode === "sequential" ? "sequential" : "in_flight_8";
      put(`bridge.${name}.per_call_ratio`, stat(pick(pairs, ([o, b]) => o[mode].per_call_ms / b[mode].per_call_ms), "×"));
    }
  }

  if (raw.daemon_status) {
    for (const state of ["pid_file", "process_match"]) {
      const s = raw.daemon_status[state];
      put(`status.${state}.native.median_ms`, stat(pick(s.native, (r) => r.median), "ms"));
      put(`status.${state}.native.p99_ms`, stat(pick(s.native, (r) => r.p99), "ms"));
      put(`status.${state}.native.cpu_ms`, stat(pick(s.native, (r) => r.cpu_ms), "ms"));
      if (s.native[0]?.floor) {
        put(`status.${state}.floor.median_ms`, stat(pick(s.native, (r) => r.floor.median), "ms"));
        put(`status.${state}.floor.p99_ms`, stat(pick(s.native, (r) => r.floor.p99), "ms"));
        put(`status.${state}.floor.cpu_ms`, stat(pick(s.native, (r) => r.floor.cpu_ms), "ms"));
        put(`status.${state}.median_ratio`, stat(pick(s.native, (r) => r.median / r.floor.median), "×"));
        put(`status.${state}.cpu_ratio`, stat(pick(s.native, (r) => r.cpu_ms / r.floor.cpu_ms), "×"));
      }
      put(`status.${state}.bridge.median_ms`, stat(pick(s.bridge, (r) => r.median), "ms"));
      put(`status.${state}.bridge.p99_ms`, stat(pick(s.bridge, (r) => r.p99), "ms"));
    }
  }

  if (raw.watcher) {
    const runs = raw.watcher.runs;
    for (const who of ["ours", "bare"]) {
      put(`watcher.idle_cpu_s.${who}`, stat(pick(runs, (r) => r[who].total), "s"));
      for (const part of ["ui", "probes", "web", "network"])
        put(`watcher.idle_cpu_s.${who}.${part}`, stat(pick(runs, (r) => r[who].parts[part] ?? 0), "s"));
    }
    // The watcher polls every 5 s; what the program burns above the bare
    // window, per poll.
    const polls = raw.watcher.seconds / 5;
    put("watcher.extra_cpu_ms_per_poll", stat(pick(runs, (r) => ((r.ours.total - r.bare.total) / polls) * 1000), "ms"));
    // Ticks summed over all the pairs before dividing: a finer step than one
    // program's ticks, and unlike the threads' clocks below it also counts
    // threads that came and went during the window (WebKit starts some on
    // demand), whose time the kernel adds to their process.
    const pooled = (f) => {
      const ms = (runs.reduce((sum, r) => sum + f(r), 0) / (polls * runs.length)) * 1000;
      return { median: ms, min: ms, max: ms, runs: runs.length, unit: "ms" };
    };
    figures["watcher.pooled_extra_ms_per_poll"] = pooled((r) => r.ours.total - r.bare.total);
    for (const part of ["ui", "probes", "web", "network"])
      figures[`watcher.pooled_extra_ms_per_poll.${part}`] = pooled((r) => (r.ours.parts[part] ?? 0) - (r.bare.parts[part] ?? 0));
    // The same from the threads' own nanosecond clocks (older results lack them).
    if (runs.every((r) => r.ours.threads_ms && r.bare.threads_ms)) {
      for (const who of ["ours", "bare"])
        for (const part of ["ui", "web", "network"])
          put(`watcher.thread_ms_per_poll.${who}.${part}`, stat(pick(runs, (r) => (r[who].threads_ms.parts[part] ?? 0) / polls), "ms"));
      put("watcher.extra_thread_ms_per_poll", stat(pick(runs, (r) => (r.ours.threads_ms.total - r.bare.threads_ms.total) / polls), "ms"));
    }
    // The start-up's tail before the window, once (older results lack it).
    if (runs.every((r) => r.tail?.ours.threads_ms && r.tail?.bare.threads_ms)) {
      put("watcher.tail_extra_thread_ms", stat(pick(runs, (r) => r.tail.ours.threads_ms.total - r.tail.bare.threads_ms.total), "ms"));
      for (const part of ["ui", "web", "network"])
        put(`watcher.tail_extra_thread_ms.${part}`,
            stat(pick(runs, (r) => (r.tail.ours.threads_ms.parts[part] ?? 0) - (r.tail.bare.threads_ms.parts[part] ?? 0)), "ms"));
      put("watcher.tail_from_s", stat([raw.watcher.tail.from_s], "s"));
    }
    put("watcher.idle_seconds", stat([raw.watcher.seconds], "s"));
    put("watcher.idle_from_s", stat([raw.watcher.from_s], "s"));
  }

  if (raw.install) {
    for (const k of ["download_ms", "script_ms", "daemon_wait_ms", "total_ms"])
      put(`install.${k}`, stat(pick(raw.install, (r) => r[k]), "ms"));
  }

  return { commit: raw.commit, dirty: raw.dirty, date: raw.date, quick: raw.quick, machine: raw.machine, load: raw.load, figures };
}

// ------------------------------------------------------------- Markdown

// The idle window's bounds come from the run (older results lack them).
const notes = ({ tailFrom = 7, idleFrom = 30 }) => `How it is measured (bench/README.md has more):

- "ours" is the program built as released (Release, no test hooks) for items 1, 2 and 5, and the test-hooks build
  (also Release, WebKitWebDriver allowed) where a page must be driven: items 3, 4 (bridge) and 6. Both have the
  stand-in origin on a loopback port built in. The bare window is bench/bare_window.cpp: one GTK window, one web
  view, a tiny page and its script from a custom scheme, compiled into a GResource bundle as ours is.
- 1: neither program has a hook. bench/paint_probe.cpp starts the program and watches its window through the X
  DAMAGE extension; "drawn" is the first frame showing the card colour #18181b that only the page's script draws
  (ours: the landing screen of a fresh HOME, after its boot flow; bare: a card from its first script). "first
  frame" is the page's background (#0d0d0e). Pairs alternate who starts first; the ratio is taken per pair. The
  font rows come from the phase runs, with bench/font_lookups.c preloaded: each lookup of one family at one weight
  that WebKit's web process makes through fontconfig (once per font stack entry, weight and type size) and that
  began before the page was drawn.
- 2: 2 s after "drawn", the sum of VmHWM (and of PSS) over the program and all its descendants (the web and
  network processes).
- 3: from the boot page through \`__DESKTOP__.core.invoke\`, timed with performance.now(), which WebKit rounds to
  whole milliseconds: medians and percentiles move in steps of 1 ms; the wall time per call is exact. The bare
  column is the same transport with nothing behind it (the program's bridge script and relay, a message handler
  answering at once), its view controlled by automation as ours is under the driver; its runs are interleaved
  with ours and the ratio of wall time per call is taken per pair.
- 4: native = bench/status_bench.cpp calling the status reader (tembrix_daemon_link) in a loop, CPU including its
  probes; its bare column is the floor: the same probes (kill -0; pgrep -f and ps -p -o comm=) started by a
  minimal C program (posix_spawnp, a pipe, waitpid), runs paired and alternating. bridge = from the dashboard page
  of the test build. The process-match case removes the pid file of a running stand-in daemon.
- 5: five idle programs and five bare windows side by side, each program with its own HOME and running stand-in
  daemon and on its dashboard, each bare window on the same dashboard page; CPU = utime + stime of the tree plus the reaped probes, in 10 ms clock ticks; the
  rows "threads' own clocks" sum each thread's schedstat in ns over the threads that lived through the window. The
  window starts ${idleFrom} s after the dashboards opened, once WebKit has finished with the boot page (collected its
  garbage, ended the threads it started for it, torn down the UI process's JavaScript engine); the start-up's tail
  from ${tailFrom} s to ${idleFrom} s is its own row, counted once.
- 6: submit time from the page's clock, the download from the stand-in origin's request log (/install.sh), the
  daemon's start from its pid file's mtime, the end from the dashboard's request (/api/connect/...). The wait
  includes the picker's fixed 500 ms pause before it opens the dashboard.
`;

function number(v, unit, resolution) {
  if (v === null || v === undefined) return "–";
  if (unit === "count") return Number.isInteger(v) ? String(v) : v.toFixed(1);
  if (resolution === 1) return v < 0.5 ? "<1" : Math.round(v).toFixed(0);
  const digits = unit === "×" ? 2 : Math.abs(v) >= 100 ? 0 : Math.abs(v) >= 10 ? 1 : Math.abs(v) >= 1 ? 2 : 3;
  return v.toFixed(digits);
}

function cell(f) {
  if (!f) return "–";
  const u = f.unit === "×" ? "×" : f.unit === "count" ? "" : ` ${f.unit}`;
  const n = (v) => number(v, f.unit, f.resolution);
  if (f.runs === 1 || f.min === f.max) return `${n(f.median)}${u}`;
  return `${n(f.median)}${u} (${n(f.min)}–${n(f.max)})`;
}

export function renderMarkdown(report) {
  const f = report.figures;
  const rows = [];
  const row = (item, what, ours, bare, ratio) => rows.push(`| ${item} | ${what} | ${cell(ours)} | ${cell(bare)} | ${cell(ratio)} |`);
  const k = (key) => f[key];

  if (k("startup.painted_ms.ours")) {
    row("1", "start to boot page drawn (page loaded, first script's output on screen)", k("startup.painted_ms.ours"), k("startup.painted_ms.bare"), k("startup.painted_ratio"));
    row("", "… window mapped", k("startup.mapped_ms.ours"), k("startup.mapped_ms.bare"), k("startup.mapped_ratio"));
    row("", "… first frame of the page", k("startup.first_frame_ms.ours"), k("startup.first_frame_ms.bare"), null);
    row("", "… bare page's first script ran (its own signal)", null, k("startup.bare_script_ms"), null);
  }
  if (k("fonts.ms.ours")) {
    row("", "… web process: font family lookups before the page was drawn (phase runs)", k("fonts.lookups.ours"), k("fonts.lookups.bare"), null);
    row("", "… of them for a different family and weight", k("fonts.distinct.ours"), k("fonts.distinct.bare"), null);
    row("", "… their time", k("fonts.ms.ours"), k("fonts.ms.bare"), null);
  }
  if (k("memory.peak_rss_mib.ours")) {
    row("2", "peak RSS of the process tree (sum of VmHWM), boot page up", k("memory.peak_rss_mib.ours"), k("memory.peak_rss_mib.bare"), k("memory.peak_rss_ratio"));
    for (const part of [["ui", "UI process"], ["web", "web process"], ["network", "network process"]])
      row("", `… ${part[1]}`, k(`memory.peak_rss_mib.ours.${part[0]}`), k(`memory.peak_rss_mib.bare.${part[0]}`), null);
    row("", "… PSS of the tree (shared pages split)", k("memory.pss_mib.ours"), k("memory.pss_mib.bare"), k("memory.pss_ratio"));
  }
  if (k("bridge.sequential.median_ms.ours")) {
    row("3", "bridge `app_bundle_path`, 1000 in a row: median (1 ms clock)", k("bridge.sequential.median_ms.ours"), k("bridge.sequential.median_ms.bare"), null);
    row("", "… 99th percentile (1 ms clock)", k("bridge.sequential.p99_ms.ours"), k("bridge.sequential.p99_ms.bare"), null);
    row("", "… wall time per call", k("bridge.sequential.ms_per_call.ours"), k("bridge.sequential.ms_per_call.bare"), k("bridge.sequential.per_call_ratio"));
    row("", "… 8 in flight: median (1 ms clock)", k("bridge.in_flight_8.median_ms.ours"), k("bridge.in_flight_8.median_ms.bare"), null);
    row("", "… 8 in flight: 99th percentile (1 ms clock)", k("bridge.in_flight_8.p99_ms.ours"), k("bridge.in_flight_8.p99_ms.bare"), null);
    row("", "… 8 in flight: wall time per call", k("bridge.in_flight_8.ms_per_call.ours"), k("bridge.in_flight_8.ms_per_call.bare"), k("bridge.in_flight_8.per_call_ratio"));
  }
  if (k("status.pid_file.native.median_ms")) {
    for (const [state, label] of [["pid_file", "alive by pid file"], ["process_match", "alive by process match"]]) {
      row("4", `\`daemon_status\` native, ${label}: median (bare: the probes alone from a minimal C program)`,
        k(`status.${state}.native.median_ms`), k(`status.${state}.floor.median_ms`), k(`status.${state}.median_ratio`));
      row("", "… 99th percentile", k(`status.${state}.native.p99_ms`), k(`status.${state}.floor.p99_ms`), null);
      row("", "… CPU per call (with its probes)", k(`status.${state}.native.cpu_ms`), k(`status.${state}.floor.cpu_ms`), k(`status.${state}.cpu_ratio`));
      row("", "… through the bridge: median", k(`status.${state}.bridge.median_ms`), null, null);
      row("", "… through the bridge: 99th percentile", k(`status.${state}.bridge.p99_ms`), null, null);
    }
  }
  if (k("watcher.idle_cpu_s.ours")) {
    const seconds = k("watcher.idle_seconds").median;
    const from = k("watcher.idle_from_s") ? `, from ${k("watcher.idle_from_s").median} s after the dashboard opened` : "";
    row("5", `CPU of the idle tree over ${seconds} s${from}, daemon running`, k("watcher.idle_cpu_s.ours"), k("watcher.idle_cpu_s.bare"), null);
    for (const part of [["ui", "UI process"], ["probes", "its probes (kill, pgrep, ps)"], ["web", "web process"], ["network", "network process"]])
      row("", `… ${part[1]}`, k(`watcher.idle_cpu_s.ours.${part[0]}`), k(`watcher.idle_cpu_s.bare.${part[0]}`), null);
    row("", "… above the bare window, per 5 s poll", k("watcher.extra_cpu_ms_per_poll"), null, null);
    if (k("watcher.pooled_extra_ms_per_poll")) {
      row("", "… the same, ticks pooled over all pairs", k("watcher.pooled_extra_ms_per_poll"), null, null);
      for (const part of [["ui", "the UI process"], ["probes", "its probes"], ["web", "the web process"], ["network", "the network process"]])
        row("", `… of it ${part[1]} (pooled ticks)`, k(`watcher.pooled_extra_ms_per_poll.${part[0]}`), null, null);
    }
    if (k("watcher.extra_thread_ms_per_poll")) {
      for (const part of [["ui", "UI process"], ["web", "web process"], ["network", "network process"]])
        row("", `… ${part[1]} per poll, threads' own clocks (ns)`, k(`watcher.thread_ms_per_poll.ours.${part[0]}`),
            k(`watcher.thread_ms_per_poll.bare.${part[0]}`), null);
      row("", "… above the bare window per poll, threads' own clocks (probes apart)", k("watcher.extra_thread_ms_per_poll"), null, null);
    }
    if (k("watcher.tail_extra_thread_ms")) {
      // The tail ends where the idle window begins.
      const span = `${k("watcher.tail_from_s").median}–${k("watcher.idle_from_s").median} s`;
      row("", `… before that, the start-up's tail (${span} after the dashboard opened), once: above the bare window, threads' own clocks`,
          k("watcher.tail_extra_thread_ms"), null, null);
      for (const part of [["ui", "the UI process"], ["web", "the web process"], ["network", "the network process"]])
        row("", `… of it ${part[1]}`, k(`watcher.tail_extra_thread_ms.${part[0]}`), null, null);
    }
    row("", "… one poll's status read alone (native, pid file): CPU", k("status.pid_file.native.cpu_ms"), null, null);
    row("", "… one poll's status read alone: wall time", k("status.pid_file.native.median_ms"), null, null);
  }
  if (k("install.total_ms")) {
    row("6", "install: picker submit to dashboard", k("install.total_ms"), null, null);
    row("", "… download (submit to /install.sh fetched)", k("install.download_ms"), null, null);
    row("", "… script run (to the daemon's start)", k("install.script_ms"), null, null);
    row("", "… wait for the daemon (to the dashboard's request)", k("install.daemon_wait_ms"), null, null);
  }

  const phaseTable = [];
  const phaseKeys = Object.keys(f).filter((key) => key.startsWith("phases."));
  if (phaseKeys.length) {
    const labels = [...new Set(phaseKeys.map((key) => key.split(".").slice(2).join(".")))];
    const at = (who, label) => f[`phases.${who}.${label}`]?.median;
    labels.sort((a, b) => (at("ours", a) ?? at("bare", a)) - (at("ours", b) ?? at("bare", b)));
    const previous = { ours: 0, bare: 0 };
    const side = (who, label) => {
      const v = at(who, label);
      if (v === undefined) return "– | –";
      const since = v - previous[who];
      previous[who] = v;
      return `${number(v, "ms")} | +${number(since, "ms")}`;
    };
    phaseTable.push(
      "The UI thread from process start to the page drawn (ms from start, median of the runs; \"+\" the time since",
      "the side's previous point). Ours is the test build here, which notes these points when asked.",
      "",
      "| point | ours | (+) | bare window | (+) |",
      "|---|---|---|---|---|",
      ...labels.map((label) => `| ${label} | ${side("ours", label)} | ${side("bare", label)} |`),
      "",
    );
  }

  const m = report.machine ?? {};
  const loads = Object.values(report.load ?? {}).flatMap((l) => [l.before, l.after]);
  const load = loads.length ? `; load average ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}` : "";
  return [
    `Commit \`${(report.commit ?? "unknown").slice(0, 12)}\`${report.dirty ? " (with uncommitted changes)" : ""}, ${report.date}` +
      `${report.quick ? ", quick run" : ""}; ${m.cpus} × ${m.cpu}, Linux ${m.kernel}, WebKitGTK ${m.webkitgtk}, GTK ${m.gtk}${load}.`,
    "Each cell: median of the runs (min–max).",
    "",
    "| # | figure | ours | bare window | ours ÷ bare |",
    "|---|---|---|---|---|",
    ...rows,
    "",
    ...phaseTable,
    notes({ tailFrom: k("watcher.tail_from_s")?.median, idleFrom: k("watcher.idle_from_s")?.median }),
  ].join("\n");
}

// ------------------------------------------------------------- comparing

function compare(oldFile, newFile) {
  const load = (file) => {
    const data = JSON.parse(readFileSync(file, "utf8"));
    return data.figures ? data : summary(data.raw ?? data);
  };
  const before = load(oldFile);
  const after = load(newFile);
  console.log(`${(before.commit ?? "?").slice(0, 12)} → ${(after.commit ?? "?").slice(0, 12)}`);
  console.log("| figure | before | after | change |");
  console.log("|---|---|---|---|");
  for (const key of Object.keys(after.figures)) {
    const a = before.figures[key];
    const b = after.figures[key];
    const change = !a ? "new" : a.median ? `${(((b.median - a.median) / a.median) * 100).toFixed(1)} %` : "–";
    console.log(`| ${key} | ${a ? number(a.median, a.unit, a.resolution) : "–"} | ${number(b.median, b.unit, b.resolution)} ${b.unit} | ${change} |`);
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  if (process.argv.length !== 4) {
    console.error("usage: node bench/report.mjs old.json new.json");
    process.exit(2);
  }
  compare(process.argv[2], process.argv[3]);
}
