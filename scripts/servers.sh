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
# made at each start and does nothing but forward to 127.0.0.1. One account, tester@localhost, with a password made at
# each start; passwords go only into servers.env (mode 0600). Sandboxes in
# different folders run side by side. STATE_DIR must be short (unix socket
# paths are limited to 107 bytes) and enterable by uid 8, Dovecot's mail
# user: /tmp/pochta-XXXX. A failed start prints the servers' logs and stops
# what it started; stop is safe to repeat and after a failed start.
# Needs root and the packages of `scripts/setup.sh test`.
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
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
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

# Asks the daemon named by a pid file to stop, when that pid still runs the
# expected program, and notes it and its process group (each daemon leads a
# session of its own) for finish_stopping.
signalled=()
groups=()
stop_pid_file() {
  local pidfile=$1 program=$2 pid
  [ -r "$pidfile" ] || return 0
  pid=$(tr -dc 0-9 <"$pidfile")
  [ -n "$pid" ] || return 0
  if alive "$pid"; then
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      "$program"*) ;;
      *) echo "servers.sh: pid $pid of $pidfile is not $program; left alone" >&2; return 0 ;;
    esac
    kill -TERM "$pid" 2>/dev/null || true
    signalled+=("$pid")
  fi
  groups+=("$pid")
}

# Each connection to sshd is served by a child in a session of its own,
# which outlives the listener: those of this sandbox's sshd are stopped as
# daemons of their own, together with their process groups.
stop_sshd_sessions() {
  local pidfile=$1 master p fields ppid
  [ -r "$pidfile" ] || return 0
  master=$(tr -dc 0-9 <"$pidfile")
  [ -n "$master" ] && alive "$master" || return 0
  [ "$(readlink "/proc/$master/exe" 2>/dev/null)" = /usr/sbin/sshd ] || return 0
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    read_stat "$p" || continue
    read -r _ ppid _ <<<"$fields"
    [ "$ppid" = "$master" ] && [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = /usr/sbin/sshd ] || continue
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
    [ "$p" != "$$" ] && read_stat "$p" || continue
    read -r state _ pgrp _ <<<"$fields"
    [ "$state" != Z ] || continue
    for group in "${groups[@]}"; do
      [ "$pgrp" != "$group" ] || kill -KILL "$p" 2>/dev/null || true
    done
  done
  groups=()
}

