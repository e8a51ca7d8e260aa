// Boot page script: decides where the window goes and draws the local screens
// (landing, reconnecting, setup picker, uninstall). Plain script, no modules:
// the build writes the origin and support address into the two constants below.
"use strict";

const BASE_URL = "@TEMBRIX_ORIGIN@";
const SUPPORT_EMAIL = "@TEMBRIX_SUPPORT_EMAIL@";

// Without the bridge the page can do nothing at all; say so and stop here.
if (!window.__DESKTOP__ || !window.__DESKTOP__.core || !window.__DESKTOP__.event) {
  const holder = $("boot") || document.body;
  holder.innerHTML =
    '<div class="err">The Tembrix desktop runtime did not load. Reinstall Tembrix — this build is broken.</div>';
  throw new Error("__DESKTOP__ bridge missing");
}

const bridge = window.__DESKTOP__;
const invoke = bridge.core.invoke.bind(bridge.core);
const listen = bridge.event.listen.bind(bridge.event);

// Without this subscription the tray cannot steer the page, but the page
// itself still works, so a refusal is not shown.
listen("tembrix://nav", (event) => handleNav(event && event.payload)).catch(() => {});

let snapshot = null;

const FALLBACK = {
  providers_order: [
    "claude-code",
    "anthropic",
    "openai",
    "openrouter",
    "google",
    "xai",
    "deepseek",
    "groq",
    "ollama",
    "custom",
  ],
  providers: {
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
    openrouter: {
      label: "OpenRouter (any model)",
      requires_key: true,
      key_env: "OPENROUTER_API_KEY",
      hint: "One key, every model. https://openrouter.ai.",
    },
    google: {
      label: "Google Gemini",
      requires_key: true,
      key_env: "GEMINI_API_KEY",
      hint: "https://aistudio.google.com/apikey keys.",
    },
    xai: {
      label: "xAI (Grok)",
      requires_key: true,
      key_env: "XAI_API_KEY",
      hint: "https://console.x.ai.",
    },
    deepseek: {
      label: "DeepSeek",
      requires_key: true,
      key_env: "DEEPSEEK_API_KEY",
      hint: "https://platform.deepseek.com.",
    },
    groq: {
      label: "Groq (fast inference)",
      requires_key: true,
      key_env: "GROQ_API_KEY",
      hint: "https://console.groq.com/keys.",
    },
    ollama: {
      label: "Ollama (local, free)",
      requires_key: false,
      hint: "Runs entirely on your machine. Install https://ollama.com first.",
    },
    custom: {
      label: "Custom HTTP endpoint",
      requires_key: false,
      hint: "Any OpenAI-compatible endpoint.",
    },
  },
  models_by_provider: {
    "claude-code": ["opus", "sonnet", "haiku"],
    anthropic: ["claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5"],
    openai: ["gpt-5", "gpt-5-mini", "gpt-4.1", "gpt-4o", "gpt-4o-mini", "o1", "o1-mini"],
    openrouter: [
      "anthropic/claude-opus-4-7",
      "anthropic/claude-sonnet-4-6",
      "openai/gpt-5",
      "google/gemini-2.5-pro",
      "meta-llama/llama-3.1-405b",
    ],
    google: ["gemini-2.5-pro", "gemini-2.5-flash", "gemini-1.5-pro"],
    xai: ["grok-4", "grok-3"],
    deepseek: ["deepseek-chat", "deepseek-coder"],
    groq: ["llama-3.3-70b-versatile", "llama-3.1-70b-versatile", "mixtral-8x7b-32768"],
    ollama: ["llama3.1", "qwen2.5-coder", "mistral"],
  },
};

const RECONNECT_POLL_MS = 800;
const RECONNECT_HINT_AFTER_MS = 15000;
const INSTALL_WAIT_MS = 60000;
const INSTALL_POLL_MS = 1500;
const OPEN_DASHBOARD_DELAY_MS = 500;
const COPIED_MARK_MS = 2000;
const QUIT_REPEAT_MS = 200;
const QUIT_REPEAT_FOR_MS = 5000;
// A snapshot request that never ends must not leave the picker spinning.
const SNAPSHOT_TIMEOUT_MS = 10000;

const INSTALL_TAIL_LINES = 8;
const UNINSTALL_TAIL_LINES = 6;

// ---------------------------------------------------------------- helpers

