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
  git init -q -b main "$@"
  local directory=${*: -1}
  if [ "${1:-}" != --bare ]; then
    echo "first" >"$directory/file.txt"
    git -C "$directory" add file.txt
    git -C "$directory" "${git_identity[@]}" commit -q -m "first"
  fi
}

# Writes TEXT to FILE (under a repository) and commits it with git.
commit_file() {
  local repository=$1 file=$2 text=$3 message=$4
  mkdir -p "$(dirname "$repository/$file")"
  printf '%s\n' "$text" >"$repository/$file"
  git -C "$repository" add "$file"
  git -C "$repository" "${git_identity[@]}" commit -q -m "$message"
}

# What git sees of a repository: its status, every untracked file listed.
status_of() { git -C "$1" status --porcelain --untracked-files=all; }
# The commit a revision names.
id_of() { git -C "$1" rev-parse -q --verify "$2^{commit}"; }
# The subject of a commit, its author and its parents (ids).
commit_of() { git -C "$1" log -1 --format='%s|%an <%ae>|%P' "$2"; }
# TEXT as lines: each argument one line.
lines() { printf '%s\n' "$@"; }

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

# GITFN_IDX_ADD and GIT_INDEX_ADD, GITFN_IDX_REMOVE and GIT_INDEX_REMOVE
# with paths of the work tree in Windows form (backslashes), on a
# repository named by its full path and by one relative to the host's
# current directory ($scratch). libgit2 takes such paths only with '/'.
road_staging() {
  local repo=$scratch/stage/repo fresh=$scratch/stage/fresh
  make_repository "$repo"
  commit_file "$repo" old/gone.txt "old" "second"
  echo "changed" >"$repo/file.txt"
  mkdir -p "$repo/dir/sub"
  echo "c" >"$repo/dir/sub/c.txt"
  echo "d" >"$repo/dir/d.txt"
  echo "e" >"$repo/dir/e.txt"
  rm "$repo/old/gone.txt"
  git init -q -b main "$fresh"
  mkdir -p "$fresh/dir"
  echo "new" >"$fresh/dir/new.txt"
  git -C "$fresh" add dir/new.txt

  calls staging <<CALLS
GITFN_IDX_ADD '$(win "$repo")' 'dir\sub\c.txt' 'NEW' 'file.txt' 'MODIFIED' 'old\gone.txt' 'DELETED'
GIT_INDEX_ADD 'stage\repo' 'dir\d.txt' 'new'
GITFN_IDX_ADD '$(win "$repo")' 'dir\e.txt' 'NEW' 'dir\missing.txt' 'NEW'
GIT_INDEX_ADD 'stage\repo' 'file.txt\inside' 'NEW'
CALLS
  expect staging <<EXPECTED
> GITFN_IDX_ADD '$(win "$repo")' 'dir\sub\c.txt' 'NEW' 'file.txt' 'MODIFIED' 'old\gone.txt' 'DELETED'
= 0
> GIT_INDEX_ADD 'stage\repo' 'dir\d.txt' 'new'
= 0
> GITFN_IDX_ADD '$(win "$repo")' 'dir\e.txt' 'NEW' 'dir\missing.txt' 'NEW'
error: Return code from GIT is (2). could not find 'Z:$repo/dir/missing.txt' to stat: File not found.

= -1
> GIT_INDEX_ADD 'stage\repo' 'file.txt\inside' 'NEW'
error: Unable to stage 'file.txt\inside': 'file.txt' is not a directory of the work tree.
= -1
EXPECTED
  check "staging: added, modified and deleted paths are staged, a failed call stages nothing" \
    test "$(status_of "$repo")" = "$(lines "A  dir/d.txt" "A  dir/sub/c.txt" "M  file.txt" "D  old/gone.txt" "?? dir/e.txt")"

  calls unstaging <<CALLS
GITFN_IDX_REMOVE '$(win "$repo")' 'dir\sub\c.txt' 'old\gone.txt'
GIT_INDEX_REMOVE 'stage\repo' 'file.txt'
GIT_INDEX_REMOVE 'stage\fresh' 'dir\new.txt'
CALLS
  expect unstaging <<EXPECTED
> GITFN_IDX_REMOVE '$(win "$repo")' 'dir\sub\c.txt' 'old\gone.txt'
= 0
> GIT_INDEX_REMOVE 'stage\repo' 'file.txt'
= 0
> GIT_INDEX_REMOVE 'stage\fresh' 'dir\new.txt'
= 0
EXPECTED
  check "unstaging: the paths get HEAD's entries back" \
    test "$(status_of "$repo")" = "$(lines "A  dir/d.txt" " M file.txt" " D old/gone.txt" "?? dir/e.txt" "?? dir/sub/c.txt")"
  check "unstaging before the first commit: the path leaves the index" \
    test "$(status_of "$fresh")" = "?? dir/new.txt"
}

