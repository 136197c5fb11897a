// The page's controls over the core (updater.js): the Windows dialog's
// buttons, their enabled states and its timer, with what a page adds while
// the device is written: one tab at a time on a device, the screen kept
// awake, a warning before the page is left, and after each failure a line
// that says what happened and what to do next.
'use strict';

const $ = (id) => document.getElementById(id);
const controls = {
  title: $('title'), badge: $('badge'), missing: $('missing'), notice: $('notice'), path: $('path'),
  browse: $('browse'), file: $('file'), log: $('log'), connect: $('connect'), update: $('update'),
  progress: $('progress'), elapsed: $('elapsed'), status: $('status'), statusText: $('status-text'), stop: $('stop'),
  message: $('message'), messageCaption: $('message-caption'), messageText: $('message-text'),
};

// The page's own texts; the core's (the Windows program's) stay the first
// line wherever one of these follows them.
const texts = {
  insecure: 'This page cannot reach USB devices: it was not opened from a secure origin. Open it over https, or from localhost.',
  noWebHid: 'This browser cannot reach USB HID devices (WebHID). Open this page in Chrome, Edge or Opera on a desktop computer.',
  loadFailed: (why) => `The updater did not load (${why}). Check the network connection and reload the page.`,
  interrupted: 'An update was still running when this page was last left: the device is left half-written. ' +
    'Keep it in upgrade mode, Connect and Update again.',
  otherTab: 'This device is being updated in another tab: let that update end there, or close that tab, then Connect again.',
  chooserCancelled: "No device was chosen in the browser's device list: press Connect and choose the device there. " +
    'If the list is empty, the device is not in upgrade mode: switch it off, hold MODE and switch it on.',
  notOpened: 'The browser could not open the device: another program may be using it. Close that one and press Connect again.',
  unplugged: 'The device was disconnected while connecting: plug it in again (in upgrade mode) and press Connect.',
  stopped: 'Connect was stopped.',
  silent: 'The device did not answer the start code: switch it off, hold MODE while switching it on, and press Connect again.',
  emptyFile: (name) => `${name} is empty (0 bytes): choose the device's image file.`,
  refusedFile: "Update stays unavailable until a file passes verification: choose the device's image file with Browse.",
  connecting: (attempt, of) => `Connecting: attempt ${attempt} of ${of}`,
  noImage: "Update is unavailable: no image file is chosen. Choose the device's image file with Browse, then Connect.",
  imageRefused: "Update is unavailable: the chosen file did not pass verification (see the log). Choose the device's " +
    'image file with Browse, then Connect.',
};

// An update that runs is noted for the tab's session until it ends: a page
// left meanwhile (after the leave-warning) finds it at its next load.
const kUpdateRunningKey = 'updater.updateRunning';

// Why this browser cannot reach the device, or null when it can.
function webHidMissing() {
  if (!window.isSecureContext) return texts.insecure;
  if (!navigator.hid) return texts.noWebHid;
  return null;
}

function showNotice(text) {
  controls.notice.textContent = text;
  controls.notice.hidden = false;
}

// A line under the buttons: what Connect is doing, or why Update is off.
function showStatus(text, stoppable) {
  controls.statusText.textContent = text;
  controls.status.hidden = text === '';
  controls.stop.hidden = !stoppable;
}

// What the running action adds to a message box of the core, by what it
// knows of the failure; null when it adds nothing.
let boxNote = null;
// Lines the core logs while Browse runs, for its message box.
let logged = null;

// What the core calls (PageWindow.cpp), carried out before it returns.
const page = {
  showLog(line) {
    const item = document.createElement('li');
    item.textContent = line;
    controls.log.append(item);
    item.scrollIntoView({ block: 'nearest' });
    if (logged) logged.push(line);
  },
  // A modal box with the title as caption and one OK button; settles when
  // it is dismissed, with the focus on what comes next.
  messageBox(text) {
    const note = boxNote ? boxNote(text) : '';
    controls.messageCaption.textContent = document.title;
    controls.messageText.textContent = note ? `${text}\n${note}` : text;
    return new Promise((resolve) => {
      controls.message.addEventListener('close', () => {
        resolve();
        focusNext();
      }, { once: true });
      controls.message.showModal();
    });
  },
  setUpdateEnabled(enabled) {
    updateEnabled = enabled;
    showButtons();
  },
  setPathText(path) { controls.path.value = path; },
  setProgressPos(pos) { controls.progress.value = pos; },
};

// The update's badge, as the dialog's taskbar button: the progress while it
// runs, the error at the point reached after a failure, nothing after a
// success; cleared when the user goes on (Browse, Connect).
const badge = {
  show(text, error) {
    controls.badge.hidden = false;
    controls.badge.textContent = text;
    controls.badge.classList.toggle('error', error);
  },
  clear() {
    controls.badge.hidden = true;
    controls.badge.textContent = '';
  },
};

