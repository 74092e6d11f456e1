/* SPDX-License-Identifier: MIT */
/* A child for the window's end-to-end test: it does nothing but wait until its standard input is
   closed (the test ended) or it is ended; its executable carries a version resource. */
#include <stdio.h>

int main(void) {
  while (getchar() != EOF) {
  }
  return 0;
}
