"use strict";
// The page keeps no rules of its own: the server sends the legal actions with their squares,
// and a click only ever extends a path that one of them walks.
const SVG_NS = "http://www.w3.org/2000/svg";
const $ = (id) => document.getElementById(id);
let state = null;
let partial = [];   // squares clicked so far: the source, then each landing
let busy = false;

async function api(method, url, body) {
  const options = { method, headers: {} };
  if (method === "POST") {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body || {});
  }
  const response = await fetch(url, options);
  const data = await response.json();
  if (!response.ok) throw new Error(data.error || response.statusText);
  return data;
}

function squareOf(target) {
  const node = target.closest('[id^="square-"], [id^="piece-"]');
  return node ? node.id.slice(node.id.indexOf("-") + 1) : null;
}

function candidates() {
  return state.actions.filter((a) => partial.every((sq, i) => a.path[i] === sq));
}

function box(svg, sq) {
  const r = svg.querySelector("#square-" + sq);
  if (!r) return null;
  const x = +r.getAttribute("x"), y = +r.getAttribute("y"), s = +r.getAttribute("width");
  return { x, y, s, cx: x + s / 2, cy: y + s / 2 };
}

function addMark(svg, sq, kind) {
  const b = box(svg, sq);
  if (!b) return;
  let el;
  if (kind === "last") {
    el = document.createElementNS(SVG_NS, "rect");
    el.setAttribute("x", b.x); el.setAttribute("y", b.y);
    el.setAttribute("width", b.s); el.setAttribute("height", b.s);
  } else {
    el = document.createElementNS(SVG_NS, "circle");
    el.setAttribute("cx", b.cx); el.setAttribute("cy", b.cy);
    el.setAttribute("r", kind === "target" ? b.s * 0.17 : b.s * 0.42);
  }
  el.setAttribute("class", "mark mark-" + kind);
  el.setAttribute("id", "mark-" + kind + "-" + sq);
  // Last-move tints go under the pieces, the rest above them.
  if (kind === "last") {
    const firstPiece = svg.querySelector(".piece");
    svg.insertBefore(el, firstPiece);
  } else {
    svg.appendChild(el);
  }
}

function render() {
  const board = $("board");
  board.innerHTML = state.svg;
  const svg = board.querySelector("svg");
  svg.removeAttribute("width");
  svg.removeAttribute("height");
  svg.addEventListener("click", onClick);
  if (state.last) for (const sq of state.last.path) addMark(svg, sq, "last");
  const options = candidates();
  if (partial.length === 0) {
    for (const sq of new Set(options.map((a) => a.path[0]))) addMark(svg, sq, "selectable");
  } else {
    addMark(svg, partial[partial.length - 1], "selected");
    const taken = new Set();
    for (const a of options) for (let i = 0; i < partial.length - 1; i++) if (a.captures[i]) taken.add(a.captures[i]);
    for (const sq of taken) addMark(svg, sq, "taken");
    for (const sq of new Set(options.map((a) => a.path[partial.length]))) addMark(svg, sq, "target");
  }
  board.dataset.fen = state.fen;
  board.dataset.turn = state.turn;
  board.dataset.busy = busy ? "1" : "0";
  board.dataset.over = state.over ? "1" : "0";
  board.dataset.moves = String(state.moves.length);

  const side = state.turn === "white" ? "White" : "Black";
  $("status").textContent = state.over ? state.status
    : busy ? "vorn is thinking…"
    : (state.engine_to_move ? side + " (vorn) to move" : side + " (you) to move");
  const list = $("moves");
  list.innerHTML = "";
  for (let i = 0; i < state.moves.length; i += 2) {
    const li = document.createElement("li");
    li.textContent = state.moves[i] + (i + 1 < state.moves.length ? "  " + state.moves[i + 1] : "");
    list.appendChild(li);
  }
  list.scrollTop = list.scrollHeight;
  $("undo").disabled = busy || state.moves.length === 0;
  $("download").href = "/api/games/" + state.id + "/pdn";
  const level = $("level");
  if (level.options.length === 0) {
    for (const name of state.levels) level.add(new Option(name, name));
  }
  level.value = state.level;
  $("color").value = state.human;
}

function show(error) { $("message").textContent = error ? error.message || String(error) : ""; }

async function run(task) {
  if (busy) return;
  busy = true;
  try {
    show(null);
    await task();
  } catch (error) {
    show(error);
  } finally {
    busy = false;
    if (state) render();
  }
}

async function engineReply() {
  while (state && state.engine_to_move && !state.over) {
    render();
    state = await api("POST", "/api/games/" + state.id + "/reply", { level: $("level").value || state.level });
  }
}

function onClick(event) {
  if (busy || !state || state.over || state.engine_to_move) return;
  const sq = squareOf(event.target);
  if (!sq) return;
  const next = candidates().filter((a) => a.path[partial.length] === sq);
  if (partial.length > 0 && next.length > 0) {
    partial.push(sq);
    const done = next.filter((a) => a.path.length === partial.length);
    if (done.length === 1) {
      const move = done[0].notation;
      partial = [];
      run(async () => {
        state = await api("POST", "/api/games/" + state.id + "/move", { move });
        sessionStorage.setItem("vorn-game", state.id);
        await engineReply();
      });
      return;
    }
  } else if (state.actions.some((a) => a.path[0] === sq)) {
    partial = [sq];
  } else {
    partial = [];
  }
  render();
}

function newGame() {
  partial = [];
  run(async () => {
    state = await api("POST", "/api/games", {
      color: $("color").value, level: $("level").value || undefined, fen: $("fen").value.trim(),
    });
    sessionStorage.setItem("vorn-game", state.id);
    await engineReply();
  });
}

document.addEventListener("DOMContentLoaded", () => {
  $("new").addEventListener("click", newGame);
  $("undo").addEventListener("click", () => { partial = []; run(async () => {
    state = await api("POST", "/api/games/" + state.id + "/undo");
  }); });
  $("flip").addEventListener("click", () => run(async () => {
    state = await api("POST", "/api/games/" + state.id + "/flip");
  }));
  $("level").addEventListener("change", () => { if (state) state.level = $("level").value; });
  // A reload keeps the tab's game; another tab starts its own.
  const saved = sessionStorage.getItem("vorn-game");
  run(async () => {
    if (saved) {
      try { state = await api("GET", "/api/games/" + saved); return; } catch (e) { /* gone */ }
    }
    state = await api("POST", "/api/games", { color: "white" });
    sessionStorage.setItem("vorn-game", state.id);
  });
});
