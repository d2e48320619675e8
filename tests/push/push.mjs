// census push against a DHIS2 stand-in of the tests' own: an HTTPS server
// whose certificate comes from a certificate authority made here with
// openssl. It checks each request as DHIS2 would take it (the path, the
// content type, the ApiToken header, the data value set) and answers, by
// the first word of the path census was given, with an import summary, one
// with conflicts, 401, 409, no answer at all, or a certificate census must
// not trust. Usage:
//   node push.mjs [EMULATOR] CENSUS
// Under an emulator (census.exe under Wine, through WinHTTP) the cases that
// need the test's own certificate authority are left out: Windows trusts
// its own store alone, and the stand-in's certificate must be refused. So
// is the slow server: Wine's WinHTTP does not keep to its timeouts.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import https from 'node:https';
import http from 'node:http';
import { startServer, logIn, request } from '../web/serve_helpers.mjs';
import { serverOf, keyOf, importAs, exportAs, orgUnitsAs, answerOf, releases, stampOf } from './releases.mjs';

const command = process.argv.slice(2).map((word, i, all) => (i === all.length - 1 ? resolve(word) : word));
const underEmulator = command.length > 1;
const dir = mkdtempSync(join(tmpdir(), 'census-push-'));
const token = 'd2pat_census0test0token0never0shown0123456789';
// From 2.41.0 on DHIS2 makes tokens of a second kind, "d2p_", 44 letters and
// digits and a checksum, and takes both kinds (dhis2-core 2.41.0,
// dhis-api/src/main/java/org/hisp/dhis/security/apikey/ApiTokenType.java
// lines 39-40 and fromToken, line 64).
const tokenV2 = 'd2p_census0test0token0of0the0second0kind0012a1B2c3';
const tokensOf = (word) => (serverOf(word)?.release.tokensV2 ? [token, tokenV2] : [token]);
const signedIn = (req, word) => tokensOf(word).some((t) => req.headers.authorization === `ApiToken ${t}`);
// The year census pushes where no period is given: this one.
const thisYear = String(new Date().getFullYear());
let failures = 0;

function check(condition, what, detail = '') {
  console.log(`${condition ? 'ok' : 'FAILED'}: ${what}`);
  if (!condition) {
    failures += 1;
    if (detail) console.log(detail);
  }
}

// A certificate authority (or the one of authority) and a certificate
// from it, for 127.0.0.1 unless other names are given, valid for two days
// (or, for -1, expired since yesterday).
function makeCertificate(name, altNames = 'IP:127.0.0.1,DNS:localhost', authority = name, days = '2') {
  const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  if (authority === name) {
    openssl('req', '-x509', ...key, '-keyout', `${name}-ca.key`, '-out', `${name}-ca.pem`, '-days', '2',
      '-subj', `/CN=census test ${name} authority`);
  }
  writeFileSync(join(dir, `${name}.ext`), `subjectAltName=${altNames}\nbasicConstraints=CA:FALSE\n`);
  openssl('req', ...key, '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', '/CN=127.0.0.1');
  openssl('x509', '-req', '-in', `${name}.csr`, '-CA', `${authority}-ca.pem`, '-CAkey', `${authority}-ca.key`,
    '-CAcreateserial', '-out', `${name}.pem`, '-days', days, '-extfile', `${name}.ext`);
  return { key: readFileSync(join(dir, `${name}.key`)), cert: readFileSync(join(dir, `${name}.pem`)) };
}

const summary = (values) => ({
  responseType: 'ImportSummary', status: 'SUCCESS', description: 'Import process completed successfully',
  importCount: { imported: values, updated: 0, ignored: 0, deleted: 0 }, conflicts: [],
});
// As newer servers answer: the summary wrapped, with conflicts.
const wrapped = (status, httpStatusCode) => ({
  httpStatus: httpStatusCode === 200 ? 'OK' : 'Conflict', httpStatusCode, status,
  message: 'An error occurred, please check import summary.',
  response: {
    responseType: 'ImportSummary', status,
    importCount: { imported: 6, updated: 0, ignored: 2, deleted: 0 },
    conflicts: [
      { object: 'NG-ZA', objects: { orgUnit: 'NG-ZA' }, value: 'Org unit not found or not accessible', errorCode: 'E7610' },
      { object: 'POP_YOUTH', value: 'Data element not found\u001b[31m or not accessible', errorCode: 'E7611' },
    ],
  },
});

