#include "transport/webhid/WebHIDDevice.h"

#include <emscripten.h>

// The page's side of each call; WebHIDConnection.js holds the devices and
// their queues. Results as the contract has them: a handle (0 none), the
// length sent or -1 (also for a write not taken within the time-out), the length stored, 0 for a time-out or -1 for a
// device gone.
EM_ASYNC_JS(int, webhid_open, (int vid, int pid), {
  return await Module.webhid.open(vid, pid);
});
EM_ASYNC_JS(int, webhid_send, (int connection, const unsigned char* report, int len, int timeoutMs), {
  // A copy before the wait: the program's memory may move meanwhile.
  const bytes = HEAPU8.slice(report, report + len);
  return await Module.webhid.send(connection, bytes, timeoutMs) ? len : -1;
});
EM_ASYNC_JS(int, webhid_recv, (int connection, unsigned char* buffer, int len, int timeoutMs), {
  const report = await Module.webhid.recv(connection, timeoutMs);
  if (report === null) return 0;
  if (report === undefined) return -1;
  const n = Math.min(len, report.length);
  HEAPU8.set(report.subarray(0, n), buffer);
  return n;
});
EM_ASYNC_JS(int, webhid_discard, (int connection, int waitMs, int limit), {
  return await Module.webhid.discard(connection, waitMs, limit);
});
EM_ASYNC_JS(void, webhid_close, (int connection), {
  await Module.webhid.close(connection);
});

int CWebHIDDevice::open(int vid, int pid, int timeoutMs) {
  close();
  timeoutMs_ = timeoutMs;
  connection_ = webhid_open(vid, pid);
  return connection_ != 0 ? 1 : 0;
}

int CWebHIDDevice::send(const unsigned char* report, int len) {
  if (connection_ == 0 || len < 0) return -1;
  return webhid_send(connection_, report, len, timeoutMs_);
}

int CWebHIDDevice::recv(unsigned char* buffer, int len) {
  if (len <= 0) return 0;
  if (connection_ == 0) return -1;
  return webhid_recv(connection_, buffer, len, timeoutMs_);
}

int CWebHIDDevice::discardPending(int waitMs) {
  if (connection_ == 0) return -1;
  return webhid_discard(connection_, waitMs, kDiscardLimit);
}

void CWebHIDDevice::close() {
  if (connection_ == 0) return;
  webhid_close(connection_);
  connection_ = 0;
}