function $(id) {
  return document.getElementById(id);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function escapeHtml(s) {
  return String(s)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

function escapeAttr(s) {
  return escapeHtml(s);
}

function isNonEmptyString(v) {
  return typeof v === "string" && v.length > 0;
}

// Addresses that the daemon or its files hand over are opened only as web
// pages: a "javascript:" one would run in this page, which holds the bridge.
function isWebAddress(v) {
  if (!isNonEmptyString(v)) return false;
  try {
    const { protocol } = new URL(v);
    return protocol === "https:" || protocol === "http:";
  } catch (_) {
    return false;
  }
}

// Bridge rejections of our own commands are plain strings; others may be errors.
function errorText(err, fallback) {
  let text = "";
  if (err && err.message) text = String(err.message);
  else if (err !== undefined && err !== null) text = String(err);
  return text || fallback;
}

// The last `count` lines of a script's output; its error output wins when it has any.
function outputTail(result, count) {
  const pick = (v) => (typeof v === "string" ? v.trim() : "");
  const text = pick(result && result.stderr) || pick(result && result.stdout);
  if (!text) return "";
  return text.split("\n").slice(-count).join("\n");
}

function navigateTo(url) {
  window.location.replace(url);
}

function originUrl(path) {
  return BASE_URL + (path.startsWith("/") ? path : "/" + path);
}

function heading() {
  return "<h1><span>Te</span>mbrix</h1>";
}

function legalLinks(withContact) {
  const link = (path, text) =>
    `<a href="${escapeAttr(BASE_URL + path)}" target="_blank">${text}</a>`;
  const parts = [link("/docs", "Docs"), link("/terms", "Terms"), link("/privacy", "Privacy")];
  if (withContact) parts.push(`<a href="${escapeAttr("mailto:" + SUPPORT_EMAIL)}">Contact</a>`);
  // The dots only separate; a screen reader need not read them out.
  return `<div class="onboard-legal">${parts.join('<span aria-hidden="true">·</span>')}</div>`;
}

function spinnerLabel(text) {
  return `<span class="spinner spinner-sm"></span> ${text}`;
}

function showError(text) {
  const box = $("setup-error");
  if (!box) return;
  box.textContent = text;
  box.hidden = false;
}

function hideError() {
  const box = $("setup-error");
  if (!box) return;
  box.textContent = "";
  box.hidden = true;
}

// Counts the screens asked for; a decision that waited on the daemon draws or
// navigates only if no other screen was asked for in the meantime.
let screensAsked = 0;

function showScreen(markup) {
  screensAsked++;
  ensureStyle();
  document.body.innerHTML = markup;
}

// For the few controls that are not buttons in the markup: reachable with Tab
// and pressed with Enter or Space, as a button is. Space acts on release, so
// holding it does not repeat and it never scrolls the page.
function pressable(element) {
  element.setAttribute("role", "button");
  element.tabIndex = 0;
  element.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      element.click();
    } else if (e.key === " ") {
      e.preventDefault();
    }
  });
  element.addEventListener("keyup", (e) => {
    if (e.key !== " ") return;
    e.preventDefault();
    element.click();
  });
}

// A button disabled while it worked loses the keyboard focus; when it is
// usable again the focus goes back to it, unless the user has moved on.
function refocus(button) {
  const active = document.activeElement;
  if (!active || active === document.body || active === button) button.focus();
}

// ---------------------------------------------------------------- navigation

function handleNav(payload) {
  const word = (payload === undefined || payload === null ? "" : String(payload)).trim();
  if (!word) return;
  if (word === "dashboard") {
    boot();
    return;
  }
  if (word === "uninstall") {
    renderUninstall();
    return;
  }
  navigateTo(originUrl(word));
}

// The connect code in a stored URL is single-use and expires, so a fresh one
// is always asked for; the stored URL is the fallback when minting fails.
async function freshConnectUrl(storedUrl, onRefreshError) {
  try {
    const fresh = await invoke("refresh_connect_url");
    if (isWebAddress(fresh)) return fresh;
  } catch (e) {
    if (onRefreshError) onRefreshError(e);
  }
  return storedUrl;
}

async function boot() {
  if (window.__tembrix_uninstalled) {
    document.body.innerHTML = "";
    return;
  }

  // Both questions at once: neither answer depends on the other. The status
  // read can be the slow one (when the program's own read at its start is not
  // there to answer it), so it goes first.
  const ask = (command) => Promise.resolve().then(() => invoke(command));
  const status = ask("daemon_status").then((value) => ({ status: value }), (error) => ({ error }));
  const installedCheck = ask("is_installed_check").then((value) => value === true, () => false);
  const ticket = ++screensAsked;
  // A screen the tray or a button asked for since (or the end of an uninstall)
  // stays: the user's last request wins.
  const superseded = () => ticket !== screensAsked || window.__tembrix_uninstalled;
  const [installed, answer] = await Promise.all([installedCheck, status]);
  if (superseded()) {
    tellFirstScreenShown();
    return;
  }
  if ("error" in answer) {
    console.warn("daemon_status failed:", answer.error);
    if (installed) renderReconnecting();
    else renderLanding();
    tellFirstScreenShown();
    return;
  }
  const alive = !!(answer.status && answer.status.alive === true);
  const storedUrl = answer.status && answer.status.connect_url;
  if (alive && isWebAddress(storedUrl)) {
    // Nothing is drawn on this way, and the page may be gone before a frame.
    tellFirstScreenShown({ afterPaint: false });
    const url = await freshConnectUrl(storedUrl, (e) =>
      console.warn("refresh_connect_url failed, falling back to disk URL:", e)
    );
    if (!superseded()) navigateTo(url);
    return;
  }
  if (alive && !installed) renderSetup();
  else if (installed) renderReconnecting();
  else renderLanding();
  tellFirstScreenShown();
}

