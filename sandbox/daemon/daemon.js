#!/usr/bin/env node
// Stand-in for the Tembrix agent daemon: keeps the daemon's files, mints
// connect codes and answers the control protocol (one JSON object per line
// in, one JSON line out) on a Unix socket. No npm packages; runs on node 18.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const home = process.env.HOME || os.homedir();
const dataDir = process.env.TEMBRIX_DATA_DIR || path.join(home, '.tembrix');
const configDir = path.join(home, '.config', 'tembrix');
const pidFile = path.join(dataDir, 'daemon.pid');
const socketPath = path.join(dataDir, 'control.sock');
const logFile = path.join(dataDir, 'daemon.log');
const pauseFlag = path.join(dataDir, 'paused.flag');
const settingsFile = path.join(dataDir, 'daemon.json');

const VERSION = 'sandbox-1';
const MAX_ACTIVITY = 500;
const MAX_LINE_BYTES = 1024 * 1024;
const startedAt = new Date();
const activity = [];
let currentCode = null;
let server = null;
let stopping = false;

function log(message) {
  try {
    fs.appendFileSync(logFile, `${new Date().toISOString()} ${message}\n`);
  } catch (_) {
    // A log that cannot be written must not stop the daemon.
  }
}

function readSettings() {
  try {
    const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    return settings && typeof settings === 'object' ? settings : {};
  } catch (_) {
    return {};
  }
}

function origin() {
  let value = process.env.TEMBRIX_BASE_URL;
  if (!value) {
    const configured = readSettings().base_url;
    value = typeof configured === 'string' && configured ? configured : 'https://tembrix.com';
  }
  return value.replace(/\/+$/, '');
}

function mintCode() {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  let code = 'TBX-';
  for (let i = 0; i < 4; i++) code += alphabet[crypto.randomInt(alphabet.length)];
  return code;
}

// Written to a temporary name and renamed, so a reader never sees half a file.
function writeFileAtomic(file, text, mode) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const temporary = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, text, { mode });
  fs.renameSync(temporary, file);
}

function writeConnectInfo() {
  currentCode = mintCode();
  const info = {
    url: `${origin()}/api/connect/${currentCode}`,
    code: currentCode,
    minted_at: new Date().toISOString(),
  };
  const text = JSON.stringify(info, null, 2) + '\n';
  // The code is a credential for the dashboard: readable by the user only.
  writeFileAtomic(path.join(dataDir, 'connect_info.json'), text, 0o600);
  writeFileAtomic(path.join(configDir, 'connect_info.json'), text, 0o600);
  return info;
}

function isPaused() {
  return fs.existsSync(pauseFlag);
}

function record(request) {
  const entry = {
    at: new Date().toISOString(),
    action: typeof request.action === 'string' ? request.action : null,
    actor: typeof request.actor === 'string' ? request.actor : null,
  };
  if (typeof request.agent_name === 'string') entry.agent_name = request.agent_name;
  activity.unshift(entry);
  if (activity.length > MAX_ACTIVITY) activity.length = MAX_ACTIVITY;
}

function clampLimit(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 50;
  return Math.min(MAX_ACTIVITY, Math.max(1, Math.floor(value)));
}

// What goes into the log: the request without the texts handed to agents.
function loggable(request) {
  const copy = Object.assign({}, request);
  if (typeof copy.text === 'string') copy.text = `[${copy.text.length} chars]`;
  return JSON.stringify(copy);
}

class RequestError extends Error {}

const actions = {
  refresh_connect_code() {
    const info = writeConnectInfo();
    return { url: info.url, code: info.code };
  },
  local_activity(request) {
    return activity.slice(0, clampLimit(request.limit));
  },
  inject_into(request) {
    const { agent_name: agentName, text } = request;
    if (typeof agentName !== 'string' || !agentName || typeof text !== 'string' || !text)
      throw new RequestError('inject_into needs agent_name and text strings');
    return { delivered: true, agent_name: agentName, chars: text.length, at: new Date().toISOString() };
  },
  pause() {
    fs.writeFileSync(pauseFlag, `${new Date().toISOString()}\n`);
    return { paused: true };
  },
  resume() {
    fs.rmSync(pauseFlag, { force: true });
    return { paused: false };
  },
  status() {
    return {
      pid: process.pid,
      paused: isPaused(),
      uptime_s: Math.round((Date.now() - startedAt.getTime()) / 1000),
      started_at: startedAt.toISOString(),
      version: VERSION,
      data_dir: dataDir,
    };
  },
  quit() {
    return { quitting: true };
  },
};

