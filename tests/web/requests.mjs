// The browser journey's requests, without a browser: run against census on
// Linux and against census.exe under Wine. Usage:
//   node requests.mjs [EMULATOR] CENSUS
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import vm from 'node:vm';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { startServer, request, logIn, versionOn, listForm, check, launchFile } from './serve_helpers.mjs';

// Under AddressSanitizer freed memory waits in a quarantine before it is
// used again: what is measured below is what the server holds.
process.env.ASAN_OPTIONS = `${process.env.ASAN_OPTIONS ? process.env.ASAN_OPTIONS + ':' : ''}quarantine_size_mb=0`;
const command = process.argv.slice(2).map((word, i, all) => (i === all.length - 1 ? resolve(word) : word));
const underEmulator = command.length > 1;
const server = await startServer(command);
const launch = new URL(server.url).pathname;
const root = await logIn(server);
const own = { 'Sec-Fetch-Site': 'same-origin' };
const form = { ...own, 'Content-Type': 'application/x-www-form-urlencoded' };
const eol = underEmulator ? '\r\n' : '\n';

try {
  const second = spawnSync(command[0], [...command.slice(1), 'serve', '--port', String(server.port)],
    { cwd: mkdtempSync(join(tmpdir(), 'census-elsewhere-')), encoding: 'utf8', timeout: 60000 });
  check(second.status === 2 &&
    second.stderr.includes(`census: cannot listen on 127.0.0.1:${server.port}: the port is in use by another program`),
    'a second census serve on the port fails with status 2 and the reason');
  check((await request(server.port)).status === 403, 'outside the root a page is refused');
  check((await request(server.port, { path: launch })).status === 403, 'a launch address works once');
  const page = await request(server.port, { path: root + '/lists/3' });
  check(page.status === 200 && page.body.includes('aria-label="Kebbi total"'), 'list 3 is a form');
  const version = versionOn(page.body);
  const rows = [[100, 60, 40, 30], [200, 120, 80, 50], [300, 150, 150, 70], [400, 200, 200, 90]];

  const bad = listForm(version, rows).replace('s2-male=120', 's2-male=12x');
  const refused = await request(server.port, { method: 'POST', path: root + '/lists/3', headers: form, body: bad });
  check(refused.status === 422 && refused.body.includes("&#39;12x&#39; is not a whole number"),
    'a bad figure is shown at its field');
  check(server.read('Loc-datas0.dat') === null, 'and no file is written');

  const saved = await request(server.port, { method: 'POST', path: root + '/lists/3', headers: form, body: listForm(version, rows) });
  check(saved.status === 303 && saved.headers.location === root + '/lists/3?saved', 'the corrected list is saved');
  const labels = ['Kebi', 'Zamfara', 'Katsina', 'Jigawa'];
  const expected = rows.map((r, i) => `${labels[i]} ${r.join(' ')}${eol}`).join('');
  check(server.read('Loc-datas0.dat') === expected, 'the file is what the dialogue writes');
  const listing = spawnSync(command[0], command.slice(1), { cwd: server.dir, input: '1\n7\n-1\n', encoding: 'latin1' });
  check(listing.stdout.includes('300') && listing.stdout.includes('Katsina'), "the dialogue's option 7 lists them");

  const stale = listForm(version, rows).replace('s4-total=400', 's4-total=401');
  const conflict = await request(server.port, { method: 'POST', path: root + '/lists/3', headers: form, body: stale });
  check(conflict.status === 409 && conflict.body.includes('keep mine: 401') && server.read('Loc-datas0.dat') === expected,
    'a form of an older version that changes a saved figure is a conflict, and nothing is saved');

  const facility = new URLSearchParams({ version: 'absent', a1: 'Kano', a2: 'Clinic', a3: 'Hospital', a4: 'Park', a5: 'Office', a6: '10/12/2026' });
  const answers = await request(server.port, { method: 'POST', path: root + '/facility', headers: form, body: facility.toString() });
  check(answers.status === 303 && server.read('Recs-Loc.dat').includes(':: Park' + eol), 'the facility answers are saved');

  const csv = 'list,label,total,male,female,youth\r\n3,Kebi,1,1,0,0\r\n3,Zamfara,2,1,1,0\r\n3,Katsina,3,2,1,0\r\n3,Jigawa,4,2,2,0\r\n';
  const upload = (name, extra = '') => `${extra}--b0undary\r\nContent-Disposition: form-data; name="${name}"; filename="x.csv"\r\n\r\n${csv}\r\n--b0undary--\r\n`;
  const multipart = { ...own, 'Content-Type': 'multipart/form-data; boundary=b0undary' };
  const preview = await request(server.port, { method: 'POST', path: root + '/import', headers: multipart, body: upload('file') });
  check(preview.status === 200 && preview.body.includes('16 figures would change'), 'an import shows what would change');
  const v3 = /name="version3" value="([^"]*)"/.exec(preview.body)[1];
  const apply = upload('csv', `--b0undary\r\nContent-Disposition: form-data; name="version3"\r\n\r\n${v3}\r\n`);
  const applied = await request(server.port, { method: 'POST', path: root + '/import/apply', headers: multipart, body: apply });
  check(applied.status === 303 && applied.headers.location === `${root}/import?saved=3` &&
    server.read('Loc-datas0.dat').startsWith('Kebi 1 1 0 0' + eol), 'and applies it, its result a page of its own');
  const history = await request(server.port, { path: root + '/history' });
  check(history.status === 200 && history.body.includes('Save 3, ') && history.body.includes('by serve'),
    'the history holds the three saves');
  const asked = await request(server.port, { method: 'POST', path: root + '/history/restore', headers: form, body: 'number=3' });
  check(asked.status === 200 && asked.body.includes('Loc-datas0.dat: would be put back as before save 3') &&
    asked.body.includes('name="confirm" value="yes"') && server.read('Loc-datas0.dat').startsWith('Kebi 1 1 0 0'),
    'a restore first shows what it would change, and changes nothing');
  // The confirm carries the versions of the files its preview showed.
  const confirmOf = (page) => [...page.matchAll(/<input type="hidden" name="([^"]*)" value="([^"]*)">/g)]
    .map(([, name, value]) => `${encodeURIComponent(name)}=${encodeURIComponent(value)}`).join('&');
  const confirm = confirmOf(asked.body);
  check(confirm.includes('version-Loc-datas0.dat='), 'its confirm names the version of each file it showed');
  // A save after the preview (another tab, the dialogue) is never undone unseen.
  const applied3 = server.read('Loc-datas0.dat');
  server.write('Loc-datas0.dat', applied3.replace('Kebi 1 1 0 0', 'Kebi 9 5 4 0'));
  const late = await request(server.port, { method: 'POST', path: root + '/history/restore', headers: form, body: confirm });
  check(late.status === 409 && late.body.includes('a file changed since') && server.read('Loc-datas0.dat').startsWith('Kebi 9 5 4 0'),
    'a confirm from a preview older than the files restores nothing and shows what Restore would change now');
  const restored = await request(server.port, { method: 'POST', path: root + '/history/restore', headers: form, body: confirmOf(late.body) });
  check(restored.status === 303 && restored.headers.location === `${root}/history?restored=4` &&
    server.read('Loc-datas0.dat') === expected, 'a restore puts the list back as before the import, and leads to its result');
  const result = await request(server.port, { path: restored.headers.location });
  check(result.status === 200 && result.body.includes('Restored, as save 4') && result.body.includes('name="number" value="4"') &&
    result.body.includes('Undo this restore'), 'which offers to undo it; a reload of it restores nothing');
  const noSuch = await request(server.port, { method: 'POST', path: root + '/history/restore', headers: form, body: 'number=99' });
  check(noSuch.status === 404 && noSuch.body.includes('numbered 1 to 4'), 'a save that does not exist is said so');

  const crossSite = await request(server.port, { method: 'POST', path: root + '/lists/3', body: listForm(version, rows),
    headers: { Origin: 'http://127.0.0.1:9', 'Content-Type': 'application/x-www-form-urlencoded' } });
  check(crossSite.status === 403, 'a form from another port is refused');
  const rebound = await request(server.port, { path: root + '/', headers: { Host: `attacker.example:${server.port}` } });
  check(rebound.status === 421, 'a rebinding host name is refused');
  for (const path of ['/', '/grid', '/check', '/report', '/export.csv', '/export.json', '/export.dhis2.json', '/export.adx',
    '/import', '/facility']) {
    const answer = await request(server.port, { path: root + path });
    check(answer.status === 200 && answer.headers['content-security-policy'].startsWith("default-src 'none'"), `${path} answers`);
  }
  await new Promise((done) => setTimeout(done, 300));  // the log is written within 0.1 s
  const requestLines = server.log().split('\n').filter((line) => / (GET|POST) /.test(line));
  check(requestLines.length >= 10 && !server.log().includes(root.slice(3)) && !server.log().includes(launch.slice(8)),
    'a line per request, none with a secret');

  // One rule for a figure and an answer: each typed text through the
  // page's own script and through a save, which must say the same.
  const script = (await request(server.port, { path: root + '/form.js' })).body;
  const context = { document: { addEventListener() {} } };
  vm.runInNewContext(script + '\nthis.rules = censusTyping;', context);
  const unescape = (text) => text.replaceAll('&#39;', "'").replaceAll('&quot;', '"').replaceAll('&lt;', '<')
    .replaceAll('&gt;', '>').replaceAll('&amp;', '&');
  const fieldError = (page, id) => unescape(new RegExp(`id="${id}-error">([^<]*)</span>`).exec(page)?.[1] ?? '');
  const figures = ['12x', '2147483648', '-2147483649', ' 12\t', '+5', '1.5', '12\u00a0', '\u2003 12', '\u3000',
    '\ufeff12', '1\u20282', '\u0661\u0662', '\uff11', '1\u200b2', '<b>'];
  for (const typed of figures) {
    const saved = await request(server.port, { method: 'POST', path: root + '/lists/3', headers: form,
      body: listForm('x', rows).replace('s1-total=100', 's1-total=' + encodeURIComponent(typed)) });
    const server_says = saved.status === 422 ? fieldError(saved.body, 's1-total') : '';
    const page_says = context.rules.figureProblem(typed);
    check(server_says === page_says && (saved.status === 422) === (page_says !== ''),
      `the figure ${JSON.stringify(typed)}: page and server both say ${JSON.stringify(page_says)} (${saved.status} ${server_says})`);
  }
  for (const typed of ['Park', 'H\u00f4pital', 'Green Park', 'Green\u00a0Park', 'Park\u200b', '\u3000', 'a\tb']) {
    const fields = new URLSearchParams({ a1: 'Kano', a2: 'Clinic', a3: 'Hospital', a4: typed, a5: 'Office', a6: '10/12/2026' });
    const saved = await request(server.port, { method: 'POST', path: root + '/facility', headers: form, body: fields.toString() });
    const server_says = saved.status === 422 ? fieldError(saved.body, 'a4') : '';
    const page_says = context.rules.answerProblem(typed);
    check(server_says === page_says && (saved.status === 422) === (page_says !== ''),
      `the answer ${JSON.stringify(typed)}: page and server both say ${JSON.stringify(page_says)} (${saved.status} ${server_says})`);
  }

  // Strangers' uploads: 400 connections each sending 1 MiB to a page without
  // the root are refused on their header and their bodies never kept; the
  // operator is answered meanwhile, and the server stays small.
  const peakOfServer = () => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${server.child.pid}/status`, 'utf8'))[1]);
  const before = underEmulator ? 0 : peakOfServer();
  const megabyte = Buffer.alloc(1024 * 1024, 'x');
  const uploads = Array.from({ length: 400 }, () => new Promise((done) => {
    const socket = net.connect(server.port, '127.0.0.1', () => {
      socket.write(`POST /import HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nContent-Length: ${megabyte.length}\r\n\r\n`);
      socket.write(megabyte, () => socket.end());
    });
    let answer = '';
    socket.on('data', (chunk) => (answer += chunk));
    socket.on('error', () => done(answer));
    socket.on('close', () => done(answer));
  }));
  const meanwhile = await request(server.port, { path: root + '/' });
  const refusals = await Promise.all(uploads);
  check(meanwhile.status === 200, 'the operator is answered while strangers upload');
  check(refusals.every((answer) => answer === '' || answer.startsWith('HTTP/1.1 403')),
    'every stranger\'s upload is refused (or closed) on its header');
  if (!underEmulator) {
    // Under the sanitizers the server starts larger: there what the uploads
    // add is what counts.
    const sanitized = readFileSync(`/proc/${server.child.pid}/maps`, 'utf8').includes('libasan');
    const peak = peakOfServer();
    check(sanitized ? peak - before < 24 * 1024 : peak < 32 * 1024,
      `400 strangers' uploads of 1 MiB: the server's peak memory ${peak} KiB (${before} KiB before) stays under 32 MiB`);
  }
  // A flood of requests reaches the operator's terminal as at most 50
  // lines a second, and a count of the rest.
  const linesBefore = server.log().split('\n').length;
  const flooding = Date.now();
  for (let batch = 0; batch < 10; batch += 1) {
    // Thirty at a time: strangers may hold no more than 64 connections.
    await Promise.all([...Array(30).keys()].map(() => request(server.port, { path: '/' })));
  }
  const seconds = Math.ceil((Date.now() - flooding) / 1000) + 1;
  await new Promise((done) => setTimeout(done, 300));
  const flood = server.log().split('\n').slice(linesBefore - 1);
  const shown = flood.filter((line) => / GET \/ 403 /.test(line)).length;
  const unshown = flood.map((line) => /^census: (\d+) more requests? not shown/.exec(line)).filter(Boolean)
    .reduce((sum, found) => sum + Number(found[1]), 0);
  check(unshown > 0 && shown <= 50 * seconds, `300 requests in ${seconds} s at most: ${shown} lines shown, ${unshown} counted`,
    flood.slice(-5).join('\n'));
} finally {
  const stopped = new Promise((resolve) => server.child.on('exit', (code, signal) => resolve({ code, signal })));
  const started = Date.now();
  server.child.kill('SIGTERM');
  const { code } = await stopped;
  if (!underEmulator) {
    check(code === 0 && Date.now() - started < 2500, 'SIGTERM stops it with status 0');
    check(!existsSync(launchFile(server.launch)), 'and its launch file is gone with it');
  }
}
