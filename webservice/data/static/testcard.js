// A moving test card: colour bars, a grey ramp, a circle, the station name and a running clock.
(function () {
  var canvas = document.getElementById('card');
  var ctx = canvas.getContext('2d');
  var name = canvas.getAttribute('data-name');
  var group = canvas.getAttribute('data-group');
  var bars = ['#c0c0c0', '#c0c000', '#00c0c0', '#00c000', '#c000c0', '#c00000', '#0000c0'];
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function frame(ms) {
    var w = canvas.width = canvas.clientWidth || 640;
    var h = canvas.height = canvas.clientHeight || 360;
    var bw = w / bars.length;
    for (var i = 0; i < bars.length; i++) { ctx.fillStyle = bars[i]; ctx.fillRect(i * bw, 0, bw + 1, h * 0.66); }
    for (var j = 0; j < 16; j++) {
      var v = Math.round(j * 255 / 15);
      ctx.fillStyle = 'rgb(' + v + ',' + v + ',' + v + ')';
      ctx.fillRect(j * w / 16, h * 0.66, w / 16 + 1, h * 0.12);
    }
    ctx.fillStyle = '#101010'; ctx.fillRect(0, h * 0.78, w, h * 0.22);
    // A bar that sweeps across once every four seconds shows that the picture moves.
    var x = ((ms / 4000) % 1) * w;
    ctx.fillStyle = '#ffffff'; ctx.fillRect(x, h * 0.78, Math.max(4, w / 80), h * 0.22);
    ctx.strokeStyle = '#ffffff'; ctx.lineWidth = Math.max(2, h / 120);
    ctx.beginPath(); ctx.arc(w / 2, h * 0.39, h * 0.3, 0, 2 * Math.PI); ctx.stroke();
    var boxH = h * 0.12;
    ctx.fillStyle = 'rgba(0,0,0,0.8)'; ctx.fillRect(w * 0.2, h * 0.39 - boxH, w * 0.6, boxH * 2);
    ctx.fillStyle = '#ffffff'; ctx.textAlign = 'center'; ctx.textBaseline = 'middle';
    ctx.font = 'bold ' + Math.round(boxH * 0.7) + 'px Helvetica, Arial, sans-serif';
    ctx.fillText(name, w / 2, h * 0.39 - boxH * 0.45);
    var d = new Date();
    ctx.font = Math.round(boxH * 0.6) + 'px monospace';
    ctx.fillText(pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds()), w / 2, h * 0.39 + boxH * 0.5);
    ctx.font = Math.round(h * 0.045) + 'px Helvetica, Arial, sans-serif';
    ctx.fillStyle = '#cccccc';
    ctx.fillText(group, w / 2, h * 0.9);
    window.requestAnimationFrame(frame);
  }
  window.requestAnimationFrame(frame);
})();