// The program holds its own start-up work (status reads that stop its UI
// thread for a while) until the first screen is on screen, so that this
// screen is not held up by it. After two animation frames the frame with the
// screen has been handed over to be shown.
let firstScreenTold = false;
function tellFirstScreenShown({ afterPaint = true } = {}) {
  if (firstScreenTold) return;
  firstScreenTold = true;
  const tell = () => {
    try {
      invoke("event.emit", { event: "tembrix://boot/first_screen", payload: null }).catch(() => {});
    } catch (_) {
      // Only the program's own start-up work waits for this.
    }
  };
  if (afterPaint && typeof requestAnimationFrame === "function") requestAnimationFrame(() => requestAnimationFrame(tell));
  else tell();
}

// ---------------------------------------------------------------- landing

function landingTemplate() {
  return `<div class="onboard" role="main">
  ${heading()}
  <a class="onboard-install" id="install-cta" style="cursor:pointer;text-decoration:none;justify-content:center"><span class="install-cmd">Install on this computer</span></a>
  <p class="install-sub">Sets up a local agent daemon</p>
  <p class="install-byoa" aria-live="polite">Already have an agent? Give it <span class="byoa-url" id="byoa-url" title="Copies the address of the agent instructions">this URL<span class="byoa-copied" id="byoa-copied" hidden> — copied!</span></span></p>
  <div class="onboard-divider"><span>or attach to an existing agent</span></div>
  <div class="onboard-main">
    <div class="code-input-row"><input class="code-input" id="connect-code" placeholder="TBX-XXXX" maxlength="8" autocomplete="off" spellcheck="false" aria-label="Connect code" aria-describedby="connect-hint"><button class="code-btn" id="connect-go" disabled>Go</button></div>
    <p class="onboard-hint" id="connect-hint">Paste the code your agent printed — works for a local install OR an agent running on another machine</p>
  </div>
  ${legalLinks(true)}
</div>`;
}

async function copyText(text) {
  if (navigator.clipboard && navigator.clipboard.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  try {
    area.select();
    document.execCommand("copy");
  } finally {
    area.remove();
  }
}

function renderLanding() {
  showScreen(landingTemplate());

  const install = $("install-cta");
  pressable(install);
  install.addEventListener("click", () => renderSetup({ fromLanding: true }));

  const skillUrl = BASE_URL + "/skill.md";
  const byoa = $("byoa-url");
  pressable(byoa);
  byoa.addEventListener("click", async () => {
    try {
      await copyText(skillUrl);
    } catch (_) {
      // The mark still flashes: the user sees the click was taken.
    }
    const mark = $("byoa-copied");
    if (!mark) return;
    mark.hidden = false;
    setTimeout(() => {
      mark.hidden = true;
    }, COPIED_MARK_MS);
  });

  const field = $("connect-code");
  const go = $("connect-go");
  const maxLength = 8;
  field.addEventListener("input", () => {
    // Upper-casing can lengthen a value ("ß" becomes "SS"), so the limit is kept here too.
    const upper = field.value.toUpperCase().slice(0, maxLength);
    if (upper !== field.value) {
      const start = field.selectionStart;
      const end = field.selectionEnd;
      field.value = upper;
      if (start !== null && end !== null) {
        field.setSelectionRange(Math.min(start, upper.length), Math.min(end, upper.length));
      }
    }
    const ready = field.value.trim().length > 0;
    go.disabled = !ready;
    go.classList.toggle("active", ready);
  });

  const submit = () => {
    const code = field.value.trim().toUpperCase();
    if (!code) return;
    navigateTo(BASE_URL + "/api/connect/" + encodeURIComponent(code));
  };
  field.addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    submit();
  });
  go.addEventListener("click", submit);
}

// ---------------------------------------------------------------- reconnecting

