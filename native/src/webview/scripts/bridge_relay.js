// Injected at document start into every top-level page of the main window, in
// a script world of its own. The page's bridge hands each call to this relay
// through the document; the relay posts it to the program together with the
// document's origin. Page scripts live in another world: they can neither
// reach the program's message handler nor change what this script reads, so
// the origin the program receives is the calling document's own. Frames get
// no relay, and a cross-origin frame cannot reach the top document.
(function () {
  "use strict";
  if (window.top !== window) return;
  var handler = window.webkit.messageHandlers.tembrixIpc;
  var CALL = "tembrix-ipc-call";
  var ANSWER = "tembrix-ipc-answer";
  // Larger calls are refused here, before they are copied to the program.
  var MAX_CALL = 8 * 1024 * 1024;

  function answer(id, text) {
    document.dispatchEvent(new CustomEvent(ANSWER, { detail: id + " " + text }));
  }

  // A call is "<id> <call text>"; its answer "<id> A<envelope>" when the
  // program answered readably, or "<id> F<reason>" when it refused or gave
  // no answer.
  document.addEventListener(CALL, function (e) {
    var text = e.detail;
    if (typeof text !== "string") return;
    var space = text.indexOf(" ");
    if (space <= 0) return;
    // Taken: the page's bridge learns so from the event's cancellation.
    e.preventDefault();
    var id = text.slice(0, space);
    var call = text.slice(space + 1);
    if (call.length > MAX_CALL) {
      answer(id, 'A{"ok":false,"error":"invalid IPC call: too large"}');
      return;
    }
    // One string, the origin first: an origin never holds a line break.
    handler.postMessage(window.origin + "\n" + call).then(
      function (envelope) { answer(id, "A" + envelope); },
      function (error) { answer(id, "F" + String((error && error.message) || error)); }
    );
  });
})();
