'use strict';
// Stand-in timing server for the Zelvarion shell: a race clock and a finish list.
// Node built-ins only. Usage: node server.js [port]   (default 8787)
// Data lives in zelvarion-timing.json in ZELVARION_DATA_DIR, else in the user's data folder
// ($XDG_DATA_HOME/zelvarion, by default ~/.local/share/zelvarion; on Windows
// %LOCALAPPDATA%\zelvarion): the program's own folder may belong to root or be read-only.

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const HOST = '127.0.0.1';
const DEFAULT_PORT = 8787;
const DATA_FILE_NAME = 'zelvarion-timing.json';
const MAX_BODY_BYTES = 16 * 1024;
const MAX_BIB_LENGTH = 8;

function parsePort(text) {
    if (text === undefined) return DEFAULT_PORT;
    if (!/^[0-9]{1,5}$/.test(text)) return null;
    const port = Number(text);
    return port >= 1 && port <= 65535 ? port : null;
}

const port = parsePort(process.argv[2]);
if (port === null) {
    process.stderr.write(`server.js: invalid port "${process.argv[2]}"\n`);
    process.exit(2);
}

function userDataFolder() {
    const local = process.env.LOCALAPPDATA;
    if (process.platform === 'win32' && local && path.isAbsolute(local)) {
        return path.join(local, 'zelvarion');
    }
    const xdg = process.env.XDG_DATA_HOME;
    const base = xdg && path.isAbsolute(xdg) ? xdg : path.join(os.homedir(), '.local', 'share');
    return path.join(base, 'zelvarion');
}

const dataDir = process.env.ZELVARION_DATA_DIR || userDataFolder();
const dataFile = path.join(dataDir, DATA_FILE_NAME);

function emptyRace() {
    return { raceStart: null, finishers: [] };
}

function isValidRace(value) {
    return value !== null && typeof value === 'object' &&
        (value.raceStart === null || Number.isFinite(value.raceStart)) &&
        Array.isArray(value.finishers) &&
        value.finishers.every((f) => f && typeof f.bib === 'string' && Number.isFinite(f.time));
}

function loadRace() {
    let text;
    try {
        text = fs.readFileSync(dataFile, 'utf8');
    } catch (err) {
        if (err.code === 'ENOENT') return emptyRace();
        throw err;
    }
    try {
        const race = JSON.parse(text);
        if (isValidRace(race)) return race;
    } catch (err) {
        // falls through: the unreadable file is kept aside, never overwritten
    }
    const aside = `${dataFile}.unreadable-${Date.now()}`;
    fs.renameSync(dataFile, aside);
    process.stderr.write(`server.js: unreadable data file moved to ${aside}\n`);
    return emptyRace();
}

// A crash or power loss leaves either the old or the new file, never a torn one.
function saveRace(race) {
    const temporary = `${dataFile}.${process.pid}.tmp`;
    const fd = fs.openSync(temporary, 'w', 0o644);
    try {
        fs.writeSync(fd, JSON.stringify(race, null, 2) + '\n');
        fs.fsyncSync(fd);
    } finally {
        fs.closeSync(fd);
    }
    fs.renameSync(temporary, dataFile);
    try {
        const dirFd = fs.openSync(dataDir, 'r');
        try {
            fs.fsyncSync(dirFd);
        } finally {
            fs.closeSync(dirFd);
        }
    } catch (err) {
        // folders cannot be synced everywhere (Windows); the rename itself is done
    }
}

let race;
try {
    fs.mkdirSync(dataDir, { recursive: true });
    race = loadRace();
} catch (err) {
    process.stderr.write(`server.js: cannot read ${dataFile}: ${err.message}\n`);
    process.exit(1);
}

function snapshot() {
    return {
        status: 'ok',
        serverTime: Date.now(),
        raceStart: race.raceStart,
        finishers: race.finishers,
    };
}

function send(res, status, type, body, extraHeaders = {}) {
    res.writeHead(status, {
        'Content-Type': type,
        'Content-Length': Buffer.byteLength(body),
        'Cache-Control': 'no-store',
        ...extraHeaders,
    });
    res.end(body);
}

function sendJson(res, status, value, extraHeaders = {}) {
    send(res, status, 'application/json; charset=utf-8', JSON.stringify(value), extraHeaders);
}

// Only the timing page itself (or a client without an Origin, such as curl) may change data.
function isSameOrigin(req) {
    const origin = req.headers.origin;
    return origin === undefined ||
        origin === `http://localhost:${port}` || origin === `http://${HOST}:${port}`;
}

