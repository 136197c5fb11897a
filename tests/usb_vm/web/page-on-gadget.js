// The web page in Debian's Chromium inside the USB guest, writing the small
// layout into the USB gadget through the browser's own WebHID stack, and the
// Linux command line writing the same image in the same boot, run after run:
//   node page-on-gadget.js SITE IMAGE RUNS GADGET-SCRIPT
// SITE is the page built with the small layout as its own document; it is
// served on 127.0.0.1:8765, the origin the guest's managed policy grants the
// gadget to. GADGET-SCRIPT plugs a new gadget in ("plug"), takes it out and
// checks its flash against IMAGE ("unplug"), and runs updater-cli's flash
// with a recording ("cli FILE"). Each page run is read from the page itself:
// its log, its message box, its buttons and whether the core says the update
// succeeded. Prints the time per data report of both, run by run, and their
// medians.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { withPageServed, exitOnErrors } = require('../../web/browser');

const [site, image, runsText, gadgetScript] = process.argv.slice(2);
const runs = Number(runsText);
if (!gadgetScript || !Number.isInteger(runs) || runs < 1) {
  process.stderr.write('usage: node page-on-gadget.js SITE IMAGE RUNS GADGET-SCRIPT\n');
  process.exit(2);
}
const port = 8765;
const ids = { vendorId: 0x5a3c, productId: 0x7c21 };
const imageName = path.basename(image);
const complete = 'Update complete. New version is 02.01';
const expectedLog = ['Open ' + imageName, 'Verify bin file', 'Bin verify passed', '', 'Current version: v01.05', complete];
const kDataCode = 0xc2;  // the third byte of every data report

const errors = [];
function expectEqual(what, actual, expected) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) errors.push(`${what}:\n  expected ${e}\n  got      ${a}`);
}

function gadget(...args) {
  const result = spawnSync('bash', [gadgetScript, ...args], { encoding: 'utf8', timeout: 180000 });
  process.stdout.write(result.stdout.replace(/^/gm, '    '));
  if (result.status !== 0) throw new Error(`${gadgetScript} ${args.join(' ')} ended with ${result.status}`);
}

// Milliseconds from the first data report sent to the last, over the gaps
// between them: the time of one data report, fixed costs left out.
function perDataReport(times) {
  if (times.length < 2) throw new Error(`${times.length} data reports seen`);
  return (times[times.length - 1] - times[0]) / (times.length - 1);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Put in the page before its own scripts. It notes when each report goes
// out and when each reply comes in, and it stands in for the user at the
// browser's device chooser, which a headless browser cannot show: the pick
// is the device the policy granted, as a user would pick the one device
// offered. Everything else is the browser's own WebHID.
function instrument() {
  window.sentReports = [];
  window.replyTimes = [];
  // The note of a reply's arrival goes before the page's own listener: once
  // that listener returns, the core's promise settles and the next report
  // goes out before any later listener runs.
  const add = EventTarget.prototype.addEventListener;
  const heard = new WeakSet();
  HIDDevice.prototype.addEventListener = function addEventListener(type, ...rest) {
    if (type === 'inputreport' && !heard.has(this)) {
      heard.add(this);
      add.call(this, 'inputreport', () => window.replyTimes.push(performance.now()));
    }
    return add.call(this, type, ...rest);
  };
  const send = HIDDevice.prototype.sendReport;
  HIDDevice.prototype.sendReport = function sendReport(reportId, data) {
    const bytes = ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
      : new Uint8Array(data);
    window.sentReports.push([performance.now(), bytes[2]]);
    return send.call(this, reportId, data);
  };
  HID.prototype.requestDevice = async function requestDevice(options) {
    const granted = await this.getDevices();
    return granted.filter((device) => options.filters.some(
      (f) => device.vendorId === f.vendorId && device.productId === f.productId));
  };
}

// Where a data report's time goes, as medians over the data phase: from
// the report sent to its reply heard (the browser, the kernel and the
// device), and from the reply heard to the next report sent (the page: the
// core in WebAssembly and its waits through Asyncify). Every report is
// answered once, in order, on a run without faults.
function split(sent, replies) {
  const toReply = [];
  const toNext = [];
  for (let i = 0; i < sent.length; i++) {
    if (sent[i][1] !== kDataCode || i >= replies.length) continue;
    toReply.push(replies[i] - sent[i][0]);
    if (i + 1 < sent.length && sent[i + 1][1] === kDataCode) toNext.push(sent[i + 1][0] - replies[i]);
  }
  return { toReply: median(toReply), toNext: median(toNext) };
}

async function pageRun(browser, url, run) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(180000);
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.addInitScript(instrument);
  await page.goto(url);
  await page.waitForFunction(() => document.querySelectorAll('#log li').length > 0 &&
                             !document.getElementById('browse').disabled);
  expectEqual(`page run ${run}: WebHID missing line shown`, await page.isVisible('#missing'), false);
  await page.setInputFiles('#file', image);
  await page.waitForFunction(() => !document.getElementById('connect').disabled);
  // Chromium hears of the gadget from udev a moment after the kernel does.
  await page.waitForFunction(async (want) => (await navigator.hid.getDevices()).some(
    (d) => d.vendorId === want.vendorId && d.productId === want.productId), ids, { polling: 200 });
  await page.click('#connect');
  await page.waitForFunction(() => !document.getElementById('connect').disabled);
  expectEqual(`page run ${run}: Update after Connect`, await page.isDisabled('#update'), false);
  await page.click('#update');
  await page.waitForFunction(() => document.getElementById('message').open);
  const box = await page.textContent('#message-text');
  await page.click('#message-ok');
  await page.waitForFunction(() => !document.getElementById('browse').disabled);
  const succeeded = await page.evaluate(() => window.Module._web_update_succeeded() === 1);
  const lines = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  const sent = await page.evaluate(() => window.sentReports);
  const replies = await page.evaluate(() => window.replyTimes);
  await context.close();

  expectEqual(`page run ${run}: the core's verdict`, succeeded, true);
  expectEqual(`page run ${run}: message box`, box, complete);
  expectEqual(`page run ${run}: log`, lines.slice(lines.indexOf('Open ' + imageName)), expectedLog);
  expectEqual(`page run ${run}: errors in the page`, pageErrors, []);
  const data = sent.filter(([, code]) => code === kDataCode).map(([t]) => t);
  expectEqual(`page run ${run}: data reports sent`, data.length, 128);
  expectEqual(`page run ${run}: replies heard`, replies.length, sent.length);
  return { perReport: perDataReport(data), ...split(sent, replies) };
}

