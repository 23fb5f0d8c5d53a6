// The live traffic map: the picture from /picture.geojson, redrawn when
// /events says it changed; the station and reception beside it.
"use strict";

const colours = { normal: "#e6a100", urgent: "#e05a00", extremely_urgent: "#b00020" };

function colourOf(p) {
  if (p.nature === "forecast") return "#2b6cb0";
  if (p.nature === "silent") return "#888888";
  return colours[p.urgency] || colours.normal;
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
  return box;
}

if (map) {
  layer = L.geoJSON(null, {
    style: f => ({ color: colourOf(f.properties), weight: 6, opacity: 0.85,
                   dashArray: f.properties.nature === "forecast" ? "8 6" : null }),
    pointToLayer: (f, at) => L.circleMarker(at, { radius: 8, color: colourOf(f.properties), weight: 3 }),
    onEachFeature: (f, shape) => {
      shape.bindPopup(() => popup(f.properties));
      shapes.set(keyOf(f.properties), shape);
    },
  }).addTo(map);
  fetch("config.json").then(r => r.json()).then(config => {
    if (config.tiles) L.tileLayer(config.tiles, { maxZoom: 18, attribution: config.attribution || "" }).addTo(map);
  }).catch(() => {});
}

function keyOf(p) {
  return [p.pi, p.location, p.direction, p.update_class, (p.events || [])[0]].join("/");
}

function showList(features) {
  const list = document.getElementById("messages");
  list.replaceChildren();
  for (const f of features) {
    const p = f.properties;
    const item = document.createElement("li");
    item.dataset.key = keyOf(p);
    const swatch = text("span", "swatch", "");
    swatch.style.background = colourOf(p);
    item.appendChild(swatch);
    item.appendChild(text("span", "what", what(p)));
    item.appendChild(document.createElement("br"));
    item.appendChild(text("span", "where", where(p)));
    item.appendChild(text("span", "when", " \u00b7 " + until(p)));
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
  document.getElementById("message-count").textContent = features.length;
}

let drawing = null, again = false;
async function redraw() {
  if (drawing) { again = true; return; }
  drawing = (async () => {
    const collection = await (await fetch("picture.geojson")).json();
    if (layer) {
      shapes.clear();
      layer.clearLayers();
      layer.addData(collection.features.filter(f => f.geometry));
      const bounds = layer.getBounds();
      if (!fitted && bounds.isValid()) { map.fitBounds(bounds, { padding: [30, 30], maxZoom: 12 }); fitted = true; }
    }
    showList(collection.features);
    document.body.dataset.drawn = String(collection.features.length);
  })().catch(() => {}).finally(() => {
    drawing = null;
    if (again) { again = false; redraw(); }
  });
}

function show(id, words) { document.getElementById(id).textContent = words; }

const statusWords = { Stopped: "stopped", OpenFailed: "no receiver", NoRds: "no RDS", RdsOnly: "RDS only", Tmc: "TMC" };

const events = new EventSource("events?kinds=status,rds,tmc");
events.onopen = () => show("connection", "live");
events.onerror = () => show("connection", "reconnecting");
events.onmessage = e => {
  const o = JSON.parse(e.data);
  switch (o.event) {
    case "station": show("station-name", o.name); show("station-pi", "PI " + o.pi); break;
    case "text": show("station-text", o.text); break;
    case "status": show("station-status", statusWords[o.status] || o.status); break;
    case "frequency": show("station-frequency", o.mhz + " MHz"); break;
    case "tmc_picture": case "tmc_change": redraw(); break;
  }
};
redraw();
