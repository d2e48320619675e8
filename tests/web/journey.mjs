// The operator's journey through census serve in a real browser: Debian's
// chromium, headless, driven by playwright-core. Usage:
//   node journey.mjs CENSUS [SCREENSHOT.png]
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer, check } from './serve_helpers.mjs';

const census = resolve(process.argv[2]);
const screenshot = process.argv[3];
const list1 = ['Oyo', 'Lagos', 'Kwara', 'Delta', 'Osun', 'Abuja', 'Kaduna', 'Edo', 'Jos', 'Kano',
  'Ondo', 'Sokoto', 'Ekiti', 'Kogi', 'Nassarawa', 'Cross-River'];
// A DHIS2 server for the DHIS2 page, holding one figure of the folder's
// lists: Oyo's total, as 1.
const dhis2 = http.createServer((req, res) => {
  const period = new URL(req.url, 'http://x').searchParams.get('period');
  res.setHeader('Content-Type', 'application/json');
  res.end(JSON.stringify({ dataSet: 'CENSUS_POP', dataValues: [
    { dataElement: 'POP_TOTAL', period, orgUnit: 'NG-OY', categoryOptionCombo: 'default', value: '1' }] }));
});
await new Promise((ready) => dhis2.listen(0, '127.0.0.1', ready));
const server = await startServer([census], {
  'datas.dat': list1.map((label, i) => {
    const total = 3000000 + 250000 * i;
    return `${label} ${total} ${total / 2 + 1000} ${total / 2 - 1000} ${Math.round(total * 0.4)}\n`;
  }).join(''),
}, { args: ['--port', '0', '--dhis2', `http://127.0.0.1:${dhis2.address().port}`] });
const origin = `http://127.0.0.1:${server.port}`;
let base = origin;  // the root of the pages, once the launch has led there

