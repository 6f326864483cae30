#!/usr/bin/env bash
# The main road on Windows: vynhost.exe, under Wine, runs scripts of calls
# with Windows paths (drive letter, backslashes) against the module DLLs and
# git2.dll, and the git command line on the build machine checks what they
# did. Wine shows the build machine's "/" as drive Z:.
#
#   main_road.sh BUILD_DIR WINE
#
# A road is a function road_NAME listed in ROADS at the end. It prepares
# repositories with git under $scratch, runs its calls with
#   calls NAME <<'CALLS' ... CALLS        (one vynhost script, one process)
# compares what vynhost.exe printed with
#   expect NAME <<EXPECTED ... EXPECTED
# and checks the outcome with
#   check "what is checked" COMMAND...
# Paths in the calls go in single quotes, which take backslashes literally;
# $(win PATH) gives the Windows form of a path under $scratch.
set -uo pipefail

build=$(cd "$1" && pwd -P)
wine=$2
scratch=$(mktemp -d /tmp/vyn-road-XXXXXX)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

git_identity=(-c user.name=Road -c user.email=road@example.invalid)

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}

# The Windows form of a build-machine path: Z: and backslashes.
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

# Runs the calls on standard input through vynhost.exe, with the DLLs'
# folder and git2.dll's folder in Windows form, from $scratch as the
# current directory. The output lands in $scratch/NAME.out.
calls() {
  local name=$1
  cat >"$scratch/$name.calls"
  (cd "$scratch" && "$wine" "$build/host/vynhost.exe" \
    --modules "$(win "$build/vyn-modules")" --system-path "$(win "$build/vyn-git2")" \
    "$(win "$scratch/$name.calls")" >"$scratch/$name.out" 2>"$scratch/$name.err")
  local status=$?
  check "$name: vynhost.exe ran every call (exit status $status; $(tr '\n' ' ' <"$scratch/$name.err"))" \
    test "$status" -eq 0
}

# Compares vynhost.exe's output (Windows line ends taken off) with standard
# input.
expect() {
  local name=$1
  cat >"$scratch/$name.expected"
  tr -d '\r' <"$scratch/$name.out" >"$scratch/$name.actual"
  if ! diff -u "$scratch/$name.expected" "$scratch/$name.actual" >"$scratch/$name.diff"; then
    cat "$scratch/$name.diff" >&2
  fi
  check "$name: vynhost.exe printed what was expected" test ! -s "$scratch/$name.diff"
}

make_repository() {
  git init -q "$@"
  local directory=${*: -1}
  if [ "${1:-}" != --bare ]; then
    echo "first" >"$directory/file.txt"
    git -C "$directory" add file.txt
    git -C "$directory" "${git_identity[@]}" commit -q -m "first"
  fi
}

gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
has_read_only_files() { [ -n "$(find "$1" -type f ! -perm -u+w -print -quit)" ]; }

# --- Roads --------------------------------------------------------------------

road_version() {
  calls version <<'CALLS'
GITFN_VERSION
CALLS
  expect version <<'EXPECTED'
> GITFN_VERSION
note: Libgit2 version 1.5.1
= 0
EXPECTED
}

# GITFN_DEL_REPO with the Windows forms of a repository's path. Git writes
# its objects and packs read-only; Windows refuses to delete such a file
# until the attribute is cleared. A link given as the repository is
# refused. (Links inside a repository are not tried here: Wine does not show
# the build machine's symbolic links as Windows reparse points throughout.)
road_delete_repository() {
  local r=$scratch/delete
  mkdir -p "$r"
  make_repository "$r/backslashes"
  git -C "$r/backslashes" gc -q  # packs too
  make_repository "$r/slashes"
  make_repository "$r/trailing"
  make_repository "$r/lower-drive"
  make_repository "$r/relative"
  make_repository --bare "$r/bare.git"
  make_repository "$r/kept"
  mkdir -p "$r/kept/folder" "$r/plain"
  make_repository "$r/link-target"
  ln -s "$r/link-target" "$r/link"
  check "the repository to delete holds read-only files" has_read_only_files "$r/backslashes/.git/objects"

  local slashes="Z:$r/slashes" lower="z:$(win "$r/lower-drive" | cut -c3-)"
  calls delete_repository <<CALLS
GITFN_DEL_REPO '$(win "$r/backslashes")'
GITFN_DEL_REPO '$slashes'
GITFN_DEL_REPO '$(win "$r/trailing")\\'
GITFN_DEL_REPO '$lower'
GITFN_DEL_REPO 'delete\\relative'
GITFN_DEL_REPO '$(win "$r/bare.git")'
GITFN_DEL_REPO '$(win "$r/link")'
GITFN_DEL_REPO '$(win "$r/kept/.git")'
GITFN_DEL_REPO '$(win "$r/kept/folder")'
GITFN_DEL_REPO '$(win "$r/plain")'
GITFN_DEL_REPO '$(win "$r/missing")'
GITFN_DEL_REPO 'Z:\\'
GITFN_DEL_REPO ''
CALLS
  expect delete_repository <<EXPECTED
> GITFN_DEL_REPO '$(win "$r/backslashes")'
= 0
> GITFN_DEL_REPO '$slashes'
= 0
> GITFN_DEL_REPO '$(win "$r/trailing")\\'
= 0
> GITFN_DEL_REPO '$lower'
= 0
> GITFN_DEL_REPO 'delete\\relative'
= 0
> GITFN_DEL_REPO '$(win "$r/bare.git")'
= 0
> GITFN_DEL_REPO '$(win "$r/link")'
error: An error occurred while trying to delete $(win "$r/link").
= -1
> GITFN_DEL_REPO '$(win "$r/kept/.git")'
error: An error occurred while trying to delete $(win "$r/kept/.git").
= -1
> GITFN_DEL_REPO '$(win "$r/kept/folder")'
error: An error occurred while trying to delete $(win "$r/kept/folder").
= -1
> GITFN_DEL_REPO '$(win "$r/plain")'
error: An error occurred while trying to delete $(win "$r/plain").
= -1
> GITFN_DEL_REPO '$(win "$r/missing")'
error: An error occurred while trying to delete $(win "$r/missing"). Location does not exist.
= -2
> GITFN_DEL_REPO 'Z:\\'
error: An error occurred while trying to delete Z:\\.
= -1
> GITFN_DEL_REPO ''
error: An error occurred while trying to delete .
= -1
EXPECTED
  local repository
  for repository in backslashes slashes trailing lower-drive relative bare.git; do
    check "delete: $repository is gone" gone "$r/$repository"
  done
  check "delete: the refused repository is whole" git -C "$r/kept" rev-parse -q --verify HEAD >/dev/null
  check "delete: the plain folder is still there" test -d "$r/plain"
  check "delete: a link to a repository is refused, the repository whole" \
    git -C "$r/link-target" rev-parse -q --verify HEAD >/dev/null
}

