// The web page in Debian's Chromium, headless, against the simulated device
// behind a navigator.hid double: one row per case, each with the log lines
// the page shows, its message boxes and what the device's flash holds
// afterwards.
//   node page-test.js SITE-FOLDER SIM-DEVICE-JS PICTURE
// The page is served by scripts/serve-web; PICTURE is where the page's
// picture after a whole update is written. Time in the page stands still
// once it has started, and moves only as the test moves it on: a device
// that answers after the time-out costs no waiting, and nothing the page's
// timers do can come between a click and what the test checks after it.
// PAGE_TEST_ONLY=TEXT runs only the runs whose name holds TEXT (while
// working on one); the stage runs them all.
'use strict';
const fs = require('fs');
const path = require('path');
const { withPageServed, exitOnErrors } = require('./browser');

const [site, simDeviceJs, picture] = process.argv.slice(2);
if (!picture) {
  process.stderr.write('usage: node page-test.js SITE-FOLDER SIM-DEVICE-JS PICTURE\n');
  process.exit(2);
}

// The built-in configuration's device and texts, written out once here.
const title = 'Dravel 8 Pro Firmware Updater V3.4';
const startup = [
  '=== Dravel 8 Pro Firmware Updater ===', '', '1. Switch the Dravel 8 Pro off.',
];
const version = [0x03, 0x1c];
const connected = ['', 'Current version: vFF.FF'];
const browsed = ['Open fw.bin', 'Verify bin file', 'Bin verify passed'];
const complete = 'Update complete. New version is 03.1C';
const timeoutMs = 30000;
const binSize = 0x70000;

// The page's own lines, which follow the Windows program's.
const note = {
  halfWritten: 'the device is left half-written: keep it in upgrade mode, Connect and Update again',
  erased: 'the device is in upgrade mode and may be partly erased: keep it in upgrade mode, Connect and Update again',
  chooserCancelled: "No device was chosen in the browser's device list: press Connect and choose the device there. " +
    'If the list is empty, the device is not in upgrade mode: switch it off, hold MODE and switch it on.',
  refusedFile: "Update stays unavailable until a file passes verification: choose the device's image file with Browse.",
  imageRefused: "Update is unavailable: the chosen file did not pass verification (see the log). Choose the device's " +
    'image file with Browse, then Connect.',
  emptyFile: "fw.bin is empty (0 bytes): choose the device's image file.",
  stopped: 'Connect was stopped.',
  unplugged: 'The device was disconnected while connecting: plug it in again (in upgrade mode) and press Connect.',
  otherTab: 'This device is being updated in another tab: let that update end there, or close that tab, then Connect again.',
  interrupted: 'An update was still running when this page was last left: the device is left half-written. ' +
    'Keep it in upgrade mode, Connect and Update again.',
  insecure: 'This page cannot reach USB devices: it was not opened from a secure origin. Open it over https, or from localhost.',
};

