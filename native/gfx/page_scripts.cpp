/*
 * Holds two JavaScript programs as text for injection into web pages. Both replace built-in
 * browser functions with wrappers that keep the native one and call it, so they have to be in
 * place before the page makes its first call. One copies the page's sound out in blocks, the other
 * thins out its drawing. Each sets its own flag on window and does nothing when run again in the
 * same page, since a second run would wrap the wrappers.
 */
#include "gfx/page_scripts.h"

namespace gfx {

// Returns a string literal, which lives as long as the program and must not be freed. A connection
// to a context's destination is made as the page asked and then repeated to that context's single
// tap. The tap's own output goes through a gain of zero: it stays connected to the destination, so
// its blocks keep being processed, without being heard twice.
const char* audioTapScript() {
  // A block is 512 samples, about 10.7 ms at 48 kHz, or 2048 bytes of samples; a silent one is
  // sent as "-512", and "-" is not a base64 character, so the two forms cannot be confused. The
  // tap is wired with the saved native connect, because the replaced one would call tapOf again
  // before the tap is stored. An element is routed once, as the browser allows it only one source
  // node, and its connect goes through the replaced function, which taps it.
  return R"JS((function () {
  if (window.__tavonelTap) return;
  window.__tavonelTap = true;
  // The binding may come a moment after this script runs; it is looked up again until it is there.
  let binding = window.tavonelAudio;
  const send = function (b64) {
    if (typeof binding !== 'function') binding = window.tavonelAudio;
    if (typeof binding === 'function') binding(b64);
  };
  const Native = window.AudioContext || window.webkitAudioContext;
  if (!Native) return;
  // Every context runs at 48 kHz, the rate the mixer takes the sound at.
  const Ctx = function (options) {
    const o = Object.assign({}, options || {});
    if (!o.sampleRate) o.sampleRate = 48000;
    return new Native(o);
  };
  Ctx.prototype = Native.prototype;
  window.AudioContext = Ctx;
  if (window.webkitAudioContext) window.webkitAudioContext = Ctx;
  const connect = AudioNode.prototype.connect;
  const taps = new WeakMap();
  function tapOf(ctx) {
    let t = taps.get(ctx);
    if (t) return t;
    // Short blocks: a block's sound is on its way only once the whole block is there, so its length is
    // as late as the page's sound reaches the mixer behind its pictures.
    t = ctx.createScriptProcessor(512, 2, 2);
    const silent = ctx.createGain();
    silent.gain.value = 0;
    t.onaudioprocess = function (e) {
      const b = e.inputBuffer;
      const l = b.getChannelData(0), r = b.numberOfChannels > 1 ? b.getChannelData(1) : l;
      const n = l.length, out = new Uint8Array(n * 4), v = new DataView(out.buffer);
      let sound = false;
      for (let i = 0; i < n; i++) {
        const a = Math.max(-1, Math.min(1, l[i])), c = Math.max(-1, Math.min(1, r[i]));
        if (a !== 0 || c !== 0) sound = true;
        v.setInt16(i * 4, Math.round(a * 32767), true);
        v.setInt16(i * 4 + 2, Math.round(c * 32767), true);
      }
      // A silent block is told by its length alone: the mixer keeps the page's sound running on its own
      // clock through a pause, so the sound after it is heard as far behind its pictures as before it.
      if (!sound) {
        send('-' + n);
        return;
      }
      let s = '';
      for (let i = 0; i < out.length; i += 0x8000) s += String.fromCharCode.apply(null, out.subarray(i, i + 0x8000));
      send(btoa(s));
    };
    connect.call(t, silent);
    connect.call(silent, ctx.destination);
    taps.set(ctx, t);
    return t;
  }
  AudioNode.prototype.connect = function (dest) {
    const r = connect.apply(this, arguments);
    if (dest instanceof AudioDestinationNode) {
      try { connect.call(this, tapOf(dest.context)); } catch (e) {}
    }
    return r;
  };
  // Media elements play through one shared context so their sound is tapped the same way.
  let mediaCtx = null;
  const routed = new WeakSet();
  function route(el) {
    try {
      if (!(el instanceof HTMLMediaElement) || routed.has(el)) return;
      routed.add(el);
      if (!mediaCtx) mediaCtx = new Ctx();
      mediaCtx.createMediaElementSource(el).connect(mediaCtx.destination);
      if (mediaCtx.state !== 'running') mediaCtx.resume();
    } catch (e) {}
  }
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    route(this);
    return play.apply(this, arguments);
  };
  // Elements that start by themselves (autoplay) never call play().
  document.addEventListener('play', function (e) { route(e.target); }, true);
})();)JS";
}

// Builds the script for one rate; an fps of zero or less becomes 30, which keeps the division for
// the period valid.
std::string viewRateScript(int fps) {
  // At 30 fps the period is 33.3 ms and the threshold 25 ms: on a 60 Hz display the frame 16.7 ms
  // after a run is passed over and the one at 33.3 ms runs. The callback map is swapped before the
  // run, so a callback that asks again waits for the next one. An endless 10 s animation gets
  // steps(300).
  std::string script = R"JS((function () {
  if (window.__tavonelRate) return;
  window.__tavonelRate = true;
  const period = 1000 / FPS;
  // Animation frames: the callbacks asked for run together at the first frame a view period (less a
  // little slack for a late frame) after the last run.
  const nativeFrame = window.requestAnimationFrame.bind(window);
  let callbacks = new Map(), nextId = 1, asked = false, last = -Infinity;
  function frame(now) {
    asked = false;
    if (now - last < period * 0.75) {
      asked = true;
      nativeFrame(frame);
      return;
    }
    last = now;
    const run = callbacks;
    callbacks = new Map();
    run.forEach(function (cb) {
      try { cb(now); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  window.requestAnimationFrame = function (cb) {
    const id = nextId++;
    callbacks.set(id, cb);
    if (!asked) {
      asked = true;
      nativeFrame(frame);
    }
    return id;
  };
  window.cancelAnimationFrame = function (id) { callbacks.delete(id); };
  // Endless animations move on once a view period: their time goes in steps, and the easing between
  // their keyframes (a style's timing function) still shapes each step. One with an easing of the whole
  // is left as it is, since steps would take its place.
  const stepped = new WeakSet();
  function step(a) {
    try {
      const e = a && a.effect;
      if (!e || stepped.has(a) || typeof e.getTiming !== 'function') return;
      stepped.add(a);
      const t = e.getTiming();
      if (t.iterations !== Infinity || t.easing !== 'linear' || !(typeof t.duration === 'number' && t.duration > 0)) return;
      e.updateTiming({ easing: 'steps(' + Math.max(1, Math.round(t.duration / period)) + ')' });
    } catch (err) {}
  }
  const animate = Element.prototype.animate;
  Element.prototype.animate = function () {
    const a = animate.apply(this, arguments);
    step(a);
    return a;
  };
  // Animations of the page's style begin with an event; the others already running are looked at too.
  document.addEventListener('animationstart', function () {
    if (typeof document.getAnimations === 'function') document.getAnimations().forEach(step);
  }, true);
})();)JS";
  // Only the first "FPS" in the text is replaced, so those letters must not appear earlier in the
  // script, not even in its comments.
  script.replace(script.find("FPS"), 3, std::to_string(fps > 0 ? fps : 30));
  return script;
}

}  // namespace gfx