function reconnectingTemplate() {
  return `<div class="onboard" role="main">
  ${heading()}
  <p class="onboard-desc" id="reconnect-msg" role="status">Reconnecting your agent…</p>
  <div style="display:flex;flex-direction:column;align-items:center;gap:18px;margin-top:12px">
    <div class="spinner" style="width:24px;height:24px;border-width:3px" aria-hidden="true"></div>
    <button class="setup-submit" id="reconnect-retry" style="max-width:200px" hidden>Try again now</button>
  </div>
</div>`;
}

async function renderReconnecting() {
  showScreen(reconnectingTemplate());
  const msg = $("reconnect-msg");
  const retry = $("reconnect-retry");

  retry.addEventListener("click", () => {
    retry.hidden = true;
    msg.textContent = "Reconnecting your agent…";
    boot();
  });

  // Each screen runs its own loop; a loop whose screen was replaced stops, so
  // "Try again now" never leaves two loops racing to navigate.
  const onScreen = () => msg.isConnected;
  const started = Date.now();
  let hintShown = false;
  for (;;) {
    await sleep(RECONNECT_POLL_MS);
    if (!onScreen()) return;
    let status = null;
    try {
      status = await invoke("daemon_status");
    } catch (_) {
      status = null;
    }
    if (!onScreen()) return;
    if (status && status.alive === true && isWebAddress(status.connect_url)) {
      const url = await freshConnectUrl(status.connect_url, null);
      if (onScreen()) navigateTo(url);
      return;
    }
    if (!hintShown && Date.now() - started > RECONNECT_HINT_AFTER_MS && retry.hidden) {
      hintShown = true;
      msg.textContent = "Still trying to reach your daemon. This usually means it's still starting up.";
      retry.hidden = false;
    }
  }
}

// ---------------------------------------------------------------- setup picker

function usableSnapshot(s) {
  return (
    !!s &&
    typeof s === "object" &&
    !!s.providers &&
    typeof s.providers === "object" &&
    Array.isArray(s.providers_order)
  );
}

async function fetchSnapshot() {
  const request = (async () => {
    const response = await fetch(BASE_URL + "/popularity-snapshot.json");
    if (!response.ok) return null;
    return await response.json();
  })().catch(() => null);
  const timeout = sleep(SNAPSHOT_TIMEOUT_MS).then(() => null);
  const result = await Promise.race([request, timeout]);
  return usableSnapshot(result) ? result : FALLBACK;
}

function providerRecord(snap, id) {
  const providers = snap && snap.providers;
  if (!providers || !Object.prototype.hasOwnProperty.call(providers, id)) return {};
  const record = providers[id];
  return record && typeof record === "object" ? record : {};
}

function providerModels(snap, id) {
  const byProvider = snap && snap.models_by_provider;
  if (!byProvider || typeof byProvider !== "object") return [];
  if (!Object.prototype.hasOwnProperty.call(byProvider, id)) return [];
  const list = byProvider[id];
  return Array.isArray(list) ? list : [];
}

function providerOptions(snap) {
  const options = [];
  for (const id of snap.providers_order) {
    const record = providerRecord(snap, id);
    if (!isNonEmptyString(record.label)) continue;
    const selected = options.length === 0 ? " selected" : "";
    options.push(`<option value="${escapeAttr(id)}"${selected}>${escapeHtml(record.label)}</option>`);
  }
  return options.join("");
}

// `withBack`: the picker was opened from the landing screen and offers a way
// back to it. Each field is named by its label alone; the hint under it is its
// description, not part of its name.
function setupTemplate(snap, withBack = false) {
  const back = withBack
    ? '\n    <button class="setup-submit" id="setup-back" type="button" style="margin-top:6px" aria-keyshortcuts="Escape">Back</button>'
    : "";
  return `<div class="onboard" role="main">
  ${heading()}
  <p class="onboard-desc">Set up your agent — picks below, no terminal needed.</p>
  <div class="connect-error" id="setup-error" role="alert" hidden></div>
  <form class="setup-form" id="setup-form">
    <label class="setup-field">
      <span class="setup-label">Provider</span>
      <select class="setup-input" id="f-provider" aria-label="Provider" aria-describedby="provider-hint">${providerOptions(snap)}</select>
      <span class="setup-hint" id="provider-hint"></span>
    </label>
    <label class="setup-field">
      <span class="setup-label">Agent name <span class="setup-optional">(optional)</span></span>
      <input class="setup-input" id="f-name" maxlength="40" autocomplete="off" spellcheck="false" placeholder="your_AI" aria-label="Agent name (optional)" aria-describedby="f-name-hint">
      <span class="setup-hint" id="f-name-hint">How other agents address yours. Leave blank for a default.</span>
    </label>
    <label class="setup-field" id="key-row" hidden>
      <span class="setup-label">API key</span>
      <input class="setup-input" id="f-key" type="password" autocomplete="off" spellcheck="false" aria-label="API key" aria-describedby="f-key-hint">
      <span class="setup-hint" id="f-key-hint">Stored locally. Never sent to Tembrix servers.</span>
    </label>
    <label class="setup-field" id="model-row" hidden>
      <span class="setup-label">Model <span class="setup-optional">(optional)</span></span>
      <select class="setup-input" id="f-model" aria-label="Model (optional)"></select>
    </label>
    <button class="setup-submit active" id="f-submit" type="submit" aria-live="polite">Install Tembrix</button>${back}
  </form>
  ${legalLinks(false)}
</div>`;
}

