// The switcher interface on phones and tablets, built on window.PandrelSwitcher. Names of inputs
// reach the page only through textContent.
(function () {
  "use strict";
  var sw = window.PandrelSwitcher;
  var app = document.getElementById("app");

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  var root = el("div", "sw");
  var monitors = el("div", "monitors");
  function monitor(cls, tag, id) {
    var m = el("div", "mon " + cls);
    var c = el("canvas");
    c.id = id;
    c.width = 480;
    c.height = 270;
    var t = el("div", "tag", tag);
    m.appendChild(c);
    m.appendChild(t);
    monitors.appendChild(m);
    return { canvas: c, tag: t };
  }
  var pvw = monitor("pvw", "PREVIEW", "pvw");
  var pgm = monitor("pgm", "PROGRAM", "pgm");
  root.appendChild(monitors);

  var controls = el("div", "row");
  var cut = el("button", "btn cut", "CUT");
  cut.id = "cut";
  cut.addEventListener("click", function () { sw.cut(); });
  var take = el("button", "btn take", "AUTO");
  take.id = "take";
  take.addEventListener("click", function () { sw.take(); });
  var fx = el("select");
  fx.id = "fx";
  fx.addEventListener("change", function () { sw.setFx(fx.value); });
  var rec = el("button", "btn", "REC");
  rec.id = "rec";
  rec.addEventListener("click", function () { sw.toggleRecord(); });
  var live = el("button", "btn", "LIVE");
  live.id = "live";
  live.addEventListener("click", function () { sw.toggleStream(); });
  var clock = el("div", "clock", "00:00:00");
  [cut, take, fx, rec, live, clock].forEach(function (e) { controls.appendChild(e); });
  root.appendChild(controls);

  var keys = el("div", "row");
  root.appendChild(keys);
  var inputs = el("div", "inputs");
  inputs.id = "inputs";
  root.appendChild(inputs);
  app.appendChild(root);

  var tiles = {};
  function tile(input) {
    var t = tiles[input.uid];
    if (t) return t;
    var b = el("button", "in");
    b.setAttribute("data-uid", input.uid);
    var c = el("canvas");
    c.width = 256;
    c.height = 144;
    var label = el("span", "label");
    b.appendChild(c);
    b.appendChild(label);
    b.addEventListener("click", function () { sw.cue(input.uid); });
    b.addEventListener("dblclick", function () { sw.cutTo(input.uid); });
    t = tiles[input.uid] = { button: b, canvas: c, label: label };
    return t;
  }

  function nameOf(uid) {
    var list = sw.inputs();
    for (var i = 0; i < list.length; i++) if (list[i].uid === uid) return list[i].name || "Input " + list[i].num;
    return "";
  }

  var fxKey = "";
  function refresh() {
    var list = sw.inputs();
    var seen = {};
    list.forEach(function (input, i) {
      var t = tile(input);
      seen[input.uid] = true;
      t.label.textContent = input.num + "  " + (input.name || "Input " + input.num);
      t.button.classList.toggle("pgm", input.uid === sw.programUid());
      t.button.classList.toggle("pvw", input.uid === sw.previewUid() && input.uid !== sw.programUid());
      if (inputs.children[i] !== t.button) inputs.insertBefore(t.button, inputs.children[i] || null);
    });
    Object.keys(tiles).forEach(function (uid) {
      if (!seen[uid]) { tiles[uid].button.remove(); delete tiles[uid]; }
    });
    pgm.tag.textContent = "PROGRAM  " + nameOf(sw.programUid());
    pvw.tag.textContent = "PREVIEW  " + nameOf(sw.previewUid());
    var labels = sw.fxLabels();
    var key = Object.keys(labels).join(",");
    if (key !== fxKey) {
      fxKey = key;
      fx.textContent = "";
      Object.keys(labels).forEach(function (id) {
        var o = el("option", "", labels[id]);
        o.value = id;
        fx.appendChild(o);
      });
    }
    fx.value = sw.fx();
    rec.classList.toggle("on", sw.recording());
    live.classList.toggle("on", sw.live());
    clock.textContent = sw.clock();
    keys.textContent = "";
    sw.keys().forEach(function (k) {
      var b = el("button", "btn" + (k.on ? " on" : ""), "KEY " + k.n + (k.name ? "  " + k.name : ""));
      b.disabled = !!k.empty;
      b.addEventListener("click", function () { sw.toggleKey(k.n); });
      keys.appendChild(b);
    });
  }
  sw.onRefresh(refresh);
  refresh();

  function frame() {
    var pctx = pgm.canvas.getContext("2d");
    sw.drawProgram(pctx, pgm.canvas.width, pgm.canvas.height);
    sw.drawPreview(pvw.canvas.getContext("2d"), pvw.canvas.width, pvw.canvas.height);
    Object.keys(tiles).forEach(function (uid) {
      var c = tiles[uid].canvas;
      sw.drawInput(uid, c.getContext("2d"), c.width, c.height);
    });
    setTimeout(function () { requestAnimationFrame(frame); }, sw.tileMs);
  }
  frame();
})();
