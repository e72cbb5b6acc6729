# shellcheck shell=bash
# The step and job machinery of scripts/test: steps run in the foreground one
# after another, jobs in the background, each job in a process group of its
# own. When a step fails (or the run is interrupted), every job still running
# is stopped whole: its process group and every process it started (ctest's
# tests, qemu, wine), then waited for, so nothing is left writing into the
# build folders; the failed step is named and the run exits non-zero. A job
# that had already failed, with nothing waiting for it yet, is named too, with
# its log.
#
# Every step and job is a stage of the run, timed: each prints its time as it
# ends, and the run ends (passed, failed or interrupted) with a table of the
# stages, when each began and ended, which ran side by side, the whole time
# and the cores the run had.
#
#   source scripts/lib/jobs.sh
#   step NAME                  prints "== NAME" and starts the stage NAME, ending the one before;
#                              a failure from here on is NAME's ("NAME (details)": the table
#                              names it NAME)
#   step -q NAME               ends the step running and waits, untimed: a failure is NAME's
#   job_start NAME LOG CMD...  runs CMD (a function too) in the background, output to LOG,
#                              a stage of its own
#   job_next NAME              in a job's CMD: the stage so far ends, the job goes on as the
#                              stage NAME (job_wait, job_running keep the job's first name)
#   job_wait NAME              its exit status (0 if it passed)
#   job_running NAME           true while it runs
#   job_stop_hook CMD...       also run CMD when jobs are stopped (wineserver's wait)
#   run_fail MESSAGE           ends the run: MESSAGE on stderr, exit status 1
# Needs set -e (a failing step ends the run through the EXIT trap).

_jobs_step="start"
_jobs_names=()
_jobs_pids=()
# Each job's number, in step with _jobs_names: its status file is
# $_jobs_stages.status.NUMBER.
_jobs_numbers=()
# Each job's log, in step with _jobs_names.
_jobs_logs=()
_jobs_started=0
_jobs_stop_hooks=()
_jobs_reported=0
# The stages that ended, a line each: "START END STATUS KIND NAME", the times
# in microseconds since the run began, KIND "step" or "job", STATUS "passed",
# "failed" or "stopped".
_jobs_stages=$(mktemp "${TMPDIR:-/tmp}/jobs-stages.XXXXXX")
_jobs_t0=${EPOCHREALTIME//[.,]/}
_jobs_step_start=""
# Where the stages' times are printed: the run's own output, also from a job,
# whose output goes to its log.
exec {_jobs_out}>&1

# Microseconds since the run began, into the variable named $1.
_jobs_clock() {
  local now=${EPOCHREALTIME//[.,]/}
  printf -v "$1" '%d' $((now - _jobs_t0))
}

# Microseconds as seconds with one decimal, into the variable named $1.
_jobs_seconds() {
  local tenths=$((($2 + 50000) / 100000))
  printf -v "$1" '%d.%d' $((tenths / 10)) $((tenths % 10))
}

# _jobs_ended START KIND NAME STATUS: records a stage and prints its time.
_jobs_ended() {
  local end took
  _jobs_clock end
  _jobs_seconds took $((end - $1))
  printf '%s %s %s %s %s\n' "$1" "$end" "$4" "$2" "$3" >>"$_jobs_stages"
  case $2/$4 in
    step/passed) echo "-- $3: $took s" ;;
    job/passed) echo "-- $3 (in the background): $took s" ;;
    *) echo "-- $3 ($4): $took s" ;;
  esac >&"$_jobs_out"
}

# Ends the step running, if any, as STATUS.
_jobs_step_end() {
  [ -n "$_jobs_step_start" ] || return 0
  _jobs_ended "$_jobs_step_start" step "${_jobs_step%% (*}" "$1"
  _jobs_step_start=""
}

step() {
  _jobs_step_end passed
  if [ "$1" = -q ]; then
    _jobs_step=$2
  else
    _jobs_step=$1
    echo "== $1"
    _jobs_clock _jobs_step_start
  fi
}

run_fail() {
  echo "$*" >&2
  _jobs_reported=1
  exit 1
}

job_start() {
  local name=$1 log=$2
  shift 2
  # Monitor mode on for this one fork: the job becomes a process group of its
  # own, which can be signalled whole.
  local start number=$((_jobs_started += 1))
  _jobs_clock start
  set -m
  # The _jobs_part variables are the job's own (job_next).
  # shellcheck disable=SC2030
  {
    local status=0
    _jobs_part=$name _jobs_part_start=$start
    _jobs_part_file=$_jobs_stages.$BASHPID
    echo "$start $name" >"$_jobs_part_file"
    "$@" >"$log" 2>&1 </dev/null || status=$?
    _jobs_ended "$_jobs_part_start" job "$_jobs_part" "$([ "$status" = 0 ] && echo passed || echo failed)"
    rm -f "$_jobs_part_file"
    echo "$status" >"$_jobs_stages.status.$number"
    exit "$status"
  } &
  set +m
  _jobs_names+=("$name")
  _jobs_pids+=("$!")
  _jobs_numbers+=("$number")
  _jobs_logs+=("$log")
}