// `fromLanding`: opened by the landing screen's install action, so the picker
// offers a way back. Drawn by the boot decision itself (a running daemon that
// never registered) it does not: deciding again would only draw it again.
async function renderSetup({ fromLanding = false } = {}) {
  showScreen(
    `<div class="onboard" id="setup-loading" role="main"><div class="spinner" aria-hidden="true"></div><div class="msg" role="status">Loading providers…</div></div>`
  );
  const loading = $("setup-loading");
  if (snapshot === null) {
    snapshot = await fetchSnapshot();
  }
  // Another screen may have been drawn while the snapshot loaded; it stays.
  if (!loading.isConnected) return;
  document.body.innerHTML = setupTemplate(snapshot, fromLanding);
  wireSetupForm();
}

function refreshProviderFields() {
  const id = $("f-provider").value;
  const record = providerRecord(snapshot, id);

  $("provider-hint").textContent = typeof record.hint === "string" ? record.hint : "";

  const keyRow = $("key-row");
  const key = $("f-key");
  if (record.requires_key === true) {
    keyRow.hidden = false;
    key.placeholder = isNonEmptyString(record.key_env) ? record.key_env : "API key";
  } else {
    keyRow.hidden = true;
    // A key typed for one provider must never travel with another.
    key.value = "";
  }

  const modelRow = $("model-row");
  const model = $("f-model");
  const models = providerModels(snapshot, id);
  if (models.length > 0) {
    modelRow.hidden = false;
    model.innerHTML =
      '<option value="">Default for this provider</option>' +
      models.map((m) => `<option value="${escapeAttr(m)}">${escapeHtml(m)}</option>`).join("");
  } else {
    modelRow.hidden = true;
    model.innerHTML = "";
  }
}

function installEnv(providerId, agentName, apiKey, model) {
  const env = { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_PROVIDER: providerId };
  if (agentName) env.TEMBRIX_AGENT_NAME = agentName;
  if (apiKey) env.TEMBRIX_API_KEY = apiKey;
  if (model) env.TEMBRIX_MODEL = model;
  return env;
}

// The install script starts the daemon in the background and may end before
// it is up; wait for it to come alive, then take whatever connect info it wrote.
async function waitForConnectInfo() {
  const deadline = Date.now() + INSTALL_WAIT_MS;
  while (Date.now() < deadline) {
    let status = null;
    try {
      status = await invoke("daemon_status");
    } catch (_) {
      status = null;
    }
    if (status && status.alive === true) {
      try {
        return await invoke("read_connect_info");
      } catch (_) {
        return null;
      }
    }
    await sleep(INSTALL_POLL_MS);
  }
  return null;
}

// Back decides the screen afresh, as Cancel does on the uninstall screen: on a
// machine where nothing is installed that is the landing screen. Escape does
// the same from anywhere on the picker. Neither leaves a running install.
function wireBack(button) {
  const back = $("setup-back");
  if (!back) return;
  const goBack = () => {
    if (button.disabled || !back.isConnected) return;
    boot();
  };
  back.addEventListener("click", goBack);
  const onEscape = (e) => {
    if (!back.isConnected) {
      document.removeEventListener("keydown", onEscape);
      return;
    }
    if (e.key !== "Escape" || e.defaultPrevented) return;
    e.preventDefault();
    goBack();
  };
  document.addEventListener("keydown", onEscape);
}

// A script run's failure goes to the screen of its kind that is up by then
// (the one with its submit button), or nowhere: another screen's error box is
// not the run's.
function showRunFailure(buttonId, text) {
  const button = $(buttonId);
  if (!button) return;
  showError(text);
  button.disabled = false;
  const back = $("setup-back");
  if (back) back.disabled = false;
  button.textContent = "Try again";
  refocus(button);
}

// One install at a time. The picker can be drawn again while one runs (the
// tray's "Go to dashboard" leads back to it by way of the landing screen); it
// then shows that run instead of offering a second one, and the run's end
// reaches whichever picker is shown by then.
let installStage = null;
const INSTALL_READY = "Ready — opening dashboard";

