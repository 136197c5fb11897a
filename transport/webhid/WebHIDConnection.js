// The page's side of CWebHIDDevice: the opened devices, each with its input
// reports queued in arrival order, and the waits for them. WebHID delivers
// reports as events whether or not anyone reads; the queue keeps them until
// the program asks, as the desktop platforms' input queues do.
Module.webhid = (() => {
  class Connection {
    constructor(device) {
      this.device = device;
      this.queue = [];
      this.gone = false;
      this.wake = null;
      this.onReport = (event) => {
        if (event.reportId !== 0) return;
        const data = event.data;
        this.queue.push(new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice());
        this.notify();
      };
      // An unplugged device sends no more; a read waiting for it ends now.
      this.onDisconnect = (event) => {
        if (event.device !== this.device) return;
        this.gone = true;
        unplugged = true;
        this.notify();
      };
      device.addEventListener('inputreport', this.onReport);
      navigator.hid.addEventListener('disconnect', this.onDisconnect);
    }

    notify() {
      const wake = this.wake;
      this.wake = null;
      if (wake) wake();
    }

    // Settles when a report is queued, the device has gone, or ms have
    // passed, whichever comes first.
    waitForReport(ms) {
      if (this.queue.length > 0 || this.gone || ms <= 0) return Promise.resolve();
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          this.wake = null;
          resolve();
        }, ms);
        this.wake = () => {
          clearTimeout(timer);
          resolve();
        };
      });
    }

    // A device that stops taking output reports never settles sendReport:
    // the write is given up after ms, as the desktop backends give up
    // theirs, and counts as not written.
    async send(bytes, ms) {
      if (this.gone) return false;
      sent += 1;
      if (api.onSend) api.onSend();
      let timer = null;
      const late = new Promise((resolve) => {
        timer = setTimeout(() => resolve(false), Math.max(ms, 0));
      });
      const written = this.device.sendReport(0, bytes).then(() => true, () => false);
      const result = await Promise.race([written, late]);
      clearTimeout(timer);
      return result && !this.gone;
    }

    // The oldest report; null when none came in time; undefined when the
    // device has gone.
    async recv(ms) {
      await this.waitForReport(ms);
      if (this.queue.length > 0) return this.queue.shift();
      return this.gone ? undefined : null;
    }

    async discard(waitMs, limit) {
      if (this.gone) return -1;
      let dropped = Math.min(this.queue.length, limit);
      this.queue.splice(0, dropped);
      if (dropped === 0 && waitMs > 0) {
        await this.waitForReport(waitMs);
        if (this.queue.length > 0) {
          this.queue.shift();
          dropped = 1;
        } else if (this.gone) {
          return -1;
        }
      }
      return dropped;
    }

    async close() {
      this.device.removeEventListener('inputreport', this.onReport);
      navigator.hid.removeEventListener('disconnect', this.onDisconnect);
      this.gone = true;
      this.notify();
      try {
        if (this.device.opened) await this.device.close();
      } catch (e) {
        // Closing a device that has gone fails; it is released either way.
      }
    }
  }

  const connections = new Map();
  let lastHandle = 0;
  let unplugged = false;  // a device went away while connected, since the last clear
  let sent = 0;           // output reports handed to the browser

  const api = {
    // Called after each report handed to the browser; the page's Connect
    // shows its attempts by it.
    onSend: null,
    // What the page shows about a Connect or an update: whether a device
    // was unplugged meanwhile, and how many reports went out.
    unplugged: () => unplugged,
    sent: () => sent,
    clearUnplugged() {
      unplugged = false;
    },
    // The user stopped: every connection ends as if its device had gone,
    // so the program's waits end now and its further attempts fail at once.
    stopAll() {
      for (const connection of connections.values()) {
        connection.gone = true;
        connection.notify();
      }
    },
    // The first device granted to the page with these ids that opens, as a
    // handle; 0 when there is none (nothing granted, or no WebHID at all).
    async open(vid, pid) {
      if (typeof navigator === 'undefined' || !navigator.hid) return 0;
      let devices;
      try {
        devices = await navigator.hid.getDevices();
      } catch (e) {
        return 0;
      }
      for (const device of devices) {
        if (device.vendorId !== vid || device.productId !== pid) continue;
        try {
          if (!device.opened) await device.open();
        } catch (e) {
          continue;
        }
        lastHandle += 1;
        connections.set(lastHandle, new Connection(device));
        return lastHandle;
      }
      return 0;
    },
    send: (handle, bytes, ms) => connections.get(handle).send(bytes, ms),
    recv: (handle, ms) => connections.get(handle).recv(ms),
    discard: (handle, waitMs, limit) => connections.get(handle).discard(waitMs, limit),
    async close(handle) {
      const connection = connections.get(handle);
      connections.delete(handle);
      if (connection) await connection.close();
    },
  };
  return api;
})();
