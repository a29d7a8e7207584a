#!/usr/bin/env bash
# The integration sandbox: real mail servers and SOCKS proxies on 127.0.0.1,
# on free ports, with every file they use under one state folder.
#
#   scripts/servers.sh start STATE_DIR   starts them, waits until each answers
#                                        and writes STATE_DIR/servers.env
#   scripts/servers.sh stop STATE_DIR    stops them and removes STATE_DIR
#
# Started: Dovecot (POP3 with USER/PASS and APOP; LMTP and an auth socket for
# Postfix), Postfix (SMTP with AUTH LOGIN through Dovecot, delivering into
# Dovecot's Maildir; nothing leaves the machine), aiosmtpd (a second SMTP
# server with AUTH LOGIN that stores messages in a folder), two Dante
# SOCKS 4/5 proxies, one without authentication and one with a username and
# password for a system user made for this sandbox alone (pochta-xxxxxxxx,
# removed by stop), two microsocks SOCKS 5 proxies, one without and one with
# a login, and a SOCKS 4A proxy: OpenSSH's dynamic forwarding (ssh -D) to
# an sshd of the sandbox's own, which lets that system user in with a key
# made at each start and does nothing but forward to 127.0.0.1. One account,
# tester@localhost, with a password made at each start; passwords go only
# into servers.env (mode 0600). Sandboxes in different folders run side by
# side. STATE_DIR must be short (unix socket paths are limited to 107 bytes)
# and enterable by uid 8, Dovecot's mail user: /tmp/pochta-XXXX. A failed
# start prints the servers' logs and stops what it started; stop is safe to
# repeat and after a failed start. Needs root and the packages of
# `scripts/setup.sh test`.
#
# TLS: a CA made at each start (STATE_DIR/tls/ca.pem, POCHTA_CA_FILE) issues
# the servers' certificate for localhost and 127.0.0.1. Dovecot offers STLS
# on its POP3 port and serves POP3 over TLS on another; Postfix offers
# STARTTLS on its port and serves SMTP over TLS on another. Three more
# Postfix TLS ports present a bad certificate each (expired, for another
# name, from a CA nobody trusts), and a Postfix port and a second Dovecot
# offer no TLS at all.
#
# With POCHTA_SERVERS=mail only Dovecot and Postfix start (the demo sandbox
# of scripts/run.sh, which needs only the packages of `scripts/setup.sh run`):
# no proxy, no aiosmtpd, no system user.
#
# The servers' configurations are templates in scripts/servers/, filled in
# at each start; the process helpers are in scripts/servers/processes.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
templates=$here/servers
# shellcheck source-path=SCRIPTDIR source=servers/processes.sh
. "$here/servers/processes.sh"