// Each case: the device's faults (as updater-cli's --sim-fault options),
// whether the user grants it in the chooser, the image chosen, the log after
// the start-up message, the message boxes in order (those of Browse first,
// `browseBoxes` of them), the line under the buttons after Connect, the
// badge after the update, and the flash.
const cases = [
  {
    // The whole road twice in one page: a second Connect and Update after
    // the first. Leaving asks while the device is written, not after.
    name: 'whole update, twice',
    faults: '', grant: true, image: 'good', update: true, again: true,
    log: [...browsed, ...connected, complete, '', 'Current version: v03.1C', complete],
    boxes: [complete, complete], flash: 'image', picture: true, leave: true, leaveAfter: true, badge: null,
    reads: [binSize],
  },
  {
    name: 'refused erase',
    faults: '--refuse erase', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, "Can't erase mcu(1095)", "Can't erase mcu(1095)", "Can't erase mcu(1095)",
          'Device erase flash error(1135)'],
    boxes: [`Device erase flash error(1135)\n${note.erased}`], flash: 'erased', badge: ['0%', true],
  },
  {
    // The device answers 100 reports (start, erase, 98 data) and is gone
    // while the page waits for the next reply: the read ends at once, long
    // before the time-out, and every attempt after it fails to write.
    name: 'device gone mid-download',
    faults: '--vanish-after 100', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, 'Read data reply fail(1225)', 'Write data fail(1211)', 'Write data fail(1211)',
          'Device download data Error(1276)'],
    boxes: [`Device download data Error(1276)\n${note.halfWritten}`], flash: 'partial', within: timeoutMs,
    badge: ['0%', true],
  },
  {
    // The first data reply comes after the time-out: that attempt fails,
    // the late reply is awaited and dropped, and the report sent again is
    // answered by its own reply.
    name: 'late replies',
    faults: '--late data:1', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, 'Read data reply fail(1225)', complete],
    boxes: [complete], flash: 'image', badge: null,
  },
  {
    // Another file chosen while the update runs (by a script: Browse is
    // off) is not taken: the page stays busy and writes the first image.
    name: 'a file chosen during the update',
    faults: '', grant: true, image: 'good', update: true, swapDuring: true,
    log: [...browsed, ...connected, complete],
    boxes: [complete], flash: 'image', badge: null,
  },
  {
    // The wake lock is granted only after the update has ended: it is
    // given back at once, not kept for good.
    name: 'a wake lock granted late',
    faults: '--refuse erase', grant: true, image: 'good', update: true, lateWakeLock: true,
    log: [...browsed, ...connected, "Can't erase mcu(1095)", "Can't erase mcu(1095)", "Can't erase mcu(1095)",
          'Device erase flash error(1135)'],
    boxes: [`Device erase flash error(1135)\n${note.erased}`], flash: 'erased', badge: ['0%', true],
  },
  {
    // The device takes the image and the end code, then reports the version
    // its flash held before the erase: the page says both versions instead
    // of "Update complete", with no note on the device's state (its end
    // was confirmed), and the update counts as failed: the badge in red at
    // the point reached, the built-in sections' shares adding up to just
    // under the whole, where the bar stays too (only a success fills it).
    name: 'a stale version read back',
    faults: '--stale version', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, "Update written, but the device reports version FF.FF, not the image's 03.1C"],
    boxes: ["Update written, but the device reports version FF.FF, not the image's 03.1C"], flash: 'image',
    badge: ['99%', true], bar: 999,
  },
  {
    name: 'no device granted',
    faults: '', grant: false, image: 'good', update: false,
    log: [...browsed, "Can't find device"],
    boxes: [`Can't find device, please connect device!\n${note.chooserCancelled}`], flash: 'erased', status: '',
  },
  {
    // The start code is never answered; the user stops Connect at its
    // first attempt instead of waiting for every time-out.
    name: 'Connect stopped',
    faults: '--silent start', grant: true, image: 'good', update: false, stop: true,
    connecting: 'Connecting: attempt 1 of 3',
    boxes: [`Device is not in upgrade mode(424)\n${note.stopped}`], flash: 'erased', status: '',
  },
  {
    // The device goes at the start code, right after it opened.
    name: 'device gone at Connect',
    faults: '--vanish-after 0', grant: true, image: 'good', update: false,
    boxes: [`Device is not in upgrade mode(424)\n${note.unplugged}`], flash: 'erased', status: '',
  },
  {
    // Verification refuses it in the log, as the dialog does, and in a box;
    // Connect then leaves Update off and says why.
    name: 'bad image',
    faults: '', grant: true, image: 'bad', update: false, browseBoxes: 1,
    log: ['Open fw.bin', 'Verify bin file', 'Error : Section 0 Checksum error, requeset 0xbda0, bin file is 0xbda1',
          ...connected],
    boxes: [`Error : Section 0 Checksum error, requeset 0xbda0, bin file is 0xbda1\n${note.refusedFile}`],
    flash: 'erased', status: note.imageRefused, reads: [binSize],
  },
  {
    // Files of another length than the image's are refused by their length,
    // never read into the page: 5 GiB and 100 MB.
    name: 'a file far too long',
    faults: '', grant: true, image: 'huge', update: false, browseBoxes: 1,
    log: ['Open fw.bin', 'Verify bin file', 'Error : Bin size error, requeset 0x070000, bin file is 0x140000000',
          ...connected],
    boxes: [`Error : Bin size error, requeset 0x070000, bin file is 0x140000000\n${note.refusedFile}`],
    flash: 'erased', status: note.imageRefused, reads: [],
  },
  {
    name: 'a file of 100 MB',
    faults: '', grant: true, image: 'large', update: false, browseBoxes: 1,
    log: ['Open fw.bin', 'Verify bin file', 'Error : Bin size error, requeset 0x070000, bin file is 0x6400000',
          ...connected],
    boxes: [`Error : Bin size error, requeset 0x070000, bin file is 0x6400000\n${note.refusedFile}`],
    flash: 'erased', status: note.imageRefused, reads: [],
  },
  {
    name: 'an empty file',
    faults: '', grant: true, image: 'empty', update: false, browseBoxes: 1,
    log: ['Open fw.bin', ...connected],
    boxes: [`Can't open file\n${note.emptyFile}`], flash: 'erased', status: note.imageRefused, reads: [],
  },
];

