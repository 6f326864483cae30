#!/usr/bin/env bash
# Checks the built Windows files with the cross binutils: what each module
# DLL exports and imports, its entry point, that nothing in it can throw or
# run as a static initialiser, that no time stamp or build path is in it;
# what git2.dll exports; that vynhost.exe imports only system DLLs.
#
#   check_files.sh BUILD_DIR SOURCE_DIR ENTRY_POINTS_FILE MODULE...
set -uo pipefail

build=$1
source=$2
entry_points=$3
shift 3
modules=("$@")

objdump=x86_64-w64-mingw32-objdump
nm=x86_64-w64-mingw32-nm

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

exports_of() { "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort; }
imports_of() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort; }

# Windows' own DLLs and the C runtime the mingw-w64 toolchain builds for.
allowed_imports="advapi32.dll crypt32.dll kernel32.dll msvcrt.dll ole32.dll rpcrt4.dll shell32.dll version.dll winhttp.dll ws2_32.dll"
imports_only_system_dlls() {
  local dll bad=0
  for dll in $(imports_of "$1"); do
    if [[ " $allowed_imports " != *" $dll "* ]]; then
      echo "$1 imports $dll" >&2
      bad=1
    fi
  done
  return $bad
}

exports_exactly() {
  local actual
  actual=$(exports_of "$1" | tr '\n' ' ')
  [ "$actual" = "$2" ] || { echo "$1 exports: $actual" >&2; return 1; }
}

# (grep reads all it is given, so no writer in a pipe dies of SIGPIPE.)
no_time_stamp() { "$objdump" -p "$1" | grep '^Time/Date\s*Thu Jan  1 00:00:00 1970$' >/dev/null; }

# Neither the source folder nor the build folder appears in the file.
no_build_path() { ! grep -a -F -e "$source" -e "$(cd "$build" && pwd -P)" "$1" >/dev/null; }

# The header's entry point is vyn_load_entry, the frame's own load entry.
entry_is_load_entry() {
  local base entry symbol
  base=$("$objdump" -p "$1" | sed -n 's/^ImageBase\s*//p')
  entry=$("$objdump" -p "$1" | sed -n 's/^AddressOfEntryPoint\s*//p')
  symbol=$("$nm" "$1" | awk '$3 == "vyn_load_entry" { print $1 }')
  [ -n "$symbol" ] && [ $((16#$base + 16#$entry)) -eq $((16#$symbol)) ]
}

# Nothing the module links can raise a C++ exception, so none can leave a
# callback, pmx_main or qxbldtg1 into the host.
no_throwing_code() { ! "$nm" "$1" | grep -E ' (__cxa_throw|__cxa_rethrow|_Unwind_RaiseException|_Unwind_Resume_or_Rethrow)$' >/dev/null; }

no_static_initialiser() { ! "$nm" "$1" | grep -E '_GLOBAL__sub_I_|__do_global_ctors' >/dev/null; }

no_libgit2_import() { ! imports_of "$1" | grep -i git2 >/dev/null; }

for module in "${modules[@]}"; do
  dll=$build/vyn-modules/$module.dll
  check "$module.dll exists" test -f "$dll"
  check "$module.dll exports only pmx_main and qxbldtg1" exports_exactly "$dll" "pmx_main qxbldtg1 "
  check "$module.dll imports only system DLLs and msvcrt" imports_only_system_dlls "$dll"
  check "$module.dll does not import libgit2" no_libgit2_import "$dll"
  check "$module.dll enters at vyn_load_entry" entry_is_load_entry "$dll"
  check "$module.dll holds no code that throws" no_throwing_code "$dll"
  check "$module.dll runs no static initialiser" no_static_initialiser "$dll"
  check "$module.dll has no time stamp" no_time_stamp "$dll"
  check "$module.dll holds no build path" no_build_path "$dll"
done

git2=$build/vyn-git2/git2.dll
expected_git2_exports=$( (cat "$entry_points"; echo git_delete_repo) | sort | tr '\n' ' ')
check "git2.dll exports libgit2's entry points and git_delete_repo" exports_exactly "$git2" "$expected_git2_exports"
check "git2.dll imports only system DLLs and msvcrt" imports_only_system_dlls "$git2"
check "git2.dll has no time stamp" no_time_stamp "$git2"
check "vynhost.exe imports only system DLLs and msvcrt" imports_only_system_dlls "$build/host/vynhost.exe"

report_checks
