#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "transport/win/WinHandle.h"

// Both ends of a local named pipe: an overlapped end for the code under test,
// standing in for a device handle, and a plain blocking end through which
// the test plays the device.
struct PipePair {
  CWinHandle overlappedEnd;
  CWinHandle peer;
  // The overlapped end, still known after its owner moved elsewhere.
  HANDLE end = INVALID_HANDLE_VALUE;

  // mode: PIPE_TYPE_ and PIPE_READMODE_ flags of the overlapped end.
  explicit PipePair(DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE) {
    static LONG counter = 0;
    const std::wstring name = L"\\\\.\\pipe\\updater-test-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(InterlockedIncrement(&counter));
    overlappedEnd.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         mode | PIPE_WAIT, 1, 4096, 4096, 0,
                                         nullptr));
    end = overlappedEnd.get();
    peer.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }

  bool ready() const { return overlappedEnd.valid() && peer.valid(); }

  bool peerWrite(const std::vector<unsigned char>& bytes) {
    DWORD written = 0;
    return WriteFile(peer.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

  std::vector<unsigned char> peerRead(DWORD count) {
    std::vector<unsigned char> bytes(count);
    DWORD got = 0;
    if (!ReadFile(peer.get(), bytes.data(), count, &got, nullptr)) got = 0;
    bytes.resize(got);
    return bytes;
  }

  // Bytes written by the peer that no read has taken yet.
  DWORD unread() const {
    DWORD available = 0;
    if (!PeekNamedPipe(end, nullptr, 0, nullptr, &available, nullptr)) return 0;
    return available;
  }
};

// count bytes, first, first + 1, ...
inline std::vector<unsigned char> byteRun(size_t count, unsigned char first) {
  std::vector<unsigned char> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}