// Sparse files (nothing written in them) of `bytes`, made once each.
const madeFiles = new Map();
function sparseFile(bytes) {
  if (!madeFiles.has(bytes)) {
    const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'page-test-'));
    const file = path.join(dir, 'fw.bin');
    fs.writeFileSync(file, '');
    fs.truncateSync(file, bytes);
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    madeFiles.set(bytes, file);
  }
  return madeFiles.get(bytes);
}

// Chooses a file through the page's file input: the image (with bit flipped
// for 'bad'), or a sparse or empty file.
async function choose(page, image, kind) {
  if (kind === 'huge') return page.setInputFiles('#file', sparseFile(5 * 1024 * 1024 * 1024));
  if (kind === 'large') return page.setInputFiles('#file', sparseFile(100 * 1024 * 1024));
  const chosen = kind === 'empty' ? Buffer.alloc(0) : Buffer.from(image);
  if (kind === 'bad') chosen[0x100] ^= 0x01;  // inside section 0, covered by its checksum
  return page.setInputFiles('#file', { name: 'fw.bin', mimeType: 'application/octet-stream', buffer: chosen });
}

const errors = [];
function expectEqual(what, actual, expected) {
  const a = JSON.stringify(actual, null, 1);
  const e = JSON.stringify(expected, null, 1);
  if (a !== e) errors.push(`${what}:\n  expected ${e}\n  got      ${a}`);
}

// Moves the page's clock on until `done` holds, a second of page time at
// a step; fails after `limitMs` of page time.
async function runClockUntil(page, done, limitMs, what) {
  for (let spent = 0; spent <= limitMs; spent += 1000) {
    if (await done()) return;
    await page.clock.runFor(1000);
  }
  throw new Error(`${what} did not happen within ${limitMs} ms of page time`);
}

// Waits until `predicate` (run in the page) holds, woken by changes of the
// page's elements rather than by timers, which the test's clock holds.
async function untilInPage(page, predicate, arg) {
  await page.evaluate(([source, value]) => {
    const check = new Function('value', `return (${source})(value);`);
    if (check(value)) return undefined;
    return new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!check(value)) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  }, [predicate.toString(), arg]);
}

async function messageShown(page) {
  return page.evaluate(() => document.getElementById('message').open);
}

// Waits for the next message box, notes its text and dismisses it.
async function takeMessage(page, boxes, limitMs) {
  await runClockUntil(page, () => messageShown(page), limitMs, 'a message box');
  boxes.push(await page.textContent('#message-text'));
  expectEqual('caption of the message box', await page.textContent('#message-caption'), title);
  await page.click('#message-ok');
}


const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const buttonsOff = async (page) => [await page.isDisabled('#browse'), await page.isDisabled('#connect'),
                                    await page.isDisabled('#update')];
const statusShown = (page) => page.evaluate(() => {
  const status = document.getElementById('status');
  return status.hidden ? '' : document.getElementById('status-text').textContent;
});

// A new page of `context` with the double behind it, loaded up to its
// start-up message.
async function openPage(context, url, setup, pageErrors) {
  const page = await context.newPage();
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.addInitScript({
    content: `const HID_CASE = ${JSON.stringify(setup)};\n` +
      fs.readFileSync(simDeviceJs, 'utf8') + '\n' + fs.readFileSync(path.join(__dirname, 'hid-double.js'), 'utf8'),
  });
  await page.goto(url);
  await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
  return page;
}

