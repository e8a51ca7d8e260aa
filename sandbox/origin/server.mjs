#!/usr/bin/env node
// Stand-in for the product web origin on loopback HTTPS: the install and
// uninstall scripts (which install and remove the stand-in daemon), the
// provider snapshot, a small dashboard page that uses the bridge, and the
// documents the screens link to. Node's own modules only; node 18 and 20.
//
//   node sandbox/origin/server.mjs --port 0 --cert cert.pem --key key.pem [--host H] [--state-file F]
//
// prints "listening https://localhost:<port>" once it accepts connections.
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createCallOrders } from "./call_orders.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const templatesDir = path.join(here, "templates");
const daemonDir = path.join(here, "..", "daemon");

export const DEFAULT_MODE = Object.freeze({ install: "ok", uninstall: "ok", snapshot: "ok" });
const MODE_VALUES = { install: ["ok", "fail"], uninstall: ["ok", "fail"], snapshot: ["ok", "missing"] };
const MAX_BODY_BYTES = 64 * 1024;
const MAX_LOG = 1000;

// Distinguishable from the page's built-in table: it starts with a provider
// of its own that needs no key.
export const SNAPSHOT = Object.freeze({
  generated_at: "sandbox",
  providers_order: ["sandbox-echo", "claude-code", "anthropic", "openai", "ollama"],
  providers: {
    "sandbox-echo": {
      label: "Sandbox echo (no key)",
      requires_key: false,
      hint: "The sandbox's own provider: answers with what it is told. No account needed.",
    },
    "claude-code": {
      label: "Claude Code (subprocess)",
      requires_key: false,
      hint: "Spawns `claude -p`. Requires Claude Code installed and authenticated locally.",
    },
    anthropic: {
      label: "Anthropic (direct API)",
      requires_key: true,
      key_env: "ANTHROPIC_API_KEY",
      hint: "Pay-as-you-go. Get a key at https://console.anthropic.com.",
    },
    openai: {
      label: "OpenAI",
      requires_key: true,
      key_env: "OPENAI_API_KEY",
      hint: "https://platform.openai.com/api-keys keys.",
    },
    ollama: {
      label: "Ollama (local, free)",
      requires_key: false,
      hint: "Runs entirely on your machine. Install https://ollama.com first.",
    },
  },
  models_by_provider: {
    "sandbox-echo": ["echo-1", "echo-2"],
    "claude-code": ["opus", "sonnet", "haiku"],
    anthropic: ["claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5"],
    openai: ["gpt-5", "gpt-5-mini"],
    ollama: ["llama3.1"],
  },
});

// Every provider the install script accepts: the snapshot's and the page's built-in ones.
const BUILT_IN_PROVIDERS = {
  "claude-code": false,
  anthropic: true,
  openai: true,
  openrouter: true,
  google: true,
  xai: true,
  deepseek: true,
  groq: true,
  ollama: false,
  custom: false,
};

function knownProviders() {
  const needsKey = { ...BUILT_IN_PROVIDERS };
  for (const [id, record] of Object.entries(SNAPSHOT.providers)) needsKey[id] = record.requires_key === true;
  return needsKey;
}

export function shellQuote(text) {
  return "'" + String(text).replaceAll("'", "'\\''") + "'";
}

