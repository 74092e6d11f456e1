// SPDX-License-Identifier: MIT
// A child for the process tests, which act only on processes they start: it starts a second
// thread, says so with one byte on its standard output, and waits until its standard input ends
// (the test closes its end, or ends itself), so that it never outlives the test. Started with the
// argument "busy", its second thread keeps a processor busy instead of waiting.
#include <windows.h>

#include <cwchar>

namespace {

DWORD WINAPI waitForever(LPVOID) {
  Sleep(INFINITE);
  return 0;
}

DWORD WINAPI spin(LPVOID) {
  volatile unsigned long long count = 0;
  while (true) count = count + 1;
  return 0;
}

}  // namespace

int main() {
  const bool busy = std::wcsstr(GetCommandLineW(), L" busy") != nullptr;
  const HANDLE thread = CreateThread(nullptr, 0, busy ? spin : waitForever, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "r", 1, &written, nullptr);
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  return 0;
}