# The stage a job is in is kept in a file of its own, for jobs_stop to record
# if the job is stopped. It runs in the job's subshell, where job_start set
# the _jobs_part variables.
# shellcheck disable=SC2030,SC2031
job_next() {
  _jobs_ended "$_jobs_part_start" job "$_jobs_part" passed
  _jobs_part=$1
  _jobs_clock _jobs_part_start
  echo "$_jobs_part_start $_jobs_part" >"$_jobs_part_file"
}

# The index of job NAME among the ones running, or nothing.
_jobs_index() {
  local i
  for i in "${!_jobs_names[@]}"; do
    [ "${_jobs_names[$i]}" = "$1" ] && { echo "$i"; return 0; }
  done
  return 1
}

# The job's status is the one it wrote as it ended: bash forgets a finished
# job's status once another child of the shell takes its pid (pid_max wraps
# within a long run), and wait then answers 127. A job that wrote none was
# killed: wait's status, or 1.
job_wait() {
  local i status=0 file
  i=$(_jobs_index "$1") || { echo "jobs.sh: no job $1" >&2; return 1; }
  wait "${_jobs_pids[$i]}" 2>/dev/null || status=$?
  file=$_jobs_stages.status.${_jobs_numbers[$i]}
  if [ -s "$file" ]; then
    status=$(<"$file")
  elif [ "$status" = 0 ]; then
    status=1
  fi
  rm -f "$file"
  unset '_jobs_names[i]' '_jobs_pids[i]' '_jobs_numbers[i]' '_jobs_logs[i]'
  return "$status"
}

job_running() {
  local i
  i=$(_jobs_index "$1") || return 1
  _jobs_any_alive "${_jobs_pids[$i]}"
}

job_stop_hook() {
  _jobs_stop_hooks+=("$*")
}

