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

// Each case: the device's faults (as updater-cli's --sim-fault options),
// whether the user grants it in the chooser, the image chosen, the log after
// the start-up message, the message boxes in order, and the flash.
const cases = [
  {
    name: 'whole update',
    faults: '', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, complete],
    boxes: [complete], flash: 'image', picture: true, leave: true,
  },
  {
    name: 'refused erase',
    faults: '--refuse erase', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, "Can't erase mcu(1095)", "Can't erase mcu(1095)", "Can't erase mcu(1095)",
          'Device erase flash error(1135)'],
    boxes: ['Device erase flash error(1135)'], flash: 'erased',
  },
  {
    // The device answers 100 reports (start, erase, 98 data) and is gone
    // while the page waits for the next reply: the read ends at once, long
    // before the time-out, and every attempt after it fails to write.
    name: 'device gone mid-download',
    faults: '--vanish-after 100', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, 'Read data reply fail(1225)', 'Write data fail(1211)', 'Write data fail(1211)',
          'Device download data Error(1276)'],
    boxes: ['Device download data Error(1276)'], flash: 'partial', within: timeoutMs,
  },
  {
    // The first data reply comes after the time-out: that attempt fails,
    // the late reply is awaited and dropped, and the report sent again is
    // answered by its own reply.
    name: 'late replies',
    faults: '--late data:1', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, 'Read data reply fail(1225)', complete],
    boxes: [complete], flash: 'image',
  },
  {
    // The device takes the image and the end code, then reports the version
    // its flash held before the erase: the page says both versions instead
    // of "Update complete", and the update counts as failed.
    name: 'a stale version read back',
    faults: '--stale version', grant: true, image: 'good', update: true,
    log: [...browsed, ...connected, "Update written, but the device reports version FF.FF, not the image's 03.1C"],
    boxes: ["Update written, but the device reports version FF.FF, not the image's 03.1C"], flash: 'image',
  },
  {
    name: 'no device granted',
    faults: '', grant: false, image: 'good', update: false,
    log: [...browsed, "Can't find device"],
    boxes: ["Can't find device, please connect device!"], flash: 'erased',
  },
  {
    name: 'bad image',
    faults: '', grant: true, image: 'bad', update: false,
    // Verification refuses it in the log alone, as the dialog does; Connect
    // then leaves Update off.
    log: ['Open fw.bin', 'Verify bin file', 'Error : Section 0 Checksum error, requeset 0xbda0, bin file is 0xbda1',
          ...connected],
    boxes: [], flash: 'erased',
  },
  {
    // A file of 5 GiB is refused by its length, never read into the page.
    name: 'a file far too long',
    faults: '', grant: true, image: 'huge', update: false,
    log: ['Open fw.bin', 'Verify bin file', 'Error : Bin size error, requeset 0x070000, bin file is 0x140000000',
          ...connected],
    boxes: [], flash: 'erased',
  },
];

// A file of 5 GiB with nothing written in it (sparse), made once.
let huge = null;
function hugeFile() {
  if (huge === null) {
    const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'page-test-'));
    huge = path.join(dir, 'fw.bin');
    fs.writeFileSync(huge, '');
    fs.truncateSync(huge, 5 * 1024 * 1024 * 1024);
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  }
  return huge;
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

async function runCase(browser, url, row) {
  const context = await browser.newContext({ viewport: { width: 820, height: 560 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.clock.install();
  await page.addInitScript({
    content: `const HID_CASE = ${JSON.stringify({ faults: row.faults, grant: row.grant })};\n` +
      fs.readFileSync(simDeviceJs, 'utf8') + '\n' + fs.readFileSync(path.join(__dirname, 'hid-double.js'), 'utf8'),
  });
  await page.goto(url);
  await untilInPage(page, () => document.querySelectorAll('#log li').length > 3);
  // From here on the page's time moves only when the test moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  expectEqual(`${row.name}: title`, await page.title(), title);
  const startLines = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  expectEqual(`${row.name}: start-up message`, startLines.slice(0, startup.length), startup);

  const image = Buffer.from(await page.evaluate((v) => window.hidDouble.image(v), version), 'base64');
  const chosen = Buffer.from(image);
  if (row.image === 'bad') chosen[0x100] ^= 0x01;  // inside section 0, covered by its checksum
  if (row.image === 'huge') {
    await page.setInputFiles('#file', hugeFile());
  } else {
    await page.setInputFiles('#file', { name: 'fw.bin', mimeType: 'application/octet-stream', buffer: chosen });
  }
  const boxes = [];
  await untilInPage(page, () => !document.getElementById('connect').disabled);
  expectEqual(`${row.name}: path field`, await page.inputValue('#path'), 'fw.bin');
  expectEqual(`${row.name}: Update after Browse`, await page.isDisabled('#update'), true);

  await page.click('#connect');
  if (!row.grant) await takeMessage(page, boxes, 5000);
  await untilInPage(page, () => !document.getElementById('connect').disabled);
  expectEqual(`${row.name}: Update after Connect`, await page.isDisabled('#update'), !row.update);

  let pageTimeMs = 0;
  if (row.update) {
    const started = await page.evaluate(() => performance.now());
    await page.click('#update');
    expectEqual(`${row.name}: buttons while updating`,
                [await page.isDisabled('#browse'), await page.isDisabled('#connect'), await page.isDisabled('#update')],
                [true, true, true]);
    if (row.leave) {
      // Leaving the page while the device is written asks first; the user
      // stays, and the update goes on.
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
    await takeMessage(page, boxes, 10 * timeoutMs);
    pageTimeMs = (await page.evaluate(() => performance.now())) - started;
    await runClockUntil(page, () => page.evaluate(() => !document.getElementById('browse').disabled), 1000,
                        'the buttons back after the update');
    expectEqual(`${row.name}: buttons after the update`,
                [await page.isDisabled('#browse'), await page.isDisabled('#connect'), await page.isDisabled('#update')],
                [false, false, true]);
  }
  const lines = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  const after = lines.slice(lines.indexOf('Open fw.bin'));
  expectEqual(`${row.name}: log`, after, row.log);
  expectEqual(`${row.name}: message boxes`, boxes, row.boxes);
  const flash = (await page.evaluate((i) => window.hidDouble.flashHolds(i), image.toString('base64'))) ? 'image'
    : (await page.evaluate(() => window.hidDouble.flashWritten())) === 0 ? 'erased' : 'partial';
  expectEqual(`${row.name}: flash`, flash, row.flash);
  if (row.within !== undefined && !(pageTimeMs < row.within)) {
    errors.push(`${row.name}: the update took ${pageTimeMs} ms of page time, not less than ${row.within}`);
  }
  expectEqual(`${row.name}: errors in the page`, pageErrors, []);
  if (row.picture) await page.screenshot({ path: picture });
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
    const before = errors.length;
    await runWithoutWebHid(browser, url).catch((error) => errors.push(`no WebHID: ${error.stack || error}`));
    console.log(`${errors.length === before ? 'ok  ' : 'FAIL'} no WebHID`);
    for (const row of cases) {
      const before = errors.length;
      const started = Date.now();
      try {
        await runCase(browser, url, row);
      } catch (error) {
        errors.push(`${row.name}: ${error.stack || error}`);
      }
      const took = ((Date.now() - started) / 1000).toFixed(1);
      console.log(`${errors.length === before ? 'ok  ' : 'FAIL'} ${row.name} (${took} s)`);
    }
  });
  exitOnErrors(errors);
  console.log(`page tests passed; picture in ${picture}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