function readJsonBody(req) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        let size = 0;
        req.on('data', (chunk) => {
            size += chunk.length;
            if (size > MAX_BODY_BYTES) {
                reject(Object.assign(new Error('Anfrage zu groß'), { status: 413 }));
                req.destroy();
                return;
            }
            chunks.push(chunk);
        });
        req.on('end', () => {
            const text = Buffer.concat(chunks).toString('utf8');
            if (text.trim() === '') return resolve({});
            try {
                resolve(JSON.parse(text));
            } catch (err) {
                reject(Object.assign(new Error('Ungültiges JSON'), { status: 400 }));
            }
        });
        req.on('error', reject);
    });
}

function commit(change) {
    const before = JSON.stringify(race);
    change();
    try {
        saveRace(race);
    } catch (err) {
        race = JSON.parse(before);
        throw Object.assign(new Error(`Speichern fehlgeschlagen: ${err.message}`), { status: 500 });
    }
}

const actions = {
    '/api/start': () => {
        if (race.raceStart !== null) {
            throw Object.assign(new Error('Das Rennen läuft bereits'), { status: 409 });
        }
        commit(() => { race.raceStart = Date.now(); });
    },
    '/api/finish': (body) => {
        const bib = typeof body.bib === 'string' ? body.bib.trim()
            : Number.isInteger(body.bib) ? String(body.bib) : '';
        if (!/^[0-9A-Za-z]+$/.test(bib) || bib.length > MAX_BIB_LENGTH) {
            throw Object.assign(new Error('Ungültige Startnummer'), { status: 400 });
        }
        if (race.raceStart === null) {
            throw Object.assign(new Error('Das Rennen wurde noch nicht gestartet'), { status: 409 });
        }
        if (race.finishers.some((f) => f.bib === bib)) {
            throw Object.assign(new Error(`Startnummer ${bib} ist bereits im Ziel`), { status: 409 });
        }
        const time = Math.max(0, Date.now() - race.raceStart);
        commit(() => { race.finishers.push({ bib, time }); });
    },
    '/api/reset': () => {
        commit(() => { race = emptyRace(); });
    },
};

async function handle(req, res) {
    const url = new URL(req.url, `http://${HOST}:${port}`);
    if (url.pathname === '/state') {
        if (req.method !== 'GET' && req.method !== 'HEAD') {
            return sendJson(res, 405, { error: 'Methode nicht erlaubt' }, { Allow: 'GET, HEAD' });
        }
        return sendJson(res, 200, snapshot(), { 'Access-Control-Allow-Origin': '*' });
    }
    if (url.pathname === '/' || url.pathname === '/index.html') {
        if (req.method !== 'GET' && req.method !== 'HEAD') {
            return send(res, 405, 'text/plain; charset=utf-8', 'Methode nicht erlaubt\n',
                { Allow: 'GET, HEAD' });
        }
        return send(res, 200, 'text/html; charset=utf-8', TIMING_PAGE);
    }
    const action = actions[url.pathname];
    if (action === undefined) {
        return send(res, 404, 'text/plain; charset=utf-8', 'Nicht gefunden\n');
    }
    if (req.method !== 'POST') {
        return sendJson(res, 405, { error: 'Methode nicht erlaubt' }, { Allow: 'POST' });
    }
    if (!isSameOrigin(req)) {
        return sendJson(res, 403, { error: 'Fremde Herkunft' });
    }
    try {
        action(await readJsonBody(req));
        sendJson(res, 200, snapshot());
    } catch (err) {
        if (res.headersSent || res.destroyed) return;
        sendJson(res, err.status || 500, { error: err.message });
    }
}

