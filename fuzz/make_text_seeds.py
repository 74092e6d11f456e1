#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora and dictionaries of the fuzz targets for text formats.

Targets: proc_parser, dpkg, desktop_entry, process_database, data_file and language, each into
corpus/<target>/. The seeds are small, well-formed inputs in the layout each fuzzer expects (see
the comment at the top of its source), with the quirks real files have: names with ")" and
newlines, deleted mappings, continuation lines, merged-/usr paths, Hidden entries, "%s2" and "&".
Run once from anywhere; the outputs are committed.
"""

import pathlib
import zlib

HERE = pathlib.Path(__file__).resolve().parent
PART = b"\x1e"  # separates the parts of one input in dpkg, desktop_entry and language

STAT_FIELDS = (b"S 1 18417 4151 0 -1 4194560 299 0 2 0 37 23 0 0 20 0 1 0 234452 2990080 394 "
               b"18446744073709551615 1 1 0 0 0 0 0 4096 1256 0 0 0 17 14 0 0 0 0 0 0 0 0 0 0 0 "
               b"0 0 0")

PROC_STAT = b"""cpu  84212 1310 23005 3342011 4102 0 1210 0 0 0
cpu0 21001 300 5800 835000 1000 0 900 0 0 0
cpu1 21100 310 5700 836000 1100 0 100 0 0 0
cpu3 42111 700 11505 1671011 2002 0 210 0 0 0
intr 1620011 9 0 0 0 0 0 0 0 1 0 0 0 0 0
ctxt 3022134
btime 1714032000
processes 22101
procs_running 2
procs_blocked 0
softirq 901022 3 300 1 2000 0 0 400 200 0 100
"""

MAPS = b"""55d0c0a00000-55d0c0a22000 r--p 00000000 fd:01 1311 /usr/bin/bash
55d0c0a22000-55d0c0af0000 r-xp 00022000 fd:01 1311 /usr/bin/bash
55d0c1e00000-55d0c1f43000 rw-p 00000000 00:00 0                          [heap]
7f1a2c000000-7f1a2c021000 rw-p 00000000 00:00 0
7f1a2d000000-7f1a2d028000 r--p 00000000 fd:01 9012 /usr/lib/x86_64-linux-gnu/libc.so.6 (deleted)
7f1a2d200000-7f1a2d228000 r--p 00000000 fd:01 9013 /usr/lib/x86_64-linux-gnu/libc.so.6
7f1a2d400000-7f1a2d401000 r--s 00000000 00:05 77   /memfd:wayland-shm (deleted)
7f1a2d500000-7f1a2d501000 r--p 00000000 fd:01 2001 /opt/My App/lib dir/a b.so  
7ffd1b7a0000-7ffd1b7c1000 rw-p 00000000 00:00 0                          [stack]
ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]
"""

PROC_PARSER = {
    "pid_stat_kernel": b"0" + b"18421 (rtcap) " + STAT_FIELDS + b"\n",
    "pid_stat_hostile_name": b"0" + b"4242 (a) S 1 (b)\n) " + STAT_FIELDS[:60] + b"\n",
    "system_stat": b"1" + PROC_STAT,
    "cmdline": b"2" + b"/usr/bin/python3\0-c\0print('a b')\0\0--tab\there\0\0\0\0",
    "statm": b"3" + b"2345 678 345 12 0 456 0\n",
    "maps": b"4" + MAPS,
}


def stanza(package, status="install ok installed", **fields):
    text = f"Package: {package}\nStatus: {status}\n"
    for key, value in fields.items():
        text += f"{key.replace('_', '-')}: {value}\n"
    return text + "\n"


DPKG_STATUS = (
    stanza("bash", Priority="required", Architecture="amd64", Version="5.2.15-2+b8",
           Maintainer="Matthias Klose <doko@debian.org>",
           Description="GNU Bourne Again SHell\n Bash is an sh-compatible shell.\n .\n"
                       " It is intended to conform to POSIX.",
           Homepage="http://tiswww.case.edu/php/chet/bash/bashtop.html")
    + stanza("libfoo1", Architecture="amd64", Multi_Arch="same", Version="1.0",
             Maintainer="foo@example.org (Foo Team)")
    + stanza("gone", status="deinstall ok config-files", Architecture="amd64")
    + stanza("tool", status="hold ok installed", Architecture="all",
             Maintainer='"Doe, Jane" <jane@example.org>', Description="a tool")
    + "Package: broken name\nStatus: install ok installed\n\nno colon here\n"
)

DPKG_COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: bash

Files: *
Copyright:
 1987-2022 Free Software Foundation, Inc.
License: GPL-3+
"""

