// The channel between a page's bridge and its relay, for pages that use it
// the way the bridge does, without the bridge object: the source of
// `(doc, text) => Promise`, which sends `text` as a call on `doc` and
// resolves with the relay's answer without its id ("A" and the envelope, or
// "F" and why not), or "not taken" when no relay took the call.
export const sendOnChannelSource = `(doc, text) => new Promise((resolve) => {
  const id = "c" + Math.random().toString(16).slice(2);
  const seen = (e) => {
    if (typeof e.detail !== "string" || !e.detail.startsWith(id + " ")) return;
    doc.removeEventListener("tembrix-ipc-answer", seen);
    resolve(e.detail.slice(id.length + 1));
  };
  doc.addEventListener("tembrix-ipc-answer", seen);
  if (doc.dispatchEvent(new CustomEvent("tembrix-ipc-call", { detail: id + " " + text, cancelable: true }))) resolve("not taken");
})`;
