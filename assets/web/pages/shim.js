(function () {
  "use strict";
  var initialAudio = { master: { pos: 0.3, mute: false }, channels: [] };
  var state = {
    inputs: [], programUid: null, previewUid: null, fx: "fade", fxMs: 600, fxLabels: {}, keys: [],
    live: false, clock: "00:00:00", recording: false, streaming: false, transP: 0, audio: initialAudio
  };
  var levels = { master: [0, 0], channels: {} };
  var subscribers = [];
  var loaders = {};
  var events = null;
  var begun = false;

  function send(command) {
    fetch("/api/cmd", {
      method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json" },
      body: JSON.stringify(command)
    }).catch(function () {});
  }

  function loader(channel) {
    var l = loaders[channel];
    if (l) return l;
    l = loaders[channel] = { image: null };
    var after = channel.indexOf("input:") === 0 ? 240 : 80;
    function next(delay) { setTimeout(load, delay); }
    function load() {
      var img = new Image();
      img.onload = function () {
        if (img.naturalWidth > 0) l.image = img;
        next(after);
      };
      img.onerror = function () { next(600); };
      img.src = "/api/frame?c=" + encodeURIComponent(channel) + "&t=" + Date.now();
    }
    load();
    return l;
  }

  function draw(channel, ctx, w, h) {
    try {
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, w, h);
      var img = loader(channel).image;
      if (!img) return;
      var k = Math.min(w / img.naturalWidth, h / img.naturalHeight);
      var dw = img.naturalWidth * k, dh = img.naturalHeight * k;
      ctx.drawImage(img, (w - dw) / 2, (h - dh) / 2, dw, dh);
    } catch (e) {}
  }

  var api = {
    onRefresh: function (cb) {
      subscribers.push(cb);
      return function () {
        var i = subscribers.indexOf(cb);
        if (i >= 0) subscribers.splice(i, 1);
      };
    },
    notify: function () {
      subscribers.slice().forEach(function (cb) { try { cb(); } catch (e) {} });
    },
    inputs: function () { return state.inputs || []; },
    programUid: function () { return state.programUid; },
    previewUid: function () { return state.previewUid; },
    fx: function () { return state.fx; },
    fxMs: function () { return state.fxMs; },
    fxLabels: function () { return state.fxLabels || {}; },
    keys: function () { return state.keys || []; },
    live: function () { return !!state.live; },
    recording: function () { return !!state.recording; },
    streaming: function () { return !!state.streaming; },
    clock: function () { return state.clock || "00:00:00"; },
    transP: function () { return state.transP || 0; },
    frameNo: function () { return Date.now(); },
    tileMs: 66,
    audioSnapshot: function () { return state.audio || initialAudio; },
    audioLevels: function () { return levels; },
    cue: function (uid) { send({ action: "cue", uid: uid }); },
    cutTo: function (uid) { send({ action: "cutTo", uid: uid }); },
    cut: function () { send({ action: "cut" }); },
    take: function () { send({ action: "take" }); },
    setFx: function (fx) { state.fx = fx; send({ action: "fx", fx: fx }); api.notify(); },
    setFxMs: function (ms) { state.fxMs = ms; send({ action: "fxMs", ms: ms }); },
    toggleKey: function (n) { send({ action: "toggleKey", n: n }); },
    toggleRecord: function () { send({ action: "toggleRecord" }); },
    toggleStream: function () { send({ action: "toggleStream" }); },
    manualStart: function () {
      send({ action: "manualStart" });
      return !!state.previewUid && state.previewUid !== state.programUid;
    },
    manualMove: function (p) { state.transP = p; send({ action: "manualMove", p: p }); },
    manualEnd: function () { send({ action: "manualEnd" }); },
    setChannelPos: function (id, pos) { send({ action: "setChannelPos", id: id, pos: pos }); },
    toggleMute: function (id) { send({ action: "toggleMute", id: id }); },
    toggleAfv: function (id) { send({ action: "toggleAfv", id: id }); },
    drawProgram: function (ctx, w, h) { draw("program", ctx, w, h); },
    drawPreview: function (ctx, w, h) { draw("preview", ctx, w, h); },
    drawInput: function (uid, ctx, w, h) { draw("input:" + uid, ctx, w, h); }
  };
  window.PandrelSwitcher = api;

  var off = document.getElementById("off");
  var gate = document.getElementById("gate");
  var pin = document.getElementById("pin");
  var err = document.getElementById("err");

  function openEvents() {
    if (events) events.close();
    events = new EventSource("/api/events");
    events.onopen = function () { off.classList.remove("show"); };
    events.onmessage = function (e) {
      try {
        var msg = JSON.parse(e.data);
        if (msg && msg.type === "state") {
          state = msg.state || state;
          api.notify();
        }
      } catch (x) {}
      off.classList.remove("show");
    };
    events.onerror = function () {
      off.classList.add("show");
      fetch("/api/needauth", { credentials: "same-origin" }).then(function (r) { return r.json(); }).then(function (j) {
        if (j.pin && !j.ok) location.reload();
      }).catch(function () {});
    };
  }

  function pollLevels() {
    fetch("/api/levels", { credentials: "same-origin" }).then(function (r) { return r.json(); }).then(function (j) {
      levels = j;
    }).catch(function () {});
  }

  function begin() {
    if (begun) return;
    begun = true;
    gate.classList.remove("show");
    gate.style.display = "none";
    openEvents();
    pollLevels();
    setInterval(pollLevels, 90);
    var s = document.createElement("script");
    s.src = "/pd/switcher-mobile.js";
    document.body.appendChild(s);
  }

  function showGate(focus) {
    gate.classList.add("show");
    gate.style.display = "flex";
    if (focus) pin.focus();
  }

  // Sign-ins wait after too many wrong PINs: the remote says how long.
  function tooMany(r, line) {
    r.json().then(function (j) {
      var text = j && typeof j.error === "string" ? j.error : "too many wrong PINs, try again later";
      line.textContent = text.charAt(0).toUpperCase() + text.slice(1);
    }).catch(function () { line.textContent = "Too many wrong PINs, try again later"; });
  }

  function login() {
    err.textContent = "";
    fetch("/api/auth", {
      method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ pin: pin.value })
    }).then(function (r) {
      if (r.ok) begin();
      else if (r.status === 429) tooMany(r, err);
      else err.textContent = "Wrong PIN";
    }).catch(function () { err.textContent = "Connection failed"; });
  }

  document.getElementById("go").addEventListener("click", login);
  pin.addEventListener("keydown", function (e) { if (e.key === "Enter") login(); });

  fetch("/api/needauth", { credentials: "same-origin" }).then(function (r) { return r.json(); }).then(function (j) {
    if (j.pin === false || j.ok === true) begin(); else showGate(true);
  }).catch(function () { showGate(false); });
})();
