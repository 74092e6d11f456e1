/* SPDX-License-Identifier: MIT */
/* A child for the window's end-to-end test: it waits until its standard input is closed (the test
   ended) or it is ended; started with the argument "busy", a second thread of its keeps a
   processor busy meanwhile, so that its processor time grows. Its executable carries a version
   resource. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static DWORD WINAPI spin(LPVOID unused) {
  volatile unsigned long long count = 0;
  (void)unused;
  for (;;) count = count + 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "busy") == 0) {
    HANDLE thread = CreateThread(NULL, 0, spin, NULL, 0, NULL);
    if (thread != NULL) CloseHandle(thread);
  }
  while (getchar() != EOF) {
  }
  return 0;
}
