// Under Node, for the WebHID backend's tests: a navigator.hid whose devices
// the tests put there and drive, on a clock of its own. Time moves only when
// nothing else is left to do, straight to the next timer due, so a read that
// runs into its time-out costs no waiting and the tests can tell at which
// moment each call returned.
(() => {
  const realSetImmediate = setImmediate;
  const clock = { now: 0, timers: [], lastId: 0, stepping: false };
  const step = () => {
    clock.stepping = false;
    if (clock.timers.length === 0) return;
    clock.timers.sort((a, b) => a.at - b.at || a.id - b.id);
    const timer = clock.timers.shift();
    clock.now = Math.max(clock.now, timer.at);
    if (clock.timers.length > 0) schedule();
    timer.fn();
  };
  const schedule = () => {
    if (clock.stepping) return;
    clock.stepping = true;
    realSetImmediate(step);
  };
  globalThis.setTimeout = (fn, ms, ...args) => {
    clock.lastId += 1;
    clock.timers.push({ id: clock.lastId, at: clock.now + Math.max(0, Number(ms) || 0), fn: () => fn(...args) });
    schedule();
    return clock.lastId;
  };
  globalThis.clearTimeout = (id) => {
    clock.timers = clock.timers.filter((timer) => timer.id !== id);
  };

  class FakeDevice extends EventTarget {
    constructor(vendorId, productId) {
      super();
      this.vendorId = vendorId;
      this.productId = productId;
      this.opened = false;
      this.refusesOpen = false;
      this.refusesSend = false;
      this.stallsSend = false;  // takes no more output reports: sendReport never settles
      this.sent = [];  // [reportId, bytes] of every report written
    }
    async open() {
      if (this.refusesOpen) throw new DOMException('Failed to open the device.', 'NotAllowedError');
      this.opened = true;
    }
    async close() {
      this.opened = false;
    }
    async sendReport(reportId, data) {
      if (!this.opened || this.refusesSend) throw new DOMException('Failed to write the report.', 'NotAllowedError');
      if (this.stallsSend) return new Promise(() => {});
      this.sent.push([reportId, Array.from(data)]);
    }
    report(reportId, bytes) {
      if (!this.opened) return;
      const event = new Event('inputreport');
      event.device = this;
      event.reportId = reportId;
      event.data = new DataView(new Uint8Array(bytes).buffer);
      this.dispatchEvent(event);
    }
  }

  class FakeHID extends EventTarget {
    constructor() {
      super();
      this.devices = [];
    }
    async getDevices() {
      return this.devices.slice();
    }
  }
  const hid = new FakeHID();
  globalThis.navigator = { hid };

  Module.fakeHid = {
    clock,
    add(vendorId, productId) {
      hid.devices.push(new FakeDevice(vendorId, productId));
      return hid.devices.length - 1;
    },
    device: (index) => hid.devices[index],
    // A report of `length` bytes, each `fill`, from the device `ms` from now.
    reportIn(index, ms, reportId, fill, length) {
      setTimeout(() => hid.devices[index].report(reportId, new Array(length).fill(fill)), ms);
    },
    unplugIn(index, ms) {
      setTimeout(() => {
        const device = hid.devices[index];
        device.opened = false;
        hid.devices = hid.devices.filter((d) => d !== device);
        const event = new Event('disconnect');
        event.device = device;
        hid.dispatchEvent(event);
      }, ms);
    },
  };
})();
