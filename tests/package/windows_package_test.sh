#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows package is complete: it makes the package from the build folder and checks that it
# holds what the tool ships, no test program, and that every DLL that its executable, its DLLs and
# its plugins import is in the package or is one of the system's own (a DLL that Wine provides as
# a Windows system DLL). A DLL missing from the zip would stop the tool on a clean Windows, while
# it still starts from the build folder.
#   windows_package_test.sh CMAKE BUILD_DIR PACKAGE_NAME OBJDUMP WINE_DLL_DIR
set -euo pipefail
cmake=$1 build=$2 name=$3 objdump=$4 system_dlls=$5
"$cmake" --build "$build" --target tm_windows_package >/dev/null
folder=$build/package/$name
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$build/package/$name.zip" ] || fail "no $name.zip"
for file in tasksmanager.exe tarnwick.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
            data/process.dat languages/english.lng help/index.html; do
  [ -s "$folder/$file" ] || fail "the package lacks $file"
done
if ls "$folder" | grep -q -i '^test_\|^qt6test'; then fail "the package holds test programs"; fi

# The zip holds the folder as it is.
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$cmake" -E tar tf "$build/package/$name.zip" | grep -v '/$' >"$listing"
(cd "$build/package" && find "$name" -type f) | sort | diff - <(sort "$listing") >/dev/null ||
  fail "the zip differs from the package folder"

missing=""
while IFS= read -r module; do
  while IFS= read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    if [ -e "$folder/$dll" ] || [ -e "$system_dlls/$lower" ]; then continue; fi
    case "$lower" in api-ms-win-*|ext-ms-win-*) continue;; esac
    missing+=" $dll (imported by ${module#"$folder"/})"
  done < <("$objdump" -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$folder" -name '*.exe' -o -name '*.dll')
[ -z "$missing" ] || fail "DLLs that the package lacks:$missing"
echo "package $name: $(find "$folder" -type f | wc -l) files, complete"