usage() { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
case $2 in
  /*) state=${2%/} ;;
  *) state=$(pwd)/${2%/} ;;
esac
deadline_seconds=${POCHTA_SERVERS_DEADLINE:-20}
mail_only=no
[ "${POCHTA_SERVERS:-}" != mail ] || mail_only=yes

# The daemons, in start order; stop goes the other way, so Postfix goes
# before the Dovecot it delivers to and ssh -D before its sshd. Columns:
#   name      start_NAME starts it; its log and pid files use hyphens
#   sandbox   mail: also in the demo sandbox (POCHTA_SERVERS=mail);
#             test: in the integration sandbox only
#   kind      daemon: forks and leads a session of its own;
#             sessions: a daemon whose connections run in sessions of
#             their own, which outlive it and are stopped with it;
#             child: runs in the background in a session of its own,
#             and waiting for it gives up as soon as it ends
#   pid file  under the state folder
#   program   what that pid must run for stop to signal it
#   ports     the variables of the ports it answers on, each with the
#             start of its first line after a colon when it says one
daemons=(
  "dovecot          mail  daemon    run/dovecot/master.pid        /usr/sbin/dovecot             pop3:+OK pop3s"
  "dovecot_plain    mail  daemon    run/dovecot-plain/master.pid  /usr/sbin/dovecot             pop3_notls:+OK"
  "sshd             test  sessions  pid/sshd.pid                  /usr/sbin/sshd                sshd_port:SSH-"
  "ssh_socks        test  child     pid/ssh-socks.pid             /usr/bin/ssh                  socks4a"
  "postfix          mail  daemon    postfix/queue/pid/master.pid  /usr/lib/postfix/sbin/master  smtp:220 smtps"
  "danted           test  daemon    pid/danted.pid                /usr/sbin/danted              socks"
  "danted_auth      test  daemon    pid/danted-auth.pid           /usr/sbin/danted              socks_auth"
  "aiosmtpd         test  child     pid/aiosmtpd.pid              /usr/bin/python3              aiosmtp:220"
  "microsocks       test  child     pid/microsocks.pid            /usr/bin/microsocks           micro"
  "microsocks_auth  test  child     pid/microsocks-auth.pid       /usr/bin/microsocks           micro_auth"
)

started_here() {  # whether a row's daemon belongs to the sandbox being started
  local sandbox
  read -r _ sandbox _ <<<"$1"
  [ $mail_only = no ] || [ "$sandbox" = mail ]
}

# Waits until a row's daemon answers on each of its ports, once per start.
declare -A answered=()
wait_for() {
  local name kind pidfile ports wanted variable expect pid=''
  read -r name _ kind pidfile _ ports <<<"$1"
  [ -z "${answered[$name]:-}" ] || return 0
  [ "$kind" != child ] || pid=$(tr -dc 0-9 <"$state/$pidfile")
  for wanted in $ports; do
    variable=${wanted%%:*}
    expect=${wanted#"$variable"}
    wait_port "${name//_/-}" "${!variable}" "${expect#:}" "$pid" || return 1
  done
  answered[$name]=yes
}

wait_for_daemon() {  # NAME
  local row
  for row in "${daemons[@]}"; do
    [ "${row%% *}" != "$1" ] || { wait_for "$row"; return; }
  done
  echo "servers.sh: no daemon $1 in the table" >&2
  return 1
}

stop_all() {
  [ -d "$state" ] || return 0
  if [ ! -e "$state/.pochta-servers" ] && [ -n "$(ls -A "$state")" ]; then
    echo "servers.sh: $state holds no sandbox; left alone" >&2
    exit 1
  fi
  local i kind pidfile program
  for (( i = ${#daemons[@]} - 1; i >= 0; i-- )); do
    read -r _ _ kind pidfile program _ <<<"${daemons[i]}"
    [ "$kind" != sessions ] || stop_children "$state/$pidfile" "$program"
    stop_pid_file "$state/$pidfile" "$program"
  done
  finish_stopping
  if [ -r "$state/socks-user" ]; then
    local user
    user=$(cat "$state/socks-user")
    case $user in
      pochta-*) ! getent passwd "$user" >/dev/null || userdel "$user" 2>/dev/null || true ;;
    esac
  fi
  rm -rf "$state"
}

random_text() {  # no pipe that ends early: a writer killed by SIGPIPE fails the start
  local text
  text=$(head -c 4096 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')
  echo "${text:0:$1}"
}

show_logs() {
  local log
  for log in "$state"/log/*; do
    [ -s "$log" ] || continue
    echo "----- $log" >&2
    tail -n 40 "$log" >&2
  done
}

start_failed() {
  # A subshell that failed (the Postfix start) leaves the report to the
  # main shell, which still has the logs to show.
  [ "$BASHPID" = "$$" ] || exit 1
  trap - ERR
  set +e
  show_logs
  stop_all
  echo "servers.sh: start failed; everything stopped" >&2
  exit 1
}

# Starts COMMAND in the background in a session of its own, as the daemons
# run, with its pid in pid/NAME.pid and its output in log/NAME.log.
spawn() {  # NAME COMMAND...
  local name=$1
  shift
  setsid "$@" </dev/null >>"$state/log/$name.log" 2>&1 &
  echo $! >"$state/pid/$name.pid"
}

# Certificates: P-256 keys are made in milliseconds. One server key serves
# every server certificate; the expired one ended a day before it began.
make_ca() {  # NAME SUBJECT
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -keyout "$tls/$1.key" -out "$tls/$1.pem" -subj "/CN=$2" 2>/dev/null
}
issue() {  # NAME CA DAYS SUBJECT_ALT_NAME
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/$2.pem" -CAkey "$tls/$2.key" -set_serial "$(( (RANDOM << 30) | (RANDOM << 15) | RANDOM ))$RANDOM" \
    -days "$3" -extfile <(printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$4") -out "$tls/$1.pem" 2>/dev/null
}
make_certificates() {
  make_ca ca "Pochta sandbox CA"
  make_ca unknown-ca "Pochta unknown CA"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$tls/server.key" -out "$tls/server.csr" -subj /CN=localhost 2>/dev/null
  issue server ca 3650 DNS:localhost,IP:127.0.0.1
  issue expired ca -1 DNS:localhost,IP:127.0.0.1
  issue wrong-name ca 3650 DNS:mail.example.org
  issue unknown-issuer unknown-ca 3650 DNS:localhost,IP:127.0.0.1
  rm -f "$tls"/*.csr "$tls/unknown-ca.key"
  chmod 0600 "$tls"/*.key
  chmod 0644 "$tls"/*.pem
}

# The proxies' system user, made for this sandbox alone: a shared one would
# have its password changed under a running sandbox.
make_socks_user() {
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$socks_user"
  echo "$socks_user" >"$state/socks-user"
  printf '%s:%s\n' "$socks_user" "$socks_password" | chpasswd
}

# Every daemon's standard streams are detached: one that keeps the caller's
# stderr would hold a pipe open and the caller would wait forever.

start_dovecot() {
  { fill_template "$templates/dovecot.conf"; fill_template "$templates/dovecot-common.conf"; } \
    >"$state/etc/dovecot.conf"
  dovecot -c "$state/etc/dovecot.conf" </dev/null >>"$state/log/dovecot.log" 2>&1
}

start_dovecot_plain() {
  { fill_template "$templates/dovecot-plain.conf"; fill_template "$templates/dovecot-common.conf"; } \
    >"$state/etc/dovecot-plain.conf"
  dovecot -c "$state/etc/dovecot-plain.conf" </dev/null >>"$state/log/dovecot-plain.log" 2>&1
}

start_sshd() {
  ssh-keygen -q -t ed25519 -N '' -C pochta-sshd -f "$state/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -C pochta-socks -f "$state/ssh/client_key"
  cp "$state/ssh/client_key.pub" "$state/ssh/authorized_keys"
  printf '[127.0.0.1]:%s %s\n' "$sshd_port" "$(cut -d' ' -f1,2 "$state/ssh/host_key.pub")" >"$state/ssh/known_hosts"
  fill_template "$templates/sshd_config" >"$state/etc/sshd_config"
  # sshd insists on the privilege separation folder that its own service makes.
  [ -d /run/sshd ] || install -d -m 0755 /run/sshd
  # shellcheck disable=SC2094  # -E names the log, which sshd only appends to
  /usr/sbin/sshd -f "$state/etc/sshd_config" -E "$state/log/sshd.log" </dev/null >>"$state/log/sshd.log" 2>&1
}

# ssh -D needs its sshd listening, and listens itself once logged in; its
# handshake runs while the others start.
start_ssh_socks() {
  wait_for_daemon sshd || start_failed
  spawn ssh-socks /usr/bin/ssh -N -F /dev/null -E "$state/log/ssh-socks.log" -D "127.0.0.1:$socks4a" \
    -i "$state/ssh/client_key" -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=yes \
    -o UserKnownHostsFile="$state/ssh/known_hosts" -o GlobalKnownHostsFile=/dev/null -o ExitOnForwardFailure=yes \
    -p "$sshd_port" -l "$socks_user" 127.0.0.1
}

start_postfix() {
  fill_template "$templates/postfix-main.cf" >"$state/etc/postfix/main.cf"
  fill_template "$templates/postfix-master.cf" >"$state/etc/postfix/master.cf"
  echo "tester@localhost OK" >"$state/etc/postfix/mailboxes"
  # Postfix is far slower to start with a high open-file limit, and its
  # start-up checks of a whole installation take seconds: the queue folders
  # are made here as its installer makes them, and "quick-start" skips them.
  local queue=$state/postfix/queue dir
  for dir in active bounce corrupt defer deferred flush hold incoming private saved trace; do
    install -d -m 0700 -o postfix -g root "$queue/$dir"
  done
  install -d -m 0730 -o postfix -g postdrop "$queue/maildrop"
  install -d -m 0710 -o postfix -g postdrop "$queue/public"
  install -d -m 0755 -o root -g root "$queue/pid"
  touch "$queue/quick-start"
  # Postfix waits until a configuration file is older than the current
  # second, 300 ms at a time, lest it read one still being written.
  touch -d "@$(( $(date +%s) - 60 ))" "$state"/etc/postfix/*
  if ! (ulimit -n 1024; postfix -c "$state/etc/postfix" start) </dev/null >>"$state/log/postfix.log" 2>&1; then
    # Before its logger runs, Postfix tells what is wrong only to a terminal.
    script -qec "postfix -c '$state/etc/postfix' check" /dev/null </dev/null >>"$state/log/postfix.log" 2>&1 || true
    start_failed
  fi
}

run_danted() {  # NAME PORT METHOD
  # shellcheck disable=SC2034  # the template reads them
  local name=$1 port=$2 method=$3
  fill_template "$templates/danted.conf" >"$state/etc/$name.conf"
  danted -D -f "$state/etc/$name.conf" -p "$state/pid/$name.pid" </dev/null >>"$state/log/$name.log" 2>&1
}
start_danted() { run_danted danted "$socks" none; }
start_danted_auth() { run_danted danted-auth "$socks_auth" username; }

start_aiosmtpd() {
  POCHTA_MAIL_USER=tester POCHTA_MAIL_PASSWORD=$password \
    spawn aiosmtpd /usr/bin/python3 "$templates/aiosmtpd_server.py" "$aiosmtp" "$state/aiosmtpd"
}

# microsocks stays in the foreground; it hides the password from ps.
start_microsocks() {
  spawn microsocks /usr/bin/microsocks -i 127.0.0.1 -p "$micro" -b 127.0.0.1
}
start_microsocks_auth() {
  spawn microsocks-auth /usr/bin/microsocks -i 127.0.0.1 -p "$micro_auth" -b 127.0.0.1 \
    -u "$micro_user" -P "$micro_password"
}

start_all() {
  [ "$(id -u)" -eq 0 ] || { echo "servers.sh: needs root" >&2; exit 1; }
  if [ ${#state} -gt 64 ]; then
    echo "servers.sh: $state is too long for the unix sockets under it (at most 64 bytes)" >&2
    exit 1
  fi
  local programs=(/usr/sbin/dovecot /usr/sbin/postfix /usr/lib/dovecot/lmtp /usr/bin/python3 /usr/bin/openssl)
  [ $mail_only = yes ] || programs+=(/usr/sbin/danted /usr/bin/microsocks /usr/sbin/sshd /usr/bin/ssh /usr/bin/ssh-keygen)
  local program
  for program in "${programs[@]}"; do
    [ -x "$program" ] || { echo "servers.sh: $program is missing: run scripts/setup.sh test" >&2; exit 1; }
  done
  [ $mail_only = yes ] || /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null ||
    { echo "servers.sh: python3-aiosmtpd is missing: run scripts/setup.sh test" >&2; exit 1; }
  # What an earlier run left behind goes first.
  stop_all
  mkdir -m 0755 "$state"
  touch "$state/.pochta-servers"
  if ! runuser -u mail -- test -x "$state"; then
    rm -rf "$state"
    echo "servers.sh: Dovecot's mail user cannot enter $state: choose a folder under /tmp" >&2
    exit 1
  fi
  set -E
  trap start_failed ERR
  deadline=$(( $(date +%s%N) + deadline_seconds * 1000000000 ))

  # Every port of the env file is chosen, also those of servers that the
  # demo sandbox leaves out. The templates name these variables.
  # shellcheck disable=SC2034
  read -r pop3 smtp aiosmtp socks socks_auth micro micro_auth sshd_port socks4a \
    pop3s pop3_notls smtps smtp_notls smtps_expired smtps_wrong_name smtps_unknown_ca <<<"$(free_ports 16)"
  password=$(random_text 24)
  socks_user=$(random_text 8)
  socks_user=pochta-${socks_user,,}
  socks_password=$(random_text 24)
  micro_user=$(random_text 8)
  micro_user=proxy-${micro_user,,}
  micro_password=$(random_text 24)
  maildir=$state/mail/tester/Maildir
  tls=$state/tls
  # shellcheck disable=SC2034  # Dovecot's instance names
  state_name=${state##*/}

  mkdir -p "$state"/{etc/postfix,run,lib/dovecot,lib/dovecot-plain,log,pid,postfix/queue,postfix/data,aiosmtpd,ssh,tls} \
    "$maildir"/{new,cur,tmp}
  chown postfix "$state/postfix/data"
  chown -R 8:8 "$state/mail/tester"
  chmod 0700 "$state/mail/tester"
  make_certificates
  # Dovecot's one passwd-file account.
  printf 'tester:{PLAIN}%s\n' "$password" >"$state/etc/passwd"
  chown root:dovecot "$state/etc/passwd"
  chmod 0640 "$state/etc/passwd"
  [ $mail_only = yes ] || make_socks_user

  local row
  for row in "${daemons[@]}"; do
    ! started_here "$row" || "start_${row%% *}"
  done
  for row in "${daemons[@]}"; do
    ! started_here "$row" || wait_for "$row" || start_failed
  done

  (umask 077; fill_template "$templates/servers.env" >"$state/servers.env")
  trap - ERR
  if [ $mail_only = yes ]; then
    echo "servers.sh: started in $state (POP3 $pop3 with STLS, POP3 over TLS $pop3s, SMTP $smtp with STARTTLS, SMTP over TLS $smtps; CA $tls/ca.pem)"
  else
    echo "servers.sh: started in $state (POP3 $pop3 with STLS, POP3 over TLS $pop3s, SMTP $smtp with STARTTLS, SMTP over TLS $smtps, CA $tls/ca.pem, aiosmtpd $aiosmtp, SOCKS $socks, SOCKS with authentication $socks_auth," \
      "microsocks $micro and $micro_auth, ssh -D $socks4a)"
  fi
}

case $action in
  start) start_all ;;
  stop) stop_all ;;
  *) usage ;;
esac
