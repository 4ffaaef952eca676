#!/bin/bash
# Checks every .exe of a Windows build tree: the file format of the build's
# target (PE32 for i386, PE32+ for x86-64) and imports of Windows' own DLLs
# only, which is what a statically linked program of ours needs; the window,
# HalvoranLISFontmend.exe, for the GUI subsystem, every other program for the
# console.
# Usage: check-pe.sh OBJDUMP i386|x86-64 EXE...
set -u
objdump="$1" arch="$2"
shift 2
exes=("$@")
case "$arch" in
  i386)   want_format="pei-i386"   want_magic="(PE32)" ;;
  x86-64) want_format="pei-x86-64" want_magic="(PE32+)" ;;
  *) echo "unknown architecture $arch"; exit 2 ;;
esac
# Windows' own DLLs, lower case.
allowed=" kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll"
allowed+=" advapi32.dll bcrypt.dll msvcrt.dll ntdll.dll comctl32.dll comdlg32.dll "

if [ "${#exes[@]}" -eq 0 ]; then
  echo "no program to check"
  exit 1
fi
failed=0
for exe in "${exes[@]}"; do
  format=$("$objdump" -f "$exe" 2>&1 | sed -n 's/.*file format //p')
  headers=$("$objdump" -p "$exe")
  magic=$(printf '%s\n' "$headers" | awk '/^Magic/ {print $3}')
  if [ "$format" != "$want_format" ] || [ "$magic" != "$want_magic" ]; then
    echo "FAIL $exe: format '$format' $magic, expected $want_format $want_magic"
    failed=1
    continue
  fi
  bad=0
  subsystem=$(printf '%s\n' "$headers" | awk '/^Subsystem/ {print $2}')
  want_subsystem=00000003
  [ "$(basename "$exe")" = HalvoranLISFontmend.exe ] && want_subsystem=00000002
  if [ "$subsystem" != "$want_subsystem" ]; then
    echo "FAIL $exe: subsystem $subsystem, expected $want_subsystem"
    bad=1
  fi
  while read -r dll; do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    case "$allowed" in
      *" $lower "*) ;;
      *) echo "FAIL $exe imports $dll, which is not a Windows system DLL"; bad=1 ;;
    esac
  done < <(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ "$bad" -eq 0 ]; then echo "ok   $exe: $format $magic"; else failed=1; fi
done
exit "$failed"