// Another local server: its page's form posts to census; it sets cookies
// for 127.0.0.1 (160 KB of them), which the browser sends to every port,
// census's too; and it writes down every Cookie header the browser sends it.
const cookiesSeen = [];
const foreign = http.createServer({ maxHeaderSize: 1024 * 1024 }, (req, res) => {
  cookiesSeen.push(req.headers.cookie ?? '');
  res.setHeader('Content-Type', 'text/html');
  if (req.url === '/cookies') {
    res.setHeader('Set-Cookie', [`census-${server.port}=forged; Path=/`, 'census=forged; Path=/s',
      ...Array.from({ length: 40 }, (_, i) => `big${i}=${'x'.repeat(4000)}; Path=/`)]);
    res.end('<p>cookies set</p>');
    return;
  }
  res.end(`<form method="post" action="${base}/lists/3"><input name="s1-total" value="1">` +
    '<button>Send</button></form>');
});
await new Promise((ready) => foreign.listen(0, '127.0.0.1', ready));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--host-resolver-rules=MAP rebind.example 127.0.0.1'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url);
  check(new RegExp(`^${origin}/s/[0-9a-f]{32}/$`).test(page.url()), 'the launch address leads to the files');
  base = page.url().replace(/\/$/, '');
  check(await page.getByRole('link', { name: 'datas.dat', exact: true }).isVisible(), 'the files page lists the data files');

  await page.goto(base + '/lists/3');
  const rows = { Kebbi: [100, 60, 40, 30], Zamfara: [200, 120, 80, 50], Katsina: [300, 150, 150, 70], Jigawa: [400, 200, 200, 90] };
  for (const [state, figures] of Object.entries(rows)) {
    for (const [i, name] of ['total', 'male', 'female', 'youth'].entries()) {
      await page.getByLabel(`${state} ${name}`, { exact: true }).fill(String(figures[i]));
    }
  }
  const zamfaraMale = page.getByLabel('Zamfara male', { exact: true });
  await zamfaraMale.fill('12x');
  check(await zamfaraMale.getAttribute('aria-invalid') === 'true', 'a bad figure is marked as it is typed');
  await page.getByRole('button', { name: 'Save' }).click();
  check(await page.locator('#s2-male-error').textContent() === "'12x' is not a whole number",
    'the server says what is wrong at the field');
  check(server.read('Loc-datas0.dat') === null, 'and writes no file');
  await page.getByLabel('Zamfara male', { exact: true }).fill('120');
  await page.getByRole('button', { name: 'Save' }).click();
  check(await page.getByRole('status').textContent() === 'Saved.', 'the corrected list is saved');
  const listing = spawnSync(census, [], { cwd: server.dir, input: '1\n7\n-1\n', encoding: 'latin1' });
  check(/Zamfara\D+200\D+120\D+80\D+50/.test(listing.stdout), "the dialogue's option 7 lists the figures");
  if (screenshot) {
    await page.goto(base + '/lists/1');
    await page.screenshot({ path: screenshot, fullPage: false });
  }

  // Two tabs filled from one version: changes to different states both
  // reach the file; one figure changed in both is a conflict, and keeping
  // the second tab's figure takes a tick.
  const first = await context.newPage();
  const second = await context.newPage();
  const saveIn = async (tab, label, value) => {
    await tab.getByLabel(label, { exact: true }).fill(value);
    await tab.getByRole('button', { name: 'Save' }).click();
    await tab.waitForURL('**/lists/1?saved');
  };
  await first.goto(base + '/lists/1');
  await second.goto(base + '/lists/1');
  await saveIn(first, 'Oyo total', '3000001');
  await saveIn(second, 'Lagos youth', '1300001');
  check(/^Oyo 3000001 /.test(server.read('datas.dat')) && /\nLagos \d+ \d+ \d+ 1300001\n/.test(server.read('datas.dat')),
    'two tabs changing two states: both changes are in the file');
  await first.goto(base + '/lists/1');
  await second.goto(base + '/lists/1');
  await saveIn(first, 'Kano total', '5250001');
  await second.getByLabel('Kano total', { exact: true }).fill('5250002');
  const conflict = second.waitForResponse((r) => r.request().method() === 'POST');
  await second.getByRole('button', { name: 'Save' }).click();
  check((await conflict).status() === 409, 'a figure changed in both tabs is a conflict');
  check(await second.getByLabel('Kano total', { exact: true }).inputValue() === '5250001' &&
    await second.getByText('now in the file: 5250001').isVisible(), 'the field holds the file\'s figure');
  await second.getByLabel('keep mine: 5250002').check();
  await second.getByRole('button', { name: 'Save' }).click();
  await second.waitForURL('**/lists/1?saved');
  check(/\nKano 5250002 /.test(server.read('datas.dat')), 'and the second tab\'s figure is kept once ticked');

  await page.goto(base + '/facility');
  const answers = ['Kano', 'Clinic', 'General-Hospital', 'Park', 'Secretariat', '10/12/2026'];
  const fields = page.locator('input.word');
  for (const [i, answer] of answers.entries()) await fields.nth(i).fill(answer);
  await fields.nth(3).fill('Green Park');
  await page.getByRole('button', { name: 'Save' }).click();
  check((await page.locator('#a4-error').textContent()).startsWith('one word only'), 'an answer with a blank is refused');
  await page.locator('#a4').fill('Park');
  await page.getByRole('button', { name: 'Save' }).click();
  check(server.read('Recs-Loc.dat').includes(':: Secretariat\n'), 'the facility answers are saved');

  await page.goto(base + '/import');
  const csv = 'list,label,total,male,female,youth\n3,Kebi,1,1,0,0\n3,Zamfara,2,1,1,0\n3,Katsina,3,2,1,0\n3,Jigawa,4,2,2,0\n';
  await page.locator('#file').setInputFiles({ name: 'figures.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.getByRole('button', { name: 'Preview' }).click();
  check(await page.getByText('16 figures would change').isVisible(), 'an import shows what would change');
  check(await page.getByRole('cell', { name: '300 → 3' }).isVisible(), 'figure by figure, old and new');
  check(server.read('Loc-datas0.dat').startsWith('Kebi 100 '), 'before anything is saved');
  await page.getByRole('button', { name: 'Apply' }).click();
  check(server.read('Loc-datas0.dat') === 'Kebi 1 1 0 0\nZamfara 2 1 1 0\nKatsina 3 2 1 0\nJigawa 4 2 2 0\n',
    'and applies it');
  check((await page.getByRole('status').textContent()).startsWith('Saved as one'), 'and says so');
  await page.reload();
  check(!(await page.getByRole('alert').count()) && server.read('Loc-datas0.dat').startsWith('Kebi 1 1 0 0'),
    'a reload of its result asks nothing again');

  // A wrong save, then Restore on the history page brings the figures back.
  const right = server.read('datas.dat');
  await page.goto(base + '/lists/1');
  await page.getByLabel('Kano total', { exact: true }).fill('5');
  await page.getByRole('button', { name: 'Save' }).click();
  check(server.read('datas.dat') !== right, 'a wrong figure is saved');
  check((await page.getByText('Last saved').textContent()).includes('by serve'), 'the list says how it was last saved');
  await page.goto(base + '/history');
  await page.locator('ol.history > li').first().getByRole('button', { name: 'Restore' }).click();
  check(await page.getByText('datas.dat: would be put back').isVisible() && server.read('datas.dat') !== right,
    'Restore on the history page first shows what it would change');
  await page.getByRole('button', { name: 'Restore' }).click();
  check((await page.getByRole('status').textContent()).startsWith('Restored, as save'), 'and restores once asked');
  await page.reload();
  check(server.read('datas.dat') === right && (await page.getByRole('status').textContent()).startsWith('Restored'),
    'and a reload of its result restores nothing again');
  check(server.read('datas.dat') === right, 'brings the figures back');

  const before = server.read('Loc-datas0.dat');
  const address = foreign.address();
  await page.goto(`http://127.0.0.1:${address.port}/`);
  const posted = page.waitForResponse((r) => r.url() === `${base}/lists/3`);
  await page.getByRole('button', { name: 'Send' }).click();
  check((await posted).status() === 403 && server.read('Loc-datas0.dat') === before,
    'a form on another localhost port that posts here is refused');

  const rebound = await page.goto(`http://rebind.example:${server.port}/`);
  check(rebound.status() === 421, 'a rebinding host name is refused');

  await page.goto(`http://127.0.0.1:${address.port}/cookies`);
  const afterCookies = await page.goto(base + '/lists/1');
  check(afterCookies.status() === 200, "cookies another port sets lock no one out of census's pages");
  await page.goto(`http://127.0.0.1:${address.port}/seen`);
  const secret = base.slice(base.lastIndexOf('/') + 1);
  check(cookiesSeen.length >= 3 && cookiesSeen.every((c) => !c.includes(secret)),
    'and another port never receives the secret');
  check(cookiesSeen.at(-1).length > 64 * 1024, `the browser sends those cookies (${cookiesSeen.at(-1).length} bytes), more than a header's 64 KiB`);
  const launched = await page.goto(server.url);
  check(launched.status() === 403 && await page.getByText('census serve --open').first().isVisible(),
    'a launch address used once is refused, and the page says how to get back in');

  // Every page at 360 px: nothing scrolls sideways, axe-core finds nothing,
  // the first Tab reaches the skip link; after a refused save the summary
  // has the focus and links to the field.
  const narrow = await browser.newContext({ viewport: { width: 360, height: 800 }, bypassCSP: true });
  const small = await narrow.newPage();
  const axe = join(dirname(fileURLToPath(import.meta.url)), 'node_modules', 'axe-core', 'axe.min.js');
  const audit = async (what) => {
    const wide = await small.evaluate(() => document.documentElement.scrollWidth);
    check(wide <= 360, `${what}: nothing scrolls sideways at 360 px (${wide} px)`);
    await small.addScriptTag({ path: axe });
    const violations = await small.evaluate(async () =>
      (await window.axe.run()).violations.map((v) => `${v.id} (${v.nodes.length})`));
    check(violations.length === 0, `${what}: axe-core finds nothing ${violations.join(', ')}`);
  };
  // With a census grid, whose table of rows scrolls sideways on its own.
  server.write('cens-stat.dat', [...Array(12).keys()]
    .map((row) => `${row + 1} ${[...Array(15).keys()].map((i) => (i + 1) * 1000003).join(' ')}\n`).join(''));
  for (const path of ['/', '/lists/1', '/lists/3', '/facility', '/grid', '/check', '/report', '/import', '/history', '/dhis2']) {
    await small.goto(base + path);
    await small.keyboard.press('Tab');
    check(await small.evaluate(() => document.activeElement?.textContent) === 'Skip to the content',
      `${path}: the first Tab reaches the skip link`);
    await audit(path);
  }
  await small.goto(base + '/dhis2');
  await small.getByRole('button', { name: "Read the server's figures" }).click();
  for (let tries = 0; tries < 50 && !(await small.getByRole('table').count()); tries += 1) {
    await small.waitForTimeout(100);
    await small.goto(base + '/dhis2');
  }
  check(await small.getByRole('row', { name: /^File: datas\.dat State: Oyo Figure: total Here: 300000\d Last exchanged: none On the server: 1 Changed: / }).isVisible(),
    "the DHIS2 page shows each figure where the server and the lists differ");
  await audit('the DHIS2 page with what differs');
  await small.goto(base + '/lists/3');
  await small.getByLabel('Kebbi male', { exact: true }).fill('x1');
  await small.getByRole('button', { name: 'Save' }).click();
  await small.waitForLoadState();
  check(await small.evaluate(() => document.activeElement?.id) === 'problems',
    'after a refused save the focus is on the summary of what to mend');
  await small.getByRole('link', { name: "Kebbi male: 'x1' is not a whole number" }).click();
  check(await small.evaluate(() => document.activeElement?.id) === 's1-male' || small.url().endsWith('#s1-male'),
    'which links to the field');
  await audit('a refused save');
  await small.goto(base + '/import');
  await small.locator('#file').setInputFiles({ name: 'figures.csv', mimeType: 'text/csv',
    buffer: Buffer.from('list,label,total,male,female,youth\n3,Kebi,7,1,0,0\n3,Zamfara,2,1,1,0\n3,Katsina,3,2,1,0\n3,Jigawa,4,2,2,0\n') });
  await small.getByRole('button', { name: 'Preview' }).click();
  // The labels come from the style sheet: read once the page has it.
  await small.waitForLoadState();
  const labels = await small.evaluate(() => [...document.querySelector('table.stack tbody tr').cells]
    .map((cell) => getComputedStyle(cell, '::before').content));
  check(labels.join() === '"List: ","State: ","Figure: ","Old → new: "',
    'at 360 px each value of an import preview names its column', labels.join());
  await audit('an import preview');
  await small.goto(origin + '/');
  await audit('a refusal');
  check(await small.evaluate(() => [...document.querySelectorAll('code')]
    .find((code) => code.textContent === 'census serve --open')?.getClientRects().length) === 1,
  'and the command it gives stays on one line at 360 px');
  await small.goto(base + '/history');
  await small.locator('ol.history > li').first().getByRole('button', { name: 'Restore' }).click();
  await audit('a restore asked');
} finally {
  await browser.close();
  foreign.close();
  dhis2.close();
  server.child.kill('SIGTERM');
}
