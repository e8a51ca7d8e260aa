// Injected at document start into every top-level page of the main window.
// Pages call native commands through `__DESKTOP__.core.invoke`; the native side
// decides by the caller's Origin header whether the call is allowed.
(function () {
  "use strict";
  if (window.top !== window || window.__DESKTOP__) return;

  var IPC_BASE = "tembrix-ipc://localhost/";
  // Taken now, before any page script can replace them.
  var nativeFetch = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var encode = encodeURIComponent;
  var isView = ArrayBuffer.isView;
  var listeners = new Map();
  var nextListenerId = 1;
  // Whether the native side has answered this page readably once: then its
  // calls are allowed, and a call that fails to come back failed in transport.
  var answeredOnce = false;

  function post(name, header) {
    return nativeFetch(IPC_BASE + encode(name), {
      method: "POST",
      headers: { "X-Ipc": header },
      cache: "no-store",
      credentials: "omit",
    });
  }

  // A refused caller gets no CORS grant, so the engine hides the answer and
  // the fetch fails just as a lost answer does. A probe tells them apart: an
  // allowed page can read even the refusal of an unknown name.
  function callerReadable() {
    if (answeredOnce) return Promise.resolve(true);
    return post("bridge.probe", encode(stringify({ cmd: "bridge.probe", args: {} }))).then(
      function (response) {
        answeredOnce = true;
        return true;
      },
      function () {
        return false;
      }
    );
  }

  function transportFailure(name, error) {
    return callerReadable().then(function (readable) {
      if (!readable) throw "Command " + name + " not allowed by ACL";
      throw "Command " + name + " got no answer: " + String((error && error.message) || error || "the transport failed");
    });
  }

  function invoke(cmd, args) {
    var name = String(cmd);
    var call = { cmd: name };
    if (args instanceof ArrayBuffer || isView(args)) call.bytes = true;
    else call.args = args === undefined ? {} : args;
    var header;
    try {
      header = encode(stringify(call));
    } catch (e) {
      return Promise.reject("invalid IPC call: " + String(e && e.message || e));
    }
    return post(name, header).then(
      function (response) {
        answeredOnce = true;
        return response.json().catch(function () {
          return null;
        });
      },
      function (error) {
        return transportFailure(name, error);
      }
    ).then(function (envelope) {
      if (envelope && envelope.ok) return envelope.value;
      throw envelope ? envelope.error : "invalid IPC answer";
    });
  }

  function listen(event, handler) {
    var name = String(event);
    return invoke("event.listen", { event: name }).then(function () {
      var id = nextListenerId++;
      listeners.set(id, { event: name, handler: handler });
      return function unlisten() {
        listeners.delete(id);
        return invoke("event.unlisten", { event: name }).catch(function () {});
      };
    });
  }

  function deliver(event, payload) {
    listeners.forEach(function (entry) {
      if (entry.event !== event) return;
      try {
        entry.handler({ event: event, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  function emit(event, payload) {
    return invoke("event.emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  var desktop = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, emit: emit }),
  });
  Object.defineProperty(window, "__DESKTOP__", { value: desktop, writable: false, configurable: false });
  Object.defineProperty(window, "__DESKTOP_DELIVER__", { value: deliver, writable: false, configurable: false });

  // Links that open a new window go to the user's default application.
  document.addEventListener(
    "click",
    function (e) {
      var node = e.target;
      var link = node && node.closest ? node.closest("a") : null;
      if (!link || link.target !== "_blank") return;
      var href = link.href || "";
      if (!href) return;
      e.preventDefault();
      if (/^(https?:\/\/|mailto:|tel:)/.test(href)) {
        invoke("shell.open", { path: href }).catch(function () {});
        return;
      }
      // Any other scheme is followed here, as a link without a target would
      // be: the window has no second view to open it in. The engine still
      // applies its own rules to where a page may go.
      if (!/^javascript:/i.test(href)) location.assign(href);
    },
    true
  );
})();