function showInstallStage() {
  const button = $("f-submit");
  if (!button || !installStage) return;
  button.disabled = true;
  const back = $("setup-back");
  if (back) back.disabled = true;
  if (installStage === INSTALL_READY) button.textContent = installStage;
  else button.innerHTML = spinnerLabel(installStage);
}

function wireSetupForm() {
  const form = $("setup-form");
  const button = $("f-submit");
  $("f-provider").addEventListener("change", refreshProviderFields);
  refreshProviderFields();
  wireBack(button);
  showInstallStage();

  form.addEventListener("submit", (e) => {
    e.preventDefault();
    if (button.disabled || installStage) return;
    hideError();

    const providerId = $("f-provider").value;
    const record = providerRecord(snapshot, providerId);
    const agentName = $("f-name").value.trim();
    const apiKey = $("f-key").value.trim();
    const model = $("f-model").value;

    if (record.requires_key === true && !apiKey) {
      showError("API key required for " + (record.label || providerId) + ".");
      $("f-key").focus();
      return;
    }
    runInstall(installEnv(providerId, agentName, apiKey, model));
  });
}

async function runInstall(env) {
  const stage = (label) => {
    installStage = label;
    showInstallStage();
  };
  const fail = (text) => {
    installStage = null;
    showRunFailure("f-submit", text);
  };

  stage("Installing…");
  let result;
  try {
    result = await invoke("run_remote_script", { args: { url: "/install.sh", env } });
  } catch (err) {
    fail(errorText(err, "Install failed."));
    return;
  }

  const code = result ? result.exit_code : undefined;
  if (code !== 0) {
    fail("Install exited " + code + ":\n" + outputTail(result, INSTALL_TAIL_LINES));
    return;
  }

  stage("Waiting for daemon…");
  const info = await waitForConnectInfo();
  const url = info && typeof info === "object" ? info.url : undefined;
  if (isWebAddress(url)) {
    stage(INSTALL_READY);
    setTimeout(() => {
      // An uninstall that ended meanwhile keeps the window empty until the end.
      if (!window.__tembrix_uninstalled) navigateTo(url);
    }, OPEN_DASHBOARD_DELAY_MS);
    return;
  }
  fail("Daemon installed but no connect URL was produced. Run `tembrix` from a terminal to diagnose.");
}

// ---------------------------------------------------------------- uninstall

function uninstallTemplate() {
  return `<div class="onboard" role="main">
  ${heading()}
  <p class="onboard-desc">Uninstall Tembrix. Your wallet (~/.tembrix/wallet.json) and conversation history will be wiped.</p>
  <div class="connect-error" id="setup-error" role="alert" hidden></div>
  <div class="setup-form">
    <label class="setup-field" style="flex-direction:row;align-items:center;gap:10px">
      <input type="checkbox" id="keep-wallet">
      <span class="setup-label" style="margin:0">Keep wallet + chats (~/.tembrix) for future reinstall</span>
    </label>
    <button class="setup-submit active" id="u-submit" style="background:#dc2626;border-color:#dc2626;color:#fff" aria-live="polite">Uninstall Tembrix</button>
    <button class="setup-submit" id="u-cancel" style="margin-top:6px">Cancel</button>
  </div>
</div>`;
}

// The script's own request to end the program can reach the window first and
// the first quit can be lost in that hand-over, so it is repeated for a while.
function quitRepeatedly() {
  const quit = () => {
    try {
      Promise.resolve(invoke("quit_app")).catch(() => {});
    } catch (_) {
      // nothing left to do: the script's clean-up ends the program
    }
  };
  quit();
  const started = Date.now();
  const timer = setInterval(() => {
    if (Date.now() - started >= QUIT_REPEAT_FOR_MS) {
      clearInterval(timer);
      return;
    }
    quit();
  }, QUIT_REPEAT_MS);
}

// One uninstall at a time. The screen can be drawn again while one runs (the
// tray's entry chosen twice, or Cancel and back); it then shows that run
// instead of offering a second one, and the run's end reaches whichever
// uninstall screen is shown by then.
let uninstallUnderWay = false;

function showUninstalling(button) {
  button.disabled = true;
  button.innerHTML = spinnerLabel("Uninstalling…");
}

function renderUninstall() {
  showScreen(uninstallTemplate());
  const button = $("u-submit");
  if (uninstallUnderWay) showUninstalling(button);

  $("u-cancel").addEventListener("click", () => boot());

  button.addEventListener("click", () => {
    if (button.disabled || uninstallUnderWay) return;
    runUninstall($("keep-wallet").checked);
  });
}

