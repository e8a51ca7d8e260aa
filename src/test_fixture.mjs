// Loads the boot page (index.html + main.js) into jsdom with a fake bridge,
// a fake clock, a fake fetch and a recorder for navigations, so page tests run
// the real page script in milliseconds.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { JSDOM, ResourceLoader, VirtualConsole } from "jsdom";

const require = createRequire(import.meta.url);
const jsdomRequire = createRequire(require.resolve("jsdom"));
// jsdom cannot navigate; its Location implementation is the one seam that sees
// every location.replace/assign the page makes.
const idlUtils = jsdomRequire("./jsdom/living/generated/utils.js");
const { serializeURL } = jsdomRequire("whatwg-url");

export const BASE_URL = "https://tembrix.test";
export const SUPPORT_EMAIL = "help@tembrix.test";
export const PAGE_URL = "tembrix://app/index.html";

const indexHtml = readFileSync(new URL("./index.html", import.meta.url), "utf8");
const mainJsTemplate = readFileSync(new URL("./main.js", import.meta.url), "utf8");

export function mainJsSource() {
  return mainJsTemplate
    .replaceAll("@TEMBRIX_ORIGIN@", BASE_URL)
    .replaceAll("@TEMBRIX_SUPPORT_EMAIL@", SUPPORT_EMAIL);
}

export function indexHtmlSource() {
  return indexHtml;
}

// Timers that only move when a test says so. Between two timers every pending
// promise job runs, so async page code advances exactly as it would in time.
export class FakeClock {
  constructor(start = 1_700_000_000_000) {
    this.now = start;
    this.timers = new Map();
    this.nextId = 1;
    this.seq = 0;
  }

  install(window) {
    window.setTimeout = (fn, ms = 0, ...args) => this.#add(fn, ms, args, false);
    window.setInterval = (fn, ms = 0, ...args) => this.#add(fn, ms, args, true);
    window.clearTimeout = (id) => this.timers.delete(id);
    window.clearInterval = (id) => this.timers.delete(id);
    window.Date.now = () => this.now;
  }

  #add(fn, ms, args, repeat) {
    const id = this.nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    this.timers.set(id, { fn, args, due: this.now + delay, every: repeat ? Math.max(1, delay) : 0, seq: this.seq++ });
    return id;
  }

  #earliest(limit) {
    let best = null;
    for (const [id, t] of this.timers) {
      if (t.due > limit) continue;
      if (!best || t.due < best.t.due || (t.due === best.t.due && t.seq < best.t.seq)) best = { id, t };
    }
    return best;
  }

  async flush() {
    for (let i = 0; i < 3; i++) await new Promise((resolve) => setImmediate(resolve));
  }

  async advance(ms) {
    const target = this.now + ms;
    await this.flush();
    for (;;) {
      const next = this.#earliest(target);
      if (!next) break;
      this.now = next.t.due;
      if (next.t.every) {
        next.t.due += next.t.every;
        next.t.seq = this.seq++;
      } else {
        this.timers.delete(next.id);
      }
      next.t.fn(...next.t.args);
      await this.flush();
    }
    this.now = target;
    await this.flush();
  }
}

// The page's view of `__DESKTOP__`: every call is recorded and answered by a
// per-command handler. A handler that throws makes the call reject with the
// thrown value, as the real bridge rejects with a plain string.
export class FakeBridge {
  constructor(handlers = {}) {
    this.calls = [];
    this.listeners = [];
    this.handlers = {
      is_installed_check: () => false,
      daemon_status: () => ({ alive: false, pid: null, connect_url: null, version_hash: null }),
      quit_app: () => new Promise(() => {}),
      ...handlers,
    };
  }

  on(command, handler) {
    this.handlers[command] = handler;
  }

