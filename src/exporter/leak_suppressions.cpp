// SPDX-License-Identifier: MIT
// LeakSanitizer's suppressions for the programs that link the exporter's HTTP server (only an
// AddressSanitizer build compiles this file in). libmicrohttpd's GnuTLS loads p11-kit, whose
// initialiser makes a locale with newlocale() and keeps it for the life of the process; with a
// locale from LOCPATH that is an allocation LeakSanitizer reports at exit. The fast unwinder
// loses the stack inside glibc's locale code, where the allocation is made (__argz_add_sep,
// which the tool's own code never calls), so that frame is named as well as the library.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libp11-kit.so\nleak:__argz_add_sep\n";
}
