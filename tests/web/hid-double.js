// A navigator.hid for the browser tests, put in place before the page's own
// scripts: one device, the simulated device compiled to WebAssembly
// (web_sim_device.js, loaded before this file as createSimDevice), offered
// by the chooser and answering reports as input report events. HID_CASE,
// set before this file, says what the device does wrong (fault options as
// the command line takes them) and whether the user grants it.
(() => {
  const setup = HID_CASE;
  const ready = createSimDevice().then((sim) => {
    if (!sim.ccall('sim_start', 'number', ['string'], [setup.faults])) {
      throw new Error(`the simulated device refused its faults: ${sim.UTF8ToString(sim._sim_error())}`);
    }
    return sim;
  });
  const reports = [];  // every output report the page sent, in order
  // Replies at once go through a message port, a task as a real device's
  // input report is: not a microtask, which runs before the page's own
  // continuation, and not a timer, which Chromium clamps to 4 ms once
  // nested and which the tests' clock holds.
  const channel = new MessageChannel();
  const dueReplies = [];
  channel.port1.onmessage = () => dueReplies.shift()();
  const replySoon = (fn) => {
    dueReplies.push(fn);
    channel.port2.postMessage(0);
  };

  class FakeDevice extends EventTarget {
    constructor(sim) {
      super();
      this.sim = sim;
      this.vendorId = sim._sim_vid();
      this.productId = sim._sim_pid();
      this.productName = 'Simulated device';
      this.collections = [{ usagePage: 0xff00, usage: 1, inputReports: [{ reportId: 0 }], outputReports: [{ reportId: 0 }] }];
      this.opened = false;
      this.gone = false;
      this.oninputreport = null;
    }

    async open() {
      if (this.gone) throw new DOMException('Failed to open the device.', 'NotAllowedError');
      this.opened = true;
    }

    async close() {
      this.opened = false;
    }

    async sendReport(reportId, data) {
      if (!this.opened || this.gone) throw new DOMException('Failed to write the report.', 'NotAllowedError');
      const bytes = new Uint8Array(ArrayBuffer.isView(data) ? data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) : data);
      reports.push(Array.from(bytes));
      const sim = this.sim;
      const report = sim._malloc(bytes.length);
      const reply = sim._malloc(32);
      sim.HEAPU8.set(bytes, report);
      const kind = reportId === 0 ? sim._sim_handle(report, bytes.length, reply) : 1;
      const answer = sim.HEAPU8.slice(reply, reply + 32);
      sim._free(report);
      sim._free(reply);
      if (kind === 0) {
        const delay = sim._sim_delay();
        if (delay > 0) setTimeout(() => this.deliver(answer), delay);
        else replySoon(() => this.deliver(answer));
      } else if (kind === 2) {
        // Unplugged after this report went out: no answer, then the
        // browser's disconnect event.
        this.gone = true;
        this.opened = false;
        setTimeout(() => hid.dispatchEvent(Object.assign(new Event('disconnect'), { device: this })), 0);
      }
    }

    deliver(bytes) {
      if (this.gone || !this.opened) return;
      const event = new Event('inputreport');
      Object.defineProperties(event, {
        device: { value: this },
        reportId: { value: 0 },
        data: { value: new DataView(bytes.buffer) },
      });
      this.dispatchEvent(event);
      if (this.oninputreport) this.oninputreport(event);
    }
  }

  let device = null;
  let granted = false;
  const deviceReady = ready.then((sim) => (device = new FakeDevice(sim)));

  class FakeHID extends EventTarget {
    async getDevices() {
      await deviceReady;
      return granted && !device.gone ? [device] : [];
    }

    async requestDevice(options) {
      await deviceReady;
      const offered = (options.filters || []).some((f) => f.vendorId === device.vendorId && f.productId === device.productId);
      if (offered && setup.grant) granted = true;
      return granted ? [device] : [];
    }
  }
  const hid = new FakeHID();
  Object.defineProperty(Navigator.prototype, 'hid', { configurable: true, get: () => hid });

  // The screen wake lock: granted at once, or (setup.lateWakeLock) only
  // when the test says; `held` counts the locks granted and not released.
  const wakeLock = {
    held: 0,
    requests: 0,
    pending: [],
    grant() {
      const lock = { released: false };
      lock.release = async () => {
        if (!lock.released) wakeLock.held -= 1;
        lock.released = true;
      };
      wakeLock.held += 1;
      return lock;
    },
    request() {
      wakeLock.requests += 1;
      if (!setup.lateWakeLock) return Promise.resolve(wakeLock.grant());
      return new Promise((resolve) => wakeLock.pending.push(() => resolve(wakeLock.grant())));
    },
    settle() {
      for (const grant of wakeLock.pending.splice(0)) grant();
    },
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', { configurable: true, get: () => ({ request: () => wakeLock.request() }) });

  // What the page does with its controls and files: every write of a
  // progress bar's value, and the length of every file it reads whole.
  const progressValue = Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, 'value');
  const seen = { progressWrites: 0, readSizes: [] };
  Object.defineProperty(HTMLProgressElement.prototype, 'value', {
    configurable: true,
    get() { return progressValue.get.call(this); },
    set(value) {
      seen.progressWrites += 1;
      progressValue.set.call(this, value);
    },
  });
  const arrayBuffer = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function read() {
    seen.readSizes.push(this.size);
    return arrayBuffer.call(this);
  };

  // Bytes cross to the test as base64: an array of numbers as JSON would
  // take seconds for an image.
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

  // What the tests ask of the device behind the page.
  window.hidDouble = {
    reports,
    wakeLock,
    seen,
    // An image that passes verification, with these version bytes.
    async image(versionBytes) {
      const sim = await ready;
      const version = sim._malloc(Math.max(1, versionBytes.length));
      sim.HEAPU8.set(versionBytes, version);
      const made = sim._sim_make_image(version, versionBytes.length);
      sim._free(version);
      if (!made) throw new Error(sim.UTF8ToString(sim._sim_error()));
      const start = sim._sim_image();
      return toBase64(sim.HEAPU8.subarray(start, start + sim._sim_image_size()));
    },
    // Whether the flash holds the image (base64) in every section.
    async flashHolds(imageBase64) {
      const sim = await ready;
      const image = fromBase64(imageBase64);
      const bytes = sim._malloc(image.length);
      sim.HEAPU8.set(image, bytes);
      const holds = sim._sim_flash_holds(bytes, image.length) === 1;
      sim._free(bytes);
      return holds;
    },
    async flashWritten() {
      return (await ready)._sim_flash_written();
    },
  };
})();