# GITFN_COMMIT and GIT_COMMIT: a commit on HEAD, a root commit in a
# repository without commits (named relative to the current directory) and
# a merge commit with a second parent.
road_commit() {
  local repo=$scratch/commit/repo fresh=$scratch/commit/fresh
  make_repository "$repo"
  local first side_commit
  first=$(id_of "$repo" HEAD)
  git -C "$repo" checkout -q -b side
  commit_file "$repo" side.txt "side" "on the side"
  side_commit=$(id_of "$repo" side)
  git -C "$repo" checkout -q main
  mkdir -p "$repo/dir"
  echo "new" >"$repo/dir/new.txt"
  git -C "$repo" add dir/new.txt
  git init -q -b trunk "$fresh"
  echo "root" >"$fresh/root.txt"
  git -C "$fresh" add root.txt

  calls commit <<CALLS
GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'second'
GIT_COMMIT 'commit\fresh' 'HEAD' 'Road' 'road@example.invalid' 'root'
GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'merge' '$side_commit'
CALLS
  expect commit <<EXPECTED
> GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'second'
= 0
> GIT_COMMIT 'commit\fresh' 'HEAD' 'Road' 'road@example.invalid' 'root'
= 0
> GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'merge' '$side_commit'
= 0
EXPECTED
  local second
  second=$(id_of "$repo" HEAD~1)
  check "commit: the staged file is committed on main after the first commit" \
    test "$(commit_of "$repo" main~1)|$(git -C "$repo" show main~1:dir/new.txt)" = "second|Road <road@example.invalid>|$first|new"
  check "commit: a root commit on the unborn branch" \
    test "$(commit_of "$fresh" trunk)|$(git -C "$fresh" show trunk:root.txt)" = "root|Road <road@example.invalid>||root"
  check "commit: the merge commit has HEAD's commit first and the given one second" \
    test "$(commit_of "$repo" main)" = "merge|Road <road@example.invalid>|$second $side_commit"
  check "commit: the work tree and the index are as committed" test -z "$(status_of "$repo")"
}

# Branches made from HEAD and from a commit id, checked out and deleted,
# with GITFN_NEW_BRANCH, GITFN_CO_BRANCH, GITFN_DEL_BRANCH and their GIT_
# twins.
road_branches() {
  local repo=$scratch/branch/repo
  make_repository "$repo"
  local first
  first=$(id_of "$repo" HEAD)
  commit_file "$repo" dir/second.txt "second" "second"
  git -C "$repo" branch scrap

  calls branches <<CALLS
GITFN_NEW_BRANCH '$(win "$repo")' 'HEAD' 'feature' 0
GIT_BRANCH_NEW 'branch\repo' '$first' 'old' 0
GITFN_CO_BRANCH '$(win "$repo")' 'old'
GIT_BRANCH_CHKOUT 'branch\repo' 'feature'
GITFN_DEL_BRANCH '$(win "$repo")' 'old'
GIT_BRANCH_DELETE 'branch\repo' 'scrap'
GITFN_CO_BRANCH '$(win "$repo")' 'missing'
CALLS
  expect branches <<EXPECTED
> GITFN_NEW_BRANCH '$(win "$repo")' 'HEAD' 'feature' 0
note: Branch "feature" successfully created.
= 0
> GIT_BRANCH_NEW 'branch\repo' '$first' 'old' 0
note: Branch "old" successfully created.
= 0
> GITFN_CO_BRANCH '$(win "$repo")' 'old'
note: Branch "old" successfully checked out.
= 0
> GIT_BRANCH_CHKOUT 'branch\repo' 'feature'
note: Branch "feature" successfully checked out.
= 0
> GITFN_DEL_BRANCH '$(win "$repo")' 'old'
note: Branch "old" successfully deleted.
= 0
> GIT_BRANCH_DELETE 'branch\repo' 'scrap'
note: Branch "scrap" successfully deleted.
= 0
> GITFN_CO_BRANCH '$(win "$repo")' 'missing'
error: Return code from GIT is (4). revspec 'refs/heads/missing' not found
= -1
EXPECTED
  check "branches: feature and main are left" \
    test "$(git -C "$repo" branch --format='%(refname:short)')" = "$(lines feature main)"
  check "branches: feature starts at HEAD's commit" test "$(id_of "$repo" feature)" = "$(id_of "$repo" main)"
  check "branches: HEAD is on feature" test "$(git -C "$repo" symbolic-ref HEAD)" = refs/heads/feature
  check "branches: the checkout brought the files of feature back" test "$(cat "$repo/dir/second.txt")" = second
  check "branches: the work tree is clean" test -z "$(status_of "$repo")"
}