// The same measure from updater-cli's recording: microseconds of each
// report sent, since the run's start.
function cliRun(run) {
  const record = `/tmp/cli-run-${run}.jsonl`;
  gadget('cli', record);
  const data = fs.readFileSync(record, 'utf8').split('\n').filter((l) => l.includes('"event":"send"'))
    .map((l) => JSON.parse(l)).filter((e) => e.report.startsWith('554fc2')).map((e) => e.t / 1000);
  expectEqual(`command line run ${run}: data reports sent`, data.length, 128);
  return perDataReport(data);
}

async function main() {
  const page = [];
  const cli = [];
  const launched = Date.now();
  await withPageServed(site, port, { timeout: 300000 }, async (browser, url) => {
    console.log(`Chromium started in ${((Date.now() - launched) / 1000).toFixed(1)} s`);
    for (let run = 1; run <= runs; run++) {
      const before = errors.length;
      gadget('plug');
      const started = Date.now();
      page.push(await pageRun(browser, url, run));
      const took = ((Date.now() - started) / 1000).toFixed(1);
      gadget('unplug');
      gadget('plug');
      cli.push(cliRun(run));
      gadget('unplug');
      const p = page[run - 1];
      console.log(`${errors.length === before ? 'ok  ' : 'FAIL'} run ${run}: page ${p.perReport.toFixed(2)} ms` +
                  ` (${p.toReply.toFixed(2)} to the reply, ${p.toNext.toFixed(2)} from it to the next report),` +
                  ` command line ${cli[run - 1].toFixed(3)} ms a data report (page run ${took} s)`);
    }
  });
  exitOnErrors(errors);
  const ratios = page.map((p, i) => p.perReport / cli[i]);
  const of = (key) => median(page.map((p) => p[key])).toFixed(2);
  console.log(`bench: a data report through the page and Chromium's WebHID: median ${of('perReport')} ms` +
              ` (${of('toReply')} from sent to reply heard, ${of('toNext')} from reply to the next report);` +
              ` through updater-cli and hidraw: median ${median(cli).toFixed(3)} ms;` +
              ` page to command line, median of ${runs} paired ratios: ${median(ratios).toFixed(1)}`);
}

main().catch((error) => {
  console.log(String(error.stack || error));
  process.exit(1);
});
