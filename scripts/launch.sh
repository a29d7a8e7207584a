#!/usr/bin/env bash
# Runs a built Pochta with the given options; scripts/run.sh builds it and
# comes here.
#
#   scripts/launch.sh PROGRAM [OPTION]...
#
# An account is set up when the settings file or the options name a mail host
# (the program itself answers that: `PROGRAM --has-account`). Then PROGRAM
# just runs. Otherwise a demo sandbox comes first: the Dovecot POP3 and
# Postfix SMTP servers of scripts/servers.sh on free 127.0.0.1 ports, one
# account tester@localhost whose fresh password reaches the program only in
# POCHTA_PASSWORD, and a welcome message in its mailbox; the program is given
# that account after the caller's options, over TLS as a careful user sets it
# up (STLS and STARTTLS, trusting the CA made for the sandbox). The sandbox stops when the program
# ends, however it ends: Ctrl-C, a failure, or TERM or HUP to this script
# (passed on to the program as TERM). Its state lives in
# ${XDG_CACHE_HOME:-~/.cache}/pochta/sandbox-PID, or in /tmp/pochta-sandbox-UID
# when Dovecot's mail user (uid 8) cannot enter the cache folder or its path
# is too long for the servers' unix sockets. A sandbox left by a run that was
# killed outright is stopped by the next run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [OPTION]..." >&2; exit 2; }
program=$1
shift
say() { echo "pochta: $*" >&2; }

for arg in "$@"; do
  case $arg in --help|-h|--version) exec "$program" "$@" ;; esac
done
status=0
"$program" --has-account "$@" || status=$?
case $status in
  0) exec "$program" "$@" ;;
  1) ;;
  *) exit "$status" ;;  # a bad option or settings file; the program said why
esac

if [ "$(id -u)" -ne 0 ]; then
  say "no mail account is set up (MailHost in the settings file, or --host), and the demo"
  say "sandbox needs root to run its mail servers: set up an account (see --help) or run as root"
  exit 2
fi

# Where the sandbox lives.
cache=${XDG_CACHE_HOME:-}
[ "${cache#/}" != "$cache" ] || cache=${HOME:-/nonexistent}/.cache
base=$cache/pochta
fits() {  # made only when the mail user could enter it
  local reach=$1
  [ $(( ${#1} + ${#$} + 9 )) -le 64 ] || return 1
  while [ ! -e "$reach" ]; do reach=$(dirname "$reach"); done
  runuser -u mail -- test -x "$reach" 2>/dev/null && (umask 022; mkdir -p "$1") 2>/dev/null &&
    [ -d "$1" ] && [ ! -L "$1" ] && runuser -u mail -- test -x "$1" 2>/dev/null
}
if ! fits "$base"; then
  fallback=/tmp/pochta-sandbox-$(id -u)
  say "the demo sandbox cannot live in $base (Dovecot's mail user, uid 8, must enter"
  say "every folder of its path, and its sockets need a short path); it uses $fallback"
  base=$fallback
  [ -e "$base" ] || mkdir -m 0755 "$base"
  if [ ! -d "$base" ] || [ -L "$base" ] || [ ! -O "$base" ]; then
    say "$base is not a folder of this user's; remove it and try again"
    exit 1
  fi
  chmod 0755 "$base"
fi

# What runs killed outright left behind: their process is gone.
for old in "$base"/sandbox-*; do
  [ -d "$old" ] || continue
  pid=${old##*-}
  [ -d "/proc/$pid" ] && [ "$pid" != $$ ] && continue
  POCHTA_SERVERS=mail "$here/servers.sh" stop "$old" >/dev/null 2>&1 || true
done

state=$base/sandbox-$$
stop_sandbox() {
  # A second Ctrl-C must not cut the stop short.
  trap '' INT TERM HUP
  trap - EXIT
  POCHTA_SERVERS=mail "$here/servers.sh" stop "$state" >/dev/null || say "the demo sandbox in $state did not stop cleanly"
}
# Bash starts a background program with SIGINT ignored, so every signal is
# passed on as TERM; the terminal's Ctrl-C reaches this script. The program
# is the only background job: $! names it as soon as it is started.
on_signal() {
  local child=${!:-}
  if [ -n "$child" ]; then
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  exit "$1"  # the EXIT trap stops the sandbox
}
trap stop_sandbox EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

POCHTA_SERVERS=mail "$here/servers.sh" start "$state" >/dev/null

declare -A env
while IFS='=' read -r key value; do env[$key]=$value; done <"$state/servers.env"
password=${env[POCHTA_MAIL_PASSWORD]}
user=${env[POCHTA_MAIL_USER]}
address=${env[POCHTA_MAIL_ADDRESS]}

# The welcome message, as a delivery leaves it in the Maildir. The program
# shows bytes in its code page, which is the locale's character set (or
# POCHTA_CODEPAGE's): the Russian lines are written in that set, and left out
# when it cannot hold them (the C locale's, for one).
russian=$'Добро пожаловать в Pochta! Это пробный ящик на этом компьютере:\nписьма из него никуда не уходят. Отправьте себе письмо четвёртой\nкнопкой и получите его первой.\n'
english=$'Welcome to Pochta! This is a demo mailbox on this machine: no mail\nleaves it. Send yourself a message with the fourth button, then\nfetch it with the first.\n'
case ${POCHTA_CODEPAGE:-} in
  '') codeset=$(locale charmap 2>/dev/null) || codeset= ;;
  65001) codeset=UTF-8 ;;
  *) codeset=CP$POCHTA_CODEPAGE ;;
esac
case $codeset in
  UTF-8|utf8) charset=UTF-8 ;;
  CP125[0-8]) charset=windows-${codeset#CP} ;;
  *) charset=$codeset ;;
esac
if [ "$charset" != UTF-8 ]; then
  russian=$(printf '%s' "$russian" | iconv -f UTF-8 -t "$codeset" 2>/dev/null) || russian=
fi
[ -n "$russian" ] || charset=us-ascii
maildir=${env[POCHTA_MAILDIR]%/new}
name=$(date +%s).P$$.welcome
{
  printf 'From: %s\nTo: %s\nSubject: Welcome to Pochta\nDate: %s\n' "$address" "$address" "$(LC_ALL=C date -R)"
  printf 'MIME-Version: 1.0\nContent-Type: text/plain; charset=%s\nContent-Transfer-Encoding: 8bit\n\n' "$charset"
  [ -z "$russian" ] || printf '%s\n\n' "$russian"
  printf '%s' "$english"
} >"$maildir/tmp/$name"
chown 8:8 "$maildir/tmp/$name"
mv "$maildir/tmp/$name" "$maildir/new/$name"

say "no mail account is set up: demo sandbox started for $address on 127.0.0.1"
say "(POP3 ${env[POCHTA_POP3_PORT]} with STLS, SMTP ${env[POCHTA_SMTP_PORT]} with STARTTLS, trusting the"
say "sandbox's CA ${env[POCHTA_CA_FILE]}; it stops when Pochta ends)"
# Standard input is the caller's (the send command reads it), not the
# /dev/null that a background program gets by default.
POCHTA_PASSWORD=$password "$program" "$@" --host 127.0.0.1 --pop3-port "${env[POCHTA_POP3_PORT]}" \
  --smtp-port "${env[POCHTA_SMTP_PORT]}" --user "$user" --address "$address" \
  --pop3-security starttls --smtp-security starttls --tls-ca-file "${env[POCHTA_CA_FILE]}" <&0 &
unset password
status=0
wait "$!" || status=$?
exit "$status"