const TIMING_PAGE = `<!DOCTYPE html>
<html lang="de">
<head>
  <meta charset="utf-8">
  <title>Zelvarion Zeitnahme</title>
  <style>
    body { margin: 0; font-family: sans-serif; background: #0a1224; color: #e8ecf5; }
    main { max-width: 720px; margin: 0 auto; padding: 24px; }
    h1 { font-size: 22px; margin: 0 0 16px; }
    .clock { font: bold 64px monospace; text-align: center; padding: 16px;
             background: #121d38; border-radius: 8px; }
    .row { display: flex; gap: 8px; margin: 16px 0; }
    input { flex: 1; font-size: 20px; padding: 8px; border-radius: 6px; border: 1px solid #1d2b4e; }
    button { font-size: 16px; padding: 8px 16px; border: 0; border-radius: 6px;
             background: #3b82f6; color: white; cursor: pointer; }
    button.secondary { background: #1d2b4e; }
    #message { min-height: 1.4em; color: #fca5a5; }
    table { width: 100%; border-collapse: collapse; }
    th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid #1d2b4e; }
    td.time { font-family: monospace; }
  </style>
</head>
<body>
  <main>
    <h1>Zelvarion Zeitnahme</h1>
    <div class="clock" id="clock">--:--:--.-</div>
    <div class="row">
      <button id="start">Rennen starten</button>
      <button id="reset" class="secondary">Zurücksetzen</button>
    </div>
    <form class="row" id="finish">
      <input id="bib" placeholder="Startnummer" autocomplete="off" maxlength="${MAX_BIB_LENGTH}">
      <button type="submit">Zieleinlauf erfassen</button>
    </form>
    <div id="message"></div>
    <table>
      <thead><tr><th>Platz</th><th>Startnummer</th><th>Zeit</th></tr></thead>
      <tbody id="finishers"></tbody>
    </table>
  </main>
  <script>
    let state = { raceStart: null, finishers: [] };
    let offset = 0;

    function format(ms) {
      const tenths = Math.floor(ms / 100);
      const h = Math.floor(tenths / 36000);
      const m = Math.floor(tenths / 600) % 60;
      const s = Math.floor(tenths / 10) % 60;
      const pad = (n) => String(n).padStart(2, "0");
      return pad(h) + ":" + pad(m) + ":" + pad(s) + "." + (tenths % 10);
    }

    function show(next) {
      state = next;
      offset = next.serverTime - Date.now();
      const body = document.getElementById("finishers");
      body.replaceChildren(...next.finishers.map((f, i) => {
        const row = document.createElement("tr");
        for (const [text, cls] of [[i + 1 + ".", ""], [f.bib, ""], [format(f.time), "time"]]) {
          const cell = document.createElement("td");
          cell.textContent = text;
          cell.className = cls;
          row.append(cell);
        }
        return row;
      }));
      document.getElementById("start").disabled = next.raceStart !== null;
    }

    function tick() {
      const clock = document.getElementById("clock");
      clock.textContent = state.raceStart === null
        ? "--:--:--.-" : format(Math.max(0, Date.now() + offset - state.raceStart));
    }

    async function refresh() {
      try {
        const response = await fetch("/state");
        if (response.ok) show(await response.json());
      } catch (e) {
        // the next refresh tries again
      }
    }

    async function post(path, body) {
      const message = document.getElementById("message");
      message.textContent = "";
      try {
        const response = await fetch(path, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(body || {}),
        });
        const answer = await response.json();
        if (response.ok) show(answer); else message.textContent = answer.error;
        return response.ok;
      } catch (e) {
        message.textContent = "Server nicht erreichbar";
        return false;
      }
    }

    document.getElementById("start").onclick = () => post("/api/start");
    // A second click confirms; the shell may replace window.confirm in its web view.
    let resetArmed = null;
    document.getElementById("reset").onclick = (event) => {
      const button = event.currentTarget;
      if (resetArmed !== null) {
        clearTimeout(resetArmed);
        resetArmed = null;
        button.textContent = "Zurücksetzen";
        post("/api/reset");
        return;
      }
      button.textContent = "Wirklich alle Zeiten löschen?";
      resetArmed = setTimeout(() => {
        resetArmed = null;
        button.textContent = "Zurücksetzen";
      }, 3000);
    };
    document.getElementById("finish").onsubmit = async (event) => {
      event.preventDefault();
      const input = document.getElementById("bib");
      if (await post("/api/finish", { bib: input.value })) input.value = "";
      input.focus();
    };

    refresh();
    setInterval(refresh, 2000);
    setInterval(tick, 100);
    document.getElementById("bib").focus();
  </script>
</body>
</html>
`;

const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => {
        process.stderr.write(`server.js: ${err.stack || err}\n`);
        if (!res.headersSent) sendJson(res, 500, { error: 'Interner Fehler' });
        else res.destroy();
    });
});

server.on('error', (err) => {
    process.stderr.write(`server.js: cannot listen on ${HOST}:${port}: ${err.message}\n`);
    process.exit(1);
});

server.listen(port, HOST, () => {
    process.stdout.write(`Zelvarion timing server on http://localhost:${port} (data: ${dataFile})\n`);
});

// Every change is already on disk, so stopping only has to let go of the port.
function stop() {
    server.close(() => process.exit(0));
    if (typeof server.closeAllConnections === 'function') server.closeAllConnections();
    // Older runtimes cannot drop idle keep-alive connections; do not wait for them.
    setTimeout(() => process.exit(0), 1000).unref();
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
