#include "web/PageWindow.h"

#include <emscripten.h>

EM_JS(void, page_show_log, (const char* line), { Module.page.showLog(UTF8ToString(line)); });
EM_ASYNC_JS(void, page_message_box, (const char* text), {
  await Module.page.messageBox(UTF8ToString(text));
});
EM_JS(void, page_system_log, (const char* line), { console.log(UTF8ToString(line)); });
EM_JS(void, page_set_update_enabled, (int enabled), { Module.page.setUpdateEnabled(enabled !== 0); });
EM_JS(void, page_set_path_text, (const char* path), { Module.page.setPathText(UTF8ToString(path)); });
EM_JS(void, page_set_progress_pos, (int pos), { Module.page.setProgressPos(pos); });

void PageWindow::showLog(const std::string& line) { page_show_log(line.c_str()); }

void PageWindow::messageBox(const std::string& text) { page_message_box(text.c_str()); }

// The page follows the Windows rules, which show message boxes only.
void PageWindow::alert(const std::string& messageText, const std::string& informativeText) {
  page_message_box((messageText + "\n" + informativeText).c_str());
}

void PageWindow::systemLog(const std::string& line) { page_system_log(line.c_str()); }

void PageWindow::setUpdateEnabled(bool enabled) { page_set_update_enabled(enabled ? 1 : 0); }

void PageWindow::setPathText(const std::string& path) { page_set_path_text(path.c_str()); }

// The core reports every accepted block, 28 or so for each step the bar
// shows; only a change reaches the page.
void PageWindow::setProgressPos(int pos) {
  if (pos == shownPos_) return;
  shownPos_ = pos;
  page_set_progress_pos(pos);
}
