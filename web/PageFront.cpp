// The page's front-end over the core, as the Windows dialog is over it: one
// session with the Windows rules (texts, site numbers, final messages), one
// device for the page's life, Connect leaving it open for Update. The page
// (page.js) calls these one at a time and keeps its buttons as the dialog
// does; Connect and Update return promises to it.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/config/ConfigLoader.h"
#include "core/config/TextUtil.h"
#include "core/image/BinBuffer.h"
#include "core/image/FileStream.h"
#include "core/image/ImageSelection.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "transport/PlatformHID.h"
#include "web/PageWindow.h"

namespace {

struct PageFront {
  UpdaterSession session{Platform::Windows};
  std::unique_ptr<CHIDDevice> device = createPlatformHIDDevice();
  PageWindow window;
  std::string title;
};

PageFront& front() {
  static PageFront page;
  return page;
}

}  // namespace

extern "C" {

// Loads the built-in configuration, writing its lines into the log. The
// title and the ids mean something only when this returned 1.
EMSCRIPTEN_KEEPALIVE int web_start() {
  PageFront& page = front();
  const std::string& document = builtinConfigDocument();
  if (!loadConfig(document, Platform::Windows, page.session.config, page.window)) return 0;
  page.title = page.session.config.m_DeviceName + " Updater V" + page.session.config.m_ScriptVersion;
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_title() { return front().title.c_str(); }
EMSCRIPTEN_KEEPALIVE int web_vid() { return static_cast<int>(front().session.config.m_iVID); }
EMSCRIPTEN_KEEPALIVE int web_pid() { return static_cast<int>(front().session.config.m_iPID); }
EMSCRIPTEN_KEEPALIVE void web_set_debug(int on) { front().session.debug = on != 0; }

// Browse, once the page has put the chosen file's bytes at `stagedPath`:
// the file is shown and logged by its own name, as the browser gives no
// folder.
EMSCRIPTEN_KEEPALIVE void web_browse(const char* name, const char* stagedPath) {
  PageFront& page = front();
  // The running update reads this image until it ends: a file chosen
  // meanwhile (the page keeps Browse off, but a script need not) is not
  // taken.
  if (page.session.isUpdating.load()) {
    std::remove(stagedPath);
    return;
  }
  // Should the staged copy be missing, the core opens `name`, which is not
  // there either, and says so as for any file that cannot be opened.
  FileHandle file(openFileUtf8(stagedPath, "rb"));
  selectImage(Platform::Windows, PathSyntax::Posix, name, file.get(), page.session.config,
              page.session.debug, page.session.binBuffer, page.session.isVerifyed, page.window);
  file.reset();
  std::remove(stagedPath);
}

EMSCRIPTEN_KEEPALIVE int web_connect() {
  PageFront& page = front();
  return connectDevice(page.session, *page.device, page.window) ? 1 : 0;
}

// The worker's body, here on the page's thread: it gives the page back its
// turn whenever it waits for the device or for the pause before the final
// message.
EMSCRIPTEN_KEEPALIVE int web_update() {
  PageFront& page = front();
  beginUpdate(page.session);
  page.window.forgetProgress();
  return runUpdate(page.session, *page.device, page.window,
                   [](int milliseconds) { emscripten_sleep(static_cast<unsigned>(milliseconds)); })
             ? 1
             : 0;
}

// The length every image has: the page reads no file of another length.
EMSCRIPTEN_KEEPALIVE int web_bin_size() { return static_cast<int>(front().session.config.m_BinSize); }
EMSCRIPTEN_KEEPALIVE int web_attempts() { return front().session.config.m_ErrorReTryCount; }
EMSCRIPTEN_KEEPALIVE int web_is_verified() {
  const PageFront& page = front();
  return page.session.isVerifyed && page.session.binBuffer.m_iBufferSize != 0 ? 1 : 0;
}

// The elapsed display's text, as every front-end shows it.
EMSCRIPTEN_KEEPALIVE const char* web_elapsed_text(double milliseconds) {
  static std::string text;
  text = elapsedText(milliseconds / 1000.0);
  return text.c_str();
}

// After an update that failed: what state the device is left in and what
// to do next, by how far it got; empty after a success. The last data
// report takes the progress from just under 1000 to 1000 (give or take the
// sum's rounding), so 999.99 tells all data written from the last block
// missing.
EMSCRIPTEN_KEEPALIVE const char* web_update_state_line() {
  const PageFront& page = front();
  // A device that took the end code and read back another version than
  // the image's: its final message says all there is.
  if (page.session.updateSucceeded || page.session.endAccepted.load()) return "";
  const double progress = page.session.progress.load();
  if (progress <= 0.0) {
    return "the device is in upgrade mode and may be partly erased: keep it in upgrade mode, Connect and "
           "Update again";
  }
  if (progress < 999.99) return "the device is left half-written: keep it in upgrade mode, Connect and Update again";
  return "the image is written, but the device did not confirm the end of the update: switch it off and on; "
         "if it does not start, Connect and Update again";
}

EMSCRIPTEN_KEEPALIVE int web_is_updating() { return front().session.isUpdating.load() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int web_progress() { return static_cast<int>(front().session.progress.load()); }
EMSCRIPTEN_KEEPALIVE int web_update_succeeded() { return front().session.updateSucceeded ? 1 : 0; }

}  // extern "C"
