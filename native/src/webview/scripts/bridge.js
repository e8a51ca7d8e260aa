// Injected at document start into every top-level page of the main window.
// Pages call native commands through `__DESKTOP__.core.invoke`. Each call goes
// through the document to the bridge relay (bridge_relay.js), which runs in a
// script world of its own and hands it to the program with the document's
// origin; the program decides by that origin whether the call is allowed.
(function () {
  "use strict";
  if (window.top !== window || window.__DESKTOP__) return;

  var CALL = "tembrix-ipc-call";
  var ANSWER = "tembrix-ipc-answer";
  // Taken now, before any page script can replace them.
  var dispatch = EventTarget.prototype.dispatchEvent.bind(document);
  var CustomEventType = window.CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var isView = ArrayBuffer.isView;
  var isArray = Array.isArray;
  var toBase64 = window.btoa.bind(window);
  var fromBase64 = window.atob.bind(window);
  var fromCharCode = String.fromCharCode;
  var listeners = new Map();
  var nextListenerId = 1;
  var pending = new Map();
  var nextCallId = 1;
  // This document's own identity: things it creates (menus, tray icons,
  // notifications) belong to it, and their events reach only it.
  var pageToken = (function () {
    var bytes = new Uint8Array(16);
    window.crypto.getRandomValues(bytes);
    return Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join("");
  })();

  // "<id> A<envelope>": the program's answer; "<id> F<reason>": "refused"
  // (the program's word for a caller without rights, webview/ipc_envelope.h),
  // or why no answer came.
  document.addEventListener(ANSWER, function (e) {
    var text = e.detail;
    if (typeof text !== "string") return;
    var space = text.indexOf(" ");
    if (space < 0) return;
    var id = text.slice(0, space);
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    var kind = text.charAt(space + 1);
    var rest = text.slice(space + 2);
    if (kind === "A") {
      var envelope = null;
      try {
        envelope = parse(rest);
      } catch (_) {}
      if (envelope && envelope.ok) call.resolve(envelope.value);
      else call.reject(envelope && typeof envelope === "object" ? envelope.error : "invalid IPC answer");
    } else if (rest === "refused") {
      call.reject("Command " + call.name + " not allowed by ACL");
    } else {
      call.reject("Command " + call.name + " got no answer: " + (rest || "the transport failed"));
    }
  });

  function invoke(cmd, args) {
    var name = String(cmd);
    var call = { cmd: name, page: pageToken };
    if (args instanceof ArrayBuffer || isView(args)) call.bytes = true;
    else call.args = args === undefined ? {} : args;
    var text;
    try {
      text = encode(stringify(call));
    } catch (e) {
      return Promise.reject("invalid IPC call: " + String(e && e.message || e));
    }
    var id = String(nextCallId++);
    return new Promise(function (resolve, reject) {
      pending.set(id, { name: name, resolve: resolve, reject: reject });
      // The relay cancels the events it takes; one that nobody took (the
      // page stopped it on its way) would otherwise wait forever.
      var taken = !dispatch(new CustomEventType(CALL, { detail: id + " " + text, cancelable: true }));
      if (!taken && pending.delete(id)) reject("Command " + name + " got no answer: the transport failed");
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

  function deliver(event, payload, page) {
    if (page !== undefined && page !== pageToken) return;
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

  // The platform facilities: each call of a namespace takes one object of
  // named arguments and travels as "<namespace>.<snake_case name>".
  function facility(prefix, names, extra) {
    var ns = {};
    names.forEach(function (name) {
      var cmd = prefix + "." + name.replace(/[A-Z]/g, function (c) { return "_" + c.toLowerCase(); });
      ns[name] = function (args) { return invoke(cmd, args); };
    });
    if (extra) Object.keys(extra).forEach(function (key) { ns[key] = extra[key]; });
    return Object.freeze(ns);
  }

  function bytesToBase64(bytes) {
    var view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : isView(bytes)
      ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : Uint8Array.from(bytes);
    var text = "";
    for (var i = 0; i < view.length; i += 0x8000) text += fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    return toBase64(text);
  }

  function allBytes(list) {
    for (var i = 0; i < list.length; i++) {
      var n = list[i];
      if (typeof n !== "number" || !(n >= 0 && n <= 255) || (n | 0) !== n) return false;
    }
    return true;
  }

  // Bytes travel as base64. Anything else goes as the page gave it, so that
  // the program refuses it with its own text instead of taking other bytes
  // (Uint8Array.from wraps 300 to 44 and turns "x" into 0).
  function bytesArgument(bytes) {
    if (bytes instanceof ArrayBuffer || isView(bytes) || (isArray(bytes) && allBytes(bytes))) return bytesToBase64(bytes);
    return bytes;
  }

  function base64ToBytes(text) {
    var binary = fromBase64(text);
    var out = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  }

  // A listener on one facility event, optionally only for payloads of a kind.
  function onEvent(event, kind) {
    return function (handler) {
      return listen(event, function (e) {
        if (kind === undefined || (e.payload && e.payload.kind === kind)) handler(e);
      });
    };
  }

  // Built when a page first reaches for a facility: a page that uses none
  // (the boot page) pays nothing for them.
  function makeNamespaces() {
    var app = facility("app", ["name", "version", "identifier", "bundleType", "platformVersion", "multiWindow",
      "addListener", "removeListener"], {
      // kind: "theme", "focus" or "visibility".
      listen: function (kind, handler) {
        var what = String(kind);
        return invoke("app.add_listener", { event: what }).then(function () {
          return listen("tembrix://app/" + what, handler).then(function (unlisten) {
            return function () {
              invoke("app.remove_listener", { event: what }).catch(function () {});
              return unlisten();
            };
          });
        });
      },
    });

    var windowFacility = facility("window", ["show", "hide", "setFocus", "title", "label", "innerSize", "outerSize",
      "innerPosition", "outerPosition", "scaleFactor", "isVisible", "isFocused", "isMaximized", "isMinimized",
      "isFullscreen", "isDecorated", "isResizable", "isMaximizable", "isMinimizable", "isClosable", "isAlwaysOnTop",
      "isOnAllWorkspaces", "currentMonitor", "primaryMonitor", "availableMonitors", "monitorFromPoint",
      "cursorPosition", "theme", "state", "list", "sizeConstraints"]);

    var webview = facility("webview", ["list", "position", "size", "openDevtools", "closeDevtools", "isDevtoolsOpen"]);

    var path = facility("path", ["directory", "join", "normalize", "dirname", "basename", "extname", "isAbsolute",
      "resolve"]);

    var image = facility("image", ["size"], {
      // rgba: Uint8Array (or ArrayBuffer, or an array of numbers), width, height.
      new: function (args) {
        var a = args || {};
        return invoke("image.new", { rgba: bytesArgument(a.rgba), width: a.width, height: a.height });
      },
      // The bytes of a PNG or JPEG file.
      fromBytes: function (bytes) {
        return invoke("image.from_bytes", { bytes: bytesArgument(bytes) });
      },
      fromPath: function (args) { return invoke("image.from_path", args); },
      // Resolves with the pixels as a Uint8Array, 4 bytes a pixel.
      rgba: function (args) { return invoke("image.rgba", args).then(base64ToBytes); },
    });

    var resources = facility("resources", ["close"]);

    var menu = facility("menu", ["new", "append", "prepend", "insert", "remove", "removeAt", "items", "get", "popup",
      "popdown", "setText", "text", "setEnabled", "isEnabled", "setChecked", "isChecked", "setAccelerator",
      "accelerator"], { onActivate: onEvent("tembrix://menu") });

    var tray = facility("tray", ["new", "getById", "removeById", "list", "setIcon", "setMenu", "setTooltip", "setTitle",
      "setLabel", "setVisible", "setMiddleClickItem"], { onEvent: onEvent("tembrix://tray") });

    var notification = facility("notification", ["isPermissionGranted", "requestPermission", "permissionState", "show",
      "notify", "batch", "cancel", "cancelAll", "pending", "active", "removeActive", "createChannel", "removeChannel",
      "channels", "registerActionTypes", "registerListener"], {
      onAction: onEvent("tembrix://notification", "action"),
      onClosed: onEvent("tembrix://notification", "closed"),
    });

    var dialog = facility("dialog", ["message", "ask", "confirm", "open", "save"]);

    var processFacility = facility("process", ["exit", "restart"]);
    var shell = facility("shell", ["open"]);

    return {
      app: app,
      window: windowFacility,
      webview: webview,
      path: path,
      image: image,
      resources: resources,
      menu: menu,
      tray: tray,
      notification: notification,
      dialog: dialog,
      process: processFacility,
      shell: shell,
    };
  }

  var namespaces = null;
  var desktop = {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, emit: emit }),
  };
  ["app", "window", "webview", "path", "image", "resources", "menu", "tray", "notification", "dialog", "process",
    "shell"].forEach(function (name) {
    Object.defineProperty(desktop, name, {
      enumerable: true,
      get: function () {
        if (!namespaces) namespaces = makeNamespaces();
        return namespaces[name];
      },
    });
  });
  Object.freeze(desktop);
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