// Runs one Update from a page with Update on, up to its final box and the
// buttons back; the page time it took.
async function runUpdate(page, row, boxes, during) {
  const started = await page.evaluate(() => performance.now());
  await page.click('#update');
  expectEqual(`${row.name}: buttons while updating`, await buttonsOff(page), [true, true, true]);
  if (during) await during();
  await takeMessage(page, boxes, 10 * timeoutMs);
  const took = (await page.evaluate(() => performance.now())) - started;
  await runClockUntil(page, () => page.evaluate(() => !document.getElementById('browse').disabled), 1000,
                      'the buttons back after the update');
  expectEqual(`${row.name}: buttons after the update`, await buttonsOff(page), [false, false, true]);
  expectEqual(`${row.name}: focus after the update`, await focused(page), 'connect');
  return took;
}

async function runCase(browser, url, row) {
  const context = await browser.newContext({ viewport: { width: 820, height: 560 } });
  const pageErrors = [];
  await context.clock.install();
  const setup = { faults: row.faults, grant: row.grant, lateWakeLock: !!row.lateWakeLock };
  const page = await openPage(context, url, setup, pageErrors);
  // From here on the page's time moves only when the test moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  expectEqual(`${row.name}: title`, await page.title(), title);
  const startLines = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  expectEqual(`${row.name}: start-up message`, startLines.slice(0, startup.length), startup);

  const image = Buffer.from(await page.evaluate((v) => window.hidDouble.image(v), version), 'base64');
  await choose(page, image, row.image);
  const boxes = [];
  for (let i = 0; i < (row.browseBoxes || 0); ++i) {
    // Browse waits for its box as the dialog's does: nothing else meanwhile.
    await runClockUntil(page, () => messageShown(page), 1000, "Browse's message box");
    expectEqual(`${row.name}: buttons while Browse's box is up`, await buttonsOff(page), [true, true, true]);
    await takeMessage(page, boxes, 1000);
  }
  await untilInPage(page, () => !document.getElementById('connect').disabled);
  expectEqual(`${row.name}: path field`, await page.inputValue('#path'), 'fw.bin');
  expectEqual(`${row.name}: Update after Browse`, await page.isDisabled('#update'), true);
  expectEqual(`${row.name}: focus after Browse`, await focused(page), 'connect');

  await page.click('#connect');
  if (row.stop) {
    await untilInPage(page, () => !document.getElementById('stop').hidden);
    expectEqual(`${row.name}: while connecting`, await statusShown(page), row.connecting);
    await page.click('#stop');
  }
  if (!row.update) {
    // Every Connect that fails ends in a box.
    if (row.status === '') await takeMessage(page, boxes, 10 * timeoutMs);
  }
  await untilInPage(page, () => !document.getElementById('connect').disabled);
  expectEqual(`${row.name}: Update after Connect`, await page.isDisabled('#update'), !row.update);
  expectEqual(`${row.name}: focus after Connect`, await focused(page), row.update ? 'update' : 'connect');
  if (row.status !== undefined) expectEqual(`${row.name}: the line after Connect`, await statusShown(page), row.status);

  let pageTimeMs = 0;
  if (row.update) {
    pageTimeMs = await runUpdate(page, row, boxes, async () => {
      // (A failure may already have its box up, which has the focus.)
      if (!(await messageShown(page))) expectEqual(`${row.name}: focus while updating`, await focused(page), 'progress');
      if (row.swapDuring) {
        const other = Buffer.from(await page.evaluate(() => window.hidDouble.image([0x04, 0x20])), 'base64');
        await page.setInputFiles('#file', { name: 'other.bin', mimeType: 'application/octet-stream', buffer: other });
        expectEqual(`${row.name}: buttons after a file chosen while updating`, await buttonsOff(page), [true, true, true]);
      }
      if (row.leave) {
        // Leaving the page while the device is written asks first; the
        // user stays, and the update goes on.
        const asked = new Promise((resolve) => {
          page.once('dialog', (dialog) => {
            resolve(dialog.type());
            dialog.dismiss();
          });
          page.once('close', () => resolve('closed without asking'));
        });
        await page.close({ runBeforeUnload: true });
        expectEqual(`${row.name}: leaving the page during the update`, await asked, 'beforeunload');
      }
    });
    if (row.flash === 'image') {
      expectEqual(`${row.name}: the bar at the end`, await page.evaluate(() => document.getElementById('progress').value),
        row.bar !== undefined ? row.bar : 1000);
    }
    // A success waits 3 s before its message; the page's clock stands still
    // otherwise.
    const elapsed = await page.textContent('#elapsed');
    const elapsedShown = row.flash === 'image' ? /^(?!00:00)\d{2,}:\d{2}$/ : /^00:00$/;
    if (!elapsedShown.test(elapsed)) errors.push(`${row.name}: elapsed time ${elapsed}, not ${elapsedShown}`);
    await page.evaluate(() => window.hidDouble.wakeLock.settle());
    const held = await page.evaluate(() => [window.hidDouble.wakeLock.requests, window.hidDouble.wakeLock.held]);
    expectEqual(`${row.name}: wake locks asked for and still held after the update`, held, [1, 0]);
    const badgeShown = await page.evaluate(() => {
      const b = document.getElementById('badge');
      return b.hidden ? null : [b.textContent, b.classList.contains('error')];
    });
    expectEqual(`${row.name}: badge after the update`, badgeShown, row.badge);
    if (row.again) {
      await page.click('#connect');
      await untilInPage(page, () => !document.getElementById('update').disabled);
      await runUpdate(page, row, boxes);
    }
    if (row.flash === 'image') {
      const writes = await page.evaluate(() => window.hidDouble.seen.progressWrites);
      const most = (row.again ? 2 : 1) * 1002;
      if (writes > most) errors.push(`${row.name}: ${writes} writes of the progress bar, more than ${most}`);
    }
  }
  const lines = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  const after = lines.slice(lines.indexOf('Open fw.bin'));
  if (row.log) expectEqual(`${row.name}: log`, after, row.log);
  expectEqual(`${row.name}: message boxes`, boxes, row.boxes);
  if (row.reads) expectEqual(`${row.name}: files read whole`, await page.evaluate(() => window.hidDouble.seen.readSizes), row.reads);
  const flash = (await page.evaluate((i) => window.hidDouble.flashHolds(i), image.toString('base64'))) ? 'image'
    : (await page.evaluate(() => window.hidDouble.flashWritten())) === 0 ? 'erased' : 'partial';
  expectEqual(`${row.name}: flash`, flash, row.flash);
  if (row.within !== undefined && !(pageTimeMs < row.within)) {
    errors.push(`${row.name}: the update took ${pageTimeMs} ms of page time, not less than ${row.within}`);
  }
  expectEqual(`${row.name}: errors in the page`, pageErrors, []);
  if (row.picture) await page.screenshot({ path: picture });
  if (row.leaveAfter) {
    // After the update nothing is at stake: the page closes without asking.
    let asked = null;
    page.once('dialog', (dialog) => {
      asked = dialog.type();
      dialog.accept();
    });
    await page.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 200));
    expectEqual(`${row.name}: leaving after the update asks`, asked, null);
  }
  await context.close();
}