DPKG = {
    "three_packages": PART.join([
        DPKG_STATUS.encode(), DPKG_COPYRIGHT.encode(),
        b"/.\n/bin\n/bin/bash\n/usr/share/doc/bash\n/usr/share/doc/bash/copyright\n",
        b"/usr/lib/x86_64-linux-gnu/libfoo.so.1\n/usr/share/doc/bash\n",
        b"/usr/sbin/tool\n/usr/share/doc/bash\nrelative/path\n\n/usr/bin/da\0maged\n"]),
    "prose_copyright": PART.join([
        stanza("coreutils", Architecture="arm64", Essential="yes").encode(),
        b"This is the Debian prepackaged version of the GNU core utilities.\n\n"
        b"COPYRIGHT AND LICENSE\n   * Copyright (C) 1984-2023 Free Software Foundation, Inc.\n",
        b"/usr/bin/ls\n/usr/lib/\n/lib64/ld-linux.so.2\n/usr//bin/../bin/cat\n"]),
    "latin1_sign": PART.join([
        stanza("oldpkg", Architecture="").encode(),
        b"Upstream Author: Someone\n\xa9 1999 Someone Else\n",
        b"/sbin/oldtool\n"]),
    "machine_readable_holders": PART.join([
        stanza("jwm", Architecture="amd64").encode(),
        b"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        b"# a comment\n\nFiles: src/vendor/*\nCopyright: 2010 Vendor\n\n"
        b"Files: debian/* *\r\nCopyright: Copyright \xc2\xa9 2005-2023, 2024 by Joe "
        b"Wingbermuehle <joewing@joewing.net>\r\nLicense: MIT\n",
        b"/usr/bin/jwm\n"]),
}

DESKTOP_USER = b"""# the user's copy
[Desktop Entry]
Type=Application
Name=Editor\\sPlus
Name[de]=Editor Plus DE
Icon=/home/u/.local/share/icons/editor.png
Exec=env GDK_BACKEND=x11 "/opt/My Editor/bin/editor" --new-window %U
TryExec=/opt/My Editor/bin/editor
NoDisplay=true

[Desktop Action new]
Name=New Window
Exec=/opt/other %U
"""

DESKTOP_SYSTEM = b"""[Desktop Entry]
Version=1.0
Type=Application
Name=Editor
Icon=accessories-text-editor
Exec="/usr/bin/ed\\\\itor\\"s" %F %%1
Hidden=false
"""

DESKTOP_ENTRY = {
    "user_over_system": DESKTOP_USER + PART + DESKTOP_SYSTEM,
    "hidden_user": b"[Desktop Entry]\r\nType=Application\r\nHidden=true\r\nExec=/bin/true\r\n"
                   + PART + DESKTOP_SYSTEM,
    "system_only": b"[Desktop Entry]\nType=Link\nURL=https://example.org\n" + PART
                   + b"[Desktop Entry]\nType=Application\nName = Term \nExec=xterm -e\\stop\n",
    "localised_names": "[Desktop Entry]\nType=Application\nName=System Monitor\n"
                       "Name[de]=Systemüberwachung\nName[sr@latin]=Nadgledanje\nName[de]=Zweiter\n"
                       "Name[=x\nName[ja]=\\sシステム\nExec=gnome-system-monitor\n".encode(),
}

DATABASE_LINUX = b"""[Linux]
bash=0
python3=20
/usr/bin/python3=0
/usr/sbin/evil=90
/opt/a>b/tool=5
dup=60
/x/dup=70
bad=not a number
/r/bad=+7
big=2147483647
small=-2147483648
"""

