#!/usr/bin/env bash
# scripts/test's step and job machinery (scripts/lib/jobs.sh) with stub
# stages: a job of several processes (one of them in a session of its own,
# as a test harness may make, one deaf to SIGTERM) writing into a folder, then a step that fails,
# or a signal. Nothing of the jobs may outlive the run, nothing may write
# after it ends, and the run must name the step and exit non-zero. A step's
# end leaves no descriptor open for the run's children to inherit. Every
# stage's time is printed as it ends, and the run ends with the stage table.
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
# a signal, a pass (a job still running at the end is stopped too), a pass
# after the shell forgot a job's status, a job that fails, a failing step
# after a job failed unseen.
cat >"$work/run" <<STUB
set -euo pipefail
source "$jobs"
writer() {
  bash -c 'exec -a $marker-sleeper sleep 300' &
  setsid bash -c 'exec -a $marker-session sleep 300' &
  bash -c 'trap "" TERM; exec -a $marker-stubborn sleep 300' &
  job_next "writer writing"
  while :; do date +%s%N >>"$work/out/written"; sleep 0.05; done
}
mkdir -p "$work/out"
step "start jobs"
# The descriptors a child of the run has, here and after the step ends.
ls /proc/self/fd >"$work/out/fds.first"
job_start writer "$work/out/writer.log" writer
job_start short "$work/out/short.log" bash -c 'echo "short: status \${SHORT_STATUS:-0}"; exit \${SHORT_STATUS:-0}'
sleep 0.5
step "the step under test"
ls /proc/self/fd >"$work/out/fds.later"
sleep 0.7
case \$1 in
  fail | fail-after-a-job) false ;;
  signal) kill -TERM \$\$; sleep 1 ;;
  pass) job_wait short ;;
  # A shell that no longer knows the job's pid (as when another child of it
  # takes that pid once pid_max wraps): the job's own record of its status holds.
  forgotten) (job_wait short) ;;
  job-fails) job_wait short || run_fail "failed: short" ;;
esac
echo "went on"
STUB

# case|exit status|texts the output must hold (;)|texts it must not hold (;)
# Whatever the ending, the stage table comes last, each stage marked as it
# ended; the writer's stages are two (job_next).
cases=(
  'fail|1|failed: the step "the step under test" (exit status 1);stopping: writer short;-- the step under test (failed): ;the step under test (failed) ;writer writing (background) (stopped) |went on;jobs.sh'
  'signal|143|interrupted during the step "the step under test";stopping: writer;the step under test (stopped) ;writer writing (background) (stopped) |went on;jobs.sh'
  'pass|0|went on;stopping: writer;-- short (in the background): ;start jobs  ;the step under test  ;short (background)  |failed;stopping: writer short;jobs.sh'
  'forgotten|0|went on;stopping: writer;-- short (in the background): |failed;jobs.sh'
  'job-fails|1|failed: short;stopping: writer;-- short (failed): ;short (background) (failed) |went on;the step under test" (exit;jobs.sh;failed too'
  'fail-after-a-job|1|failed: the step "the step under test" (exit status 1);failed too: short;its output ('"$work"'/out/short.log):;short: status 3;short (background) (failed) |went on;failed too: writer;jobs.sh'
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name want_status want want_not <<<"$row"
  rm -rf "$work/out"
  env=()
  case $name in job-fails | fail-after-a-job) env=(SHORT_STATUS=3) ;; esac
  out=$(env "${env[@]}" JOBS_GRACE_TENTHS=3 bash "$work/run" "$name" 2>&1)
  status=$?
  problems=()
  [ "$status" = "$want_status" ] || problems+=("exit status $status, want $want_status")
  IFS=';' read -ra texts <<<"$want"
  for text in "${texts[@]}"; do [[ $out == *"$text"* ]] || problems+=("no \"$text\""); done
  IFS=';' read -ra texts <<<"$want_not"
  for text in "${texts[@]}"; do [[ $out != *"$text"* ]] || problems+=("\"$text\" should not be there"); done
  # The step sleeps 0.5 s; starting its jobs takes a little more under load.
  if [ "$name" = pass ] && ! grep -qE '^-- start jobs: 0\.[5-9] s$' <<<"$out"; then
    problems+=("no \"-- start jobs: 0.5 s\" (to 0.9 s)")
  fi
  # The table: the run's time and cores, then a row for each of the five stages
  # (from, to and seconds), in the order they began: the step under test last,
  # beside the writer's second stage alone.
  table=$(sed -n '/^== stages: [0-9.]* s in all, on [0-9]* cores$/,$p' <<<"$out")
  rows=$(grep -cE '^ +[1-5]  [a-z].* [0-9]+\.[0-9] +[0-9]+\.[0-9] +[0-9]+\.[0-9]  ' <<<"$table")
  [ "$rows" = 5 ] || problems+=("the stage table has $rows of its 5 rows")
  writing=$(sed -n 's/^ *\([0-9]*\)  writer writing .*/\1/p' <<<"$table")
  grep -qE "^ +5  the step under test.* 0\.[5-9] +[0-9.]+ +[0-9.]+  ${writing:-none}\$" <<<"$table" ||
    problems+=("the step under test is not the last row, beside the writer's second stage alone")
  # A step's end opens nothing that its children inherit.
  if ! cmp -s "$work/out/fds.first" "$work/out/fds.later"; then
    problems+=("a child has descriptors $(tr '\n' ' ' <"$work/out/fds.later" 2>/dev/null)after a step ended, $(tr '\n' ' ' <"$work/out/fds.first")before")
  fi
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
