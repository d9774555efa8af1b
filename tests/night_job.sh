#!/usr/bin/env bash
# A nightly job of the documents, run as cron runs it:
#   night_job.sh JOB
# starts the script JOB through sh -c, as cron starts a job, so that the script's own first line (#!) chooses
# the shell that runs it, in the current folder with the tools on PATH: it must end with status 0. Then again
# with every tool replaced by a stand-in that fails with status 3: the job must end with 3, its tool's status,
# whatever it pipes the console through.
set -euo pipefail
job=$(realpath "$1")
chmod +x "$job"
failing=$(mktemp -d)
trap 'rm -rf "$failing"' EXIT
fail() { echo "night_job: $*" >&2; exit 1; }

head -n 1 "$job" | grep -q '^#!' || fail "the job does not say which shell runs it: $(head -n 1 "$job")"
sh -c "$job" > "$failing/run.log" 2>&1 || fail "the job ends with status $?: $(cat "$failing/run.log")"
for tool in boardlog fetchlist sendlist; do
  printf '#!/bin/sh\necho "%s stand-in: failing" >&2\nexit 3\n' "$tool" > "$failing/$tool"
  chmod +x "$failing/$tool"
done
status=0
PATH=$failing:$PATH sh -c "$job" > "$failing/run.log" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "the job ends with status $status where its tool ended with 3: $(cat "$failing/run.log")"
