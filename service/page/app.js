// The live traffic map: the picture from /picture.geojson once, then each
// of its features as /events says it came, changed or went (fetched again
// only when a revision was missed); the station and reception beside it,
// or, when the service serves a band, each station's (its lines carry "mhz").
"use strict";

// The service's words (urgency from the least, natures, status names) come
// with its configuration, so the page never guesses how they are spelt.
let vocabulary = { urgency: [], nature: [], status: {} };
const urgencyColours = ["#e6a100", "#e05a00", "#b00020"];
const natureColours = [null, "#2b6cb0", "#888888"];  // information, forecast, silent

function colourOf(p) {
  const nature = natureColours[vocabulary.nature.indexOf(p.nature)];
  if (nature) return nature;
  return urgencyColours[Math.max(0, vocabulary.urgency.indexOf(p.urgency))];
}

function isForecast(p) {
  return vocabulary.nature.indexOf(p.nature) === 1;
}

function what(p) {
  return p.text || "event " + (p.events || []).join(" + ");
}

function where(p) {
  if (p.location_encrypted) return "encrypted location " + p.location;
  if (p.road || p.from) {
    let words = (p.road ? p.road + ": " : "") + p.from;
    if (p.to && p.to !== p.from) words += " \u2192 " + p.to;
    return words;
  }
  return "location " + p.location;
}

// 98.0 on the 100 kHz raster, 98.05 off it, as the service writes them.
function megahertz(mhz) {
  return mhz.toFixed(Math.round(mhz * 100) % 10 ? 2 : 1);
}

function on(p) {
  return p.stations && p.stations.length ? "on " + p.stations.map(megahertz).join(", ") + " MHz" : "";
}

function until(p) {
  return "until " + new Date(p.expires).toISOString().slice(11, 16) + " UTC";
}

function text(tag, className, words) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  e.textContent = words;
  return e;
}

const map = typeof L !== "undefined" ? L.map("map").setView([51.0, 10.0], 6) : null;
let layer = null, fitted = false;
const shapes = new Map();

function popup(p) {
  const box = document.createElement("div");
  box.appendChild(text("strong", "", what(p)));
  box.appendChild(document.createElement("br"));
  box.appendChild(text("span", "", where(p)));
  box.appendChild(document.createElement("br"));
  box.appendChild(text("span", "quiet", until(p)));
  if (on(p)) {
    box.appendChild(document.createElement("br"));
    box.appendChild(text("span", "quiet", on(p)));
  }
  return box;
}

if (map) {
  layer = L.geoJSON(null, {
    style: f => ({ color: colourOf(f.properties), weight: 6, opacity: 0.85,
                   dashArray: isForecast(f.properties) ? "8 6" : null }),
    pointToLayer: (f, at) => L.circleMarker(at, { radius: 8, color: colourOf(f.properties), weight: 3 }),
    onEachFeature: (f, shape) => {
      shape.bindPopup(() => popup(f.properties));
      shapes.set(f.id, shape);
    },
  }).addTo(map);
}

const configured = fetch("config.json").then(r => r.json()).then(config => {
  if (config.vocabulary) vocabulary = config.vocabulary;
  if (map && config.tiles) {
    L.tileLayer(config.tiles, { maxZoom: 18, attribution: config.attribution || "" }).addTo(map);
  }
}).catch(() => {});

// The layer's features by id, in the order they came, and the revision
// they stand at; null while the layer is fetched, when what the stream
// says waits in `pending`.
const features = new Map();
let revision = null, pending = [], fetches = 0;

function showList() {
  const list = document.getElementById("messages");
  list.replaceChildren();
  for (const f of features.values()) {
    const p = f.properties;
    const item = document.createElement("li");
    item.dataset.key = f.id;
    const swatch = text("span", "swatch", "");
    swatch.style.background = colourOf(p);
    item.appendChild(swatch);
    item.appendChild(text("span", "what", what(p)));
    item.appendChild(document.createElement("br"));
    item.appendChild(text("span", "where", where(p)));
    item.appendChild(text("span", "when", " \u00b7 " + until(p) + (on(p) ? " \u00b7 " + on(p) : "")));
    item.addEventListener("click", () => {
      const shape = shapes.get(item.dataset.key);
      if (shape && map) {
        if (shape.getBounds) map.fitBounds(shape.getBounds(), { maxZoom: 13 });
        else map.setView(shape.getLatLng(), 13);
        shape.openPopup();
      }
    });
    list.appendChild(item);
  }
  document.getElementById("message-count").textContent = features.size;
  document.body.dataset.drawn = String(features.size);
}

