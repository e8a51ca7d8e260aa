// What /proc says about a process tree: shared by the benchmarks and the
// endurance run.

import { readFileSync, readdirSync, readlinkSync } from "node:fs";

export function readProcStat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const close = text.lastIndexOf(")");
  const comm = text.slice(text.indexOf("(") + 1, close);
  const fields = text.slice(close + 2).split(" "); // fields[0] is the state (field 3)
  const at = (n) => Number(fields[n - 3]);
  return { comm, state: fields[0], ppid: at(4), utime: at(14), stime: at(15), cutime: at(16), cstime: at(17) };
}

// CPU time of each of the process's threads so far, in nanoseconds (the
// scheduler's own clock, where /proc/<pid>/stat counts 10 ms ticks).
export function threadRuntimesNs(pid) {
  const times = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      times.set(Number(tid), Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]));
    } catch {
      // gone meanwhile
    }
  }
  return times;
}

// The process and everything below it, the root first.
export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const { ppid } = readProcStat(name);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

export function role(pid, root, comm) {
  if (pid === root) return "ui";
  if (comm.startsWith("WebKitWebProc")) return "web";
  if (comm.startsWith("WebKitNetworkP")) return "network";
  return "other";
}

export function statusKb(pid, key) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(key + ":"));
  return line ? Number(line.split(/\s+/)[1]) : 0;
}

export function pssKb(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n").find((l) => l.startsWith("Pss:"));
    return line ? Number(line.split(/\s+/)[1]) : 0;
  } catch {
    return 0;
  }
}

export function openDescriptors(pid) {
  return readdirSync(`/proc/${pid}/fd`).length;
}

const TCP_STATES = { "01": "established", "06": "time-wait", "08": "close-wait", "0A": "listen" };

// Socket inodes by kind: "tcp established", "tcp close-wait", "unix", …
function socketKinds() {
  const kinds = new Map();
  for (const table of ["tcp", "tcp6"]) {
    try {
      for (const line of readFileSync(`/proc/net/${table}`, "utf8").split("\n").slice(1)) {
        const f = line.trim().split(/\s+/);
        if (f.length > 9) kinds.set(f[9], `tcp ${TCP_STATES[f[3]] ?? f[3]}`);
      }
    } catch {
      // no such table here
    }
  }
  try {
    for (const line of readFileSync("/proc/net/unix", "utf8").split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 6) kinds.set(f[6], "unix socket");
    }
  } catch {
    // no such table here
  }
  return kinds;
}

// What each open descriptor is: a path, or the kind of an unnamed one
// ("tcp established", "unix socket", "pipe", "anon_inode:[eventfd]", …).
export function descriptorKinds(pid) {
  const kinds = {};
  let sockets = null;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    let target;
    try {
      target = readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue;
    }
    let kind = target.replace(/^pipe:\[\d+\]$/, "pipe");
    const socket = /^socket:\[(\d+)\]$/.exec(target);
    if (socket) {
      sockets ??= socketKinds();
      kind = sockets.get(socket[1]) ?? "socket";
    }
    kinds[kind] = (kinds[kind] ?? 0) + 1;
  }
  return kinds;
}

// The process's threads by name (/proc/<pid>/task/*/comm).
export function threadNames(pid) {
  const names = {};
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    let name;
    try {
      name = readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim();
    } catch {
      continue;
    }
    names[name] = (names[name] ?? 0) + 1;
  }
  return names;
}