// Two tabs of the page on one device: while the first updates, the
// second's Connect sends nothing and says why; once the first has ended,
// the second connects.
async function runTwoTabs(browser, url) {
  const context = await browser.newContext();
  const pageErrors = [];
  await context.clock.install();
  const first = await openPage(context, url, { faults: '', grant: true }, pageErrors);
  const second = await openPage(context, url, { faults: '', grant: true }, pageErrors);
  await first.clock.pauseAt(await first.evaluate(() => Date.now() + 1000));
  const boxes = [];
  for (const page of [first, second]) {
    const image = Buffer.from(await page.evaluate((v) => window.hidDouble.image(v), version), 'base64');
    await choose(page, image, 'good');
    await untilInPage(page, () => !document.getElementById('connect').disabled);
  }
  await first.click('#connect');
  await untilInPage(first, () => !document.getElementById('update').disabled);
  await first.click('#update');
  await untilInPage(first, () => document.getElementById('progress').value > 300);
  await second.click('#connect');
  await takeMessage(second, boxes, 1000);
  expectEqual('two tabs: reports the second tab sent', await second.evaluate(() => window.hidDouble.reports.length), 0);
  await untilInPage(second, () => !document.getElementById('connect').disabled);
  expectEqual('two tabs: Update in the second tab', await second.isDisabled('#update'), true);
  await takeMessage(first, boxes, 10 * timeoutMs);
  await runClockUntil(first, () => first.evaluate(() => !document.getElementById('browse').disabled), 1000,
                      'the buttons back after the update');
  await second.click('#connect');
  await untilInPage(second, () => !document.getElementById('connect').disabled);
  expectEqual('two tabs: Update in the second tab once the first has ended', await second.isDisabled('#update'), false);
  expectEqual('two tabs: message boxes', boxes, [note.otherTab, complete]);
  expectEqual('two tabs: errors in the pages', pageErrors, []);
  await context.close();
}