# GITFN_MRG_BRANCH and GIT_BRANCH_MERGE: a fast-forward, a merge commit,
# an already merged branch and conflicts.
road_merge() {
  local repo=$scratch/merge/repo
  make_repository "$repo"
  git -C "$repo" checkout -q -b ahead
  commit_file "$repo" dir/ahead.txt "ahead" "ahead"
  git -C "$repo" checkout -q -b side main
  commit_file "$repo" dir/side.txt "side" "side"
  git -C "$repo" checkout -q -b clash main
  commit_file "$repo" file.txt "clash" "clash"
  git -C "$repo" checkout -q main

  calls merge_ahead <<CALLS
GITFN_MRG_BRANCH '$(win "$repo")' 'ahead' 'Road' 'road@example.invalid'
CALLS
  expect merge_ahead <<EXPECTED
> GITFN_MRG_BRANCH '$(win "$repo")' 'ahead' 'Road' 'road@example.invalid'
note: Head has successfully been fastforwarded.
= 0
EXPECTED
  check "merge: main is fast-forwarded to ahead" test "$(id_of "$repo" main)" = "$(id_of "$repo" ahead)"
  check "merge: the fast-forward checked ahead's files out" test "$(cat "$repo/dir/ahead.txt")" = ahead

  local before_merge
  before_merge=$(id_of "$repo" main)
  calls merge_side <<CALLS
GIT_BRANCH_MERGE 'merge\repo' 'side' 'Road' 'road@example.invalid'
GITFN_MRG_BRANCH '$(win "$repo")' 'side' 'Road' 'road@example.invalid'
CALLS
  expect merge_side <<EXPECTED
> GIT_BRANCH_MERGE 'merge\repo' 'side' 'Road' 'road@example.invalid'
note: Merge 'side' into current branch 'main' successful.
= 0
> GITFN_MRG_BRANCH '$(win "$repo")' 'side' 'Road' 'road@example.invalid'
note: Repository is already up-to-date.
= 1
EXPECTED
  check "merge: a merge commit with main's former commit and side's" \
    test "$(git -C "$repo" log -1 --format='%P|%an' main)" = "$before_merge $(id_of "$repo" side)|Road"
  check "merge: side's file is merged in" test "$(git -C "$repo" show main:dir/side.txt)" = side
  check "merge: the work tree is clean after the merge commit" test -z "$(status_of "$repo")"

  echo "main" >"$repo/file.txt"
  git -C "$repo" "${git_identity[@]}" commit -q -a -m "main"
  local before_conflict
  before_conflict=$(id_of "$repo" main)
  calls merge_clash <<CALLS
GITFN_MRG_BRANCH '$(win "$repo")' 'clash' 'Road' 'road@example.invalid'
CALLS
  expect merge_clash <<EXPECTED
> GITFN_MRG_BRANCH '$(win "$repo")' 'clash' 'Road' 'road@example.invalid'
note: Conflict in file: file.txt
= -2
EXPECTED
  check "merge: a conflict leaves main where it was" test "$(id_of "$repo" main)" = "$before_conflict"
  check "merge: git sees the conflict" test "$(status_of "$repo")" = "UU file.txt"
  check "merge: the file holds both sides and the ancestor" \
    test "$(tr -d '\r' <"$repo/file.txt")" = "$(lines "<<<<<<< main" main "||||||| Ancestor" first "=======" clash ">>>>>>> clash")"
}

# One reset call, NAME FUNCTION DIRECTORY COMMIT TYPE, in a script of its
# own, and the note it must write.
reset_to() {
  local name=$1 function=$2 directory=$3 commit=$4 type=$5
  calls "$name" <<<"$function '$directory' '$commit' '$type'"
  expect "$name" <<EXPECTED
> $function '$directory' '$commit' '$type'
note: ${type^^} reset to commit:$commit successful.
= 0
EXPECTED
}