DATABASE_WINDOWS = (b"[Windows]\r\nsvchost.exe=0\r\n\\windows\\system32\\svchost.exe=0\r\n"
                    b"C:evil.exe=100\r\nnotepad.exe=-1\rdrive/x:y.exe=42\n\0after the end=1\n")

PROCESS_DATABASE = {
    "linux": b"0" + DATABASE_LINUX,
    "windows": b"1" + DATABASE_WINDOWS,
}


def deflate(data, wbits):
    packer = zlib.compressobj(9, zlib.DEFLATED, wbits)
    return packer.compress(data) + packer.flush()


DATA_FILE = {
    "process_dat": b"QD" + zlib.compress(DATABASE_LINUX, 9),
    "trailing_bytes": b"QD" + zlib.compress(b"a=1\r\nb=2" * 20, 1) + b"garbage after the end",
    "stored_block": b"\0\0" + zlib.compress(b"x" * 40, 0),
    # Read as deflate data too: the fuzzer wraps each input in a zlib header and checksum.
    "raw_deflate": deflate(DATABASE_WINDOWS * 3, -15),
}

LANGUAGE_CHOSEN = b"""[Texts]
24006=Prozess &beenden
24007 = %s auf %s2 gesetzt
24008=   
 24009 =\t&& Mehr%s2%s
"""

LANGUAGE_ENGLISH = b"""24006=End &Process
24007=%s set to %s2
24008=Blanks only in the other file
24010=Only in English: %s%%s2
"""

LANGUAGE_PLURAL = """[Russian]
Locale=ru
24180=%s из %s2 процессов
24180[one]=%s из %s2 процесса
24180[few]=%s из %s2 процессов
24180[many
24180[]=x
24180[other]=
""".encode()

LANGUAGE_ENGLISH_PLURAL = b"""[English]
Locale=en
Direction=ltr
24180=%s of %s2 processes
24180[one]=%s of %s2 process
"""

LANGUAGE = {
    "two_files": PART.join([LANGUAGE_CHOSEN, LANGUAGE_ENGLISH, b"bash & co", b"%s2 high"]),
    "plural_forms": PART.join([LANGUAGE_PLURAL, LANGUAGE_ENGLISH_PLURAL, b"3", b"21"]),
    "crlf_and_nul": PART.join([b"1=\x00zero\r\n2=a\rB=b\r\n", b"b=English\n", b"x", b""]),
}

DICTIONARIES = {
    "dpkg_fuzzer": ["\x1e", "Package: ", "Status: ", "install ok installed", "Architecture: ",
                    "Version: ", "Maintainer: ", "Description: ", "\n .\n", "Copyright:",
                    "Copyright (C) ", "\xa9", "Format: ", "Files: *", "no-info-found", "/usr/bin/", "/bin/", "/lib64/", "/usr/lib/"],
    "desktop_entry_fuzzer": ["\x1e", "[Desktop Entry]", "Type=Application", "Name=", "Icon=",
                             "Exec=", "TryExec=", "Hidden=true", "NoDisplay=true", "env ", "%U",
                             "%%", "\\s", "\\\\", "\\\"", "\"", "Name[de]=", "Name[sr@latin]=",
                             "Name["],
    "language_fuzzer": ["\x1e", "%s", "%s2", "&", "=", "[one]", "[few]", "[many]", "[other]",
                        "[zero]", "[two]", "Locale=", "Locale=ar", "Locale=pt_BR", "Direction=rtl"],
}


def quote(token):
    return '"' + "".join(f"\\x{ord(c):02X}" if not c.isalnum() else c for c in token) + '"'


def main():
    for target, seeds in [("proc_parser", PROC_PARSER), ("dpkg", DPKG),
                          ("desktop_entry", DESKTOP_ENTRY), ("process_database", PROCESS_DATABASE),
                          ("data_file", DATA_FILE), ("language", LANGUAGE)]:
        corpus = HERE / "corpus" / target
        corpus.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (corpus / name).write_bytes(data)
    for target, tokens in DICTIONARIES.items():
        lines = [f"# Tokens of the {target[:-7].replace('_', ' ')} formats "
                 "(written by make_text_seeds.py)."]
        lines += [quote(token) for token in tokens]
        (HERE / f"{target}.dict").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