  // Handlers get the arguments and how many earlier calls the command had.
  invoke(command, args) {
    const earlier = this.count(command);
    // The real bridge carries arguments as JSON text; so does the record.
    this.calls.push({ command, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
    const handler = this.handlers[command];
    if (!handler) return Promise.reject(`Command ${command} not found`);
    try {
      return Promise.resolve(handler(args, earlier));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(name, handler) {
    const entry = { name, handler };
    this.listeners.push(entry);
    return Promise.resolve(() => {
      this.listeners = this.listeners.filter((e) => e !== entry);
    });
  }

  emit(name, payload) {
    for (const e of this.listeners) if (e.name === name) e.handler({ event: name, payload });
  }

  callsOf(command) {
    return this.calls.filter((c) => c.command === command);
  }

  count(command) {
    return this.callsOf(command).length;
  }

  api() {
    return {
      core: { invoke: (command, args) => this.invoke(command, args) },
      event: { listen: (name, handler) => this.listen(name, handler) },
    };
  }
}

class PageResources extends ResourceLoader {
  fetch(url) {
    if (url === new URL("./main.js", PAGE_URL).href) return Promise.resolve(Buffer.from(mainJsSource()));
    return null;
  }
}

export function jsonResponse(body, status = 200) {
  return {
    ok: status >= 200 && status < 300,
    status,
    json: async () => (typeof body === "string" ? JSON.parse(body) : body),
  };
}

// options:
//   handlers   bridge command handlers (see FakeBridge)
//   bridge     false to load the page without `__DESKTOP__`
//   fetch      (url) => response-like or promise; default: 404
//   clipboard  (text) => void | throws; default records the text
export async function loadPage(options = {}) {
  const bridge = new FakeBridge(options.handlers);
  const clock = new FakeClock();
  const navigations = [];
  const warnings = [];
  const errors = [];
  const fetches = [];
  const copied = [];

  const virtualConsole = new VirtualConsole();
  virtualConsole.on("warn", (...args) => warnings.push(args));
  virtualConsole.on("jsdomError", (e) => errors.push(e));

  const fetchHandler = options.fetch || (() => jsonResponse({}, 404));
  const clipboardHandler = options.clipboard || ((text) => copied.push(text));

  let loaded;
  const ready = new Promise((resolve) => {
    loaded = resolve;
  });

  const dom = new JSDOM(indexHtml, {
    url: PAGE_URL,
    runScripts: "dangerously",
    resources: new PageResources(),
    virtualConsole,
    pretendToBeVisual: false,
    beforeParse(window) {
      clock.install(window);
      if (options.bridge !== false) window.__DESKTOP__ = bridge.api();
      window.fetch = (url) => {
        fetches.push(String(url));
        try {
          return Promise.resolve(fetchHandler(String(url)));
        } catch (e) {
          return Promise.reject(e);
        }
      };
      Object.defineProperty(window.navigator, "clipboard", {
        configurable: true,
        value: { writeText: async (text) => clipboardHandler(text) },
      });
      const location = idlUtils.implForWrapper(window.location);
      location._locationObjectNavigate = (url, { replacement = false } = {}) => {
        navigations.push({ url: serializeURL(url), replace: replacement });
      };
      window.addEventListener("load", () => loaded());
    },
  });

  await ready;
  await clock.flush();

  const window = dom.window;
  const document = window.document;
  const page = {
    dom,
    window,
    document,
    bridge,
    clock,
    navigations,
    warnings,
    errors,
    fetches,
    copied,
    $: (id) => document.getElementById(id),
    // Runs an expression in the page's own scope (its top-level bindings).
    evaluate: (source) => window.eval(source),
    emitNav: async (payload) => {
      bridge.emit("tembrix://nav", payload);
      await clock.flush();
    },
    click: async (id) => {
      document.getElementById(id).click();
      await clock.flush();
    },
    type: async (id, value) => {
      const field = document.getElementById(id);
      field.value = value;
      field.dispatchEvent(new window.Event("input", { bubbles: true }));
      await clock.flush();
    },
    select: async (id, value) => {
      const field = document.getElementById(id);
      field.value = value;
      field.dispatchEvent(new window.Event("change", { bubbles: true }));
      await clock.flush();
    },
    // Dispatches one key event ("keydown" unless told) at the element with this
    // id, or at the body for null; answers whether the page let it through.
    key: async (id, key, type = "keydown") => {
      const target = id === null ? document.body : document.getElementById(id);
      const passed = target.dispatchEvent(new window.KeyboardEvent(type, { key, bubbles: true, cancelable: true }));
      await clock.flush();
      return passed;
    },
    submit: async (formId) => {
      document.getElementById(formId).requestSubmit();
      await clock.flush();
    },
    text: (id) => document.getElementById(id)?.textContent,
    lastUrl: () => (navigations.length ? navigations[navigations.length - 1].url : null),
    close: () => window.close(),
  };
  return page;
}

export const STOPPED = Object.freeze({ alive: false, pid: null, connect_url: null, version_hash: null });

export function aliveStatus(url = null) {
  return { alive: true, pid: 4242, connect_url: url, version_hash: null };
}

// Leaves the document with no focused element, as the engine does when the
// focused button gets disabled (jsdom keeps the focus on it).
export function dropFocus(page) {
  const holder = page.document.createElement("input");
  page.document.body.append(holder);
  holder.focus();
  holder.remove();
}
