// SPDX-License-Identifier: MIT
// A child for the process tests, which act only on processes they start: it starts a second
// thread, says so with one byte on its standard output, and waits until its standard input ends
// (the test closes its end, or ends itself), so that it never outlives the test.
#include <windows.h>

namespace {

DWORD WINAPI waitForever(LPVOID) {
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main() {
  const HANDLE thread = CreateThread(nullptr, 0, waitForever, nullptr, 0, nullptr);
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
