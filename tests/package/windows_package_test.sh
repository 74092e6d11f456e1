#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows package is complete: it makes the package from the build folder and checks that it
# holds what the tool ships, no test program, and that every DLL that its executable, its DLLs and
# its plugins import is in the package or is one of the system's own (a DLL that Wine provides as
# a Windows system DLL). A DLL missing from the zip would stop the tool on a clean Windows, while
# it still starts from the build folder.
# Then the installer: it installs into the Wine prefix of the test run (msiexec /i, quietly) the
# package's files under Program Files, a Start menu shortcut and an uninstall entry with the tool's
# icon; the installed tool starts and lists the processes; msiexec /x takes it all away again,
# leaving no file of it.
#   windows_package_test.sh CMAKE BUILD_DIR PACKAGE_NAME OBJDUMP WINE_DLL_DIR WINE
set -euo pipefail
cmake=$1 build=$2 name=$3 objdump=$4 system_dlls=$5 wine=$6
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

# The installer. It changes the prefix it installs into: only the test run's own.
[ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/system.reg" ] ||
  fail "WINEPREFIX names no Wine prefix of the test run (run the tests through setup.sh's with_wine)"
"$cmake" --build "$build" --target tm_windows_installer >/dev/null
msi=$build/package/$name.msi
[ -s "$msi" ] || fail "no $name.msi"
drive=$WINEPREFIX/drive_c
installed="$drive/Program Files/Task Manager"
# What an install may touch and an uninstall must leave as it was: the program folders, the Start
# menus, the installer's own cache.
# A fresh prefix lacks some of these folders, and may have no file in them at all.
places() {
  (cd "$drive" && { find "Program Files" ProgramData users/*/AppData/Roaming/Microsoft/Windows \
     windows/Installer -type f 2>/dev/null || true; } | { grep -v -i '\.log$' || true; } | sort)
}
uninstall_entry() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -A40 -i 'DisplayName *REG_SZ *Task Manager$' || true
}
before=$(mktemp) after=$(mktemp)
trap 'rm -f "$listing" "$before" "$after"' EXIT
places >"$before"
[ ! -e "$installed" ] || fail "Task Manager is installed in the prefix already"
msi_path=$("$wine" winepath -w "$msi" | tr -d '\r')
"$wine" msiexec /i "$msi_path" /qn || fail "msiexec /i failed"
(cd "$folder" && find . -type f | sort) | diff - <(cd "$installed" && find . -type f | sort) >/dev/null ||
  fail "the install folder differs from the package folder"
cmp -s "$folder/tasksmanager.exe" "$installed/tasksmanager.exe" || fail "the installed executable differs"
# Wine puts a per-machine shortcut in the user's Start menu, Windows in the one of all users.
shortcut=$(cd "$drive" && find ProgramData users -iname 'Task Manager.lnk' -path '*Start Menu/Programs/*' | head -n 1)
[ -n "$shortcut" ] || fail "no Start menu shortcut"
entry=$(uninstall_entry)
[ -n "$entry" ] || fail "no uninstall entry"
echo "$entry" | grep -q 'DisplayVersion *REG_SZ' || fail "the uninstall entry lacks its version"
code=$(echo "$entry" | sed -n 's/^ *UninstallString *REG_EXPAND_SZ *MsiExec.exe \/X\({[0-9A-F-]*}\)$/\1/p')
[ -n "$code" ] || fail "the uninstall entry names no product"
# The entry's icon (ARPPRODUCTICON), which the installer keeps in its product's own folder.
cmp -s "$build/tasksmanager.ico" "$drive/windows/Installer/$code/tasksmanager.ico" ||
  fail "the uninstall entry lacks the tool's icon"
# The installed tool starts from its folder and lists the processes.
listed=$("$wine" 'C:\Program Files\Task Manager\tasksmanager.exe' --list 2>/dev/null | tr -d '\r')
echo "$listed" | grep -q '^services.exe' || fail "the installed tool did not list the processes"

"$wine" msiexec /x "$msi_path" /qn || fail "msiexec /x failed"
[ ! -e "$installed" ] || fail "the uninstall left $(find "$installed" | wc -l) files and folders"
[ -z "$(uninstall_entry)" ] || fail "the uninstall left its entry"
places >"$after"
diff "$before" "$after" >&2 || fail "the uninstall left files behind"
echo "installer $name.msi: installed $(find "$folder" -type f | wc -l) files, a shortcut and an entry; uninstalled all"
