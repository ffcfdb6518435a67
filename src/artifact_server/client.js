// The page script of every artifact page: `window.artifact`, over the
// server's stream, room and kept values. Loaded once; a second copy leaves
// the first in place.
(function () {
  "use strict";
  if (window.artifact) return;

  var guest = (function () {
    var script = document.currentScript;
    return !!script && /\?guest$/.test(script.src);
  })();
  var idPattern = /^[A-Za-z0-9_-]{1,40}$/;

  function local(get, key, value) {
    try {
      if (get === "get") return window.localStorage.getItem(key);
      if (get === "set") window.localStorage.setItem(key, value);
      if (get === "remove") window.localStorage.removeItem(key);
      if (get === "keys") {
        var out = [];
        for (var i = 0; i < window.localStorage.length; i++) out.push(window.localStorage.key(i));
        return out;
      }
    } catch (e) {
      if (get === "keys") return [];
    }
    return null;
  }

  function newId() {
    var bytes = new Uint8Array(10);
    window.crypto.getRandomValues(bytes);
    var id = "p-";
    for (var i = 0; i < bytes.length; i++) id += (bytes[i] % 36).toString(36);
    return id;
  }

  var who = (function () {
    var asked = new URLSearchParams(window.location.search).get("artifact-who");
    if (asked && idPattern.test(asked)) return asked;
    var kept = local("get", "artifact.who");
    if (kept && idPattern.test(kept)) return kept;
    var made = newId();
    local("set", "artifact.who", made);
    return made;
  })();

  function cutName(value) {
    return Array.from(String(value).trim()).slice(0, 40).join("");
  }

  var state = {
    name: cutName(local("get", "artifact.name") || ""),
    page: null,
    people: [],
    canSend: !guest,
    queue: [],
    sending: false,
    version: null,
    listeners: { message: [], people: [], change: [] },
    kindListeners: {},
  };

  function tell(list, value) {
    list.slice().forEach(function (listener) {
      try {
        listener(value);
      } catch (e) {
        console.error(e);
      }
    });
  }

  function listen(offered, kind, listener) {
    if (offered.indexOf(kind) < 0)
      throw new TypeError('There is no "' + kind + '" here: ' + offered.join(", ") + ".");
    var list = state.listeners[kind];
    list.push(listener);
    return function () {
      var at = list.indexOf(listener);
      if (at >= 0) list.splice(at, 1);
    };
  }

  function request(path, options) {
    options = options || {};
    var headers = Object.assign({}, options.headers || {});
    if (state.page !== null) headers["X-Artifact-Page"] = String(state.page);
    if (options.body !== undefined) headers["Content-Type"] = "application/json";
    return fetch(path, Object.assign({ cache: "no-store" }, options, { headers: headers })).then(function (response) {
      if (response.ok) return response;
      return response.text().then(function (text) {
        var message = "The app answered " + response.status + ".";
        try {
          var body = JSON.parse(text);
          if (body && typeof body.error === "string") message = body.error;
        } catch (e) {}
        throw new Error(message);
      });
    });
  }

  function checkKey(key) {
    if (typeof key !== "string" || key === "") throw new TypeError("A storage key is a non-empty string.");
    return encodeURIComponent(key);
  }

  function jsonOf(value) {
    var text;
    try {
      text = JSON.stringify(value);
    } catch (e) {
      text = undefined;
    }
    if (text === undefined) throw new TypeError("A stored value is something JSON can hold.");
    return text;
  }

  function serverStore(path) {
    return {
      get: function (key) {
        var k = checkKey(key);
        return request(path + "?key=" + k).then(function (r) {
          return r.text().then(function (t) {
            return t === "" ? null : JSON.parse(t);
          });
        });
      },
      set: function (key, value) {
        var k = checkKey(key);
        var body = jsonOf(value);
        return request(path + "?key=" + k, { method: "PUT", body: body }).then(function () {});
      },
      remove: function (key) {
        var k = checkKey(key);
        return request(path + "?key=" + k, { method: "DELETE" }).then(function () {});
      },
      keys: function () {
        return request(path).then(function (r) {
          return r.json().then(function (b) {
            return b.keys.map(function (e) {
              return e.key;
            });
          });
        });
      },
    };
  }

  function browserStore() {
    var prefix = "artifact.storage:";
    return {
      get: function (key) {
        checkKey(key);
        return Promise.resolve().then(function () {
          var text = window.localStorage.getItem(prefix + key);
          return text === null ? null : JSON.parse(text);
        });
      },
      set: function (key, value) {
        checkKey(key);
        var body = jsonOf(value);
        return Promise.resolve().then(function () {
          window.localStorage.setItem(prefix + key, body);
        });
      },
      remove: function (key) {
        checkKey(key);
        return Promise.resolve().then(function () {
          window.localStorage.removeItem(prefix + key);
        });
      },
      keys: function () {
        return Promise.resolve().then(function () {
          return local("keys")
            .filter(function (k) {
              return k && k.indexOf(prefix) === 0;
            })
            .map(function (k) {
              return k.slice(prefix.length);
            })
            .sort();
        });
      },
    };
  }

  function pump() {
    if (state.sending || state.page === null || state.queue.length === 0) return;
    var batch = state.queue.splice(0, 50);
    state.sending = true;
    var body = JSON.stringify({
      page: state.page,
      messages: batch.map(function (m) {
        return { to: m.to, data: m.data };
      }),
    });
    request("/_artifact/room", { method: "POST", body: body }).then(
      function () {
        batch.forEach(function (m) {
          m.resolve();
        });
        state.sending = false;
        pump();
      },
      function (error) {
        batch.forEach(function (m) {
          m.reject(error);
        });
        state.sending = false;
        pump();
      }
    );
  }

  function postName() {
    if (state.page === null) return Promise.resolve();
    return request("/_artifact/room", {
      method: "POST",
      body: JSON.stringify({ page: state.page, name: state.name }),
    });
  }

  var shared = serverStore("/_artifact/shared");
  shared.on = function (kind, listener) {
    return listen(["change"], kind, listener);
  };

  var me = { id: who, name: state.name, host: !guest };

  var room = {
    send: function (data, options) {
      var to = options && typeof options.to === "string" ? options.to : null;
      return new Promise(function (resolve, reject) {
        state.queue.push({ to: to, data: data === undefined ? null : data, resolve: resolve, reject: reject });
        pump();
      });
    },
    people: function () {
      return state.people.map(function (p) {
        return { id: p.id, name: p.name, host: p.host };
      });
    },
    on: function (kind, listener) {
      return listen(["message", "people"], kind, listener);
    },
    setName: function (value) {
      state.name = cutName(value);
      me.name = state.name;
      local("set", "artifact.name", state.name);
      return postName();
    },
  };
  Object.defineProperty(room, "canSend", {
    get: function () {
      return state.canSend;
    },
  });

  var source = null;
  var kind = {
    on: function (event, listener) {
      if (!state.kindListeners[event]) {
        state.kindListeners[event] = [];
        if (source)
          source.addEventListener(event, function (e) {
            var data = null;
            try {
              data = JSON.parse(e.data);
            } catch (err) {}
            tell(state.kindListeners[event], data);
          });
      }
      var list = state.kindListeners[event];
      list.push(listener);
      return function () {
        var at = list.indexOf(listener);
        if (at >= 0) list.splice(at, 1);
      };
    },
    call: function (path, options) {
      options = Object.assign({ cache: "no-store" }, options || {});
      var headers = Object.assign({}, options.headers || {});
      if (state.page !== null) headers["X-Artifact-Page"] = String(state.page);
      options.headers = headers;
      return fetch(path, options);
    },
  };
  Object.defineProperty(kind, "page", {
    get: function () {
      return state.page;
    },
  });

  window.artifact = Object.freeze({
    storage: guest ? browserStore() : serverStore("/_artifact/storage"),
    shared: shared,
    room: room,
    kind: kind,
    me: me,
  });

  function data(e) {
    try {
      return JSON.parse(e.data);
    } catch (err) {
      return null;
    }
  }

  source = new EventSource("/_artifact/events?who=" + who + "&name=" + encodeURIComponent(state.name));
  source.addEventListener("version", function (e) {
    if (state.version === null) state.version = e.data;
    else if (state.version !== e.data) window.location.reload();
  });
  source.addEventListener("hello", function (e) {
    var hello = data(e) || {};
    state.page = hello.page;
    state.people = hello.people || [];
    state.canSend = !!hello.change;
    tell(state.listeners.people, room.people());
    if (hello.you && hello.you.name !== state.name) postName().catch(function () {});
    pump();
  });
  source.addEventListener("people", function (e) {
    state.people = data(e) || [];
    tell(state.listeners.people, room.people());
  });
  source.addEventListener("message", function (e) {
    tell(state.listeners.message, data(e));
  });
  source.addEventListener("access", function (e) {
    state.canSend = !!(data(e) || {}).change;
  });
  source.addEventListener("shared", function (e) {
    var key = (data(e) || {}).key;
    shared.get(key).then(
      function (value) {
        tell(state.listeners.change, { key: key, value: value });
      },
      function (error) {
        console.error(error);
      }
    );
  });
  source.addEventListener("error", function () {
    state.page = null;
  });
})();