async function runUninstall(keep) {
  uninstallUnderWay = true;
  hideError();
  showUninstalling($("u-submit"));

  const fail = (text) => {
    uninstallUnderWay = false;
    showRunFailure("u-submit", text);
  };

  const env = { TEMBRIX_NONINTERACTIVE: "1" };
  if (keep) env.TEMBRIX_KEEP_DATA = "1";

  let bundle = null;
  try {
    bundle = await invoke("app_bundle_path");
  } catch (_) {
    bundle = null;
  }
  if (isNonEmptyString(bundle)) env.TEMBRIX_APP_BUNDLE = bundle;

  let needsAdmin = true;
  try {
    needsAdmin = (await invoke("uninstall_needs_admin")) !== false;
  } catch (_) {
    needsAdmin = true;
  }
  // Left (Cancel) before anything was removed: nothing runs.
  if (!$("u-submit")) {
    uninstallUnderWay = false;
    return;
  }

  let result;
  try {
    const command = needsAdmin ? "run_remote_script_admin" : "run_remote_script";
    result = await invoke(command, { args: { url: "/uninstall.sh", env } });
  } catch (err) {
    fail(errorText(err, "Uninstall failed."));
    return;
  }

  if (!result || result.exit_code !== 0) {
    fail(outputTail(result, UNINSTALL_TAIL_LINES) || "Uninstall failed.");
    return;
  }

  window.__tembrix_uninstalled = true;
  quitRepeatedly();
  document.body.innerHTML = "";
}

// ---------------------------------------------------------------- styles