// What the stand-in saw last, and how it answers each first word of the path.
const seen = [];
// The values it holds, as DHIS2 keeps them: by data element, period, org
// unit and combo ("default" where the value names none).
const stored = new Map();
function store(body) {
  for (const v of JSON.parse(body).dataValues) stored.set(keyOf(v), v);
}
// GET /api/dataValueSets: the query's ids are read in inputIdScheme and
// its kin for one kind (else as UIDs), the answer's written in idScheme and
// its kin (DataValueSetQueryParams.java 2.40.3 lines 94-104; in dhis-api's
// datavalue/DataExportParams.java 2.43.0 lines 229-233). The stand-in knows
// its data set by code alone.
function answerGet(url, res, word) {
  const q = url.searchParams;
  const inputScheme = (kind) => q.get(`input${kind}IdScheme`) ?? q.get('inputIdScheme') ?? 'UID';
  const fine = q.get('dataSet') === 'CENSUS_POP' && inputScheme('DataSet') === 'CODE' &&
    inputScheme('OrgUnit') === 'CODE' && q.get('idScheme') === 'CODE';
  if (!fine) return send(res, 409, { httpStatus: 'Conflict', status: 'ERROR', message: 'Data set not found or not accessible' });
  const server = serverOf(word) ?? { release: releases['v2.40.3'] };
  return send(res, ...exportAs(server, serverOf(word) ? storeOf(word) : word === 'ok' ? stored : new Map(), q));
}
// 2.43 and later say WARNING, with 200, where some values were refused and
// others stored, every stored one counted as updated; a value not valid
// for its data element's type is refused by its index (DataEntrySummary.java
// 2.43.0 lines 112 and 118; DefaultDataEntryService.java line 742, E8122
// "Value #{0} value `{1}` is no valid {2}: {3}", ErrorCode.java line 709).
const partial = answerOf(releases['v2.43'], {
  responseType: 'ImportSummary', status: 'WARNING',
  importCount: { imported: 0, updated: 7, ignored: 1, deleted: 0 },
  rejectedIndexes: [5],
  conflicts: [{ objects: { args: '5-0-INTEGER_POSITIVE-value_not_positive_integer' },
    value: 'Value #5 value `0` is no valid INTEGER_POSITIVE: value_not_positive_integer', errorCode: 'E8122', indexes: [5] }],
})[1];
const answers = {
  ok: (res, values, body) => { store(body); send(res, 200, summary(values)); },
  warning: (res) => send(res, 200, wrapped('WARNING', 200)),
  partial: (res) => send(res, 200, partial),
  unauthorized: (res) => send(res, 401, { httpStatus: 'Unauthorized', httpStatusCode: 401, status: 'ERROR', message: 'Unauthorized' }),
  slow: () => {},
  html: (res) => { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end('<html>login</html>'); },
};
// What each release's server holds, by the word that names it.
const releaseStores = new Map();
function storeOf(word) {
  if (!releaseStores.has(word)) releaseStores.set(word, new Map());
  return releaseStores.get(word);
}

function send(res, status, document) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(document));
}
function handle(req, res) {
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (chunk) => { body += chunk; });
  req.on('end', () => {
    const url = new URL(req.url, 'http://x');
    const [, word, ...rest] = url.pathname.split('/');
    let values = -1;
    try { values = JSON.parse(body).dataValues.length; } catch { /* checked below */ }
    seen.push({ method: req.method, path: '/' + rest.join('/'), query: url.search, type: req.headers['content-type'],
      authorization: req.headers.authorization, values, body });
    // As DHIS2 answers a request without a session or token: off to its login page.
    if (word === 'login' && !req.headers.authorization) {
      res.writeHead(302, { Location: `/${word}/dhis-web-commons/security/login.action` });
      return res.end();
    }
    // A push reads first what the server holds: the fixed answers other
    // than "ok" hold nothing, and answer a read as they answer a push where
    // that is no summary.
    if (req.method === 'GET' && rest.join('/') === 'api/organisationUnits' && serverOf(word)) {
      return send(res, ...orgUnitsAs(serverOf(word), url.searchParams));
    }
    if (req.method === 'GET' && rest.join('/') === 'api/dataValueSets') {
      if (!signedIn(req, word) || word === 'unauthorized') return answers.unauthorized(res);
      if (word === 'slow' || word === 'html') return answers[word](res);
      return answerGet(url, res, word);
    }
    const fine = req.method === 'POST' && rest.join('/') === 'api/dataValueSets' && values > 0 &&
      req.headers['content-type'] === 'application/json';
    if (!fine) return send(res, 400, { message: 'not a data value set' });
    if (!signedIn(req, word)) return answers.unauthorized(res);
    if (serverOf(word)) return send(res, ...importAs(serverOf(word), storeOf(word), body, url.searchParams));
    (answers[word] ?? answers.ok)(res, values, body);
  });
}

async function listen(server) {
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return server.address().port;
}

