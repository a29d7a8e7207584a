#!/usr/bin/env bash
# scripts/launch.sh, the start of scripts/run.sh, with the built program in
# headless mode: with no account set up it brings the demo sandbox up, the
# program fetches the welcome message from it, and the sandbox is gone
# afterwards, also when the script is stopped with TERM; with an account set
# up no sandbox starts. Whatever a failed check leaves running is stopped.
#
#   launch_test.sh LAUNCH_SCRIPT SERVERS_SCRIPT PROGRAM WORK_DIR
# WORK_DIR: short and enterable by uid 8, so the sandbox lives in it.
set -uo pipefail
launch=$1 servers=$2 program=$3 work=$4
sandboxes=$work/cache/pochta
failed=0
launcher=

cleanup() {
  [ -z "$launcher" ] || kill -TERM "$launcher" 2>/dev/null
  [ -z "$launcher" ] || wait "$launcher" 2>/dev/null
  for left in "$sandboxes"/sandbox-*; do
    [ -d "$left" ] || continue
    echo "FAIL: $left was left behind" >&2
    POCHTA_SERVERS=mail "$servers" stop "$left" >/dev/null 2>&1
    failed=1
  done
  rm -rf "$work"
  exit $failed
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; failed=1; }
expect_status() {  # what, expected, got
  [ "$3" = "$2" ] || fail "$1: status $3, expected $2; error output: $(cat "$work/err")"
}
no_sandbox_left() {
  local left
  for left in "$sandboxes"/sandbox-*; do [ ! -e "$left" ] || fail "$1: $left is still there"; done
}

rm -rf "$work"
mkdir -p "$work/config/pochta" "$work/cache"
chmod 0755 "$work"
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
unset POCHTA_PASSWORD POCHTA_CODEPAGE

# An account in the settings file: the program runs on it, no sandbox.
printf 'MailHost = 127.0.0.1\nPop3Port = 1\nAccountUser = nobody\n' >"$work/config/pochta/pochta.conf"
status=0
POCHTA_PASSWORD=x "$launch" "$program" --headless fetch-first >"$work/out" 2>"$work/err" || status=$?
expect_status "with an account" 3 $status
[ ! -e "$sandboxes" ] || fail "with an account a sandbox folder was made"
# A bad setting ends it before any sandbox.
status=0
"$launch" "$program" --pop3-port 0 >"$work/out" 2>"$work/err" || status=$?
expect_status "a bad option" 2 $status
rm "$work/config/pochta/pochta.conf"

# No account: the welcome message comes from the sandbox, in the locale's
# character set.
status=0
LC_ALL=ru_RU.CP1251 "$launch" "$program" --headless fetch-first >"$work/out" 2>"$work/err" || status=$?
expect_status "no account" 0 $status
grep -q "^Welcome to Pochta! This is a demo mailbox" "$work/out" || fail "no welcome message in: $(cat "$work/out")"
# "Добро пожаловать" in windows-1251, the locale's set.
grep -q $'^\xc4\xee\xe1\xf0\xee \xef\xee\xe6\xe0\xeb\xee\xe2\xe0\xf2\xfc' "$work/out" ||
  fail "no Russian welcome line in windows-1251"
grep -q "demo sandbox started for tester@localhost" "$work/err" || fail "the sandbox was not announced"
! grep -q "POCHTA_PASSWORD\|PASS" "$work/err" || fail "the error output speaks of the password"
no_sandbox_left "after the program ended"
# The demo account is a secure one: TLS starts in the session.
status=0
LC_ALL=C.UTF-8 "$launch" "$program" --headless fetch-first --transcript >"$work/out" 2>"$work/err" || status=$?
expect_status "no account, with a transcript" 0 $status
grep -q '^\* TLS started' "$work/err" || fail "TLS did not start: $(cat "$work/err")"
grep -q '^Добро пожаловать' "$work/out" || fail "no Russian welcome line in UTF-8"
no_sandbox_left "after the program with a transcript ended"

# The program on the sandbox's account: the launcher's child given --host
# (the launcher's first child, `--has-account`, is given none).
find_program() {
  running=
  local p line fields ppid
  for _ in $(seq 200); do
    for p in /proc/[0-9]*; do
      { read -r line <"$p/stat"; } 2>/dev/null || continue
      fields=${line##*) }
      read -r _ ppid _ <<<"$fields"
      [ "$ppid" = "$launcher" ] && [ "$(readlink "$p/exe")" = "$(readlink -f "$program")" ] &&
        grep -qx -- --host < <(tr '\0' '\n' <"$p/cmdline" 2>/dev/null) && running=${p#/proc/}
    done
    [ -z "$running" ] || break
    sleep 0.05
  done
}

# TERM while the program waits for its text: both end, the sandbox stops.
mkfifo "$work/typed"
"$launch" "$program" --headless send <"$work/typed" >"$work/out" 2>"$work/err" &
launcher=$!
exec 3>"$work/typed"  # holds the text open: the program waits for its end
alive() {  # a zombie is not alive
  local line
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  line=${line##*) }
  [ "${line%% *}" != Z ]
}
find_program
[ -n "$running" ] || fail "the program did not start within 10 s: $(cat "$work/err")"
kill -TERM "$launcher"
status=0
wait "$launcher" || status=$?
launcher=
exec 3>&-
expect_status "TERM" 143 $status
[ -z "$running" ] || ! alive "$running" || fail "the program still runs after TERM"
no_sandbox_left "after TERM"
# The window (offscreen, no display needed) opens on the sandbox's account:
# its host, ports and user, the password only in its environment; the
# sandbox goes when the window's program ends.
QT_QPA_PLATFORM=offscreen "$launch" "$program" </dev/null >"$work/out" 2>"$work/err" &
launcher=$!
find_program
if [ -z "$running" ]; then
  fail "the window did not start within 10 s: $(cat "$work/err")"
else
  args=$(tr '\0' ' ' <"/proc/$running/cmdline")
  env_file=$(ls "$sandboxes"/sandbox-*/servers.env 2>/dev/null | head -1)
  pop3=$(sed -n 's/^POCHTA_POP3_PORT=//p' "$env_file" 2>/dev/null)
  [ -n "$pop3" ] && [[ $args == *"--host 127.0.0.1 --pop3-port $pop3 "*"--user tester "* ]] ||
    fail "the window is not on the sandbox's account: $args"
  tr '\0' '\n' <"/proc/$running/environ" | grep -q '^POCHTA_PASSWORD=.' || fail "the window has no password"
  [[ $args != *PASSWORD* ]] || fail "a password on the command line"
  kill -TERM "$running"
fi
wait "$launcher"
launcher=
no_sandbox_left "after the window ended"
[ $failed = 1 ] || echo "launch.sh: all checks passed"
