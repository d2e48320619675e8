// Starting `census serve` in a fresh folder, and plain HTTP requests to it
// with every header under the test's control.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';

// Starts the command (census and any emulator before it) as `serve --port 0`
// (or with the given arguments) in a new folder holding the given files (or
// in the given one); resolves once it has printed its address and its
// launch file: url is the launch address the file leads to.
export async function startServer(command, files = {}, { dir = null, args = ['--port', '0'] } = {}) {
  dir ??= mkdtempSync(join(tmpdir(), 'census-serve-'));
  for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), content);
  const child = spawn(command[0], [...command.slice(1), 'serve', ...args], {
    cwd: dir,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  let launch = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no address within 60 s:\n' + log)), 60000);
    child.stderr.on('data', (chunk) => {
      log += chunk;
      const file = /census: to go in, open (.+) in a browser within two minutes/.exec(log);
      if (file && !launch) {
        clearTimeout(timer);
        launch = file[1];
        resolve(launchIn(file[1]));
      }
    });
    child.on('exit', (code) => reject(new Error(`census serve ended (${code}):\n` + log)));
  });
  const port = Number(new URL(url).port);
  return {
    dir,
    url,
    port,
    child,
    launch,
    log: () => log,
    read: (name) => (existsSync(join(dir, name)) ? readFileSync(join(dir, name), 'latin1') : null),
    write: (name, content) => writeFileSync(join(dir, name), content),
  };
}

// The launch file census names or a browser is handed, as a path here:
// under Wine it is a Windows path, or a file: address.
export function launchFile(given) {
  const path = given.trim().replace(/^file:\/\//, '');
  return /^[A-Za-z]:\\/.test(path) ? spawnSync('winepath', ['-u', path], { encoding: 'utf8' }).stdout.trim() : path;
}

// The launch address a launch file leads to.
export function launchIn(file) {
  return /url=(http:\/\/127\.0\.0\.1:\d+\/launch\/[0-9a-f]{32})"/.exec(readFileSync(launchFile(file), 'utf8'))[1];
}

// One request on its own connection: resolves to its status, headers and body.
export function request(port, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const sent = { Host: `127.0.0.1:${port}`, Connection: 'close', ...headers };
    if (body !== undefined) sent['Content-Length'] = Buffer.byteLength(body);
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: sent, setHost: false },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// The root of the pages ("/s/SECRET"), which the launch address leads to.
export async function logIn(server) {
  const answer = await request(server.port, { path: new URL(server.url).pathname });
  if (answer.status !== 303) throw new Error('the launch was not taken: ' + answer.status);
  return answer.headers.location.replace(/\/$/, '');
}

export function versionOn(page) {
  return /name="version" value="([^"]*)"/.exec(page)[1];
}

// The fields of a list form: each state's four figures from rows of a table.
export function listForm(version, rows) {
  const fields = new URLSearchParams({ version });
  rows.forEach((figures, i) => {
    ['total', 'male', 'female', 'youth'].forEach((name, f) => fields.append(`s${i + 1}-${name}`, String(figures[f])));
  });
  return fields.toString();
}

export function check(condition, what) {
  if (!condition) throw new Error('failed: ' + what);
  console.log('ok - ' + what);
}
