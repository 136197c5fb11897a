// Reads and pokes the updater's main dialog from another process in the same
// wine session, the way assistive tools do: window messages only.
//
//   probe [--desktop NAME] COMMAND
// --desktop: the dialog runs on wine's virtual desktop NAME (explorer
// /desktop=NAME), where windows of the default desktop cannot see it.
//
//   probe state          the dialog's title, texts, button states, progress,
//                        keyboard focus (a control id, "dialog", "other" or
//                        "none") and log lines, and any message box or file
//                        dialog it owns, one "key=value" per line (UTF-8)
//   probe center WHAT    screen coordinates "X Y" of a control's centre:
//                        a dialog control id, "ok" (the message box's OK
//                        button), "file-name" (the open-file dialog's field)
//                        or "dialog"
//   probe rect WHAT      the same thing's screen rectangle "X Y WIDTH HEIGHT"
//   probe send WHAT      a close request, returning once the dialog has
//                        handled it: "close" (WM_CLOSE) or "sysclose" (the
//                        close box)
// Exit code 2 when the dialog is not there, 3 when WHAT is not there, 4 when
// more than one updater dialog is shown, 5 when a close request was not
// handled; each with a line on stderr.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::wstring windowText(HWND hWnd) {
  // WM_GETTEXT works across processes; GetWindowTextW would not ask.
  LRESULT length = SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT got = SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                             reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::wstring className(HWND hWnd) {
  wchar_t name[64] = {};
  GetClassNameW(hWnd, name, 64);
  return name;
}

struct Search {
  HWND owner;  // null: the main dialog itself
  std::vector<HWND> found;
};

BOOL CALLBACK collectDialogs(HWND hWnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (className(hWnd) != L"#32770" || !IsWindowVisible(hWnd)) return TRUE;
  if (search->owner == nullptr) {
    HWND log = GetDlgItem(hWnd, 1002);
    HWND progress = GetDlgItem(hWnd, 1004);
    if (log != nullptr && className(log) == L"ListBox" && progress != nullptr &&
        className(progress) == L"msctls_progress32")
      search->found.push_back(hWnd);
  } else if (GetWindow(hWnd, GW_OWNER) == search->owner) {
    search->found.push_back(hWnd);
  }
  return TRUE;
}

// The one updater dialog on the desktop; its exit code when there is none or
// more than one (a dialog still closing beside a new one is not "the" dialog).
HWND mainDialog(int* status) {
  Search search{nullptr, {}};
  EnumWindows(&collectDialogs, reinterpret_cast<LPARAM>(&search));
  if (search.found.size() == 1) return search.found.front();
  if (search.found.empty()) {
    std::fprintf(stderr, "probe: no updater dialog\n");
    *status = 2;
  } else {
    std::fprintf(stderr, "probe: %zu updater dialogs\n", search.found.size());
    *status = 4;
  }
  return nullptr;
}

// Message boxes have an OK button (IDOK) and no list box; the open-file
// dialog has a file-name field.
HWND fileNameField(HWND dialog) {
  for (int id : {0x47c, 0x480}) {  // cmb13 (explorer style), edt1
    HWND field = GetDlgItem(dialog, id);
    if (field != nullptr) return field;
  }
  return nullptr;
}

void ownedDialogs(HWND main, HWND* messageBox, HWND* fileDialog) {
  Search search{main, {}};
  EnumWindows(&collectDialogs, reinterpret_cast<LPARAM>(&search));
  *messageBox = nullptr;
  *fileDialog = nullptr;
  for (HWND hWnd : search.found) {
    if (fileNameField(hWnd) != nullptr)
      *fileDialog = hWnd;
    else if (GetDlgItem(hWnd, IDOK) != nullptr)
      *messageBox = hWnd;
  }
}

BOOL CALLBACK collectStaticTexts(HWND hWnd, LPARAM param) {
  auto* texts = reinterpret_cast<std::vector<std::wstring>*>(param);
  if (className(hWnd) == L"Static") {
    std::wstring text = windowText(hWnd);
    if (!text.empty()) texts->push_back(text);
  }
  return TRUE;
}

void line(const char* key, const std::wstring& value) {
  std::printf("%s=%s\n", key, utf8(value).c_str());
}

