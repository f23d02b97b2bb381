// The host's meeting page: the ticket in the address fragment is redeemed once for the meeting's
// start details, which never appear in an address; progress goes back to Tavonel as status reports.
(function () {
  'use strict';
  var ticket = (location.hash.match(/[#&]t=([^&]+)/) || [])[1] || '';
  var count = 0;
  var line = document.getElementById('line');

  function report(state, message) {
    count += 1;
    line.textContent = message || state;
    fetch('/zoom/status', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({t: ticket, state: state, message: message || '', count: count})
    }).catch(function () {});
  }

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = function () { reject(new Error('The Meeting SDK could not be loaded.')); };
      document.head.appendChild(s);
    });
  }

  function join(record) {
    var sdk = window.ZoomMtg;
    if (!sdk) throw new Error('The Meeting SDK did not start.');
    if (sdk.preLoadWasm) sdk.preLoadWasm();
    if (sdk.prepareWebSDK) sdk.prepareWebSDK();
    sdk.init({
      leaveUrl: location.origin + '/zoom/meeting',
      patchJsMedia: true,
      success: function () {
        sdk.join({
          sdkKey: record.sdk_key,
          signature: record.signature,
          meetingNumber: record.meeting_number,
          passWord: record.password || '',
          userName: record.user_name || 'Tavonel',
          zak: record.zak || '',
          success: function () {
            document.getElementById('state').className = 'hidden';
            report('joined', '');
          },
          error: function (e) { report('error', (e && (e.errorMessage || e.reason)) || 'Zoom refused to join.'); }
        });
      },
      error: function (e) { report('error', (e && (e.errorMessage || e.reason)) || 'Zoom did not start.'); }
    });
  }

  if (!ticket) {
    line.textContent = 'This meeting page was opened without its ticket.';
    return;
  }
  // The ticket stays out of the address bar and the history once it has been read.
  history.replaceState(null, '', location.pathname);
  report('starting', '');
  var record = null;
  fetch('/zoom/sdk-info')
    .then(function (r) { return r.json(); })
    .then(function (info) {
      if (!info.script) throw new Error("Zoom's Meeting SDK is not installed beside Tavonel.");
      return loadScript(info.script);
    })
    .then(function () { return fetch('/zoom/join?t=' + encodeURIComponent(ticket)); })
    .then(function (r) { return r.json(); })
    .then(function (r) {
      if (!r.ok) throw new Error('This meeting page has expired. Open the input again.');
      record = r;
      report('joining', '');
      join(record);
    })
    .catch(function (e) { report('error', e.message); });
})();
