// The page's controls over the core (updater.js): the Windows dialog's
// buttons, their enabled states and its timer, with what a page adds while
// the device is written: the screen kept awake and a warning before the page
// is left.
'use strict';

const $ = (id) => document.getElementById(id);
const controls = {
  title: $('title'), badge: $('badge'), missing: $('missing'), path: $('path'), browse: $('browse'),
  file: $('file'), log: $('log'), connect: $('connect'), update: $('update'), progress: $('progress'),
  elapsed: $('elapsed'), message: $('message'), messageCaption: $('message-caption'), messageText: $('message-text'),
};

// Why this browser cannot reach the device, or null when it can.
function webHidMissing() {
  if (!window.isSecureContext) {
    return 'This page cannot reach USB devices: it was not opened from a secure origin. Open it over https, or from localhost.';
  }
  if (!navigator.hid) {
    return 'This browser cannot reach USB HID devices (WebHID). Open this page in Chrome, Edge or Opera on a desktop computer.';
  }
  return null;
}

// What the core calls (PageWindow.cpp), carried out before it returns.
const page = {
  showLog(line) {
    const item = document.createElement('li');
    item.textContent = line;
    controls.log.append(item);
    item.scrollIntoView({ block: 'nearest' });
  },
  // A modal box with the title as caption and one OK button; settles when
  // it is dismissed.
  messageBox(text) {
    controls.messageCaption.textContent = document.title;
    controls.messageText.textContent = text;
    return new Promise((resolve) => {
      controls.message.addEventListener('close', () => resolve(), { once: true });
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

// The elapsed time as the dialog shows it: minutes of two digits at least.
function elapsedText(ms) {
  const seconds = Math.floor(ms / 1000);
  const pad = (n) => String(n).padStart(2, '0');
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

// Kept while the device is written: the screen awake (where the browser
// grants it) and a warning before the page is closed or left.
const hold = {
  lock: null,
  warn(event) {
    event.preventDefault();
    event.returnValue = '';
  },
  async start() {
    window.addEventListener('beforeunload', hold.warn);
    try {
      if (navigator.wakeLock) hold.lock = await navigator.wakeLock.request('screen');
    } catch (e) {
      hold.lock = null;  // refused (hidden page, battery saver): the update goes on
    }
  },
  stop() {
    window.removeEventListener('beforeunload', hold.warn);
    if (hold.lock) hold.lock.release().catch(() => {});
    hold.lock = null;
  },
};

let program = null;
let hidMissing = null;
// Update's state as the core and the timer set it; while Browse or Connect
// runs every button is off, as the dialog's blocked thread answers none.
let updateEnabled = false;
let busy = false;

function showButtons() {
  controls.browse.disabled = busy;
  controls.connect.disabled = busy || hidMissing !== null;
  controls.update.disabled = busy || !updateEnabled;
}

async function whileBusy(work) {
  badge.clear();
  busy = true;
  showButtons();
  try {
    await work();
  } finally {
    busy = false;
    showButtons();
  }
}

// Files longer than this are not read into memory: the core refuses a file
// whose length is not the image's before it reads a byte, so an empty copy
// that reports the file's length stands in for it.
const kReadLimit = 256 * 1024 * 1024;

function browse(file) {
  return whileBusy(async () => {
    const staged = '/browse.bin';
    if (file.size <= kReadLimit) {
      program.FS.writeFile(staged, new Uint8Array(await file.arrayBuffer()));
    } else {
      program.FS.writeFile(staged, new Uint8Array(0));
      program.FS.lookupPath(staged).node.usedBytes = file.size;
    }
    program.ccall('web_browse', null, ['string', 'string'], [file.name, staged]);
  });
}

function connect() {
  return whileBusy(async () => {
    // The browser's chooser, offering only the configured device; what the
    // user grants is what the core then opens. Nothing granted: the core
    // finds no device and says so as it does everywhere.
    try {
      await navigator.hid.requestDevice({ filters: [{ vendorId: program._web_vid(), productId: program._web_pid() }] });
    } catch (e) {
      // The user closed the chooser, or it was asked for without a click.
    }
    await program.ccall('web_connect', 'number', [], [], { async: true });
  });
}

function update() {
  updateEnabled = false;
  busy = true;
  showButtons();
  hold.start();
  const start = performance.now();
  const done = program.ccall('web_update', 'number', [], [], { async: true });
  // The dialog's timer: the elapsed time while the update runs, and at the
  // first tick after it ended the buttons back.
  const timer = setInterval(() => {
    if (program._web_is_updating()) {
      controls.elapsed.value = elapsedText(performance.now() - start);
      badge.show(`${Math.floor(program._web_progress() / 10)}%`, false);
      return;
    }
    clearInterval(timer);
    busy = false;
    updateEnabled = false;
    showButtons();
    hold.stop();
    if (program._web_update_succeeded()) badge.clear();
    else badge.show(`${Math.floor(program._web_progress() / 10)}%`, true);
  }, 100);
  return done;
}

function start() {
  hidMissing = webHidMissing();
  if (hidMissing !== null) {
    controls.missing.textContent = hidMissing;
    controls.missing.hidden = false;
  }
  controls.browse.addEventListener('click', () => controls.file.click());
  controls.file.addEventListener('change', () => {
    const file = controls.file.files[0];
    controls.file.value = '';
    if (file) browse(file);
  });
  controls.connect.addEventListener('click', () => connect());
  controls.update.addEventListener('click', () => update());
  showButtons();

  if (!program._web_start()) return;
  controls.progress.max = 1000;
  document.title = program.UTF8ToString(program._web_title());
  controls.title.textContent = document.title;
  if (new URLSearchParams(location.search).has('debug')) program._web_set_debug(1);
}

// The program, loaded after Module.page is there for it to call.
window.Module = {
  page,
  onRuntimeInitialized() {
    program = window.Module;
    start();
  },
};
const script = document.createElement('script');
script.src = 'updater.js';
document.head.append(script);
