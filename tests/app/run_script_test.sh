#!/usr/bin/env bash
# scripts/run.sh without a display: it refuses the window before set-up or
# build, refuses bad options and a bad settings file after building only the
# option checker, and leaves standard output to the program. It builds in
# the given, already built folder, so each run takes seconds. cmake is
# replaced by a stand-in that lets through only the builds a case expects,
# so a build too many fails at once instead of taking minutes.
#
#   run_script_test.sh RUN_SCRIPT CMAKE BUILD_DIR WORK_DIR
set -uo pipefail
run=$1 real_cmake=$2 build=$3 work=$4
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

rm -rf "$work"
mkdir -p "$work/bin" "$work/config/pochta"
cat >"$work/bin/cmake" <<'EOF'
#!/bin/sh
target= prev=
for a in "$@"; do [ "$prev" = --target ] && target=$a; prev=$a; done
case " $CMAKE_ALLOW " in *" $target "*) [ -n "$target" ] && exec "$REAL_CMAKE" "$@" ;; esac
echo "cmake stand-in: not expected: cmake $*" >&2
exit 97
EOF
chmod +x "$work/bin/cmake"
export PATH=$work/bin:$PATH REAL_CMAKE=$real_cmake XDG_CONFIG_HOME=$work/config HOME=$work
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM POCHTA_PASSWORD POCHTA_PROXY_PASSWORD

# NAME STATUS ERROR_PATTERN ALLOWED_TARGETS BUILD_DIR ARG...: standard output stays empty.
check() {
  local name=$1 expected=$2 pattern=$3 allow=$4 dir=$5 status=0 before=$failed
  failed=0
  shift 5
  CMAKE_ALLOW=$allow POCHTA_BUILD_DIR=$dir "$run" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" = "$expected" ] || fail "$name: status $status, expected $expected"
  grep -Eq -- "$pattern" "$work/err" || fail "$name: no /$pattern/ in the error output"
  [ ! -s "$work/out" ] || fail "$name: standard output holds: $(head -c 300 "$work/out")"
  [ $failed = 0 ] || { echo "error output of $name:" >&2; cat "$work/err" >&2; }
  [ $before = 0 ] || failed=1
}

# The display comes first, even before a bad option: nothing is set up or built.
check "no display" 1 "no display found" "" "$work/no-build" --pop3-port 0 --subject "a b"
grep -Fq -- "xvfb-run -a $run --pop3-port 0 --subject a\\ b" "$work/err" || fail "no display: no xvfb-run advice"
grep -Fq -- "$run --headless COMMAND --pop3-port 0" "$work/err" || fail "no display: no --headless advice"
[ ! -e "$work/no-build" ] || fail "no display: the build folder was made"

check "bad option" 2 '^pochta: option --pop3-port: Pop3Port must be a number from 1 to 65535, not "0"$' \
  pochta-check-options "$build" --headless fetch-first --pop3-port 0
check "bad command" 2 '^pochta: unknown command "fetch-all" after --headless' \
  pochta-check-options "$build" --headless fetch-all
printf 'MailHost = h\nPop3Port = x\n' >"$work/config/pochta/pochta.conf"
check "bad settings file" 2 "^pochta: $work/config/pochta/pochta.conf:2: Pop3Port must be" \
  pochta-check-options "$build" --headless fetch-first
rm "$work/config/pochta/pochta.conf"

# A run that fails to connect: the build's messages are on the error output only.
POCHTA_PASSWORD=x check "build output" 3 '^ninja: no work to do|^\[[0-9]+/[0-9]+\]' \
  "pochta-check-options pochta" "$build" --headless fetch-first --host 127.0.0.1 --pop3-port 1

rm -rf "$work"
exit $failed