// One request line to one reply object, and whether the daemon ends after it.
function handleLine(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch (error) {
    log(`bad request (${line.length} bytes): not JSON`);
    return { reply: { error: `bad request: ${error.message}` } };
  }
  if (request === null || typeof request !== 'object' || Array.isArray(request)) {
    log(`bad request (${line.length} bytes): not an object`);
    return { reply: { error: 'bad request: not a JSON object' } };
  }
  log(`request ${loggable(request)}`);
  record(request);
  const id = request.id === undefined ? null : request.id;
  const action = request.action;
  if (typeof action !== 'string') return { reply: { id, error: 'bad request: missing action' } };
  if (!Object.prototype.hasOwnProperty.call(actions, action))
    return { reply: { id, error: `unknown action: ${action}` } };
  try {
    return { reply: { id, result: actions[action](request) }, quit: action === 'quit' };
  } catch (error) {
    const message = error instanceof RequestError ? error.message : `${action} failed: ${error.message}`;
    return { reply: { id, error: message } };
  }
}

function serve(connection) {
  let pending = Buffer.alloc(0);
  connection.on('error', () => {});
  const answer = (bytes) => {
    const { reply, quit } = handleLine(bytes.toString('utf8'));
    const text = JSON.stringify(reply) + '\n';
    if (quit) connection.end(text, () => shutdown('quit request'));
    else connection.write(text);
  };
  connection.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    let newline;
    while ((newline = pending.indexOf(10)) >= 0) {
      const line = pending.subarray(0, newline);
      pending = pending.subarray(newline + 1);
      if (line.toString('utf8').trim()) answer(line);
    }
    if (pending.length > MAX_LINE_BYTES) {
      connection.end(JSON.stringify({ error: 'bad request: line too long' }) + '\n');
      pending = Buffer.alloc(0);
    }
  });
  connection.on('end', () => {
    if (pending.toString('utf8').trim()) answer(pending);
    connection.end();
  });
}

function ownsFile(file) {
  try {
    return fs.readFileSync(file, 'utf8').trim() === String(process.pid);
  } catch (_) {
    return false;
  }
}

function cleanUp() {
  if (ownsFile(pidFile)) fs.rmSync(pidFile, { force: true });
  try {
    if (server) fs.rmSync(socketPath, { force: true });
  } catch (_) {
    // Already gone.
  }
}

function shutdown(reason) {
  if (stopping) return;
  stopping = true;
  log(`stopping (${reason})`);
  cleanUp();
  if (server) server.close();
  process.exit(0);
}

// Another live daemon on the same pid file keeps it: two daemons would fight
// over the socket.
function liveDaemonPid() {
  let pid;
  try {
    pid = Number.parseInt(fs.readFileSync(pidFile, 'utf8').trim(), 10);
  } catch (_) {
    return null;
  }
  if (!Number.isInteger(pid) || pid <= 0 || pid === process.pid) return null;
  try {
    process.kill(pid, 0);
  } catch (_) {
    return null;
  }
  try {
    if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('daemon.js')) return null;
  } catch (_) {
    // No /proc: trust the signal test.
  }
  return pid;
}

function start() {
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const other = liveDaemonPid();
  if (other) {
    log(`not starting: daemon already running (pid ${other})`);
    process.stderr.write(`daemon already running (pid ${other})\n`);
    process.exit(1);
  }
  log(`starting (pid ${process.pid}, data ${dataDir})`);
  // The process is visible (and counts as alive) from now on; until the fresh
  // code is minted, a connect URL left on disk by an earlier run would only
  // send the window to an expired dashboard.
  for (const dir of [dataDir, configDir]) fs.rmSync(path.join(dir, 'connect_info.json'), { force: true });
  // A socket file left by a daemon that died would make listen fail.
  fs.rmSync(socketPath, { force: true });
  // Half-open: a client that ends its side after a last unterminated line
  // still gets its answer.
  server = net.createServer({ allowHalfOpen: true }, serve);
  server.on('error', (error) => {
    log(`control socket error: ${error.message}`);
    cleanUp();
    process.exit(1);
  });
  server.listen(socketPath, () => {
    fs.chmodSync(socketPath, 0o600);
    writeConnectInfo();
    // The pid file says "alive" to the desktop program, which then asks the
    // socket for a fresh code: announce only once both are ready.
    fs.writeFileSync(pidFile, `${process.pid}\n`);
    log('listening on control.sock');
  });
}

process.on('SIGTERM', () => shutdown('SIGTERM'));
process.on('SIGINT', () => shutdown('SIGINT'));
process.on('exit', cleanUp);

start();