// Kept while the device is written: the screen awake (where the browser
// grants it) and a warning before the page is closed or left. A lock
// granted after the update ended is given back at once.
const hold = {
  lock: null,
  held: false,
  warn(event) {
    event.preventDefault();
    event.returnValue = '';
  },
  async start() {
    hold.held = true;
    window.addEventListener('beforeunload', hold.warn);
    try {
      if (!navigator.wakeLock) return;
      const lock = await navigator.wakeLock.request('screen');
      if (hold.held && hold.lock === null) hold.lock = lock;
      else lock.release().catch(() => {});
    } catch (e) {
      // refused (hidden page, battery saver): the update goes on
    }
  },
  stop() {
    hold.held = false;
    window.removeEventListener('beforeunload', hold.warn);
    if (hold.lock) hold.lock.release().catch(() => {});
    hold.lock = null;
  },
};

// One tab at a time on a device: WebHID gives every tab that has the device
// open its input reports and takes output reports from each, so a second
// tab's start code would land in the middle of the first one's update. The
// lock is taken before Connect sends anything and held until the update
// ends (or Connect fails). WebHID names no serial number: the lock is the
// model's, by its ids.
const deviceLock = {
  release: null,
  // Whether this tab may drive the device.
  take() {
    if (deviceLock.release) return Promise.resolve(true);
    if (!navigator.locks) return Promise.resolve(true);
    const name = `updater-device-${program._web_vid()}-${program._web_pid()}`;
    return new Promise((taken) => {
      navigator.locks.request(name, { ifAvailable: true }, (lock) => {
        if (!lock) {
          taken(false);
          return undefined;
        }
        taken(true);
        return new Promise((release) => { deviceLock.release = release; });
      }).catch(() => taken(true));
    });
  },
  drop() {
    const release = deviceLock.release;
    deviceLock.release = null;
    if (release) release();
  },
};

let program = null;
let hidMissing = null;
// Update's state as the core and the timer set it; while Browse or Connect
// runs every button is off, as the dialog's blocked thread answers none.
// Nothing is enabled before the program is ready.
let updateEnabled = false;
let busy = false;

function showButtons() {
  const ready = program !== null;
  controls.browse.disabled = busy || !ready;
  controls.connect.disabled = busy || !ready || hidMissing !== null;
  controls.update.disabled = busy || !ready || !updateEnabled;
}

// The focus on the control a keyboard user needs next, once no box is up.
function focusNext() {
  if (controls.message.open) return;
  const next = [controls.update, controls.connect, controls.browse].find((control) => !control.disabled);
  if (next) next.focus();
}

async function whileBusy(work) {
  badge.clear();
  busy = true;
  showButtons();
  try {
    await work();
  } finally {
    busy = false;
    boxNote = null;
    showButtons();
    focusNext();
  }
}

function browse(file) {
  // A file chosen while the page works (by a script: Browse is off) is not
  // taken; the running work keeps its own.
  if (busy || program === null) return undefined;
  return whileBusy(async () => {
    showStatus('', false);
    const staged = '/browse.bin';
    // Only a file of the image's length is read: the core refuses any other
    // by its length before it reads a byte, so an empty copy that reports
    // the file's length stands in for it.
    if (file.size === program._web_bin_size()) {
      program.FS.writeFile(staged, new Uint8Array(await file.arrayBuffer()));
    } else {
      program.FS.writeFile(staged, new Uint8Array(0));
      program.FS.lookupPath(staged).node.usedBytes = file.size;
    }
    boxNote = () => (file.size === 0 ? texts.emptyFile(file.name) : '');
    logged = [];
    try {
      // Windows' rules may raise a message box here, which waits.
      await program.ccall('web_browse', null, ['string', 'string'], [file.name, staged], { async: true });
    } finally {
      boxNote = null;
    }
    const reasons = logged.filter((line) => line.startsWith('Error'));
    logged = null;
    if (reasons.length > 0) await page.messageBox([...reasons, texts.refusedFile].join('\n'));
  });
}

// Whether the chooser's answer, or an earlier grant, gives the page a device
// with the configured ids.
async function deviceChosen() {
  const filter = { vendorId: program._web_vid(), productId: program._web_pid() };
  let chosen = [];
  try {
    chosen = await navigator.hid.requestDevice({ filters: [filter] });
  } catch (e) {
    // The user closed the chooser, or it was asked for without a click.
  }
  if (chosen.length > 0) return true;
  try {
    const granted = await navigator.hid.getDevices();
    return granted.some((d) => d.vendorId === filter.vendorId && d.productId === filter.productId);
  } catch (e) {
    return false;
  }
}

