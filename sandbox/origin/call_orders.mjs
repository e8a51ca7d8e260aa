// The endurance run's call orders (bench/endurance): the run asks for so many
// rounds of bridge calls on a page (its path and query), and the stand-in page
// at that address, which asked for an order when it loaded
// (templates/stand-in.js), makes them itself and reports how far it got. The
// order and the reports travel through this origin, so the run's driver stays
// still while the page makes its calls. Off until the run turns it on: then a
// page's question waits for an order.

export function createCallOrders() {
  let accepting = false;
  let nextId = 1;
  const pending = []; // { page, order } not yet taken
  const waiting = []; // { page, give(order) }: pages that asked
  const progress = new Map(); // id → { rounds, end, failed }
  const noNews = () => ({ rounds: 0, end: false, failed: false });

  const hand = (page, order) => {
    const at = waiting.findIndex((w) => w.page === page);
    if (at >= 0) waiting.splice(at, 1)[0].give(order);
    else pending.push({ page, order });
  };

  return {
    accept() {
      accepting = true;
    },
    // Returns the order's id; `calls` is [[command, args], …], made in turn.
    order(page, rounds, calls) {
      const id = nextId++;
      progress.set(id, noNews());
      hand(page, { id, rounds, calls });
      return id;
    },
    // An order its page went away with is not given to the next page.
    cancel(id) {
      const at = pending.findIndex((p) => p.order.id === id);
      if (at >= 0) pending.splice(at, 1);
    },
    progress(id) {
      return { ...(progress.get(id) ?? noNews()) };
    },
    // GET /__test/call-order?page=<path and query>: 204 while off; else the
    // next order for that page, held until there is one.
    ask(query, response, sendJson, sendNothing) {
      if (!accepting) return sendNothing();
      const page = query.get("page") ?? "";
      const at = pending.findIndex((p) => p.page === page);
      if (at >= 0) return sendJson(200, pending.splice(at, 1)[0].order);
      const waiter = { page, give: (order) => sendJson(200, order) };
      waiting.push(waiter);
      response.on("close", () => {
        const i = waiting.indexOf(waiter);
        if (i >= 0) waiting.splice(i, 1);
      });
    },
    // GET /__test/call-progress?id=<id>&rounds=<n> | &end=1 | &failed=1
    report(query, sendNothing) {
      const state = progress.get(Number(query.get("id")));
      if (state) {
        state.rounds = Math.max(state.rounds, Number(query.get("rounds")) || 0);
        if (query.has("end")) state.end = true;
        if (query.has("failed")) state.failed = true;
      }
      sendNothing();
    },
  };
}