// The list is made again once for a burst of changes, not for each.
let listing = false;
function listSoon() {
  if (listing) return;
  listing = true;
  setTimeout(() => { listing = false; showList(); }, 50);
}

function erase(id) {
  const shape = shapes.get(id);
  if (shape && layer) layer.removeLayer(shape);
  shapes.delete(id);
}

function draw(f) {
  if (layer && f.geometry) layer.addData(f);
}

function fitOnce() {
  if (!layer || fitted) return;
  const bounds = layer.getBounds();
  if (bounds.isValid()) { map.fitBounds(bounds, { padding: [30, 30], maxZoom: 12 }); fitted = true; }
}

// A "map_feature" line: applied when it is the next revision, passed over
// when the layer fetched holds it already; a gap means one was missed.
function take(o) {
  if (revision === null) {
    // Dropped beyond a bound: the gap they leave is found and fetched over.
    if (pending.length > 10000) pending = [];
    pending.push(o);
    return;
  }
  if (o.revision <= revision) return;
  if (o.revision !== revision + 1) { fetchLayer(); return; }
  revision = o.revision;
  erase(o.id);
  if (o.feature) {
    features.set(o.id, o.feature);
    draw(o.feature);
  } else {
    features.delete(o.id);
  }
  fitOnce();
  listSoon();
}

let fetching = false, fetchAgain = false;
async function fetchLayer() {
  revision = null;
  if (fetching) { fetchAgain = true; return; }
  fetching = true;
  try {
    const collection = await (await fetch("picture.geojson")).json();
    features.clear();
    for (const id of [...shapes.keys()]) erase(id);
    for (const f of collection.features) {
      features.set(f.id, f);
      draw(f);
    }
    document.body.dataset.fetched = String(++fetches);
    revision = collection.revision;
    const waiting = pending;
    pending = [];
    waiting.forEach(take);
    fitOnce();
    showList();
  } catch (e) {
    setTimeout(fetchLayer, 1000);  // refused or cut off: tried again a second later
  } finally {
    fetching = false;
    if (fetchAgain) { fetchAgain = false; fetchLayer(); }
  }
}

function show(id, words) { document.getElementById(id).textContent = words; }

// A band's stations by frequency, each as its own lines last told it.
const stations = new Map();
function showStations() {
  const table = document.getElementById("stations");
  table.replaceChildren();
  for (const mhz of [...stations.keys()].sort((a, b) => a - b)) {
    const s = stations.get(mhz);
    const row = document.createElement("tr");
    row.appendChild(text("td", "mhz", megahertz(mhz)));
    row.appendChild(text("td", "", s.name || "-"));
    row.appendChild(text("td", "quiet", s.pi ? "PI " + s.pi : ""));
    row.appendChild(text("td", "quiet", vocabulary.status[s.status] || s.status || ""));
    table.appendChild(row);
  }
  document.getElementById("station-count").textContent = stations.size;
  document.getElementById("band").hidden = stations.size === 0;
  document.getElementById("station").hidden = stations.size > 0;
}

// A line of one of a band's stations: true once taken.
function stationLine(o) {
  if (typeof o.mhz !== "number" || o.event === "frequency" && !stations.has(o.mhz)) return false;
  const s = stations.get(o.mhz) || {};
  switch (o.event) {
    case "station": s.name = o.name; s.pi = o.pi; break;
    case "status": s.status = o.status; break;
    case "text": s.text = o.text; break;
  }
  stations.set(o.mhz, s);
  showStations();
  return true;
}

// A stream the service refused (all taken: 503) is not tried again by the
// browser itself: the page does, a second later, then ever less often.
let retryIn = 1000;
function listen() {
  const events = new EventSource("events?kinds=status,rds,map");
  events.onopen = () => {
    show("connection", "live");
    retryIn = 1000;
    fetchLayer();  // as it stands now; the stream says what changes next
  };
  events.onerror = () => {
    show("connection", "reconnecting");
    if (events.readyState === EventSource.CLOSED) {
      setTimeout(listen, retryIn);
      retryIn = Math.min(2 * retryIn, 30000);
    }
  };
  events.onmessage = e => {
    const o = JSON.parse(e.data);
    if (o.event === "map_feature") return take(o);
    if (stationLine(o)) return;
    switch (o.event) {
      case "station": show("station-name", o.name); show("station-pi", "PI " + o.pi); break;
      case "text": show("station-text", o.text); break;
      case "status": show("station-status", vocabulary.status[o.status] || o.status); break;
      case "frequency": show("station-frequency", o.mhz + " MHz"); break;
    }
  };
}

configured.then(listen);
