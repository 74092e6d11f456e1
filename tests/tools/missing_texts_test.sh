#!/bin/sh
# SPDX-License-Identifier: MIT
# tools/missing-texts over a small language folder: what each file lacks, and its exit status.
#   missing_texts_test.sh SOURCE-FOLDER
set -u
script="$1/tools/missing-texts"
dir=$(mktemp -d "${TMPDIR:-/tmp}/tm-missing.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failed=0
check() {  # what, expected output, expected status, arguments...
  what=$1 expected=$2 status=$3
  shift 3
  actual=$(sh "$script" "$@" 2>&1)
  got=$?
  if [ "$actual" != "$expected" ] || [ "$got" -ne "$status" ]; then
    printf 'FAIL %s\n--- expected (%s)\n%s\n--- got (%s)\n%s\n' "$what" "$status" "$expected" "$got" "$actual"
    failed=1
  fi
}

printf '\357\273\277[English]\r\nLocale=en\r\n10001=File\r\n10002=Edit\r\n24180=%%s of %%s2 processes\r\n24180[one]=%%s of %%s2 process\r\n' \
  >"$dir/english.lng"
# Complete, but for case and blanks around the identifiers.
printf '[German]\nLocale=de\n 10001 =Datei\n10002=Bearbeiten\n24180=%%s von %%s2\n24180[one]=x\n' >"$dir/german.lng"
# An empty text, a missing one, a counted text without its forms; a later duplicate does not help.
printf '[French]\nLocale=fr\n10001=\n10001=Fichier\n24180=%%s sur %%s2\n' >"$dir/french.lng"
# One form for every count: no plural keys needed.
printf '[Japanese]\nLocale=ja\n10001=ファイル\n10002=編集\n24180=%%s / %%s2\n' >"$dir/japanese.lng"

check "a complete file" "" 0 "$dir" "$dir/german.lng"
check "a language of one form" "" 0 "$dir" "$dir/japanese.lng"
check "what a file lacks" "french.lng: 10001
french.lng: 10002
french.lng: 24180 (plural forms)" 1 "$dir" "$dir/french.lng"
check "every file of the folder" "french.lng: 10001
french.lng: 10002
french.lng: 24180 (plural forms)" 1 "$dir"
check "a folder without english.lng" "missing-texts: cannot read $dir/none/english.lng" 2 "$dir/none"
exit $failed
