// A music video stand-in: dancing equaliser bars under the artist and the title.
(function () {
  var canvas = document.getElementById('video');
  var ctx = canvas.getContext('2d');
  var artist = canvas.getAttribute('data-artist');
  var title = canvas.getAttribute('data-title');
  function frame(ms) {
    var w = canvas.width = canvas.clientWidth || 640;
    var h = canvas.height = canvas.clientHeight || 360;
    var hue = (ms / 60) % 360;
    var g = ctx.createLinearGradient(0, 0, w, h);
    g.addColorStop(0, 'hsl(' + hue + ',60%,25%)');
    g.addColorStop(1, 'hsl(' + ((hue + 120) % 360) + ',60%,12%)');
    ctx.fillStyle = g; ctx.fillRect(0, 0, w, h);
    var n = 24;
    for (var i = 0; i < n; i++) {
      var level = 0.5 + 0.5 * Math.sin(ms / (180 + i * 7) + i * 1.7) * Math.cos(ms / 530 + i);
      var bh = Math.abs(level) * h * 0.45;
      ctx.fillStyle = 'hsl(' + ((hue + i * 8) % 360) + ',80%,60%)';
      ctx.fillRect(i * w / n + 2, h * 0.85 - bh, w / n - 4, bh);
    }
    ctx.fillStyle = '#ffffff'; ctx.textAlign = 'center';
    ctx.font = 'bold ' + Math.round(h * 0.08) + 'px Helvetica, Arial, sans-serif';
    ctx.fillText(artist, w / 2, h * 0.2);
    ctx.font = Math.round(h * 0.06) + 'px Helvetica, Arial, sans-serif';
    ctx.fillText(title, w / 2, h * 0.3);
    window.requestAnimationFrame(frame);
  }
  window.requestAnimationFrame(frame);
})();