# The pids of the live processes descended from the given ones (them included).
_jobs_tree() {
  local -A parent=()
  local stat pid rest state ppid
  for stat in /proc/[0-9]*/stat; do
    { read -r rest <"$stat"; } 2>/dev/null || continue
    pid=${rest%% *}
    rest=${rest##*) }            # past the command name, which may hold spaces
    read -r state ppid _ <<<"$rest"
    [[ $state != Z && $ppid =~ ^[0-9]+$ ]] || continue
    parent[$pid]=$ppid
  done
  local -A seen=()
  local p changed=1
  for p in "$@"; do [[ $p =~ ^[0-9]+$ && -n ${parent[$p]:-} ]] && seen[$p]=1; done
  while [ "$changed" = 1 ]; do
    changed=0
    for pid in "${!parent[@]}"; do
      if [ -z "${seen[$pid]:-}" ] && [ -n "${seen[${parent[$pid]}]:-}" ]; then
        seen[$pid]=1
        changed=1
      fi
    done
  done
  [ ${#seen[@]} -eq 0 ] || printf '%s\n' "${!seen[@]}"
}

# True if any of the given pids is a live process (a zombie counts as gone).
_jobs_any_alive() {
  local pid state rest
  for pid in "$@"; do
    { read -r rest <"/proc/$pid/stat"; } 2>/dev/null || continue
    rest=${rest##*) }
    state=${rest%% *}
    [ "$state" != Z ] && return 0
  done
  return 1
}

# Stops every job still running: SIGTERM to each job's process group and to
# every process descended from it, SIGKILL to what is left after
# JOBS_GRACE_TENTHS tenths of a second (100), and waits for all of them. A job
# that had failed on its own, with none waiting for it (the run stopped for
# another stage's failure first), is named with its log.
jobs_stop() {
  local names=("${_jobs_names[@]}") pids=("${_jobs_pids[@]}")
  [ ${#pids[@]} -eq 0 ] && return 0
  local i status failed=()
  for i in "${!_jobs_names[@]}"; do
    status=$(cat "$_jobs_stages.status.${_jobs_numbers[$i]}" 2>/dev/null) || continue
    [ "$status" = 0 ] || failed+=("$i")
  done
  echo "stopping: ${names[*]}" >&2
  local -a tree
  mapfile -t tree < <(_jobs_tree "${pids[@]}")
  local pid signal
  for signal in TERM KILL; do
    for pid in "${pids[@]}"; do kill -s "$signal" -- "-$pid" 2>/dev/null || true; done
    # Processes that left their job's group (a test harness's own groups).
    for pid in "${tree[@]}"; do kill -s "$signal" "$pid" 2>/dev/null || true; done
    local tries=0
    while _jobs_any_alive "${tree[@]}" && [ $tries -lt "${JOBS_GRACE_TENTHS:-100}" ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    _jobs_any_alive "${tree[@]}" || break
    # What the first signal's victims started meanwhile, before the second.
    mapfile -t tree < <(_jobs_tree "${tree[@]}")
  done
  local start name
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
    # A job that ended on its own has recorded its stage.
    [ -e "$_jobs_stages.$pid" ] || continue
    read -r start name <"$_jobs_stages.$pid"
    rm -f "$_jobs_stages.$pid"
    _jobs_ended "$start" job "$name" stopped
  done
  local log
  for i in "${failed[@]}"; do
    log=${_jobs_logs[$i]}
    if [ -f "$log" ] && [ -s "$log" ]; then
      echo "failed too: ${_jobs_names[$i]}; its output ($log):"
      cat "$log" || true
    else
      echo "failed too: ${_jobs_names[$i]}"
    fi
  done >&2
  _jobs_names=()
  _jobs_pids=()
  _jobs_numbers=()
  _jobs_logs=()
  rm -f "$_jobs_stages".status.*
  local hook
  for hook in "${_jobs_stop_hooks[@]}"; do eval "$hook" || true; done
}

# The numbers given, ascending, as a list of ranges: "1-3,5".
_jobs_ranges() {
  local out="" first="" last="" n
  for n in "$@" ""; do
    if [ -n "$n" ] && [ -n "$last" ] && [ "$n" = $((last + 1)) ]; then
      last=$n
      continue
    fi
    if [ -n "$first" ]; then
      out+="${out:+,}$first"
      [ "$last" = "$first" ] || out+="-$last"
    fi
    first=$n last=$n
  done
  echo "$out"
}

# The table of the stages, in the order they began: from and to are seconds
# since the run began, "beside" the stages that ran at the same time (for more
# than half a second), by their numbers.
jobs_table() {
  local total cores
  _jobs_clock total
  _jobs_seconds total "$total"
  cores=$(nproc 2>/dev/null || echo "?")
  local -a starts=() ends=() statuses=() kinds=() names=()
  local start end status kind name
  while read -r start end status kind name; do
    starts+=("$start") ends+=("$end") statuses+=("$status") kinds+=("$kind") names+=("$name")
  done < <(sort -n "$_jobs_stages")
  echo "== stages: $total s in all, on $cores cores"
  printf '%3s  %-48s %8s %8s %8s  %s\n' "" stage from to seconds beside
  local i j from to took overlap note
  for i in "${!starts[@]}"; do
    local -a beside=()
    for j in "${!starts[@]}"; do
      [ "$i" = "$j" ] && continue
      overlap=$(( (ends[i] < ends[j] ? ends[i] : ends[j]) - (starts[i] > starts[j] ? starts[i] : starts[j]) ))
      [ "$overlap" -gt 500000 ] && beside+=($((j + 1)))
    done
    _jobs_seconds from "${starts[$i]}"
    _jobs_seconds to "${ends[$i]}"
    _jobs_seconds took $((ends[i] - starts[i]))
    note=""
    [ "${kinds[$i]}" = job ] && note=" (background)"
    [ "${statuses[$i]}" = passed ] || note+=" (${statuses[$i]})"
    printf '%3d  %-48s %8s %8s %8s  %s\n' $((i + 1)) "${names[$i]}$note" "$from" "$to" "$took" \
      "$(_jobs_ranges "${beside[@]}")"
  done
}

# The run's end: the step running ends as STATUS, the jobs are stopped, the
# table printed.
_jobs_finish() {
  _jobs_step_end "$1"
  jobs_stop
  jobs_table
  rm -f "$_jobs_stages" "$_jobs_stages".status.*
}

_jobs_on_exit() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$status" -ne 0 ] && [ "$_jobs_reported" = 0 ]; then
    echo "failed: the step \"$_jobs_step\" (exit status $status)" >&2
  fi
  _jobs_finish "$([ "$status" = 0 ] && echo passed || echo failed)"
  exit "$status"
}

_jobs_on_signal() {
  trap - EXIT INT TERM
  echo "interrupted during the step \"$_jobs_step\"" >&2
  _jobs_finish stopped
  exit "$1"
}

trap _jobs_on_exit EXIT
trap '_jobs_on_signal 130' INT
trap '_jobs_on_signal 143' TERM