// A page left during an update (the user confirmed): its next load says
// what state the device is in, once.
async function runLeftDuringUpdate(browser, url) {
  const context = await browser.newContext();
  const pageErrors = [];
  const page = await openPage(context, url, { faults: '--report-time-ms 20', grant: true }, pageErrors);
  const image = Buffer.from(await page.evaluate((v) => window.hidDouble.image(v), version), 'base64');
  await choose(page, image, 'good');
  await untilInPage(page, () => !document.getElementById('connect').disabled);
  await page.click('#connect');
  await untilInPage(page, () => !document.getElementById('update').disabled);
  expectEqual('left during an update: the line before', await page.isVisible('#notice'), false);
  await page.click('#update');
  await untilInPage(page, () => window.hidDouble.reports.length > 5);
  page.once('dialog', (dialog) => dialog.accept());
  await page.reload();
  await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
  expectEqual('left during an update: the line after', await page.isVisible('#notice') && await page.textContent('#notice'),
              note.interrupted);
  await page.reload();
  await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
  expectEqual('left during an update: the line at the load after', await page.isVisible('#notice'), false);
  expectEqual('left during an update: errors in the page', pageErrors, []);
  await context.close();
}

// Until the program has loaded nothing can be pressed; a program that does
// not load (its script, or its WebAssembly) says so and what to do.
async function runLoading(browser, url) {
  for (const missing of ['updater.js', 'updater.wasm']) {
    const context = await browser.newContext({ serviceWorkers: 'block' });
    await context.route(`**/${missing}`, (route) => route.abort());
    const page = await context.newPage();
    await page.goto(url);
    await untilInPage(page, () => !document.getElementById('notice').hidden);
    const notice = await page.textContent('#notice');
    if (!/^The updater did not load \(.+\)\. Check the network connection and reload the page\.$/s.test(notice)) {
      errors.push(`loading without ${missing}: the line: ${notice}`);
    }
    expectEqual(`loading without ${missing}: buttons`, await buttonsOff(page), [true, true, true]);
    await context.close();
  }
}

// The page from an origin that is not secure (a name other than localhost,
// over http): it says so and offers no Connect; Browse still works.
async function runInsecure(browser, url) {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const served = new URL(url);
  await context.route('http://insecure.test/**', async (route) => {
    const asked = new URL(route.request().url());
    await route.fulfill({ response: await route.fetch({ url: `${served.origin}${asked.pathname}${asked.search}` }) });
  });
  const page = await context.newPage();
  await page.goto('http://insecure.test/');
  await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
  expectEqual('insecure origin: the line', await page.isVisible('#missing') && await page.textContent('#missing'),
              note.insecure);
  expectEqual('insecure origin: buttons', await buttonsOff(page), [false, true, true]);
  await context.close();
}

// ?debug adds the image's version to the verification's lines.
async function runDebug(browser, url) {
  const context = await browser.newContext();
  const pageErrors = [];
  const page = await openPage(context, `${url}?debug`, { faults: '', grant: true }, pageErrors);
  const image = Buffer.from(await page.evaluate((v) => window.hidDouble.image(v), version), 'base64');
  await choose(page, image, 'good');
  await untilInPage(page, () => !document.getElementById('connect').disabled);
  const lines = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  expectEqual('?debug: log', lines.slice(lines.indexOf('Open fw.bin')),
              ['Open fw.bin', 'Verify bin file', 'Bin version : 03.1C', 'Bin verify passed']);
  expectEqual('?debug: errors in the page', pageErrors, []);
  await context.close();
}

