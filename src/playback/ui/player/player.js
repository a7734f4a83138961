// The built-in stream player: one media element, played by hls.js, mpegts.js, dash.js or the engine itself.
// The program passes window.LUMARO (source, format, volume, muted, token, texts) and reads the messages this
// page writes to the console.
(function () {
  'use strict';
  var C = window.LUMARO || {};
  var T = C.texts || {};
  var $ = function (id) { return document.getElementById(id); };
  var stage = $('stage');
  var isAudio = C.format === 'audio';
  var media = document.createElement(isAudio ? 'audio' : 'video');
  media.id = 'media';
  media.autoplay = true;
  media.playsInline = true;
  stage.insertBefore(media, stage.firstChild);
  $('audioArt').hidden = !isAudio;

  var engine = null;      // the library's player, with destroy()
  var state = 'loading';  // loading, playing, failed
  var live = false;
  var recoveries = 0;
  var watchdog = 0;
  var lastTime = -1;
  var idleTimer = 0;

  function text(key) { return T[key] || key; }

  function send(event, data) {
    var o = data || {};
    o.event = event;
    console.log('lumaro-player:' + C.token + ' ' + JSON.stringify(o));
  }

  // ---- Start, failure, retry ----

  function loadLibrary(name, ready) {
    var s = document.createElement('script');
    s.src = 'lumaro-player://lib/' + name;
    s.onload = ready;
    s.onerror = function () { fail('networkError'); };
    document.head.appendChild(s);
  }

  function start() {
    $('message').hidden = true;
    $('loading').hidden = false;
    state = 'loading';
    recoveries = 0;
    lastTime = -1;
    clearTimeout(watchdog);
    watchdog = setTimeout(function () { if (state === 'loading') fail('timeout'); }, 15000);
    switch (C.format) {
      case 'hls': return window.Hls ? startHls() : loadLibrary('hls.min.js', startHls);
      case 'mpegts': return window.mpegts ? startMpegts() : loadLibrary('mpegts.js', startMpegts);
      case 'dash': return window.dashjs ? startDash() : loadLibrary('dash.all.min.js', startDash);
      default:
        media.src = C.source;
        media.load();
        playNow();
    }
  }

  function destroy() {
    if (engine) {
      try { engine.destroy(); } catch (e) { /* already gone */ }
      engine = null;
    }
    media.removeAttribute('src');
    try { media.load(); } catch (e) { /* nothing loaded */ }
  }

  function fail(kind, status) {
    if (state === 'failed') return;
    state = 'failed';
    clearTimeout(watchdog);
    destroy();
    $('loading').hidden = true;
    $('messageText').textContent = text(kind).replace('%1', status || '');
    $('message').hidden = false;
    $('retry').focus();
    showBar();
    send('error', { kind: kind, status: status || 0 });
  }

  // A network failure with no status known: the stream's address itself tells whether it answers.
  function failNetwork(status, timedOut) {
    if (status >= 400) return fail('httpError', status);
    if (timedOut) return fail('timeout');
    var abort = window.AbortController ? new AbortController() : null;
    var probe = setTimeout(function () { if (abort) abort.abort(); fail('timeout'); }, 5000);
    fetch(C.source, { cache: 'no-store', signal: abort ? abort.signal : undefined }).then(function (r) {
      clearTimeout(probe);
      if (abort) abort.abort();
      if (r.status >= 400) fail('httpError', r.status);
      else fail('networkError');
    }, function () {
      clearTimeout(probe);
      fail('networkError');
    });
  }

  function playNow() {
    var p = media.play();
    if (p && p.catch) p.catch(function () { updateButtons(); });
  }

  // ---- Libraries ----

  function startHls() {
    var Hls = window.Hls;
    if (!Hls || !Hls.isSupported()) return fail('codec');
    var hls = new Hls({
      manifestLoadingTimeOut: 8000,
      manifestLoadingMaxRetry: 1,
      levelLoadingTimeOut: 8000,
      fragLoadingTimeOut: 12000,
      liveSyncDurationCount: 3,
      // Transmuxed in the page: a worker would parse the whole library again before the first segment.
      enableWorker: false,
      capLevelToPlayerSize: true
    });
    engine = hls;
    hls.on(Hls.Events.LEVEL_LOADED, function (e, d) { setLive(!!(d.details && d.details.live)); });
    hls.on(Hls.Events.ERROR, function (e, d) {
      if (!d.fatal) return;
      var D = Hls.ErrorDetails;
      if (d.details === D.MANIFEST_INCOMPATIBLE_CODECS_ERROR || d.details === D.BUFFER_ADD_CODEC_ERROR ||
          d.details === D.BUFFER_INCOMPATIBLE_CODECS_ERROR)
        return fail('codec');
      var status = d.response && d.response.code;
      if (d.type === Hls.ErrorTypes.NETWORK_ERROR) {
        // A stream that played once gets a few chances to come back.
        if (state === 'playing' && recoveries < 3 && !(status >= 400 && status < 500)) {
          recoveries++;
          setTimeout(function () { if (engine === hls) hls.startLoad(); }, 1000 * recoveries);
          return;
        }
        var timedOut = /TimeOut$/.test(d.details || '');
        return failNetwork(status, timedOut);
      }
      if (d.type === Hls.ErrorTypes.MEDIA_ERROR && recoveries < 3) {
        recoveries++;
        hls.recoverMediaError();
        return;
      }
      fail(d.type === Hls.ErrorTypes.MEDIA_ERROR ? 'codec' : 'networkError');
    });
    hls.loadSource(C.source);
    hls.attachMedia(media);
    playNow();
  }

  function startMpegts() {
    var M = window.mpegts;
    if (!M || !M.getFeatureList().mseLivePlayback) return fail('codec');
    var p = M.createPlayer({ type: 'mpegts', isLive: true, url: C.source },
                           { enableWorker: false, lazyLoad: false, liveBufferLatencyChasing: false });
    engine = p;
    p.on(M.Events.ERROR, function (type, detail, info) {
      if (type === M.ErrorTypes.NETWORK_ERROR) return failNetwork(info && info.code,
                                                                   detail === M.ErrorDetails.NETWORK_TIMEOUT);
      fail('codec');
    });
    p.attachMediaElement(media);
    p.load();
    playNow();
  }

  function startDash() {
    var dashjs = window.dashjs;
    if (!dashjs) return fail('codec');
    var p = dashjs.MediaPlayer().create();
    engine = { destroy: function () { p.reset(); } };
    p.on(dashjs.MediaPlayer.events.ERROR, function (e) {
      var code = e && e.error && e.error.code;
      // Codes of the 30 range are capability and codec errors.
      if (code >= 30 && code < 40) return fail('codec');
      failNetwork(0, false);
    });
    p.on(dashjs.MediaPlayer.events.STREAM_INITIALIZED, function () { setLive(p.isDynamic()); });
    p.initialize(media, C.source, true);
  }

  // ---- Media element ----

  media.addEventListener('playing', function () {
    updateButtons();
    if (state === 'playing') return;
    state = 'playing';
    clearTimeout(watchdog);
    $('loading').hidden = true;
    scheduleIdle();
    send('playing', { width: media.videoWidth || 0, height: media.videoHeight || 0 });
  });
  media.addEventListener('pause', updateButtons);
  media.addEventListener('play', updateButtons);
  media.addEventListener('durationchange', function () { if (media.duration === Infinity) setLive(true); });
  media.addEventListener('ended', function () { if (state !== 'failed') fail('ended'); });
  media.addEventListener('error', function () {
    if (engine || state === 'failed' || !media.error) return;
    var code = media.error.code;
    if (code === 3) return fail('codec');
    if (code === 4) {
      // Not supported: either nothing came (error status) or the format cannot be decoded.
      return fetch(C.source, { cache: 'no-store', method: 'HEAD' }).then(function (r) {
        if (r.status >= 400) fail('httpError', r.status);
        else fail('codec');
      }, function () { fail('networkError'); });
    }
    failNetwork(0, false);
  });
  media.addEventListener('volumechange', function () {
    $('volume').value = media.volume;
    updateButtons();
    send('volume', { volume: media.volume, muted: media.muted });
  });

  // A stream whose time stands still while it should play gets a recovery, then gives up.
  var stalledSeconds = 0;
  setInterval(function () {
    if (state !== 'playing' || media.paused) { lastTime = -1; stalledSeconds = 0; return; }
    if (media.currentTime !== lastTime) { lastTime = media.currentTime; stalledSeconds = 0; return; }
    stalledSeconds++;
    if (stalledSeconds === 10 && engine && engine.recoverMediaError) engine.recoverMediaError();
    if (stalledSeconds >= 20) fail(live ? 'timeout' : 'ended');
  }, 1000);

  // ---- Controls ----

  function setLive(on) {
    live = on;
    $('live').hidden = !on;
  }

  function updateButtons() {
    var playing = !media.paused;
    $('play').classList.toggle('playing', playing);
    $('play').title = playing ? text('pause') : text('play');
    var silent = media.muted || media.volume === 0;
    $('mute').classList.toggle('muted', silent);
    $('mute').title = silent ? text('unmute') : text('mute');
  }

  function togglePlay() {
    if (state === 'failed') return;
    if (media.paused) playNow(); else media.pause();
  }

  function toggleMute() {
    if (media.muted || media.volume === 0) {
      media.muted = false;
      if (media.volume === 0) media.volume = 0.5;
    } else {
      media.muted = true;
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(function () { /* refused */ });
  }

  function showBar() {
    stage.classList.remove('idle');
    scheduleIdle();
  }

  function scheduleIdle() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(function () {
      if (state === 'playing' && !media.paused && !isAudio) stage.classList.add('idle');
    }, 3000);
  }

  $('loadingText').textContent = text('loading') + ' ...';
  $('retry').textContent = text('retry');
  $('volume').title = text('volume');
  $('fullscreen').title = text('fullscreen');
  $('live').textContent = text('live');
  $('play').addEventListener('click', togglePlay);
  $('mute').addEventListener('click', toggleMute);
  $('fullscreen').addEventListener('click', toggleFullScreen);
  $('retry').addEventListener('click', function () { state = 'retry'; destroy(); start(); });
  $('volume').addEventListener('input', function () {
    media.volume = Number($('volume').value);
    if (media.volume > 0) media.muted = false;
  });
  stage.addEventListener('mousemove', showBar);
  stage.addEventListener('dblclick', function (e) {
    if (e.target.closest && e.target.closest('#bar, #message')) return;
    toggleFullScreen();
  });
  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    var onButton = e.target && e.target.tagName === 'BUTTON';
    if (e.key === ' ' && !onButton) { togglePlay(); e.preventDefault(); }
    else if (e.key === 'm' || e.key === 'M') toggleMute();
    else if (e.key === 'f' || e.key === 'F') toggleFullScreen();
    else if (e.key === 'Escape' && document.fullscreenElement) document.exitFullscreen();
    else return;
    showBar();
  });

  media.volume = Math.min(1, Math.max(0, typeof C.volume === 'number' ? C.volume : 1));
  media.muted = !!C.muted;
  $('volume').value = media.volume;
  updateButtons();
  start();
})();
