#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package from a build folder, unpacks it into a throw-away root (never the
# machine's own) and checks it as a user of it would meet it: the file list, the control fields,
# the desktop entry, the man page, lintian, and the installed executable run from that root.
#   package_test.sh CMAKE CPACK BUILD_DIR SOURCE_DIR
# Every check runs even when one before it failed; the exit status is 1 when any failed.
set -uo pipefail
cmake=$1 cpack=$2 build=$3 source=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/tm-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# CPack stages and writes the packages under -B; in the build folder only the install manifests
# (install_manifest*.txt) are written, as by any install from it. The file times are the
# changelog's (SOURCE_DATE_EPOCH), so packing twice gives the same bytes.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source/packaging/debian/changelog" -S Timestamp)
for out in out again; do
  if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/$out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not make the packages" >&2
    exit 1
  fi
  # Later files of the second run must come at another second to show a time stamp.
  [ "$out" = out ] && sleep 1.1
done
debs=("$work"/out/tasksmanager_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one tasksmanager_*.deb, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"
for made in "$work"/out/*.deb; do
  cmp -s "$made" "$work/again/$(basename "$made")" ||
    fail "$(basename "$made") is not reproducible: two runs of cpack gave different bytes"
done

# The file list: every entry with its mode, owner and link target. The help and language files
# are whatever the source folders hold, so adding one needs no change here; so is the exporter's
# service.
{
  grep -v '^#' "$source/tests/package/expected_contents.txt"
  (cd "$source/help" && find . -mindepth 1 -type d ! -name '.*' | sed 's|^\./||') | while read -r d; do
    echo "drwxr-xr-x root/root ./usr/share/doc/tasksmanager/html/$d/"
  done
  (cd "$source/help" && find . -type f \( -name '*.html' -o -name '*.css' \) | sed 's|^\./||') | while read -r f; do
    echo "-rw-r--r-- root/root ./usr/share/doc/tasksmanager/html/$f"
  done
  for f in "$source"/languages/*.lng; do
    echo "-rw-r--r-- root/root ./usr/lib/tasksmanager/languages/$(basename "$f")"
  done
} | sort >"$work/expected.txt"
dpkg-deb --contents "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' | sort >"$work/actual.txt"
if ! diff -u "$work/expected.txt" "$work/actual.txt" >"$work/contents.diff"; then
  cat "$work/contents.diff" >&2
  fail "the package's file list differs from the expected one (- expected, + in the package)"
fi

# The control fields: the version is the changelog's newest; the dependencies come from the
# binaries (dpkg-shlibdeps) and hold none of the packages that only the build or tests need.
version=$(dpkg-deb --field "$deb" Version)
changelog_version=$(dpkg-parsechangelog -l "$source/packaging/debian/changelog" -S Version)
[ "$version" = "$changelog_version" ] ||
  fail "package version $version, but the changelog's newest entry is $changelog_version"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6widgets6 libsqlite3-0 libxcb1; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
for build_only in -dev gtest gmock xvfb xauth chromium clang dbus-daemon fonts-dejavu; do
  grep -q -- "$build_only" <<<"$depends" && fail "Depends names a build or test package ($build_only): $depends"
done
[ "$(dpkg-deb --field "$deb" Recommends)" = xdg-utils ] || fail "Recommends is not xdg-utils"
# A maintainer and a home page of the project's own, on every package.
for made in "$work"/out/*.deb; do
  maintainer=$(dpkg-deb --field "$made" Maintainer)
  grep -Eq '^[^<>]+ <[^@<>]+@[^@<>]+\.[a-z]+>$' <<<"$maintainer" && ! grep -Eqi 'example|noreply|localhost' <<<"$maintainer" ||
    fail "$(basename "$made"): Maintainer is not a real name and address: $maintainer"
  homepage=$(dpkg-deb --field "$made" Homepage)
  [[ $homepage == https://* ]] || fail "$(basename "$made"): Homepage is not an https address: $homepage"
done

root=$work/root
dpkg-deb --extract "$deb" "$root"

entry=$root/usr/share/applications/tasksmanager.desktop
if command -v desktop-file-validate >/dev/null; then
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
else
  echo "SKIP: desktop-file-validate is not installed (package desktop-file-utils)"
fi
# The entry starts the command that the package puts on the path.
exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -L "$root/usr/bin/$exec_command" ] || fail "the entry's Exec=$exec_command is not in /usr/bin"

# The man page, formatted as lintian formats it: any warning of man or troff fails.
if man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/tasksmanager.1.gz" 2>&1 >/dev/null); then
  [ -z "$man_warnings" ] || fail "man page warnings: $man_warnings"
else
  fail "man cannot format the man page: $man_warnings"
fi

if command -v lintian >/dev/null; then
  # Every tag down to the pedantic and experimental ones: a warning or an error fails unless the
  # package's overrides explain it; the others are listed.
  for made in "$work"/out/*.deb; do
    lintian -I -E --pedantic --fail-on warning --tag-display-limit 0 "$made" 2>&1 |
      grep -v 'running with root privileges'
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports warnings or errors on $(basename "$made")"
  done
else
  echo "SKIP: lintian is not installed"
fi

# The maintainer scripts, run on a copy of the hive's folder in the temporary folder: each case is
# the script, its arguments, the folder's mode and content before, and what must be left after.
dpkg-deb --control "$deb" "$work/control"
hive=/var/lib/morvane/quorvia
while read -r script arguments mode content expected; do
  if [ "$script" = postinst ] && [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: postinst $arguments (it gives the folder to root, so it needs root)"
    continue
  fi
  fake=$work/scripts/var/lib/morvane
  rm -rf "$work/scripts"
  mkdir -p "$fake/quorvia"
  chmod "$mode" "$fake/quorvia"
  [ "$content" = empty ] || echo settings >"$fake/quorvia/$content"
  sed "s|/var/lib/morvane|$fake|g" "$work/control/$script" >"$work/scripts/$script"
  # A script that names any other folder of the machine is not run here.
  if sed "s|$fake||g" "$work/scripts/$script" | grep -Eq '(^|[^[:alnum:]_.])/(var|etc|usr|opt)/'; then
    fail "$script names machine folders besides the hive's; the test does not run it"
    continue
  fi
  # shellcheck disable=SC2086 # the arguments are words of the table
  if ! sh "$work/scripts/$script" ${arguments//,/ } >"$work/scripts/log" 2>&1; then
    fail "$script ${arguments//,/ } failed: $(cat "$work/scripts/log")"
    continue
  fi
  case $expected in
    gone) actual=$([ -e "$fake" ] && echo "left $(ls -A "$fake")" || echo gone) ;;
    *) actual=$([ -d "$fake/quorvia" ] && stat -c %a "$fake/quorvia" || echo gone)$(
         [ "$content" = empty ] || { [ -f "$fake/quorvia/$content" ] && echo "+$content"; }) ;;
  esac
  [ "$actual" = "$expected" ] ||
    fail "$script ${arguments//,/ } on $hive ($mode, $content): $actual, expected $expected"
done <<'CASES'
postrm    purge          755 empty        gone
postrm    purge          755 registry.db  755+registry.db
postrm    remove         755 empty        755
postinst  configure      700 empty        755
postinst  configure,0.1  700 empty        700
CASES

# The installed executable finds everything from the throw-away root: its libraries without
# LD_LIBRARY_PATH or a search path into the build folder, and its own files beside it.
exe=$root/usr/lib/tasksmanager/tasksmanager
for binary in "$exe" "$root/usr/lib/tasksmanager/libtarnwick.so"; do
  if readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH'; then
    fail "$(basename "$binary") carries a library search path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
  fi
  missing=$(env -u LD_LIBRARY_PATH ldd "$binary" | grep 'not found')
  [ -z "$missing" ] || fail "$(basename "$binary") needs libraries that are not found: $missing"
done

# --list through the link on the path, with both settings stores in the temporary folder and no
# display, while a child of this script runs under a name of its own: its row must be there.
mkdir -p "$work/home" "$work/config" "$work/bin"
marker="tm-package-check-$$"
cp /bin/sleep "$work/bin/$marker"
"$work/bin/$marker" 60 &
marker_pid=$!
listing=$work/list.txt
env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
  XDG_CONFIG_HOME="$work/config" QUORVIA_USER_REGISTRY="$work/config/user.db" \
  QUORVIA_MACHINE_REGISTRY="$work/config/machine.db" QT_QPA_PLATFORM=offscreen \
  timeout 30 "$root/usr/bin/tasksmanager" --list >"$listing" 2>"$work/list.err"
status=$?
kill "$marker_pid" 2>/dev/null
wait "$marker_pid" 2>/dev/null
if [ "$status" -ne 0 ]; then
  head -n 20 "$work/list.err" >&2
  fail "tasksmanager --list from the unpacked package exited with $status (124: still running after 30 s)"
elif ! awk -F '\t' -v name="$marker" -v exe="$work/bin/$marker" \
         'NR > 1 && $1 == name && $3 == exe { found = 1 } END { exit !found }' "$listing"; then
  head -n 5 "$listing" >&2
  fail "tasksmanager --list printed no row for the running child $marker"
fi

# The package's own rules stay out of a plain install: it holds the one folder under the prefix,
# the link, the entry and the icon, and the folders above them, nothing more.
plain=$work/plain
DESTDIR=$plain "$cmake" --install "$build" >/dev/null
cached() { sed -n "s/^$1:PATH=//p" "$build/CMakeCache.txt"; }
prefix=$(cached CMAKE_INSTALL_PREFIX)
outside=("$(cached TM_LINK_DIR)/tasksmanager" "$(cached TM_DESKTOP_DIR)/tasksmanager.desktop"
         "$(cached TM_ICON_DIR)/tasksmanager.svg")
while IFS= read -r entry; do
  path=${entry#.}
  if [[ $path == "$prefix"/* ]]; then
    rest=${path#"$prefix"/}
    case ${rest%%/*} in tasksmanager | libtarnwick.so | data | languages | help) continue ;; esac
  else
    for wanted in "$prefix" "${outside[@]}"; do
      [[ $path == "$wanted" || $wanted == "$path"/* ]] && continue 2
    done
  fi
  fail "cmake --install puts $path outside its layout"
done < <(cd "$plain" && find . -mindepth 1)
[ -x "$plain$prefix/tasksmanager" ] || fail "cmake --install has no $prefix/tasksmanager"

# The exporter's own package, where the build has the exporter.
exporter_debs=("$work"/out/tasksmanager-exporter_*.deb)
if [ -f "${exporter_debs[0]}" ]; then
  bash "$source/tests/package/exporter_package_test.sh" "${exporter_debs[0]}" "$source" ||
    fail "the exporter's package checks failed"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