function escapeHtml(text) {
  return String(text)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

function template(name) {
  return readFileSync(path.join(templatesDir, name), "utf8");
}

// One pass, so text put in for one placeholder is never scanned for another.
function fill(text, values) {
  return text.replace(/\{\{([A-Z_]+)\}\}/g, (whole, name) => {
    if (!Object.prototype.hasOwnProperty.call(values, name)) throw new Error(`template value ${name} missing`);
    return values[name];
  });
}

function heredocDelimiter(...bodies) {
  for (let n = 0; ; n++) {
    const delimiter = `TEMBRIX_SANDBOX_EOF_${n}`;
    if (!bodies.some((b) => b.split("\n").includes(delimiter))) return delimiter;
  }
}

function withoutFinalNewline(text) {
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

// The stand-in daemon's files are read at request time, so the script always
// installs what is on disk now.
export function installScript(baseUrl) {
  const daemonJs = readFileSync(path.join(daemonDir, "daemon.js"), "utf8");
  const launcher = readFileSync(path.join(daemonDir, "tembrix"), "utf8");
  const providers = knownProviders();
  const ids = Object.keys(providers);
  return fill(template("install.sh"), {
    BASE_URL: shellQuote(baseUrl),
    DEFAULT_PROVIDER: shellQuote("sandbox-echo"),
    KNOWN_PROVIDERS: ids.map(shellQuote).join(" "),
    KEY_PROVIDERS: ids.filter((id) => providers[id]).map(shellQuote).join(" "),
    STOP_DAEMON: withoutFinalNewline(template("stop-daemon.sh")),
    DELIM: heredocDelimiter(daemonJs, launcher),
    DAEMON_JS: withoutFinalNewline(daemonJs),
    LAUNCHER: withoutFinalNewline(launcher),
  });
}

export function uninstallScript() {
  return fill(template("uninstall.sh"), { STOP_DAEMON: withoutFinalNewline(template("stop-daemon.sh")) });
}

// Every stand-in page shares one frame and one script: the bridge, the tray's
// navigation event and the way back to the dashboard.
function standInPage(title, body, pageScript = "standIn.followNavigation();") {
  return fill(template("page.html"), {
    TITLE: escapeHtml(title),
    BODY: body,
    STAND_IN_JS: template("stand-in.js"),
    PAGE_SCRIPT: `<script>\n${pageScript}\n</script>`,
  });
}

export function documentPage(title, body) {
  return standInPage(title, body);
}

const DOCUMENTS = {
  "/docs": ["Docs", "<p>The agent daemon runs on your machine; the dashboard is its user interface.</p>"],
  "/terms": ["Terms", "<p>Sandbox terms: nothing here is real.</p>"],
  "/privacy": ["Privacy", "<p>The sandbox keeps nothing but a request log in memory.</p>"],
};

const SKILL_MD = `# Tembrix agent skill (sandbox)

Give this file to an agent that runs elsewhere. To attach it to Tembrix:

1. Install the daemon: \`curl -fsSL <origin>/install.sh | bash\`.
2. Read the connect code it prints and open \`<origin>/api/connect/<code>\`.
`;

// JSON inside a script element: "<" escaped, so no text can close the element.
function scriptJson(value) {
  return JSON.stringify(value).replace(/</g, "\\u003c");
}

export function setupPage(mode) {
  const word = mode === "switch" ? "switch" : "new";
  const body = fill(template("setup.html"), {
    INTRO: word === "switch" ? "Switch your agent's provider." : "Set up a new agent.",
    MODE: word,
    ACTION: word === "switch" ? "Switch provider" : "Install Tembrix",
  });
  const script = fill(template("setup.js"), { SNAPSHOT_JSON: scriptJson(SNAPSHOT) });
  return standInPage(word === "switch" ? "Switch provider" : "Setup", body, script);
}

export function uninstallPage() {
  return standInPage("Uninstall", template("uninstall.html"), template("uninstall.js"));
}

export function dashboardPage(code) {
  return fill(template("dashboard.html"), { CODE: escapeHtml(code), STAND_IN_JS: template("stand-in.js") });
}

function readState(stateFile) {
  if (!stateFile) return null;
  try {
    return JSON.parse(readFileSync(stateFile, "utf8"));
  } catch (_) {
    return null;
  }
}

function writeState(stateFile, state) {
  if (!stateFile) return;
  const temporary = `${stateFile}.${process.pid}.tmp`;
  writeFileSync(temporary, JSON.stringify(state, null, 2) + "\n");
  renameSync(temporary, stateFile);
}

// Merges a partial mode into `base`; an unknown key or value is an error text.
export function mergeMode(base, change) {
  if (!change || typeof change !== "object" || Array.isArray(change)) return { error: "mode must be a JSON object" };
  const next = { ...base };
  for (const [key, value] of Object.entries(change)) {
    if (key === "reset") {
      if (value === true) Object.assign(next, DEFAULT_MODE);
      continue;
    }
    if (!MODE_VALUES[key]) return { error: `unknown mode key: ${key}` };
    if (!MODE_VALUES[key].includes(value)) return { error: `mode ${key} must be one of ${MODE_VALUES[key].join(", ")}` };
    next[key] = value;
  }
  return { mode: next };
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error("body too large"));
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

function pem(value, what) {
  if (!value) throw new Error(`${what} is required`);
  const text = Buffer.isBuffer(value) ? value.toString("utf8") : String(value);
  return text.includes("-----BEGIN") ? text : readFileSync(text, "utf8");
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    const onError = (error) => reject(error);
    server.once("error", onError);
    server.listen(port, host, () => {
      server.off("error", onError);
      resolve(server.address().port);
    });
  });
}

