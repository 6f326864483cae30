#!/usr/bin/env bash
# The examples of docs/functions.md and the README run as shown. Each "## "
# section of a document starts in a new empty directory; in it, every ```sh
# block runs with bash, and every ```vynhost block is a transcript of
# vynhost: its lines starting with "> " are run as one script, in one vynhost
# process, and what vynhost prints must be the whole block.
#
#   docs_examples.sh VYNHOST MODULE_DIR GIT2_DIR DOCUMENT...
#
# The examples run with their own HOME, no system git configuration, and a
# fixed author, committer and date for the commits the git command line
# makes, so that the ids they show are the ones every run gets.
set -uo pipefail

vynhost=$(realpath "$1")
modules=$(realpath "$2")
git2=$(realpath "$3")
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The settings the document's examples say they ran with.
export HOME=$scratch/home GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=Ann GIT_AUTHOR_EMAIL=ann@example.com GIT_AUTHOR_DATE=2024-05-06T10:00:00Z
export GIT_COMMITTER_NAME=Ann GIT_COMMITTER_EMAIL=ann@example.com GIT_COMMITTER_DATE=2024-05-06T10:00:00Z
unset VYN_MODULE_PATH VYN_SYSTEM_PATH VYN_EXTENSION_PATH VYN_INSTALL_PATH
mkdir -p "$HOME"

failures=0
examples=0
section=""
directory=""

fail() {
  echo "docs_examples: $section: $*"
  failures=$((failures + 1))
}

new_directory() {
  [ -n "$directory" ] && rm -rf "$directory"
  directory=$(mktemp -d "$scratch/example-XXXXXX")
}

run_setup() {
  local output
  if ! output=$(cd "$directory" && bash -e -c "$1" 2>&1); then
    fail "the setup failed:"$'\n'"$1"$'\n'"$output"
  fi
}

run_transcript() {
  local expected=$1 calls actual status
  calls=$(sed -n 's/^> //p' <<<"$expected")
  actual=$(cd "$directory" && "$vynhost" --modules "$modules" --system-path "$git2" --preset -99 <<<"$calls")
  status=$?
  examples=$((examples + 1))
  [ "$status" -eq 0 ] || fail "vynhost exited with $status"
  if [ "$actual" != "$expected" ]; then
    fail "vynhost printed otherwise (- shown, + printed):"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
  fi
}

run_document() {
  local fence="" block="" line
  while IFS= read -r line; do
    if [ -z "$fence" ]; then
      case $line in
        '## '*) section="$(basename "$1"): ${line#'## '}"; new_directory ;;
        '```sh' | '```vynhost') fence=${line#'```'}; block="" ;;
      esac
      continue
    fi
    if [ "$line" != '```' ]; then
      block+=$line$'\n'
      continue
    fi
    if [ "$fence" = sh ]; then run_setup "$block"; else run_transcript "${block%$'\n'}"; fi
    fence=""
  done <"$1"
}

for document in "$@"; do run_document "$document"; done
[ "$examples" -gt 0 ] || fail "no example found"
[ "$failures" -eq 0 ] || exit 1
echo "docs_examples: $examples examples ran as shown"