// census in the fixture folder; resolves with its status and words.
function census(args, cwd = join(dir, 'folder'), env = process.env) {
  return new Promise((done) => {
    const child = spawn(command[0], [...command.slice(1), ...args], { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('close', (status) => done({ status, out: out.replace(/\r\n/g, '\n'), err: err.replace(/\r\n/g, '\n') }));
  });
}

const trusted = makeCertificate('trusted');
const untrusted = makeCertificate('untrusted');
const secure = https.createServer(trusted, handle);
const stranger = https.createServer(untrusted, handle);
// From the trusted authority, but for another name.
const elsewhere = https.createServer(makeCertificate('elsewhere', 'DNS:hmis.example.ng', 'trusted'), handle);
const plain = http.createServer(handle);
const expired = https.createServer(makeCertificate('expired', undefined, 'trusted', '-1'), handle);
const [securePort, strangerPort, plainPort, elsewherePort, expiredPort] =
  [await listen(secure), await listen(stranger), await listen(plain), await listen(elsewhere), await listen(expired)];
// A port nothing listens on any more.
const gone = http.createServer();
const closed = await listen(gone);
await new Promise((done) => gone.close(done));

mkdirSync(join(dir, 'folder', 'census-history'), { recursive: true });
writeFileSync(join(dir, 'folder', 'Loc-datas0.dat'), 'Kebi 100 60 40 30\nZamfara 200 120 80 50\n');
writeFileSync(join(dir, 'token'), token + '\n');
chmodSync(join(dir, 'token'), 0o600);
writeFileSync(join(dir, 'open-token'), token + '\n');
chmodSync(join(dir, 'open-token'), 0o644);
const withToken = ['--token-file', join(dir, 'token')];
writeFileSync(join(dir, 'token-v2'), tokenV2 + '\n');
chmodSync(join(dir, 'token-v2'), 0o600);
const trust = ['--ca-file', join(dir, 'trusted-ca.pem')];
const everything = [];
async function push(args) {
  const result = await census(['push', ...args]);
  everything.push(result.out, result.err);
  return result;
}

try {
  // Through plain HTTP to 127.0.0.1: every platform, WinHTTP under Wine too.
  const local = `http://127.0.0.1:${plainPort}`;
  let r = await push([`${local}/ok/`, ...withToken]);
  const sent = seen.at(-1);
  const sentLine = (word) => new RegExp(`^census push: 8 values of CENSUS_POP for \\d{4} sent to http://127\\.0\\.0\\.1:\\d+/${word}: `);
  check(r.status === 0 && sentLine('ok').test(r.out) && r.out.endsWith(': 8 imported\n'),
    'a push the server takes whole says what was sent where, and the import summary, and exits 0', JSON.stringify(r));
  check(sent?.path === '/api/dataValueSets' && sent.query === '?idScheme=CODE' && sent.type === 'application/json' &&
    sent.authorization === `ApiToken ${token}` && sent.values === 8,
    'it POSTs the data value set as JSON to /api/dataValueSets with the ApiToken header', JSON.stringify(sent));
  check(JSON.parse(sent.body).idScheme === 'CODE', 'the data value set says its ids are codes', sent.body);
  const history = await census(['history']);
  check(/^1 {2}\S+ {2}push {2}\S+ {2}sent to http:\/\/127\.0\.0\.1:\d+\/ok: 8 values of CENSUS_POP for \d{4}: 8 imported\n$/.test(history.out),
    'the push is in the history with the address and the summary', history.out);

  // The way back: what was pushed reads back the same; a value changed on
  // the server shows, and --save brings it, as a save restore undoes.
  r = await census(['pull', `${local}/ok/api/`, ...withToken]);
  check(r.status === 0 && /: the server and the lists agree\n$/.test(r.out) && r.out.startsWith('census pull: 8 values of CENSUS_POP'),
    'a pull after a push finds the server and the lists agree', JSON.stringify(r));
  for (const v of stored.values()) if (v.orgUnit === 'NG-KE' && v.dataElement === 'POP_YOUTH') v.value = '31';
  r = await census(['pull', `${local}/ok`, ...withToken]);
  check(r.status === 1 && r.out.startsWith('Loc-datas0.dat: Kebbi: youth: 30 here, 31 on the server (changed on the server)\n'),
    'a value changed on the server shows in pull, which exits 1', JSON.stringify(r));
  r = await census(['pull', `${local}/ok`, '--save', ...withToken]);
  // Saved with the platform's line ends, as every save is.
  const pulled = readFileSync(join(dir, 'folder', 'Loc-datas0.dat'), 'utf8').replace(/\r\n/g, '\n');
  check(r.status === 0 && r.out.includes('Loc-datas0.dat saved as the server holds it') && pulled === 'Kebi 100 60 40 31\nZamfara 200 120 80 50\n',
    'pull --save brings it into the states the list holds', JSON.stringify(r) + pulled);
  for (const orgUnit of ['NG-KT', 'NG-JI']) {
    for (const [dataElement, value] of [['POP_TOTAL', '10'], ['POP_MALE', '6'], ['POP_FEMALE', '4'], ['POP_YOUTH', '2']]) {
      const v = { dataElement, period: [...stored.values()][0].period, orgUnit, categoryOptionCombo: 'default', value };
      stored.set(keyOf(v), v);
    }
  }
  r = await census(['pull', `${local}/ok`, ...withToken]);
  const units = new URLSearchParams(seen.at(-1).query).getAll('orgUnit');
  check(r.status === 0 && units.join() === 'NG-KE,NG-ZA',
    'a pull asks for the states the lists hold, as a push sends them, and no other', JSON.stringify(r) + units);
  const pullEntry = (await census(['history'])).out.split('\n')[0];
  check(/^2 {2}\S+ {2}pull {2}/.test(pullEntry), 'the pull is a save in the history', pullEntry);
  r = await census(['restore', '2']);
  check(r.status === 0 && readFileSync(join(dir, 'folder', 'Loc-datas0.dat'), 'utf8').startsWith('Kebi 100 60 40 30\n'),
    'and census restore undoes it', JSON.stringify(r));

  // census serve shows the same comparison on its DHIS2 page, read off the
  // server's thread; a reading under way does not hold up its stop.
  const withServer = (word) => ({ dir: join(dir, 'folder'), args: ['--port', '0', '--dhis2', `${local}/${word}`, ...withToken] });
  const served = await startServer(command, {}, withServer('ok'));
  try {
    const root = await logIn(served);
    const read = await request(served.port, { method: 'POST', path: `${root}/dhis2/read`, body: '',
      headers: { Origin: `http://127.0.0.1:${served.port}`, 'Content-Type': 'application/x-www-form-urlencoded' } });
    let page = '';
    for (let tries = 0; tries < 100; tries += 1) {
      page = (await request(served.port, { path: `${root}/dhis2` })).body;
      if (!page.includes('Reading the server since')) break;
      await new Promise((done) => setTimeout(done, 100));
    }
    check(read.status === 303 && page.includes('<strong>1 figure differs</strong>') &&
      // Restored here since the pull saved 31 from the server: a change here.
      page.includes('data-label="Here">30</td><td class="n" data-label="Last exchanged">31</td>' +
        '<td class="n" data-label="On the server">31</td><td data-label="Changed">here</td>') &&
      new URLSearchParams(seen.at(-1).query).getAll('orgUnit').join() === 'NG-KE,NG-ZA',
    "census serve --dhis2 shows where the server's figures and the lists differ", page);
    check(!served.log().includes('d2pat_') && !page.includes('d2pat_'), 'and neither its page nor its log shows the token');
  } finally {
    served.child.kill('SIGKILL');
  }
  // Wine ends census.exe at SIGTERM as SIGKILL would, with no stop to see.
  if (!underEmulator) {
    const waiting = await startServer(command, {}, withServer('slow'));
    const root = await logIn(waiting);
    await request(waiting.port, { method: 'POST', path: `${root}/dhis2/read`, body: '',
      headers: { Origin: `http://127.0.0.1:${waiting.port}`, 'Content-Type': 'application/x-www-form-urlencoded' } });
    const reading = (await request(waiting.port, { path: `${root}/dhis2` })).body;
    const stopping = Date.now();
    const ended = new Promise((done) => waiting.child.on('exit', (code) => done(code)));
    waiting.child.kill('SIGTERM');
    const code = await ended;
    check(reading.includes('Reading the server since') && code === 0 && Date.now() - stopping < 2500,
      'a reading that waits on the server does not keep census serve from stopping within 2 s', `${code} ${Date.now() - stopping} ms`);
  }

  const entries = (await census(['history'])).out;
  r = await push([`${local}/ok`, '--dry-run', ...withToken]);
  check(r.status === 0 && seen.at(-1).query === '?idScheme=CODE&dryRun=true' && r.out.includes('a dry run'),
    '--dry-run asks the server for a dry run', JSON.stringify(r));
  check((await census(['history'])).out === entries, 'and a dry run is not recorded');

  r = await push([`${local}/warning`, ...withToken]);
  check(r.status === 1 && sentLine('warning').test(r.out) && r.out.endsWith(': 6 imported, 2 ignored; 6 of the 8 stored\n' +
    '  Zamfara (NG-ZA): Org unit not found or not accessible\n  youth (POP_YOUTH): Data element not found\\e[31m or not accessible\n'),
  'a wrapped summary with conflicts says how many were stored, names each conflict by state or figure, its control characters shown, and exits 1', JSON.stringify(r));
  check((await census(['history', '--format', 'json'])).out.includes('6 imported, 2 ignored; 6 of the 8 stored; Zamfara (NG-ZA): Org unit not found'),
    'and the history keeps what was stored, and why the rest was not');

  // The releases in use, each as its source answers (releases.mjs), and two
  // offices at one server: this folder, and the federal office entering
  // figures through DHIS2's own data entry (each value stamped with the
  // moment it was stored). The README's mapping imports whole; a push of
  // what the server holds sends nothing; a figure the federal office
  // corrected is never sent over, but said, and pull --save brings it here;
  // a figure changed on both sides is sent only as the operator decides,
  // with the server's comment and follow-up mark, as each release counts
  // it; and a pull finds what was pushed.
  const said = {
    'v2.37': ['8 imported', '1 updated'], 'v2.40.0': ['8 imported', '1 updated'], 'v2.40.3': ['8 imported', '1 updated'],
    'v2.42': ['8 imported', '1 updated'], 'v2.43': ['8 stored', '1 stored'],
  };
  // Over HTTPS with the office's authority where it can be trusted (not
  // through Wine's WinHTTP, which trusts the system's store alone).
  const server = underEmulator ? local : `https://127.0.0.1:${securePort}`;
  const over = underEmulator ? [] : trust;
  const tokenFor = (word) => (serverOf(word).release.tokensV2 ? ['--token-file', join(dir, 'token-v2')] : withToken);
  const lists = join(dir, 'folder', 'Loc-datas0.dat');
  const asBefore = readFileSync(lists);
  const listed = () => readFileSync(lists, 'utf8').replace(/\r\n/g, '\n');
  for (const [release, [first, corrected]] of Object.entries(said)) {
    const at = [`${server}/${release}`, ...over, ...tokenFor(release)];
    r = await push(at);
    check(r.status === 0 && r.out.endsWith(`: ${first}\n`), `${release}: a push with codes says ${first}`, JSON.stringify(r));
    r = await push(at);
    check(r.status === 0 && r.out === `census push: the server holds all 8 values of CENSUS_POP for ${thisYear} as the lists do; nothing was sent\n`,
      `${release}: and again sends nothing`, JSON.stringify(r));
    const kebiYouth = [...storeOf(release).values()].find((v) => v.orgUnit === 'NG-KE' && v.dataElement === 'POP_YOUTH');
    const federal = (value) => Object.assign(kebiYouth, { value, comment: 'counted again', followup: true,
      lastUpdated: stampOf(new Date(Date.now() + 60000)) });
    federal('31');
    r = await push(at);
    check(r.status === 0 && r.out === 'census push: Kebbi, youth: changed on the server to 31 since your last exchange; ' +
      'not sent: census pull --save brings it here\ncensus push: 7 values not sent: the server holds them as the lists do\n' +
      'census push: nothing was sent\n' && kebiYouth.value === '31',
    `${release}: a figure the other office changed on the server is not sent over, and said`, JSON.stringify(r));
    r = await census(['pull', ...at, '--save']);
    check(r.status === 0 && r.out.startsWith('Loc-datas0.dat: Kebbi: youth: 30 here, 31 on the server (changed on the server)\n') &&
      listed() === 'Kebi 100 60 40 31\nZamfara 200 120 80 50\n',
    `${release}: and pull --save brings it here`, JSON.stringify(r) + listed());
    writeFileSync(lists, 'Kebi 100 60 40 32\nZamfara 200 120 80 50\n');
    federal('33');
    r = await push(at);
    check(r.status === 1 && r.out.startsWith('census push: Kebbi, youth: changed here to 32 and on the server to 33 since your ' +
      'last exchange (31); not sent: --keep-mine NG-KE:youth sends it\n') && kebiYouth.value === '33',
    `${release}: a figure changed on both sides is not sent, and push exits 1`, JSON.stringify(r));
    r = await push([...at, '--keep-mine', 'NG-KE:youth']);
    const after = storeOf(release).get(keyOf(kebiYouth));
    check(r.status === 0 && r.out.startsWith('census push: Kebbi, youth: 32 here sent over 33 on the server, as chosen\n') &&
      r.out.includes(` 1 value of CENSUS_POP for ${thisYear} sent to `) && r.out.endsWith(`: ${corrected}\n`) &&
      after.value === '32' && after.comment === 'counted again' && after.followup === true,
    `${release}: --keep-mine sends it alone, with the server's comment and mark, said as ${corrected}`, JSON.stringify(r));
    // A partner's entry under another attribute option combo and Kebi's
    // total by sex are no figures of the lists.
    const period = kebiYouth.period;
    for (const extra of [{ attributeOptionCombo: 'PARTNER_A' }, { categoryOptionCombo: 'SEX_MALE' }]) {
      const v = { dataElement: 'POP_TOTAL', period, orgUnit: 'NG-KE', value: '5', ...extra };
      storeOf(release).set(keyOf(v), { categoryOptionCombo: 'default', attributeOptionCombo: 'default', ...v });
    }
    r = await census(['pull', ...at]);
    check(r.status === 0 && r.out.includes('census pull: 2 values of the mapped data elements under another category option combo') &&
      r.out.endsWith(': the server and the lists agree\n'),
    `${release}: and a pull finds what was pushed, other combos counted and not read`, JSON.stringify(r));
    writeFileSync(lists, asBefore);
  }
  // What a server that lacks an org unit, or the data set, or lets the
  // token's user see Kebi alone makes of the same push.
  const legacy = ['v2.37', 'v2.40.0', 'v2.40.3', 'v2.42'];
  const refusals = [
    ...legacy.map((release) => [`${release}-noza`, ': 4 imported, 4 ignored; 4 of the 8 stored\n' +
      '  Zamfara (NG-ZA): Organisation unit not found or not accessible: `NG-ZA`\n']),
    ['v2.43-noza', ': the server refused the whole push\n  Zamfara, total: Value #4 org unit not found: `NG-ZA`\n'],
    ['v2.40.3-enterkebi', ': 4 imported, 4 ignored; 4 of the 8 stored\n' +
      '  Zamfara (NG-ZA): Organisation unit: `ouNGZAxxxxx` not in hierarchy of current user: `district`\n'],
    ...legacy.map((release) => [`${release}-locked`, ': 8 ignored; 0 of the 8 stored\n' +
      `  Kebbi; Zamfara: Period: \`${thisYear}\` is not open for this data set at this time: \`cEnSuSpOp01\`\n`]),
    ['v2.43-locked', ': the server refused the whole push\n' +
      `  Kebbi; Zamfara: Untimely data entry for data set cEnSuSpOp01 and period(s): \`[${thisYear}]\`\n`],
    ['v2.43-enterkebi', ': the server refused the whole push\n' +
      '  Kebbi; Zamfara: Current user cannot enter data for org unit(s): `[ouNGZAxxxxx]`\n'],
  ];
  for (const [word, told] of refusals) {
    r = await push([`${server}/${word}`, ...over, ...tokenFor(word)]);
    check(r.status === 1 && r.out.endsWith(told), `${word}: what was stored, and each refusal with what it concerns`, JSON.stringify(r));
  }
  // The read of a server that does not know an org unit leaves it out
  // without a word; pull asks the server's metadata and says so.
  r = await census(['pull', `${server}/v2.40.3-noza`, ...over, ...withToken]);
  check(r.status === 1 && r.out.includes('census pull: the server knows no org unit NG-ZA (Zamfara)\n'),
    'a pull names an org unit the server does not know', JSON.stringify(r));
  // A zero: up to 2.42 the server keeps none, new or over a value, and a
  // pull takes that as the same.
  const zeros = join(dir, 'zeros');
  mkdirSync(zeros);
  writeFileSync(join(zeros, 'Loc-datas0.dat'), 'Kebi 100 60 40 0\n');
  const zeroPush = await census(['push', `${server}/v2.40.3-zero`, ...over, ...withToken], zeros);
  const zeroPull = await census(['pull', `${server}/v2.40.3-zero`, ...over, ...withToken], zeros);
  writeFileSync(join(zeros, 'Loc-datas0.dat'), 'Kebi 0 60 40 0\n');
  const overValue = await census(['push', `${server}/v2.40.3-zero`, ...over, ...withToken], zeros);
  check(zeroPush.status === 0 && zeroPush.out.endsWith(': 3 imported\n') &&
    zeroPull.status === 0 && zeroPull.out.startsWith('census pull: 1 figure is 0 here and none on the server') &&
    zeroPull.out.endsWith(': the server and the lists agree\n') &&
    overValue.status === 0 && overValue.out.endsWith(': 1 deleted (zeros the server does not keep)\n'),
  'a zero the server does not keep is said so by push and taken as the same by pull', JSON.stringify([zeroPush, zeroPull, overValue]));

  // A data set the server does not know refuses the read before a push,
  // and a pull, on every release.
  for (const release of Object.keys(said)) {
    for (const command of ['push', 'pull']) {
      r = await census([command, `${server}/${release}-nods`, ...over, ...tokenFor(release)]);
      check(r.status === 2 && r.err.includes('the server knows no data set by the mapping\'s "dataSet", or the token\'s user ' +
        'may not read it; the server answered with status 409: At least one data element'),
      `${release}-nods: ${command} names the data set as unknown`, JSON.stringify(r));
    }
  }
  const kept = (await census(['history', '--format', 'json'])).out;
  check(kept.includes('the server refused the whole push; Kebbi; Zamfara: Current user cannot enter data for org unit(s): `[ouNGZAxxxxx]`'),
    "and the history keeps the server's reasons whole", kept);

  // A state office's token sees its own state alone: a read of another is
  // refused whole, and said so; a folder of the office's own state pushes
  // and pulls on every release.
  r = await census(['pull', `${server}/v2.40.3-kebi`, ...over, ...withToken]);
  check(r.status === 2 && r.err.includes("the token's user may not see every state census asks for " +
    '(those the lists hold, or every mapped one while they hold none); ' +
    'the server answered with status 409: User is not allowed to view org unit: `ouNGZAxxxxx`\n' +
    "census: the token's user may not see Zamfara\n"),
  "a read of a state the token's user may not see is refused, in the server's words, the state named", JSON.stringify(r));
  r = await census(['push', `${server}/v2.43-kebi`, ...over, ...tokenFor('v2.43')]);
  check(r.status === 2 && r.err.endsWith("census: the token's user may not see Zamfara\n"),
    'and so is the read before a push, on 2.43 too', JSON.stringify(r));
  const office = join(dir, 'kebi-office');
  mkdirSync(office);
  writeFileSync(join(office, 'Loc-datas0.dat'), 'Kebi 100 60 40 30\n');
  for (const release of Object.keys(said)) {
    const word = `${release}-kebi`;
    const pushed = await census(['push', `${server}/${word}`, ...over, ...tokenFor(word)], office);
    const pulled = await census(['pull', `${server}/${word}`, ...over, ...tokenFor(word)], office);
    check(pushed.status === 0 && pulled.status === 0 && pulled.out.endsWith(': the server and the lists agree\n'),
      `${word}: a state office pushes and pulls its own state`, JSON.stringify([pushed, pulled]));
  }

  // The README's examples of push and pull are this stand-in's output: each
  // of their commands runs here, in a folder of the README's figures (list
  // 3, in 2026) that keeps a history, against a 2.42 server; the second
  // block's server does not know Zamfara; before the third the federal
  // office corrects Kebi's youth on the server, and before the fourth
  // Zamfara's youth is corrected here and there.
  const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
  const blocks = [...readme.matchAll(/```\n(\$ census (?:push|pull) [\s\S]*?)```/g)].map((m) => m[1]);
  const story = ['v2.42', 'v2.42-noza', 'v2.42', 'v2.42'];
  const readmeFolder = join(dir, 'readme');
  const onTheServer = (orgUnit, value) => {
    for (const v of storeOf('v2.42').values()) {
      if (v.orgUnit === orgUnit && v.dataElement === 'POP_YOUTH') Object.assign(v, { value, lastUpdated: stampOf(new Date()) });
    }
  };
  const scene = [
    () => releaseStores.delete('v2.42'),
    () => releaseStores.delete('v2.42-noza'),
    () => onTheServer('NG-KE', '310'),
    () => {
      onTheServer('NG-ZA', '205');
      const list = join(readmeFolder, 'Loc-datas0.dat');
      writeFileSync(list, readFileSync(list, 'utf8').replace('Zamfara 800 390 410 200', 'Zamfara 800 390 410 210'));
    },
  ];
  mkdirSync(join(readmeFolder, 'census-history'), { recursive: true });
  writeFileSync(join(readmeFolder, 'Loc-datas0.dat'),
    'Kebi 1200 600 580 300\nZamfara 800 390 410 200\nKatsina 3000 1500 1490 900\nJigawa 900 450 440 250\n');
  const in2026 = { ...process.env, SOURCE_DATE_EPOCH: String(Date.UTC(2026, 11, 11, 9, 30) / 1000) };
  check(blocks.length === story.length, `the README shows ${story.length} blocks of push and pull`, blocks.join('\n'));
  for (const [i, block] of blocks.entries()) {
    scene[i]();
    const address = `${underEmulator ? local : `https://127.0.0.1:${securePort}`}/${story[i]}`;
    for (const [, line, shown] of block.matchAll(/^\$ census (.*)\n((?:[^$].*\n)*)/gm)) {
      const args = line.split(' ').map((word) => ({ 'https://hmis.example.ng': address,
        '~/.config/census/dhis2-token': join(dir, 'token') })[word] ?? word);
      r = await census([...args, ...(underEmulator ? [] : trust)], readmeFolder, in2026);
      const said = r.out.split(address).join('https://hmis.example.ng');
      check(said === shown && r.err === '', `README: census ${line}`, JSON.stringify({ said, shown, err: r.err }));
    }
  }

  r = await push([`${local}/partial`, ...withToken]);
  check(r.status === 1 && r.out.endsWith(': 7 stored, 1 ignored; 7 of the 8 stored\n' +
    '  Zamfara, male: Value #5 value `0` is no valid INTEGER_POSITIVE: value_not_positive_integer\n'),
  'a WARNING of 2.43 that stored all values but one says what was stored, names the value by its index, and exits 1', JSON.stringify(r));
  r = await push([`${local}/login`]);
  check(r.status === 2 && r.err.includes('the server asks to sign in: give --token-file'),
    'a server that sends census to its login page asks for a token', JSON.stringify(r));

  r = await push([`${local}/unauthorized`, ...withToken]);
  check(r.status === 2 && r.err.includes('did not let the token in (401 Unauthorized'),
    '401 says the token was not let in and exits 2', JSON.stringify(r));
  r = await push([`${local}/ok`]);
  check(r.status === 2 && seen.at(-1).authorization === undefined && r.err.includes('401'),
    'without --token-file no Authorization is sent', JSON.stringify(r));

  r = await push([`${local}/html`, ...withToken]);
  check(r.status === 2 && r.err.includes('no DHIS2 data value set'), 'an answer that is no data value set exits 2', JSON.stringify(r));

  // Wine's WinHTTP keeps waiting past the timeouts it is given.
  if (!underEmulator) {
    r = await push([`${local}/slow`, '--timeout', '2', ...withToken]);
    check(r.status === 2 && r.err.includes('no answer within 2 s'), 'a server that never answers is a timeout', JSON.stringify(r));
  }

  r = await push([`http://127.0.0.1:${closed}`, ...withToken]);
  check(r.status === 2 && r.err.includes('(the connection was refused)'), 'nothing listening is a refused connection', JSON.stringify(r));

  r = await push(['https://no-such-host.invalid', ...withToken]);
  check(r.status === 2 && r.err.includes('the name no-such-host.invalid is not found'), 'an unknown name is said', JSON.stringify(r));

  if (!underEmulator) {
    const asked = seen.length;
    r = await push([`http://127.0.0.1:${plainPort}/ok`, '--token-file', join(dir, 'open-token')]);
    check(r.status === 2 && r.err.includes('other users may read or change it (its mode is 0644)') && seen.length === asked,
      'a token file other users may read is refused before anything is sent', JSON.stringify(r));

    // Over TLS with the office's certificate authority.
    r = await push([`https://127.0.0.1:${securePort}/ok`, ...trust, ...withToken]);
    check(r.status === 0 && r.out.endsWith('as the lists do; nothing was sent\n'), 'HTTPS with --ca-file reads and pushes', JSON.stringify(r));
    r = await push([`https://localhost:${securePort}/ok`, ...trust, ...withToken]);
    check(r.status === 0, 'the certificate matches by name too', JSON.stringify(r));
    r = await push([`https://127.0.0.1:${strangerPort}/ok`, ...trust, ...withToken]);
    check(r.status === 2 && r.err.includes("the server's certificate is not to be trusted"),
      'a certificate from another authority is refused', JSON.stringify(r));
    r = await push([`https://127.0.0.1:${elsewherePort}/ok`, ...trust, ...withToken]);
    check(r.status === 2 && r.err.includes("the server's certificate is not to be trusted: it is for hmis.example.ng, not for 127.0.0.1"),
      'a certificate for another name says both names', JSON.stringify(r));
    r = await push([`https://127.0.0.1:${expiredPort}/ok`, ...trust, ...withToken]);
    check(r.status === 2 && r.err.includes("the server's certificate is not to be trusted: certificate has expired"),
      'an expired certificate is said as expired', JSON.stringify(r));
  }
  const before = seen.length;
  r = await push([`https://127.0.0.1:${securePort}/ok`, ...withToken]);
  const refusal = underEmulator ? /not to be trusted|no secure connection/ : /not to be trusted/;
  check(r.status === 2 && refusal.test(r.err) && seen.length === before,
    "the system's store does not trust the stand-in, and nothing is sent", JSON.stringify(r));

  check(everything.every((text) => !text.includes(token) && !text.includes('d2pat_') && !text.includes('d2p_')),
    'the token appears in no output');
} finally {
  for (const server of [secure, stranger, plain, elsewhere, expired]) server.closeAllConnections?.();
  for (const server of [secure, stranger, plain, elsewhere, expired]) server.close();
}
process.exit(failures === 0 ? 0 : 1);
