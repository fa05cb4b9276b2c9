// Sharing the page's ranked results with a ranking server (meridoka-server). Only when the page
// names one: `?server=URL`, or the server that serves the page itself under /play/ (it answers
// play/ranking-server.json there); a copy of the page never talks to another host by itself.
//
// Every recording kept with a ranked result is queued in the browser's local storage and sent
// after the name entry; it leaves the queue once the server has answered for it (ranked, or
// refused for good). One the server could not take (unreachable, busy) stays and goes again at
// the next start. The page's own ranking is never touched by any of it.
(function () {
  'use strict';

  var QUEUE = 'meridoka.unshared';
  var params = new URLSearchParams(window.location.search);

  function queued() {
    try {
      var list = JSON.parse(window.localStorage.getItem(QUEUE) || '[]');
      return Array.isArray(list) ? list.filter(function (t) { return typeof t === 'string'; }) : [];
    } catch (e) {
      return [];
    }
  }

  function keep(list) {
    try {
      if (list.length) window.localStorage.setItem(QUEUE, JSON.stringify(list));
      else window.localStorage.removeItem(QUEUE);
      return true;
    } catch (e) {
      return false;  // no storage, or full: the recording is sent this once only
    }
  }

  // The server's address ending in '/', or null when the page names none.
  var serverFound = null;
  function server() {
    if (serverFound) return serverFound;
    var named = params.get('server');
    if (named) {
      try {
        var url = new URL(named, window.location.href);
        if (url.protocol !== 'http:' && url.protocol !== 'https:') return Promise.resolve(null);
        serverFound = Promise.resolve(url.href.replace(/\/*$/, '/'));
      } catch (e) {
        return Promise.resolve(null);
      }
      return serverFound;
    }
    // The page's own server, when it is a ranking server that serves the page.
    serverFound = fetch('ranking-server.json', { cache: 'no-store' }).then(function (answer) {
      return answer.ok ? answer.json() : null;
    }).then(function (said) {
      if (!said || typeof said.server !== 'string') return null;
      return new URL(said.server, window.location.href).href.replace(/\/*$/, '/');
    }).catch(function () { return null; });
    return serverFound;
  }

  // Which ranking a result entered, as the note says it.
  function kindOf(body) {
    if (!body) return '';
    if (body.duplicate === true) return ' (ranked before)';
    if (body.kind === 'ticket') return ' (a game on a clock the server dealt)';
    if (body.kind === 'challenge' && typeof body.challenge === 'string') {
      return ' (the challenge of ' + body.challenge.replace(/[^0-9-]/g, '') + ')';
    }
    if (body.kind === 'clock') return " (a game on the player's own clock)";
    return '';
  }

  // What one answer means: the line for the player, and whether the recording is done with.
  function outcomeOf(status, body) {
    if (status === 200 || status === 201) {
      return { news: 'shared ranking: #' + (body && typeof body.rank === 'number' ? body.rank : '?') +
               kindOf(body), done: true, state: 'ranked' };
    }
    if (status === 0 || status === 408 || status === 429 || status >= 500) {
      return { news: 'shared ranking not reached; will try again at the next start', done: false,
               state: 'unreached' };
    }
    var reason = body && typeof body.reason === 'string' ? body.reason : 'status ' + status;
    return { news: 'shared ranking refused it: ' + reason.replace(/[^\x20-\x7e]/g, ' ').slice(0, 160),
             done: true, state: 'refused' };
  }

  function send(base, text) {
    return fetch(base + 'api/results', {
      method: 'POST', body: text, headers: { 'Content-Type': 'text/plain' }, cache: 'no-store',
    }).then(function (answer) {
      return answer.json().catch(function () { return null; }).then(function (body) {
        return outcomeOf(answer.status, body);
      });
    }).catch(function () { return outcomeOf(0, null); });
  }

  // Sends the queue one recording after another; tell(news) hears each answer.
  var sending = Promise.resolve();
  function sendQueue(tell) {
    sending = sending.then(function () {
      return server();
    }).then(function (base) {
      if (!base) return null;
      var list = queued();
      var each = Promise.resolve();
      list.forEach(function (text) {
        each = each.then(function () { return send(base, text); }).then(function (outcome) {
          if (outcome.done) keep(queued().filter(function (other) { return other !== text; }));
          document.body.dataset.shared = outcome.state;
          tell(outcome.news);
        });
      });
      return each;
    });
    return sending;
  }

  // Found at the start, while the server that served the page is surely there.
  server();

  // The clock the next game starts from, dealt by the server with its ticket (POST
  // /api/tickets): the game reads its clock at once, so one is fetched ahead. None while the
  // server cannot be reached: that game is played on the browser's own clock.
  var nextTicket = null;
  function fetchTicket() {
    server().then(function (base) {
      if (!base) return null;
      return fetch(base + 'api/tickets', { method: 'POST', cache: 'no-store' }).then(function (answer) {
        return answer.ok ? answer.json() : null;
      }).then(function (dealt) {
        if (dealt && typeof dealt.ticket === 'string' && /^[0-9a-z.]+$/.test(dealt.ticket) &&
            Number.isInteger(dealt.seconds)) {
          nextTicket = dealt;
        }
      });
    }).catch(function () {});
  }
  fetchTicket();

  window.meridokaSharing = {
    // A ranked result's recording, just kept by the game.
    kept: function (text, tell) {
      server().then(function (base) {
        if (!base) return;
        var list = queued();
        if (list.indexOf(text) < 0) list.push(text);
        if (!keep(list)) {
          send(base, text).then(function (outcome) {
            document.body.dataset.shared = outcome.state;
            tell(outcome.news);
          });
          return;
        }
        sendQueue(tell);
      });
    },
    // At the start: what an earlier visit could not send.
    retry: function (tell) {
      if (queued().length) sendQueue(tell);
    },
    // The ticket for the game that starts now, or null; the next one is fetched.
    takeTicket: function () {
      var dealt = nextTicket;
      nextTicket = null;
      fetchTicket();
      return dealt;
    },
    outcomeOf: outcomeOf,
    // The ranking server's address ending in '/', or null (a promise).
    server: server,
    // The day's challenge of the ranking server: a promise of { day, seconds }, refused with
    // the reason when there is none.
    challenge: function () {
      return server().then(function (base) {
        if (!base) throw new Error('no ranking server named');
        return fetch(base + 'api/challenge', { cache: 'no-store' });
      }).then(function (answer) {
        if (!answer.ok) throw new Error('status ' + answer.status);
        return answer.json();
      }).then(function (said) {
        if (!said || typeof said.day !== 'string' || !Number.isInteger(said.seconds)) {
          throw new Error('no challenge in the answer');
        }
        return { day: said.day, seconds: said.seconds };
      });
    },
  };
})();
