#include "kh/platform/web/web_services.h"

#include <emscripten.h>

#include <map>

namespace kh {

namespace {

// clang-format off
EM_JS(void, kh_net_listen, (), {
  var st = Module.khNet = {changed : false};
  var mark = function() { st.changed = true; };
  window.addEventListener("online", mark);
  window.addEventListener("offline", mark);
});
// clang-format on

// clang-format off
EM_JS(int, kh_net_online, (), { return navigator.onLine === false ? 0 : 1; });
// clang-format on

// clang-format off
EM_JS(int, kh_net_take_change, (), {
  var st = Module.khNet;
  if (!st || !st.changed) return 0;
  st.changed = false;
  return 1;
});
// clang-format on

// clang-format off
EM_JS(int, kh_open_tab, (const char* url), {
  var w = window.open(UTF8ToString(url), "_blank", "noopener");
  return 1;
});
// clang-format on

// Web Audio: the context is made (or resumed) on the first press or key,
// as browsers require; buffers are made once per sound from its samples.
// After a second with nothing playing the context is suspended (rested), as
// the window closes its silent audio device: a running context costs the
// browser's audio service CPU all the time; the next sound resumes it.
// clang-format off
EM_JS(void, kh_audio_init, (), {
  var a = Module.khAudio = {ctx : null, buffers : {}, playing : [], rested : false, quiet : null};
  a.rest = function() {
    if (a.quiet) clearTimeout(a.quiet);
    a.quiet = setTimeout(function() {
      a.quiet = null;
      if (a.ctx && !a.playing.length && a.ctx.state === "running") {
        a.rested = true;
        a.ctx.suspend();
      }
    }, 1000);
  };
  var unlock = function() {
    try {
      if (!a.ctx) {
        var C = window.AudioContext || window.webkitAudioContext;
        if (C) a.ctx = new C();
        if (a.ctx) a.rest();
      }
      if (a.ctx && a.ctx.state === "suspended" && !a.rested) {
        a.ctx.resume();
        if (!a.playing.length) a.rest();
      }
    } catch (e) {
    }
  };
  window.addEventListener("pointerdown", unlock, true);
  window.addEventListener("keydown", unlock, true);
});
// clang-format on

// clang-format off
EM_JS(int, kh_audio_ready, (), {
  var a = Module.khAudio;
  return a && a.ctx && (a.ctx.state === "running" || a.rested) ? 1 : 0;
});
// clang-format on

// clang-format off
EM_JS(int, kh_audio_has, (const char* name),
      { return Module.khAudio.buffers[UTF8ToString(name)] ? 1 : 0; });

EM_JS(void, kh_audio_make, (const char* name, const short* samples, int count, int rate), {
  var a = Module.khAudio;
  var buf = a.ctx.createBuffer(1, Math.max(1, count), rate);
  var ch = buf.getChannelData(0);
  var base = samples >> 1;
  for (var i = 0; i < count; i++) ch[i] = HEAP16[base + i] / 32768;
  a.buffers[UTF8ToString(name)] = buf;
});
// clang-format on

// clang-format off
EM_JS(void, kh_audio_play, (const char* name), {
  var a = Module.khAudio;
  var buf = a.buffers[UTF8ToString(name)];
  if (!a.ctx || !buf) return;
  if (a.quiet) clearTimeout(a.quiet);
  a.quiet = null;
  if (a.rested) {
    a.rested = false;
    a.ctx.resume();
  }
  var src = a.ctx.createBufferSource();
  src.buffer = buf;
  src.connect(a.ctx.destination);
  a.playing.push(src);
  src.onended = function() {
    var i = a.playing.indexOf(src);
    if (i >= 0) a.playing.splice(i, 1);
    if (!a.playing.length) a.rest();
  };
  src.start();
});
// clang-format on

// clang-format off
EM_JS(void, kh_audio_stop_all, (), {
  var a = Module.khAudio;
  if (!a) return;
  a.playing.forEach(function(s) {
    try {
      s.stop();
    } catch (e) {
    }
  });
  a.playing = [];
  if (a.ctx) a.rest();
});
// clang-format on

// clang-format off
EM_JS(void, kh_wake_lock, (int on), {
  var w = Module.khWake || (Module.khWake = {want : false, lock : null, listening : false});
  w.want = !!on;
  var request = function() {
    if (!w.want || w.lock || !navigator.wakeLock || document.hidden) return;
    navigator.wakeLock.request("screen")
        .then(function(l) {
          w.lock = l;
          l.addEventListener(
              "release", function() { w.lock = null; });
          if (!w.want) {
            l.release();
          }
        })
        .catch(function(){});
  };
  if (!w.listening) {
    w.listening = true;
    document.addEventListener("visibilitychange", request);
  }
  if (w.want) {
    request();
  } else if (w.lock) {
    w.lock.release();
    w.lock = null;
  }
});
// clang-format on

}  // namespace

// --- network -------------------------------------------------------------------

WebNetwork::WebNetwork() { kh_net_listen(); }
WebNetwork::~WebNetwork() = default;

std::vector<NetInterface> WebNetwork::interfaces() const {
  std::vector<NetInterface> list{{"lo", true, true, true}};
  if (kh_net_online() != 0) list.push_back({"web", true, true, false});
  return list;
}

bool WebNetwork::poll() {
  if (kh_net_take_change() == 0) return false;
  notifyChange();
  return true;
}

// --- browser -------------------------------------------------------------------

std::string WebBrowser::pageAddress(const std::string& url) const {
  return servedPageAddress(url, assetsDir_);
}

bool WebBrowser::open(const std::string& url) {
  const std::string address = pageAddress(url);
  if (address.empty()) return false;
  record(url);
  return kh_open_tab(address.c_str()) != 0;
}

// --- sound ---------------------------------------------------------------------

WebSound::WebSound(Mute mute) : mute_{mute} { kh_audio_init(); }

void WebSound::play(const std::string& name) {
  if (mute_ == Mute::On) return;
  RecordingSound::play(name);
  if (!isSoundName(name) || kh_audio_ready() == 0) return;
  if (kh_audio_has(name.c_str()) == 0) {
    const std::vector<std::int16_t> samples = synthesizeSound(name);
    kh_audio_make(name.c_str(), samples.data(), static_cast<int>(samples.size()), kSoundSampleRate);
  }
  kh_audio_play(name.c_str());
}

void WebSound::stopAll() {
  RecordingSound::stopAll();
  kh_audio_stop_all();
}

void holdWakeLock(bool on) { kh_wake_lock(on ? 1 : 0); }

}  // namespace kh
