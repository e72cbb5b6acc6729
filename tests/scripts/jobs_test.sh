#!/usr/bin/env bash
# scripts/test's step and job machinery (scripts/lib/jobs.sh) with stub
# stages: a job of several processes (one of them in a session of its own,
# as a test harness may make, one deaf to SIGTERM) writing into a folder, then a step that fails,
# or a signal. Nothing of the jobs may outlive the run, nothing may write
# after it ends, and the run must name the step and exit non-zero.
#   jobs_test.sh PATH/TO/jobs.sh
set -u
jobs=$1
work=$(mktemp -d)
marker=jobs-test-$$-$RANDOM
trap 'pkill_marked; rm -rf "$work"' EXIT

# The pids of live processes whose command line holds the marker.
marked() {
  local f pid state
  for f in $(grep -lsa -- "$marker" /proc/[0-9]*/cmdline); do
    pid=${f#/proc/}
    pid=${pid%/cmdline}
    [ "$pid" = $$ ] && continue
    state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$pid/status" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
  done
}
pkill_marked() { local p; for p in $(marked); do kill -9 "$p" 2>/dev/null; done; }

# The stub run: two jobs, then the ending the case asks for: a failing step,
# a signal, a pass (a job still running at the end is stopped too), a job
# that fails.
cat >"$work/run" <<STUB
set -euo pipefail
source "$jobs"
writer() {
  bash -c 'exec -a $marker-sleeper sleep 300' &
  setsid bash -c 'exec -a $marker-session sleep 300' &
  bash -c 'trap "" TERM; exec -a $marker-stubborn sleep 300' &
  while :; do date +%s%N >>"$work/out/written"; sleep 0.05; done
}
mkdir -p "$work/out"
step "start jobs"
job_start writer "$work/out/writer.log" writer
job_start short "$work/out/short.log" bash -c 'exit \${SHORT_STATUS:-0}'
sleep 0.5
step "the step under test"
case \$1 in
  fail) false ;;
  signal) kill -TERM \$\$; sleep 1 ;;
  pass) job_wait short ;;
  job-fails) job_wait short || run_fail "failed: short" ;;
esac
echo "went on"
STUB

# case|exit status|texts the output must hold (;)|texts it must not hold (;)
cases=(
  'fail|1|failed: the step "the step under test" (exit status 1);stopping: writer short|went on;jobs.sh'
  'signal|143|interrupted during the step "the step under test";stopping: writer|went on;jobs.sh'
  'pass|0|went on;stopping: writer|failed;short;jobs.sh'
  'job-fails|1|failed: short;stopping: writer|went on;the step under test" (exit;jobs.sh'
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name want_status want want_not <<<"$row"
  rm -rf "$work/out"
  env=()
  [ "$name" = job-fails ] && env=(SHORT_STATUS=3)
  out=$(env "${env[@]}" JOBS_GRACE_TENTHS=10 bash "$work/run" "$name" 2>&1)
  status=$?
  problems=()
  [ "$status" = "$want_status" ] || problems+=("exit status $status, want $want_status")
  IFS=';' read -ra texts <<<"$want"
  for text in "${texts[@]}"; do [[ $out == *"$text"* ]] || problems+=("no \"$text\""); done
  IFS=';' read -ra texts <<<"$want_not"
  for text in "${texts[@]}"; do [[ $out != *"$text"* ]] || problems+=("\"$text\" should not be there"); done
  left=$(marked)
  [ -z "$left" ] || problems+=("left running: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done 2>/dev/null)")
  before=$(cat "$work/out/written" 2>/dev/null | wc -l)
  sleep 0.3
  after=$(cat "$work/out/written" 2>/dev/null | wc -l)
  [ "$before" = "$after" ] || problems+=("still writing after the run ended")
  [ "$before" -gt 0 ] || problems+=("the job never ran")
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL %s: %s\n--- output:\n%s\n---\n' "$name" "$(IFS=';'; echo "${problems[*]}")" "$out" >&2
  fi
  pkill_marked
done
[ "$failures" -eq 0 ]