# GIT_INIT_REPO with a Windows path whose parents are missing, and with a
# relative one, taken from the host's current directory (here $scratch).
road_init_repository() {
  local r=$scratch/init
  calls init_repository <<CALLS
GIT_INIT_REPO '$(win "$r/new/deeper")' 'main'
GIT_INIT_REPO 'init\relative' 'trunk' 'file:///Z:/srv/remote.git'
CALLS
  expect init_repository <<EXPECTED
> GIT_INIT_REPO '$(win "$r/new/deeper")' 'main'
note: $(win "$r/new/deeper") repository successfully initialized.
= 0
> GIT_INIT_REPO 'init\relative' 'trunk' 'file:///Z:/srv/remote.git'
note: init\relative repository successfully initialized.
= 0
EXPECTED
  check "init: the new repository's work tree is the directory" test -d "$r/new/deeper/.git"
  check "init: HEAD names main" test "$(git -C "$r/new/deeper" symbolic-ref HEAD)" = refs/heads/main
  check "init: the relative directory lies under the current directory" test -d "$r/relative/.git"
  check "init: HEAD names trunk" test "$(git -C "$r/relative" symbolic-ref HEAD)" = refs/heads/trunk
  check "init: origin has the URL" test "$(git -C "$r/relative" remote get-url origin)" = file:///Z:/srv/remote.git
}

# GIT_SET_URL, GIT_STASH and GIT_STASH_POP on a repository named in
# Windows form.
road_remote_and_stash() {
  local repo=$scratch/stash
  make_repository "$repo"
  echo "changed" >"$repo/file.txt"
  calls stash_save <<CALLS
GIT_SET_URL '$(win "$repo")' 'file:///Z:/srv/origin.git'
GIT_STASH '$(win "$repo")' 'Road' 'road@example.invalid'
CALLS
  expect stash_save <<EXPECTED
> GIT_SET_URL '$(win "$repo")' 'file:///Z:/srv/origin.git'
note: Remote URL: file:///Z:/srv/origin.git successfully set for repository: $(win "$repo").
= 0
> GIT_STASH '$(win "$repo")' 'Road' 'road@example.invalid'
note: $(win "$repo") stash successful.
= 0
EXPECTED
  check "set-url: origin has the URL" test "$(git -C "$repo" remote get-url origin)" = file:///Z:/srv/origin.git
  check "stash: the change is saved" test "$(git -C "$repo" stash list | wc -l)" -eq 1
  check "stash: the work tree is clean" test -z "$(git -C "$repo" status --porcelain)"

  calls stash_pop <<CALLS
GIT_STASH_POP '$(win "$repo")'
CALLS
  expect stash_pop <<EXPECTED
> GIT_STASH_POP '$(win "$repo")'
note: $(win "$repo") stash successfully popped.
= 0
EXPECTED
  check "stash pop: the change is back" test "$(cat "$repo/file.txt")" = changed
  check "stash pop: no entry is left" test -z "$(git -C "$repo" stash list)"
}

ROADS=(
  road_version
  road_delete_repository
  road_init_repository
  road_remote_and_stash
)

for road in "${ROADS[@]}"; do
  "$road"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