// Starts the origin. `cert` and `key` are PEM text or file paths. With the
// default host it listens on both loopback addresses, so "localhost" works
// whichever one a client tries first.
export async function startOrigin({ port = 0, cert, key, host = "localhost", stateFile = null } = {}) {
  const tls = { cert: pem(cert, "cert"), key: pem(key, "key") };
  let mode = { ...DEFAULT_MODE, ...(readState(stateFile)?.mode || {}) };
  const requests = [];
  const callOrders = createCallOrders();
  let url = "";

  const currentMode = () => {
    const stored = readState(stateFile)?.mode;
    if (stored) {
      const merged = mergeMode(DEFAULT_MODE, stored);
      if (merged.mode) mode = merged.mode;
    }
    return mode;
  };
  const saveState = () => writeState(stateFile, { url, port: actualPort, pid: process.pid, mode });
  const setMode = (change) => {
    const merged = mergeMode(currentMode(), change);
    if (merged.error) throw new Error(merged.error);
    mode = merged.mode;
    saveState();
    return { ...mode };
  };

  const handler = async (request, response) => {
    const target = new URL(request.url, "https://localhost");
    const pathname = target.pathname;
    if (!pathname.startsWith("/__test/")) {
      requests.push({ method: request.method, path: pathname, url: pathname + target.search, at: new Date().toISOString() });
      if (requests.length > MAX_LOG) requests.shift();
    }
    const send = (status, type, body, headers = {}) => {
      response.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store", ...headers });
      response.end(body);
    };
    const sendJson = (status, value, headers) => send(status, "application/json", JSON.stringify(value) + "\n", headers);
    const notFound = () => send(404, "text/plain; charset=utf-8", "not found\n");
    const nothing = () => send(204, "text/plain", "");

    try {
      if (pathname === "/__test/mode") {
        if (request.method === "GET") return sendJson(200, currentMode());
        if (request.method !== "POST") return sendJson(405, { error: "use GET or POST" });
        let change;
        try {
          change = JSON.parse(await readBody(request));
        } catch (error) {
          return sendJson(400, { error: `bad JSON: ${error.message}` });
        }
        const merged = mergeMode(currentMode(), change);
        if (merged.error) return sendJson(400, { error: merged.error });
        mode = merged.mode;
        saveState();
        return sendJson(200, mode);
      }
      if (pathname === "/__test/call-order") return callOrders.ask(target.searchParams, response, sendJson, nothing);
      if (pathname === "/__test/call-progress") return callOrders.report(target.searchParams, nothing);
      if (pathname === "/__test/requests") {
        if (request.method === "DELETE") {
          requests.length = 0;
          return sendJson(200, []);
        }
        return sendJson(200, requests);
      }
      if (request.method !== "GET" && request.method !== "HEAD") return send(405, "text/plain; charset=utf-8", "method not allowed\n");

      const m = currentMode();
      if (pathname === "/install.sh") {
        const body = m.install === "fail" ? template("install-fail.sh") : installScript(url);
        return send(200, "text/x-shellscript; charset=utf-8", body);
      }
      if (pathname === "/uninstall.sh") {
        const body = m.uninstall === "fail" ? template("uninstall-fail.sh") : uninstallScript();
        return send(200, "text/x-shellscript; charset=utf-8", body);
      }
      if (pathname === "/popularity-snapshot.json") {
        // The boot page fetches this from its own scheme, so it needs a CORS grant.
        const cors = { "Access-Control-Allow-Origin": "*" };
        if (m.snapshot === "missing") return sendJson(404, { error: "no snapshot" }, cors);
        return sendJson(200, SNAPSHOT, cors);
      }
      if (pathname.startsWith("/api/connect/")) {
        let code;
        try {
          code = decodeURIComponent(pathname.slice("/api/connect/".length));
        } catch (_) {
          return send(400, "text/plain; charset=utf-8", "bad connect code\n");
        }
        if (!code || code.includes("/")) return notFound();
        return send(200, "text/html; charset=utf-8", dashboardPage(code));
      }
      if (pathname === "/setup") return send(200, "text/html; charset=utf-8", setupPage(target.searchParams.get("mode")));
      if (pathname === "/uninstall") return send(200, "text/html; charset=utf-8", uninstallPage());
      if (pathname === "/skill.md") return send(200, "text/markdown; charset=utf-8", SKILL_MD.replaceAll("<origin>", url));
      if (Object.prototype.hasOwnProperty.call(DOCUMENTS, pathname)) {
        const [title, body] = DOCUMENTS[pathname];
        return send(200, "text/html; charset=utf-8", documentPage(title, body));
      }
      return notFound();
    } catch (error) {
      if (!response.headersSent) send(500, "text/plain; charset=utf-8", `sandbox origin error: ${error.message}\n`);
      else response.destroy();
    }
  };

  const servers = [];
  const primaryHost = host === "localhost" ? "127.0.0.1" : host;
  const primary = https.createServer(tls, handler);
  const actualPort = await listen(primary, port, primaryHost);
  servers.push(primary);
  if (host === "localhost") {
    const secondary = https.createServer(tls, handler);
    try {
      await listen(secondary, actualPort, "::1");
      servers.push(secondary);
    } catch (_) {
      // No IPv6 loopback here: 127.0.0.1 alone serves "localhost".
    }
  }
  const shownHost = host === "localhost" || host === "127.0.0.1" ? "localhost" : host.includes(":") ? `[${host}]` : host;
  url = `https://${shownHost}:${actualPort}`;
  saveState();

  return {
    url,
    port: actualPort,
    setMode,
    mode: () => ({ ...currentMode() }),
    requests: () => requests.map((r) => ({ ...r })),
    callOrders,
    clearRequests: () => {
      requests.length = 0;
    },
    close: () =>
      Promise.all(
        servers.map(
          (s) =>
            new Promise((resolve) => {
              s.close(() => resolve());
              if (s.closeAllConnections) s.closeAllConnections();
            })
        )
      ).then(() => undefined),
  };
}

function parseArgs(argv) {
  const options = {};
  const names = { "--port": "port", "--cert": "cert", "--key": "key", "--host": "host", "--state-file": "stateFile" };
  for (let i = 0; i < argv.length; i++) {
    const name = names[argv[i]];
    if (!name || i + 1 >= argv.length) throw new Error(`unknown or incomplete option: ${argv[i]}`);
    options[name] = argv[++i];
  }
  if (options.port !== undefined) {
    const port = Number(options.port);
    if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad port: ${options.port}`);
    options.port = port;
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\nusage: server.mjs --port N --cert cert.pem --key key.pem [--host H] [--state-file F]\n`);
    process.exit(2);
  }
  const origin = await startOrigin(options);
  process.stdout.write(`listening ${origin.url}\n`);
  const stop = () => origin.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  main().catch((error) => {
    process.stderr.write(`sandbox origin: ${error.message}\n`);
    process.exit(1);
  });
}