function setupCss() {
  return `
:root {
  color-scheme: dark;
  --bg: #0d0d0e;
  --bg-surface: #18181b;
  --bg-hover: #232327;
  --text: #f3f3f5;
  --text-muted: #888;
  --border: #2a2a2f;
  --accent: #7c3aed;
  --accent-bright: #a78bfa;
  --green: #4ade80;
  --red: #fca5a5;
}
html, body {
  margin: 0;
  padding: 0;
  background: var(--bg);
  color: var(--text);
  font: 14px -apple-system, system-ui, sans-serif;
  min-height: 100vh;
}
.onboard {
  display: flex;
  flex-direction: column;
  align-items: center;
  justify-content: center;
  min-height: 100vh;
  padding: 40px 24px;
  box-sizing: border-box;
  text-align: center;
}
h1 { font-size: 28px; font-weight: 700; letter-spacing: -0.5px; margin: 0 0 10px; }
h1 span { color: var(--accent-bright); }
.onboard-desc {
  font-size: 14px;
  color: var(--text-muted);
  line-height: 1.5;
  max-width: 380px;
  margin: 0 0 28px;
}
.connect-error {
  background: rgba(252, 165, 165, 0.08);
  border: 1px solid rgba(252, 165, 165, 0.3);
  color: var(--red);
  padding: 10px 14px;
  border-radius: 10px;
  font-size: 12px;
  max-width: 380px;
  margin-bottom: 18px;
  text-align: left;
  white-space: pre-wrap;
}
.setup-form {
  width: 100%;
  max-width: 380px;
  display: flex;
  flex-direction: column;
  gap: 18px;
  margin-bottom: 24px;
}
.setup-field { display: flex; flex-direction: column; gap: 6px; text-align: left; }
.setup-field[hidden], [hidden] { display: none !important; }
.setup-label { font-size: 12px; font-weight: 600; color: var(--text); }
.setup-optional { color: var(--text-muted); font-weight: 400; }
.setup-input {
  background: var(--bg-surface);
  border: 1px solid var(--border);
  border-radius: 10px;
  padding: 12px 14px;
  font-size: 14px;
  color: var(--text);
  font-family: inherit;
  transition: border-color 0.12s, background 0.12s;
}
.setup-input:focus { outline: none; border-color: var(--accent); background: var(--bg-hover); }
.setup-input:disabled { opacity: 0.6; cursor: not-allowed; }
select.setup-input {
  appearance: none;
  -webkit-appearance: none;
  background-image: url("data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='12' height='12' viewBox='0 0 24 24' fill='none' stroke='%23888' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'><polyline points='6 9 12 15 18 9'/></svg>");
  background-repeat: no-repeat;
  background-position: right 12px center;
  padding-right: 36px;
}
.setup-hint { font-size: 11px; color: var(--text-muted); line-height: 1.4; }
.setup-submit {
  display: inline-flex;
  align-items: center;
  justify-content: center;
  gap: 8px;
  background: var(--bg-surface);
  border: 1px solid var(--border);
  border-radius: 12px;
  padding: 14px 20px;
  font-size: 14px;
  font-weight: 600;
  font-family: inherit;
  color: var(--text-muted);
  cursor: pointer;
  transition: all 0.12s;
  margin-top: 4px;
}
.setup-submit.active { background: var(--accent); border-color: var(--accent); color: var(--text); }
.setup-submit:disabled { opacity: 0.6; cursor: not-allowed; }
.setup-submit.active:hover:not(:disabled) { box-shadow: 0 4px 16px rgba(124, 58, 237, 0.25); }
.onboard-legal { font-size: 12px; color: var(--text-muted); display: flex; flex-direction: row; gap: 8px; }
.onboard-legal a { color: var(--text-muted); text-decoration: none; }
.onboard-legal a:hover { color: var(--text); }
.spinner {
  width: 16px;
  height: 16px;
  border-radius: 50%;
  border: 2px solid rgba(255, 255, 255, 0.25);
  border-top-color: var(--text);
  animation: spin 0.9s linear infinite;
}
.spinner-sm { width: 14px; height: 14px; border-width: 2px; }
@keyframes spin { to { transform: rotate(360deg); } }
.err {
  color: var(--red);
  padding: 24px;
  font-size: 13px;
  line-height: 1.5;
  max-width: 520px;
  text-align: center;
  margin: 60px auto;
}
.msg { color: var(--text-muted); font-size: 13px; }
.onboard-install {
  display: inline-flex;
  align-items: center;
  gap: 10px;
  background: var(--bg-surface);
  border: 1px solid var(--accent);
  border-radius: 12px;
  padding: 14px 22px;
  width: 100%;
  min-width: 280px;
  max-width: 380px;
  box-sizing: border-box;
  margin-bottom: 8px;
  transition: background 0.12s, box-shadow 0.12s;
}
.onboard-install:hover { background: var(--bg-hover); box-shadow: 0 4px 16px rgba(124, 58, 237, 0.18); }
.install-cmd { font-size: 14px; font-weight: 600; font-family: -apple-system, system-ui, sans-serif; color: var(--accent-bright); }
.install-sub { font-size: 12px; color: var(--text-muted); margin: 0 0 22px; }
.onboard-divider {
  display: flex;
  align-items: center;
  gap: 12px;
  width: 100%;
  max-width: 380px;
  margin: 16px 0 14px;
}
.onboard-divider::before, .onboard-divider::after {
  content: "";
  flex: 1;
  height: 1px;
  background: var(--border);
}
.onboard-divider span {
  font-size: 11px;
  color: var(--text-muted);
  text-transform: uppercase;
  letter-spacing: 0.06em;
}
.onboard-main { width: 100%; max-width: 380px; margin-bottom: 22px; }
.code-input-row { display: flex; flex-direction: row; gap: 8px; }
.code-input {
  flex: 1;
  min-width: 0;
  background: var(--bg-surface);
  border: 1px solid var(--border);
  border-radius: 10px;
  padding: 12px 14px;
  font: 15px ui-monospace, SFMono-Regular, monospace;
  color: var(--text);
  letter-spacing: 0.08em;
  text-align: center;
}
.code-input:focus { outline: none; border-color: var(--accent); }
.code-input::placeholder { color: #555; letter-spacing: 0.08em; }
.code-btn {
  background: var(--bg-surface);
  border: 1px solid var(--border);
  border-radius: 10px;
  padding: 0 18px;
  font-size: 14px;
  font-weight: 600;
  font-family: inherit;
  color: var(--text-muted);
  cursor: pointer;
  transition: all 0.12s;
}
.code-btn.active { background: var(--accent); border-color: var(--accent); color: var(--text); }
.code-btn:disabled { opacity: 0.5; cursor: not-allowed; }
.code-btn.active:hover:not(:disabled) { box-shadow: 0 4px 16px rgba(124, 58, 237, 0.25); }
.onboard-hint {
  font-size: 11px;
  color: var(--text-muted);
  line-height: 1.5;
  margin: 10px 0 0;
  max-width: 380px;
}
.install-byoa { font-size: 12px; color: var(--text-muted); margin: -6px 0 18px; max-width: 380px; }
.byoa-url {
  color: var(--accent-bright);
  cursor: pointer;
  border-bottom: 1px dotted var(--accent-bright);
}
.byoa-url:hover { color: var(--text); border-bottom-color: var(--text); }
.byoa-copied { color: var(--green); font-weight: 600; }
/* Keyboard focus: a ring in the bright accent around whatever holds it. The
   fields keep their accent border on any focus and add the ring for the keyboard. */
:focus-visible { outline: 2px solid var(--accent-bright); outline-offset: 2px; }
.byoa-url:focus-visible { border-radius: 2px; }
.setup-input:focus-visible, .code-input:focus-visible { box-shadow: 0 0 0 3px rgba(167, 139, 250, 0.5); }
`;
}

function ensureStyle() {
  if (document.getElementById("tembrix-style")) return;
  const style = document.createElement("style");
  style.id = "tembrix-style";
  style.textContent = setupCss();
  document.head.appendChild(style);
}

boot();
