#!/usr/bin/env bash
# The deliverables' shape: PE32+ files, Tessel a GUI program with its manifest embedded, Huxel64.dll
# exporting exactly its six functions, and both importing nothing but system DLLs.
set -uo pipefail
tessel="$1" huxel="$2"
objdump=x86_64-w64-mingw32-objdump
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

tp="$($objdump -p "$tessel")"
hp="$($objdump -p "$huxel")"
check "Tessel.exe is PE32+" 'grep -q "Magic.*020b" <<<"$tp"'
check "Tessel.exe is a GUI program" 'grep -q "Subsystem.*(Windows GUI)" <<<"$tp"'
check "Huxel64.dll is a PE32+ DLL" 'grep -q "Magic.*020b" <<<"$hp" && grep -qE "^\s*DLL$" <<<"$hp"'
check "manifest: common controls 6 for amd64" 'grep -aq "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"" "$tessel" && grep -aq "processorArchitecture=\"amd64\" publicKeyToken=\"6595b64144ccf1df\"" "$tessel"'
check "manifest: asInvoker, no uiAccess, per-monitor (v2) DPI aware" 'grep -aq "level=\"asInvoker\" uiAccess=\"false\"" "$tessel" && grep -aq ">true/pm</dpiAware>" "$tessel" && grep -aq ">PerMonitorV2, PerMonitor</dpiAwareness>" "$tessel"'

exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$hp" | grep -oE '^\s*\[ *[0-9]+\] [A-Za-z_]+' | grep -oE '[A-Za-z_]+$' | sort | tr '\n' ' ')"
check "Huxel64.dll exports exactly the six functions (got: $exports)" \
  '[ "$exports" = "Huxel_Close Huxel_Init Huxel_SetFunctionKeyMode Huxel_SetMouseMask Huxel_SetParentHWND Huxel_SetParentWindow " ]'

system_dlls='^(KERNEL32|USER32|GDI32|msvcrt|COMCTL32|ole32|OLEAUT32|SHELL32|WTSAPI32|ADVAPI32|api-ms-win-.*)\.dll$'
for f in "$tessel" "$huxel"; do
  others="$($objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | grep -viE "$system_dlls" | tr '\n' ' ')"
  check "$(basename "$f") needs only system DLLs${others:+ (also: $others)}" '[ -z "$others" ]'
done
# Nothing newer than Windows Vista imported by name: such a function (the DPI family of Windows 10
# 1607, the DLL-directory functions of Windows 8, the suspend/resume notification, SHCore's) would keep
# the binary from loading on a system without it; winui/system_functions looks them up at run time.
newer='^(GetDpiFor[A-Za-z]*|[A-Za-z]*ForDpi|[A-Za-z]*DpiAwareness[A-Za-z]*|SetProcessDpiAwareness|EnableNonClientDpiScaling|SetDefaultDllDirectories|AddDllDirectory|RemoveDllDirectory|RegisterSuspendResumeNotification|UnregisterSuspendResumeNotification)$'
for f in "$tessel" "$huxel"; do
  imports="$($objdump -p "$f" | awk '/DLL Name:/ {dll = $3; next} /^$/ {dll = ""} dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ {print dll " " $3}')"
  late="$( (grep -E " ${newer#^}" <<<"$imports"; grep -i "^SHCORE" <<<"$imports") | awk '{print $2}' | sort -u | tr '\n' ' ')"
  check "$(basename "$f") imports nothing newer than Windows Vista${late:+ (imports: $late)}" '[ -z "$late" ] && [ -n "$imports" ]'
done
exit $fail