int printState(HWND dialog) {
  line("title", windowText(dialog));
  line("path", windowText(GetDlgItem(dialog, 1000)));
  line("time", windowText(GetDlgItem(dialog, 1005)));
  HWND progress = GetDlgItem(dialog, 1004);
  std::printf("progress=%d\n", static_cast<int>(SendMessageW(progress, PBM_GETPOS, 0, 0)));
  std::printf("range=%d..%d\n", static_cast<int>(SendMessageW(progress, PBM_GETRANGE, TRUE, 0)),
              static_cast<int>(SendMessageW(progress, PBM_GETRANGE, FALSE, 0)));
  std::printf("browse=%d\nconnect=%d\nupdate=%d\n",
              IsWindowEnabled(GetDlgItem(dialog, 1001)) ? 1 : 0,
              IsWindowEnabled(GetDlgItem(dialog, 1006)) ? 1 : 0,
              IsWindowEnabled(GetDlgItem(dialog, 1003)) ? 1 : 0);
  // Keys go to the focus window; the dialog turns Escape and Enter into
  // IDCANCEL and IDOK only when one of its controls has the focus.
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  std::string focus = "none";
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui) && gui.hwndFocus != nullptr)
    focus = gui.hwndFocus == dialog          ? "dialog"
            : IsChild(dialog, gui.hwndFocus) ? std::to_string(GetDlgCtrlID(gui.hwndFocus))
                                             : "other";
  std::printf("focus=%s\n", focus.c_str());
  HWND log = GetDlgItem(dialog, 1002);
  int count = static_cast<int>(SendMessageW(log, LB_GETCOUNT, 0, 0));
  std::printf("log.count=%d\nlog.selected=%d\n", count,
              static_cast<int>(SendMessageW(log, LB_GETCURSEL, 0, 0)));
  for (int i = 0; i < count; ++i) {
    std::wstring text(static_cast<size_t>(SendMessageW(log, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    SendMessageW(log, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(std::wcslen(text.c_str()));
    std::printf("log=%s\n", utf8(text).c_str());
  }
  HWND messageBox;
  HWND fileDialog;
  ownedDialogs(dialog, &messageBox, &fileDialog);
  if (messageBox != nullptr) {
    line("msgbox.caption", windowText(messageBox));
    std::vector<std::wstring> texts;
    EnumChildWindows(messageBox, &collectStaticTexts, reinterpret_cast<LPARAM>(&texts));
    for (const auto& text : texts) line("msgbox.text", text);
  }
  if (fileDialog != nullptr) line("filedialog", windowText(fileDialog));
  return 0;
}

int printPlace(HWND dialog, const wchar_t* what, bool whole) {
  HWND messageBox;
  HWND fileDialog;
  ownedDialogs(dialog, &messageBox, &fileDialog);
  HWND target = nullptr;
  if (std::wcscmp(what, L"ok") == 0)
    target = messageBox != nullptr ? GetDlgItem(messageBox, IDOK) : nullptr;
  else if (std::wcscmp(what, L"file-name") == 0)
    target = fileDialog != nullptr ? fileNameField(fileDialog) : nullptr;
  else if (std::wcscmp(what, L"dialog") == 0)
    target = dialog;
  else
    target = GetDlgItem(dialog, _wtoi(what));
  RECT rect;
  if (target == nullptr || !GetWindowRect(target, &rect)) {
    std::fprintf(stderr, "probe: no %ls\n", what);
    return 3;
  }
  if (whole)
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
  else
    std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  return 0;
}

int send(HWND dialog, const wchar_t* what) {
  UINT message;
  WPARAM wParam = 0;
  if (std::wcscmp(what, L"close") == 0) {
    message = WM_CLOSE;
  } else if (std::wcscmp(what, L"sysclose") == 0) {
    message = WM_SYSCOMMAND;
    wParam = SC_CLOSE;
  } else {
    return 1;
  }
  DWORD_PTR result;
  if (SendMessageTimeoutW(dialog, message, wParam, 0, SMTO_NORMAL, 5000, &result)) return 0;
  std::fprintf(stderr, "probe: the dialog did not handle %ls within 5 s\n", what);
  return 5;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"--desktop") == 0) {
    HDESK desktop = OpenDesktopW(argv[2], 0, FALSE, GENERIC_ALL);
    if (desktop == nullptr || !SetThreadDesktop(desktop)) {
      std::fprintf(stderr, "probe: cannot open the desktop %ls (error %lu)\n", argv[2],
                   GetLastError());
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) return 1;
  int status = 0;
  HWND dialog = mainDialog(&status);
  if (dialog == nullptr) return status;
  if (std::wcscmp(argv[1], L"state") == 0) return printState(dialog);
  if (std::wcscmp(argv[1], L"center") == 0 && argc == 3) return printPlace(dialog, argv[2], false);
  if (std::wcscmp(argv[1], L"rect") == 0 && argc == 3) return printPlace(dialog, argv[2], true);
  if (std::wcscmp(argv[1], L"send") == 0 && argc == 3) return send(dialog, argv[2]);
  return 1;
}