// From a phone's width to a desktop's: the bar keeps a usable width and
// nothing runs out of the dialog or the window.
async function runLayout(browser, url) {
  for (const width of [360, 480, 1280]) {
    const context = await browser.newContext({ viewport: { width, height: 740 } });
    const page = await context.newPage();
    await page.goto(url);
    await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
    const box = (id) => page.evaluate((i) => {
      const r = document.getElementById(i).getBoundingClientRect();
      return { left: r.left, right: r.right, width: r.width };
    }, id);
    const dialog = await page.evaluate(() => {
      const r = document.querySelector('.dialog').getBoundingClientRect();
      return { left: r.left, right: r.right };
    });
    const bar = await box('progress');
    const elapsed = await box('elapsed');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    if (bar.width < 80) errors.push(`layout at ${width} px: the progress bar is ${bar.width} px wide`);
    for (const [name, r] of [['progress bar', bar], ['elapsed time', elapsed], ['Update', await box('update')],
                             ['Browse', await box('browse')]]) {
      if (r.left < dialog.left || r.right > dialog.right + 0.5) {
        errors.push(`layout at ${width} px: the ${name} (${r.left}..${r.right}) is outside the dialog (${dialog.left}..${dialog.right})`);
      }
    }
    if (overflow > 0) errors.push(`layout at ${width} px: the page is ${overflow} px wider than the window`);
    await context.close();
  }
}

// Once visited, the page opens and verifies a file with no network.
async function runOffline(browser, url) {
  const context = await browser.newContext();
  const pageErrors = [];
  const page = await openPage(context, url, { faults: '', grant: true }, pageErrors);
  const kept = await page.evaluate(() => Promise.race([
    navigator.serviceWorker.ready.then(() => true),
    new Promise((resolve) => setTimeout(() => resolve(false), 10000)),
  ]));
  if (!kept) throw new Error('no service worker took the page within 10 s');
  await context.setOffline(true);
  await page.reload();
  await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
  expectEqual('offline: title', await page.title(), title);
  const image = Buffer.from(await page.evaluate((v) => window.hidDouble.image(v), version), 'base64');
  await choose(page, image, 'good');
  await untilInPage(page, () => !document.getElementById('connect').disabled);
  const lines = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  expectEqual('offline: log', lines.slice(lines.indexOf('Open fw.bin')), browsed);
  expectEqual('offline: errors in the page', pageErrors, []);
  await context.close();
}

// A browser without WebHID: the page says so at once and offers no Connect;
// the log still shows the start-up message and Browse still verifies.
async function runWithoutWebHid(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'hid', { configurable: true, get: () => undefined });
  });
  await page.goto(url);
  await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
  expectEqual('no WebHID: the line', await page.isVisible('#missing') && await page.textContent('#missing'),
              'This browser cannot reach USB HID devices (WebHID). Open this page in Chrome, Edge or Opera on a desktop computer.');
  expectEqual('no WebHID: buttons', [await page.isDisabled('#browse'), await page.isDisabled('#connect'),
                                     await page.isDisabled('#update')], [false, true, true]);
  await context.close();
}

async function main() {
  await withPageServed(site, 0, {}, async (browser, url) => {
    const runs = [
      ['no WebHID', () => runWithoutWebHid(browser, url)],
      ...cases.map((row) => [row.name, () => runCase(browser, url, row)]),
      ['two tabs on one device', () => runTwoTabs(browser, url)],
      ['a page left during an update', () => runLeftDuringUpdate(browser, url)],
      ['loading the program', () => runLoading(browser, url)],
      ['an origin that is not secure', () => runInsecure(browser, url)],
      ['?debug', () => runDebug(browser, url)],
      ['layout from 360 px on', () => runLayout(browser, url)],
      ['offline once visited', () => runOffline(browser, url)],
    ];
    const only = process.env.PAGE_TEST_ONLY;
    for (const [name, run] of runs) {
      if (only && !name.includes(only)) continue;
      const before = errors.length;
      const started = Date.now();
      try {
        await run();
      } catch (error) {
        errors.push(`${name}: ${error.stack || error}`);
      }
      const took = ((Date.now() - started) / 1000).toFixed(1);
      console.log(`${errors.length === before ? 'ok  ' : 'FAIL'} ${name} (${took} s)`);
    }
  });
  exitOnErrors(errors);
  console.log(`page tests passed; picture in ${picture}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
