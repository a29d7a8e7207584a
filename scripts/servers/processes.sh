# Process helpers of scripts/servers.sh, sourced by it: waiting for a port,
# stopping a daemon named by a pid file (and what it leaves in its process
# group), and filling in a configuration template.
#
# Stopping runs in two steps: stop_pid_file and stop_children only signal,
# collecting pids in `signalled` and process groups in `groups`, so that
# every daemon winds down at once; finish_stopping then waits for them all.
# wait_port gives up at `deadline` (nanoseconds since the epoch) and names
# `deadline_seconds` when it does.
# shellcheck shell=bash

signalled=()
groups=()

# Sets `fields` to what /proc/PID/stat holds after the command name:
# state, ppid, pgrp, ...
read_stat() {
  local line
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  fields=${line##*) }
}

alive() {  # a zombie is not alive, though kill -0 succeeds on it
  local fields
  read_stat "$1" || return 1
  [ "${fields%% *}" != Z ]
}

# Whether process PID runs PROGRAM (a path, or the start of one:
# /usr/bin/python3 runs as /usr/bin/python3.11).
runs() {
  case $(readlink "/proc/$1/exe" 2>/dev/null) in
    "$2"*) return 0 ;;
    *) return 1 ;;
  esac
}

# Asks the daemon named by a pid file to stop, when that pid still runs the
# expected program, and notes its process group (each daemon leads a
# session of its own) for finish_stopping.
stop_pid_file() {
  local pidfile=$1 program=$2 pid
  [ -r "$pidfile" ] || return 0
  pid=$(tr -dc 0-9 <"$pidfile")
  [ -n "$pid" ] || return 0
  if alive "$pid"; then
    if ! runs "$pid" "$program"; then
      echo "servers.sh: pid $pid of $pidfile is not $program; left alone" >&2
      return 0
    fi
    kill -TERM "$pid" 2>/dev/null || true
    signalled+=("$pid")
  fi
  groups+=("$pid")
}

# The children of the daemon named by a pid file that run the same program
# in sessions of their own, as sshd's connections do: they outlive the
# listener, so each is stopped as a daemon of its own, with its group.
stop_children() {
  local pidfile=$1 program=$2 master p fields ppid
  [ -r "$pidfile" ] || return 0
  master=$(tr -dc 0-9 <"$pidfile")
  [ -n "$master" ] && alive "$master" && runs "$master" "$program" || return 0
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    read_stat "$p" || continue
    read -r _ ppid _ <<<"$fields"
    [ "$ppid" = "$master" ] || continue
    runs "$p" "$program" || continue
    kill -TERM "$p" 2>/dev/null || true
    signalled+=("$p")
    groups+=("$p")
  done
}

# Waits for the signalled daemons, for 5 s before they are killed.
finish_stopping() {
  local pid left
  for _ in $(seq 100); do
    left=0
    for pid in "${signalled[@]}"; do ! alive "$pid" || left=1; done
    [ $left = 1 ] || break
    sleep 0.05
  done
  for pid in "${signalled[@]}"; do ! alive "$pid" || kill -KILL "$pid" 2>/dev/null || true; done
  signalled=()
  sweep_groups
}

# Whatever a stopped daemon left running in its process group.
sweep_groups() {
  [ ${#groups[@]} -gt 0 ] || return 0
  local p fields group state pgrp
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" != "$$" ] || continue
    read_stat "$p" || continue
    read -r state _ pgrp _ <<<"$fields"
    [ "$state" != Z ] || continue
    for group in "${groups[@]}"; do
      [ "$pgrp" != "$group" ] || kill -KILL "$p" 2>/dev/null || true
    done
  done
  groups=()
}

# Waits until PORT accepts a connection and, when EXPECT is given, its first
# line starts with EXPECT; it gives up at once when process PID has ended.
# Each try is a subshell of its own, as a failed redirection of `exec` ends
# the shell that runs it.
# shellcheck disable=SC2154  # deadline and deadline_seconds are the caller's
wait_port() {
  local name=$1 port=$2 expect=${3:-} pid=${4:-} line
  while :; do
    if [ -n "$pid" ] && ! alive "$pid"; then
      echo "servers.sh: $name ended before it answered on 127.0.0.1:$port" >&2
      return 1
    fi
    if line=$(exec 2>/dev/null 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
              [ -z "$expect" ] || { IFS= read -r -t 2 line <&3; printf '%s' "${line:-}"; }); then
      [ -z "$expect" ] || [ "${line#"$expect"}" != "$line" ] && return 0
    fi
    if [ "$(date +%s%N)" -gt "$deadline" ]; then
      echo "servers.sh: $name did not answer on 127.0.0.1:$port within ${deadline_seconds} s${line:+ (it said: $line)}" >&2
      return 1
    fi
    sleep 0.05
  done
}

free_ports() {  # N distinct ports free on 127.0.0.1 right now
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}

# Prints TEMPLATE with each @name@ replaced by the value of the shell
# variable `name`, left to right in one pass, so a value is never read as a
# placeholder. A name that is not set fails. The locals start with an
# underscore, which no placeholder does, lest they hide the caller's values.
fill_template() {
  local _rest _out='' _name _placeholder='@([a-z][a-z0-9_]*)@'
  _rest=$(<"$1")
  while [[ $_rest =~ $_placeholder ]]; do
    _name=${BASH_REMATCH[1]}
    if [ -z "${!_name+set}" ]; then
      echo "servers.sh: $1 names @$_name@, which has no value" >&2
      return 1
    fi
    _out+=${_rest%%"${BASH_REMATCH[0]}"*}${!_name}
    _rest=${_rest#*"${BASH_REMATCH[0]}"}
  done
  printf '%s\n' "$_out$_rest"
}
