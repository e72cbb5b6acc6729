# The step and job machinery of scripts/test: steps run in the foreground one
# after another, jobs in the background, each job in a process group of its
# own. When a step fails (or the run is interrupted), every job still running
# is stopped whole: its process group and every process it started (ctest's
# tests, qemu, wine), then waited for, so nothing is left writing into the
# build folders; the failed step is named and the run exits non-zero.
#
#   source scripts/lib/jobs.sh
#   step [-q] NAME             prints "== NAME" (not with -q); a failure from here on is NAME's
#   job_start NAME LOG CMD...  runs CMD (a function too) in the background, output to LOG
#   job_wait NAME              its exit status (0 if it passed)
#   job_running NAME           true while it runs
#   job_stop_hook CMD...       also run CMD when jobs are stopped (wineserver's wait)
#   run_fail MESSAGE           ends the run: MESSAGE on stderr, exit status 1
# Needs set -e (a failing step ends the run through the EXIT trap).

_jobs_step="start"
_jobs_names=()
_jobs_pids=()
_jobs_stop_hooks=()
_jobs_reported=0

step() {
  if [ "$1" = -q ]; then
    _jobs_step=$2
  else
    _jobs_step=$1
    echo "== $1"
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
  set -m
  "$@" >"$log" 2>&1 </dev/null &
  set +m
  _jobs_names+=("$name")
  _jobs_pids+=("$!")
}

# The index of job NAME among the ones running, or nothing.
_jobs_index() {
  local i
  for i in "${!_jobs_names[@]}"; do
    [ "${_jobs_names[$i]}" = "$1" ] && { echo "$i"; return 0; }
  done
  return 1
}

job_wait() {
  local i status=0
  i=$(_jobs_index "$1") || { echo "jobs.sh: no job $1" >&2; return 1; }
  wait "${_jobs_pids[$i]}" || status=$?
  unset '_jobs_names[i]' '_jobs_pids[i]'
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
# JOBS_GRACE_TENTHS tenths of a second (100), and waits for all of them.
jobs_stop() {
  local names=("${_jobs_names[@]}") pids=("${_jobs_pids[@]}")
  [ ${#pids[@]} -eq 0 ] && return 0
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
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  _jobs_names=()
  _jobs_pids=()
  local hook
  for hook in "${_jobs_stop_hooks[@]}"; do eval "$hook" || true; done
}

_jobs_on_exit() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$status" -ne 0 ] && [ "$_jobs_reported" = 0 ]; then
    echo "failed: the step \"$_jobs_step\" (exit status $status)" >&2
  fi
  jobs_stop
  exit "$status"
}

_jobs_on_signal() {
  trap - EXIT INT TERM
  echo "interrupted during the step \"$_jobs_step\"" >&2
  jobs_stop
  exit "$1"
}

trap _jobs_on_exit EXIT
trap '_jobs_on_signal 130' INT
trap '_jobs_on_signal 143' TERM