let connectStopped = false;

function connect() {
  return whileBusy(async () => {
    showStatus('', false);
    if (!(await deviceLock.take())) {
      await page.messageBox(texts.otherTab);
      return;
    }
    const chosen = await deviceChosen();
    const webhid = program.webhid;
    webhid.clearUnplugged();
    connectStopped = false;
    const sentBefore = webhid.sent();
    const attempts = Math.max(program._web_attempts(), 1);
    webhid.onSend = () => showStatus(texts.connecting(Math.min(webhid.sent() - sentBefore, attempts), attempts), true);
    boxNote = () => {
      if (webhid.unplugged()) return texts.unplugged;
      if (connectStopped) return texts.stopped;
      if (webhid.sent() === sentBefore) return chosen ? texts.notOpened : texts.chooserCancelled;
      return texts.silent;
    };
    showStatus(texts.connecting(1, attempts), true);
    let connected = false;
    try {
      connected = await program.ccall('web_connect', 'number', [], [], { async: true }) === 1;
    } finally {
      webhid.onSend = null;
      showStatus('', false);
    }
    if (!connected) {
      deviceLock.drop();
      return;
    }
    if (!updateEnabled) showStatus(controls.path.value === '' ? texts.noImage : texts.imageRefused, false);
  });
}

function stopConnect() {
  if (program === null) return;
  connectStopped = true;
  program.webhid.stopAll();
}

function update() {
  if (busy || !updateEnabled) return undefined;
  updateEnabled = false;
  busy = true;
  showButtons();
  showStatus('', false);
  controls.progress.value = 0;
  controls.progress.focus();
  sessionStorage.setItem(kUpdateRunningKey, '1');
  hold.start();
  boxNote = () => program.UTF8ToString(program._web_update_state_line());
  const start = performance.now();
  const done = program.ccall('web_update', 'number', [], [], { async: true });
  // The dialog's timer: the elapsed time while the update runs, and at the
  // first tick after it ended the buttons back.
  const timer = setInterval(() => {
    if (program._web_is_updating()) {
      controls.elapsed.value = program.UTF8ToString(program._web_elapsed_text(performance.now() - start));
      badge.show(`${Math.floor(program._web_progress() / 10)}%`, false);
      return;
    }
    clearInterval(timer);
    busy = false;
    updateEnabled = false;
    sessionStorage.removeItem(kUpdateRunningKey);
    deviceLock.drop();
    hold.stop();
    showButtons();
    if (program._web_update_succeeded()) {
      // The core's last step leaves the bar a rounding short of its end.
      controls.progress.value = controls.progress.max;
      badge.clear();
    } else {
      badge.show(`${Math.floor(program._web_progress() / 10)}%`, true);
    }
    focusNext();
  }, 100);
  return done.finally(() => {
    boxNote = null;
  });
}

function start() {
  showButtons();
  if (!program._web_start()) return;
  controls.progress.max = 1000;
  document.title = program.UTF8ToString(program._web_title());
  controls.title.textContent = document.title;
  if (new URLSearchParams(location.search).has('debug')) program._web_set_debug(1);
}

function loadFailed(why) {
  if (program !== null) return;
  showNotice(texts.loadFailed(why));
}

function prepare() {
  hidMissing = webHidMissing();
  if (hidMissing !== null) {
    controls.missing.textContent = hidMissing;
    controls.missing.hidden = false;
  }
  if (sessionStorage.getItem(kUpdateRunningKey) !== null) {
    sessionStorage.removeItem(kUpdateRunningKey);
    showNotice(texts.interrupted);
  }
  controls.browse.addEventListener('click', () => controls.file.click());
  controls.file.addEventListener('change', () => {
    const file = controls.file.files[0];
    controls.file.value = '';
    if (file) browse(file);
  });
  controls.connect.addEventListener('click', () => connect());
  controls.update.addEventListener('click', () => update());
  controls.stop.addEventListener('click', () => stopConnect());
  showButtons();
  // Kept for use with no network once visited (sw.js).
  if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js').catch(() => {});
}

prepare();
// The program, loaded after Module.page is there for it to call.
window.Module = {
  page,
  onRuntimeInitialized() {
    program = window.Module;
    start();
  },
  onAbort(what) {
    loadFailed(String(what || 'stopped'));
  },
};
// The loader's fetch of updater.wasm fails as a promise nobody handles.
window.addEventListener('unhandledrejection', (event) => {
  const reason = event.reason;
  loadFailed(String((reason && reason.message) || reason || 'no reason given'));
});
const script = document.createElement('script');
script.src = 'updater.js';
script.onerror = () => loadFailed('updater.js could not be fetched');
document.head.append(script);