stop_all() {
  [ -d "$state" ] || return 0
  if [ ! -e "$state/.pochta-servers" ] && [ -n "$(ls -A "$state")" ]; then
    echo "servers.sh: $state holds no sandbox; left alone" >&2
    exit 1
  fi
  stop_pid_file "$state/pid/aiosmtpd.pid" /usr/bin/python3
  stop_pid_file "$state/pid/microsocks.pid" /usr/bin/microsocks
  stop_pid_file "$state/pid/microsocks-auth.pid" /usr/bin/microsocks
  stop_pid_file "$state/pid/ssh-socks.pid" /usr/bin/ssh
  stop_sshd_sessions "$state/pid/sshd.pid"
  stop_pid_file "$state/pid/sshd.pid" /usr/sbin/sshd
  stop_pid_file "$state/pid/danted.pid" /usr/sbin/danted
  stop_pid_file "$state/pid/danted-auth.pid" /usr/sbin/danted
  stop_pid_file "$state/postfix/queue/pid/master.pid" /usr/lib/postfix/sbin/master
  stop_pid_file "$state/run/dovecot/master.pid" /usr/sbin/dovecot
  stop_pid_file "$state/run/dovecot-plain/master.pid" /usr/sbin/dovecot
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

# Waits until PORT accepts a connection and, when EXPECT is given, its first
# line starts with EXPECT; it gives up at once when process PID has ended.
# Each try is a subshell of its own, as a failed redirection of `exec` ends
# the shell that runs it.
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

start_all() {
  [ "$(id -u)" -eq 0 ] || { echo "servers.sh: needs root" >&2; exit 1; }
  if [ ${#state} -gt 64 ]; then
    echo "servers.sh: $state is too long for the unix sockets under it (at most 64 bytes)" >&2
    exit 1
  fi
  local programs=(/usr/sbin/dovecot /usr/sbin/postfix /usr/lib/dovecot/lmtp /usr/bin/python3 /usr/bin/openssl)
  [ $mail_only = yes ] || programs+=(/usr/sbin/danted /usr/bin/microsocks /usr/sbin/sshd /usr/bin/ssh /usr/bin/ssh-keygen)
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

  local pop3 smtp aiosmtp socks socks_auth micro micro_auth sshd_port socks4a
  local pop3s pop3_notls smtps smtp_notls smtps_expired smtps_wrong_name smtps_unknown_ca
  read -r pop3 smtp aiosmtp socks socks_auth micro micro_auth sshd_port socks4a \
    pop3s pop3_notls smtps smtp_notls smtps_expired smtps_wrong_name smtps_unknown_ca <<<"$(free_ports 16)"
  local password socks_user socks_password micro_user micro_password
  password=$(random_text 24)
  socks_user=pochta-$(random_text 8 | tr A-Z a-z)
  socks_password=$(random_text 24)
  micro_user=proxy-$(random_text 8 | tr A-Z a-z)
  micro_password=$(random_text 24)
  local maildir=$state/mail/tester/Maildir

  mkdir -p "$state"/{etc/postfix,run,lib/dovecot,lib/dovecot-plain,log,pid,postfix/queue,postfix/data,aiosmtpd,ssh,tls} \
    "$maildir"/{new,cur,tmp}
  chown postfix "$state/postfix/data"
  chown -R 8:8 "$state/mail/tester"
  chmod 0700 "$state/mail/tester"

  # Certificates: P-256 keys are made in milliseconds. One server key serves
  # every server certificate; the expired one ended a day before it began.
  local tls=$state/tls
  make_ca() {
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
      -keyout "$tls/$1.key" -out "$tls/$1.pem" -subj "/CN=$2" 2>/dev/null
  }
  issue() {  # NAME CA DAYS SUBJECT_ALT_NAME
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/$2.pem" -CAkey "$tls/$2.key" -set_serial "$(( (RANDOM << 30) | (RANDOM << 15) | RANDOM ))$RANDOM" \
      -days "$3" -extfile <(printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$4") -out "$tls/$1.pem" 2>/dev/null
  }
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

  # Dovecot: POP3 and LMTP, one passwd-file account.
  printf 'tester:{PLAIN}%s\n' "$password" >"$state/etc/passwd"
  chown root:dovecot "$state/etc/passwd"
  chmod 0640 "$state/etc/passwd"
  # What both Dovecots below share: the one account and its mailbox, and no
  # auth penalty. After a wrong password Dovecot would otherwise hold every
  # later login from 127.0.0.1, by Postfix too, for 2 s and more, and one
  # test's wrong password would slow the tests after it; the auth process
  # turns the penalty off when it cannot reach the anvil socket.
  local dovecot_shared
  dovecot_shared=$(cat <<CONF
auth_failure_delay = 0
auth_username_format = %Ln
first_valid_uid = 8
mail_location = maildir:~/Maildir
passdb {
  driver = passwd-file
  args = scheme=PLAIN $state/etc/passwd
}
userdb {
  driver = static
  args = uid=8 gid=8 home=$state/mail/%n
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
CONF
)
  cat >"$state/etc/dovecot.conf" <<CONF
instance_name = pochta-${state##*/}
base_dir = $state/run/dovecot
state_dir = $state/lib/dovecot
log_path = $state/log/dovecot.log
listen = 127.0.0.1
protocols = pop3 lmtp
ssl = yes
ssl_cert = <$tls/server.pem
ssl_key = <$tls/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login apop
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $pop3s
    ssl = yes
  }
}
service lmtp {
  unix_listener lmtp {
    mode = 0666
  }
}
service auth {
  unix_listener auth-postfix {
    mode = 0666
  }
}
$dovecot_shared
CONF
  # A second Dovecot without TLS, on the same mailbox, for a POP3 server
  # that does not offer STLS.
  cat >"$state/etc/dovecot-plain.conf" <<CONF
instance_name = pochta-plain-${state##*/}
base_dir = $state/run/dovecot-plain
state_dir = $state/lib/dovecot-plain
log_path = $state/log/dovecot-plain.log
listen = 127.0.0.1
protocols = pop3
ssl = no
disable_plaintext_auth = no
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3_notls
  }
  inet_listener pop3s {
    port = 0
  }
}
$dovecot_shared
CONF

  # Postfix: SMTP on one loopback port, AUTH through Dovecot, the one
  # mailbox delivered by LMTP, everything else refused.
  cat >"$state/etc/postfix/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $state/postfix/queue
data_directory = $state/postfix/data
mail_owner = postfix
setgid_group = postdrop
maillog_file = $state/log/postfix.log
maillog_file_prefixes = $state/log
myhostname = localhost
mydomain = localhost
myorigin = localhost
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
biff = no
local_header_rewrite_clients =
virtual_mailbox_domains = localhost
virtual_mailbox_maps = texthash:$state/etc/postfix/mailboxes
virtual_transport = lmtp:unix:$state/run/dovecot/lmtp
default_transport = error:nothing leaves this sandbox
relay_transport = error:nothing leaves this sandbox
smtpd_sasl_type = dovecot
smtpd_sasl_path = $state/run/dovecot/auth-postfix
smtpd_sasl_auth_enable = yes
# STARTTLS offered, not required: AUTH stays open in plain text too.
smtpd_tls_security_level = may
smtpd_tls_cert_file = $tls/server.pem
smtpd_tls_key_file = $tls/server.key
smtpd_tls_mandatory_protocols = >=TLSv1.2
smtpd_tls_protocols = >=TLSv1.2
smtp_tls_security_level = none
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
CONF
  echo "tester@localhost OK" >"$state/etc/postfix/mailboxes"
  # No service runs chrooted: the state folder is not laid out as a chroot.
  cat >"$state/etc/postfix/master.cf" <<CONF
127.0.0.1:$smtp inet n - n - - smtpd
127.0.0.1:$smtps inet n - n - - smtpd -o smtpd_tls_wrappermode=yes
127.0.0.1:$smtp_notls inet n - n - - smtpd -o smtpd_tls_security_level=none
127.0.0.1:$smtps_expired inet n - n - - smtpd -o smtpd_tls_wrappermode=yes -o smtpd_tls_cert_file=$tls/expired.pem
127.0.0.1:$smtps_wrong_name inet n - n - - smtpd -o smtpd_tls_wrappermode=yes -o smtpd_tls_cert_file=$tls/wrong-name.pem
127.0.0.1:$smtps_unknown_ca inet n - n - - smtpd -o smtpd_tls_wrappermode=yes -o smtpd_tls_cert_file=$tls/unknown-issuer.pem
tlsmgr     unix  - - n 1000? 1 tlsmgr
pickup     unix  n - n 60 1 pickup
cleanup    unix  n - n -  0 cleanup
qmgr       unix  n - n 300 1 qmgr
rewrite    unix  - - n -  - trivial-rewrite
bounce     unix  - - n -  0 bounce
defer      unix  - - n -  0 bounce
trace      unix  - - n -  0 bounce
verify     unix  - - n -  1 verify
flush      unix  n - n 1000? 0 flush
proxymap   unix  - - n -  - proxymap
proxywrite unix  - - n -  1 proxymap
smtp       unix  - - n -  - smtp
relay      unix  - - n -  - smtp
showq      unix  n - n -  - showq
error      unix  - - n -  - error
retry      unix  - - n -  - error
discard    unix  - - n -  - discard
lmtp       unix  - - n -  - lmtp
anvil      unix  - - n -  1 anvil
scache     unix  - - n -  1 scache
postlog    unix-dgram n - n - 1 postlogd
CONF

  if [ $mail_only = no ]; then
  # Dante: SOCKS 4 and 5 between loopback addresses only, one without
  # authentication, one with a system user made for this sandbox alone (a
  # shared one would have its password changed under a running sandbox).
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$socks_user"
  echo "$socks_user" >"$state/socks-user"
  printf '%s:%s\n' "$socks_user" "$socks_password" | chpasswd
  local method name port
  for name in danted danted-auth; do
    if [ $name = danted ]; then method=none port=$socks; else method=username port=$socks_auth; fi
    cat >"$state/etc/$name.conf" <<CONF
logoutput: $state/log/$name.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
clientmethod: none
socksmethod: $method
user.privileged: root
user.unprivileged: nobody
client pass {
  from: 127.0.0.0/8 to: 127.0.0.0/8
}
socks pass {
  from: 127.0.0.0/8 to: 127.0.0.0/8
}
CONF
  done

  # sshd for ssh -D: loopback only, the sandbox's system user alone, by a
  # key made here, no shell, no terminal, and forwarding only to loopback.
  # Its files are root's in root's folders under /tmp, whose sticky mode
  # StrictModes would refuse; the user reads the authorized key.
  ssh-keygen -q -t ed25519 -N '' -C pochta-sshd -f "$state/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -C pochta-socks -f "$state/ssh/client_key"
  cp "$state/ssh/client_key.pub" "$state/ssh/authorized_keys"
  printf '[127.0.0.1]:%s %s\n' "$sshd_port" "$(cut -d' ' -f1,2 "$state/ssh/host_key.pub")" >"$state/ssh/known_hosts"
  cat >"$state/etc/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $sshd_port
AddressFamily inet
HostKey $state/ssh/host_key
PidFile $state/pid/sshd.pid
AuthorizedKeysFile $state/ssh/authorized_keys
AllowUsers $socks_user
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
UsePAM no
StrictModes no
AllowTcpForwarding local
PermitOpen 127.0.0.1:* localhost:*
AllowAgentForwarding no
AllowStreamLocalForwarding no
X11Forwarding no
PermitTTY no
PermitUserRC no
ForceCommand /bin/false
CONF
  # sshd insists on the privilege separation folder that its own service makes.
  [ -d /run/sshd ] || install -d -m 0755 /run/sshd
  fi

  # Every daemon's standard streams are detached: one that keeps the
  # caller's stderr would hold a pipe open and the caller would wait forever.
  dovecot -c "$state/etc/dovecot.conf" </dev/null >>"$state/log/dovecot.log" 2>&1
  dovecot -c "$state/etc/dovecot-plain.conf" </dev/null >>"$state/log/dovecot-plain.log" 2>&1
  if [ $mail_only = no ]; then
  /usr/sbin/sshd -f "$state/etc/sshd_config" -E "$state/log/sshd.log" </dev/null >>"$state/log/sshd.log" 2>&1
  # ssh -D needs its sshd listening, and listens itself once logged in; its
  # handshake runs while the others start.
  wait_port sshd "$sshd_port" SSH- || start_failed
  setsid /usr/bin/ssh -N -F /dev/null -E "$state/log/ssh-socks.log" -D "127.0.0.1:$socks4a" \
    -i "$state/ssh/client_key" -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=yes \
    -o UserKnownHostsFile="$state/ssh/known_hosts" -o GlobalKnownHostsFile=/dev/null -o ExitOnForwardFailure=yes \
    -p "$sshd_port" -l "$socks_user" 127.0.0.1 </dev/null >>"$state/log/ssh-socks.log" 2>&1 &
  echo $! >"$state/pid/ssh-socks.pid"
  fi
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
  if [ $mail_only = no ]; then
  danted -D -f "$state/etc/danted.conf" -p "$state/pid/danted.pid" </dev/null >>"$state/log/danted.log" 2>&1
  danted -D -f "$state/etc/danted-auth.conf" -p "$state/pid/danted-auth.pid" \
    </dev/null >>"$state/log/danted-auth.log" 2>&1
  POCHTA_MAIL_USER=tester POCHTA_MAIL_PASSWORD=$password \
    /usr/bin/python3 "$here/servers/aiosmtpd_server.py" "$aiosmtp" "$state/aiosmtpd" \
    </dev/null >>"$state/log/aiosmtpd.log" 2>&1 &
  echo $! >"$state/pid/aiosmtpd.pid"
  # microsocks stays in the foreground; it hides the password from ps.
  # Each runs in a session of its own, as the daemons do.
  setsid /usr/bin/microsocks -i 127.0.0.1 -p "$micro" -b 127.0.0.1 \
    </dev/null >>"$state/log/microsocks.log" 2>&1 &
  echo $! >"$state/pid/microsocks.pid"
  setsid /usr/bin/microsocks -i 127.0.0.1 -p "$micro_auth" -b 127.0.0.1 -u "$micro_user" -P "$micro_password" \
    </dev/null >>"$state/log/microsocks-auth.log" 2>&1 &
  echo $! >"$state/pid/microsocks-auth.pid"
  fi

  wait_port Dovecot "$pop3" +OK || start_failed
  wait_port Postfix "$smtp" 220 || start_failed
  wait_port "Dovecot without TLS" "$pop3_notls" +OK || start_failed
  wait_port "Dovecot over TLS" "$pop3s" || start_failed
  wait_port "Postfix over TLS" "$smtps" || start_failed
  if [ $mail_only = no ]; then
  wait_port aiosmtpd "$aiosmtp" 220 || start_failed
  wait_port Dante "$socks" || start_failed
  wait_port "Dante with authentication" "$socks_auth" || start_failed
  wait_port microsocks "$micro" "" "$(cat "$state/pid/microsocks.pid")" || start_failed
  wait_port "microsocks with a login" "$micro_auth" "" "$(cat "$state/pid/microsocks-auth.pid")" || start_failed
  wait_port "ssh -D" "$socks4a" "" "$(cat "$state/pid/ssh-socks.pid")" || start_failed
  fi

  (
    umask 077
    cat >"$state/servers.env" <<ENV
POCHTA_HOST=127.0.0.1
POCHTA_POP3_PORT=$pop3
POCHTA_SMTP_PORT=$smtp
POCHTA_CA_FILE=$tls/ca.pem
POCHTA_POP3S_PORT=$pop3s
POCHTA_POP3_NOTLS_PORT=$pop3_notls
POCHTA_SMTPS_PORT=$smtps
POCHTA_SMTP_NOTLS_PORT=$smtp_notls
POCHTA_SMTPS_EXPIRED_PORT=$smtps_expired
POCHTA_SMTPS_WRONG_NAME_PORT=$smtps_wrong_name
POCHTA_SMTPS_UNKNOWN_CA_PORT=$smtps_unknown_ca
POCHTA_AIOSMTPD_PORT=$aiosmtp
POCHTA_AIOSMTPD_FOLDER=$state/aiosmtpd/new
POCHTA_SOCKS_PORT=$socks
POCHTA_SOCKS_AUTH_PORT=$socks_auth
POCHTA_SOCKS_USER=$socks_user
POCHTA_SOCKS_PASSWORD=$socks_password
POCHTA_MICROSOCKS_PORT=$micro
POCHTA_MICROSOCKS_AUTH_PORT=$micro_auth
POCHTA_MICROSOCKS_USER=$micro_user
POCHTA_MICROSOCKS_PASSWORD=$micro_password
POCHTA_SSH_SOCKS_PORT=$socks4a
POCHTA_MAIL_USER=tester
POCHTA_MAIL_ADDRESS=tester@localhost
POCHTA_MAIL_PASSWORD=$password
POCHTA_MAILDIR=$maildir/new
ENV
  )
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
