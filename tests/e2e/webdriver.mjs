// A small W3C WebDriver client on node's own fetch: just what the end-to-end
// tests need to drive the program's window through WebKitWebDriver.

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// WebDriver's codes for the keys that are not characters.
export const Keys = Object.freeze({
  tab: "\uE004",
  enter: "\uE007",
  shift: "\uE008",
  control: "\uE009",
  escape: "\uE00C",
  space: "\uE00D",
  up: "\uE013",
  down: "\uE015",
});

async function call(base, method, path, body, timeoutMs = 60000) {
  const response = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const data = await response.json();
  if (data.value && data.value.error) {
    const error = new Error(`${method} ${path}: ${data.value.error}: ${data.value.message}`);
    error.webdriver = data.value;
    throw error;
  }
  return data.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
    this.prefix = `/session/${id}`;
  }

  static async create(driverUrl, timeoutMs = 30000) {
    const value = await call(driverUrl, "POST", "/session", { capabilities: { alwaysMatch: {} } }, timeoutMs);
    return new Session(driverUrl, value.sessionId);
  }

  url() {
    return call(this.base, "GET", `${this.prefix}/url`);
  }

  navigate(url) {
    return call(this.base, "POST", `${this.prefix}/url`, { url });
  }

  // Runs `body` as a function body in the page; returns its value.
  execute(body, ...args) {
    return call(this.base, "POST", `${this.prefix}/execute/sync`, { script: body, args });
  }

  // Runs an async function expression in the page and returns what it resolves
  // with (or "REJECTED: <text>" for a rejection, so tests can compare texts).
  async run(fnSource, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fnSource})(...Array.from(arguments).slice(0, -1)))
        .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: e && e.message !== undefined ? e.message : String(e) }));`;
    const result = await call(this.base, "POST", `${this.prefix}/execute/async`, { script, args });
    return result.ok ? result.v : `REJECTED: ${result.e}`;
  }

  async find(css) {
    const value = await call(this.base, "POST", `${this.prefix}/element`, { using: "css selector", value: css });
    return value[ELEMENT];
  }

  async click(css) {
    const element = await this.find(css);
    return call(this.base, "POST", `${this.prefix}/element/${element}/click`, {});
  }

  async type(css, text) {
    const element = await this.find(css);
    return call(this.base, "POST", `${this.prefix}/element/${element}/value`, { text });
  }

  // Presses each key in turn as the keyboard does (down, then up), with the
  // keys of `hold` (for example [Keys.shift]) held around all of them.
  press(keys, { hold = [] } = {}) {
    const actions = [];
    for (const key of hold) actions.push({ type: "keyDown", value: key });
    for (const key of keys) actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
    for (const key of [...hold].reverse()) actions.push({ type: "keyUp", value: key });
    return call(this.base, "POST", `${this.prefix}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  async screenshot() {
    const data = await call(this.base, "GET", `${this.prefix}/screenshot`);
    return Buffer.from(data, "base64");
  }

  setTimeouts(timeouts) {
    return call(this.base, "POST", `${this.prefix}/timeouts`, timeouts);
  }

  // Polls `predicate` (a function expression run in the page) until it returns
  // a truthy value; returns that value.
  async waitFor(predicateSource, { timeoutMs = 20000, intervalMs = 100, what = predicateSource } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await this.execute(`return (${predicateSource})();`);
        if (last) return last;
      } catch (error) {
        last = error.message; // the page may be between documents
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
      await new Promise((r) => setTimeout(r, intervalMs));
    }
  }

  async waitForUrl(test, options = {}) {
    const deadline = Date.now() + (options.timeoutMs ?? 20000);
    let last;
    for (;;) {
      try {
        last = await this.url();
        if (test(last)) return last;
      } catch (error) {
        last = error.message;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for the address (last: ${last})`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  delete() {
    return call(this.base, "DELETE", this.prefix).catch(() => {});
  }
}
