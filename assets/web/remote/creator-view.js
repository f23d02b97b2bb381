// The creator (portrait) view: the portrait picture with its live and recording state.
(function () {
  "use strict";
  var t = window.tvI18n || function (s) { return s; };
  var cv = document.getElementById("cv");
  var canvas = document.createElement("canvas");
  canvas.width = 540;
  canvas.height = 960;
  var bar = document.createElement("div");
  bar.className = "bar";
  var live = document.createElement("span");
  var rec = document.createElement("span");
  var marks = document.createElement("span");
  bar.appendChild(live);
  bar.appendChild(rec);
  bar.appendChild(marks);
  cv.appendChild(canvas);
  cv.appendChild(bar);
  var creator = {};
  function paint() {
    live.textContent = (creator.streaming ? "\u25CF " : "\u25CB ") + t("Live");
    rec.textContent = (creator.recording ? "\u25CF " : "\u25CB ") + t("Recording");
    marks.textContent = t("Highlights") + ": " + (creator.marks || 0);
  }
  var events = new EventSource("/api/events?view=creator");
  events.onmessage = function (e) {
    try {
      var msg = JSON.parse(e.data);
      if (msg.type === "state" && msg.state && msg.state.creator) { creator = msg.state.creator; paint(); }
    } catch (x) {}
  };
  events.onerror = function () {
    fetch("/api/needauth").then(function (r) { return r.json(); }).then(function (j) {
      if (j.pin && !j.ok) location.href = "/";
    }).catch(function () {});
  };
  var ctx = canvas.getContext("2d");
  function load() {
    var img = new Image();
    img.onload = function () {
      if (img.naturalWidth > 0) {
        ctx.fillStyle = "#000";
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        var k = Math.min(canvas.width / img.naturalWidth, canvas.height / img.naturalHeight);
        var w = img.naturalWidth * k, h = img.naturalHeight * k;
        ctx.drawImage(img, (canvas.width - w) / 2, (canvas.height - h) / 2, w, h);
      }
      setTimeout(load, 100);
    };
    img.onerror = function () { setTimeout(load, 600); };
    img.src = "/api/frame?c=portrait&t=" + Date.now();
  }
  paint();
  load();
})();