# GITFN_RESET and GIT_RESET with the three types, GITFN_RESET_FILE and
# GIT_RESET_FILE with a path in Windows form.
road_reset() {
  local repo=$scratch/reset/repo
  make_repository "$repo"
  commit_file "$repo" dir/file.txt "one" "one"
  commit_file "$repo" dir/file.txt "two" "two"
  commit_file "$repo" dir/file.txt "three" "three"
  local one two three
  one=$(id_of "$repo" HEAD~2)
  two=$(id_of "$repo" HEAD~1)
  three=$(id_of "$repo" HEAD)

  reset_to reset_soft GITFN_RESET "$(win "$repo")" "$two" soft
  check "reset soft: HEAD moved, the index kept" \
    test "$(id_of "$repo" HEAD)|$(status_of "$repo")" = "$two|M  dir/file.txt"
  reset_to reset_mixed GIT_RESET 'reset\repo' "$one" MIXED
  check "reset mixed: HEAD and the index moved, the work tree kept" \
    test "$(id_of "$repo" HEAD)|$(status_of "$repo")|$(cat "$repo/dir/file.txt")" = "$one| M dir/file.txt|three"
  reset_to reset_hard GITFN_RESET "$(win "$repo")" "$three" Hard
  check "reset hard: HEAD, the index and the work tree moved" \
    test "$(id_of "$repo" HEAD)|$(status_of "$repo")|$(cat "$repo/dir/file.txt")" = "$three||three"

  echo "changed" >"$repo/dir/file.txt"
  echo "untracked" >"$repo/dir/untracked.txt"
  echo "kept" >"$repo/dir/kept.txt"
  calls reset_file <<CALLS
GITFN_RESET_FILE '$(win "$repo")' 'dir\file.txt'
GIT_RESET_FILE 'reset\repo' 'dir\untracked.txt'
CALLS
  expect reset_file <<EXPECTED
> GITFN_RESET_FILE '$(win "$repo")' 'dir\file.txt'
note: dir\file.txt reset successfully.
= 0
> GIT_RESET_FILE 'reset\repo' 'dir\untracked.txt'
note: dir\untracked.txt reset successfully.
= 0
EXPECTED
  check "reset file: the tracked file is HEAD's again, the untracked one is gone, the other one kept" \
    test "$(cat "$repo/dir/file.txt")|$(status_of "$repo")" = "three|?? dir/kept.txt"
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

# GIT_STASH_APPLY and GIT_STASH_DROP on a repository with two entries
# saved by git: an apply by position keeps its entry, a drop of the most
# recent one leaves the older.
road_stash_apply_and_drop() {
  local repo=$scratch/stash2/repo
  make_repository "$repo"
  commit_file "$repo" dir/other.txt "other" "second"
  echo "older change" >"$repo/file.txt"
  git -C "$repo" "${git_identity[@]}" stash push -q -m older
  echo "newer change" >"$repo/dir/other.txt"
  git -C "$repo" "${git_identity[@]}" stash push -q -m newer

  calls stash_apply_and_drop <<CALLS
GIT_STASH_APPLY '$(win "$repo")' 1
GIT_STASH_DROP 'stash2\repo'
GIT_STASH_DROP '$(win "$repo")' 5
CALLS
  expect stash_apply_and_drop <<EXPECTED
> GIT_STASH_APPLY '$(win "$repo")' 1
note: $(win "$repo") stash successfully applied.
= 0
> GIT_STASH_DROP 'stash2\repo'
note: stash2\repo stash successfully dropped.
= 0
> GIT_STASH_DROP '$(win "$repo")' 5
error: Return code from GIT is (19). no stashed state at position 5
= -1
EXPECTED
  check "stash apply: the older change is back, the newer one not" \
    test "$(status_of "$repo")|$(cat "$repo/file.txt")" = " M file.txt|older change"
  check "stash drop: the older entry is left" \
    test "$(git -C "$repo" stash list --format=%s)" = "On main: older"
}

ROADS=(
  road_version
  road_delete_repository
  road_init_repository
  road_remote_and_stash
  road_staging
  road_commit
  road_branches
  road_merge
  road_reset
  road_stash_apply_and_drop
)

for road in "${ROADS[@]}"; do
  "$road"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
