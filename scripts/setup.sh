#!/usr/bin/env bash
# Installs with apt whatever the build, the window and the tests need and is
# missing. Quick when everything is there. Usage: scripts/setup.sh [run|test|bench]
# "run" also installs the mail servers of the demo sandbox, "test" those and
# the SOCKS proxies of the integration sandbox (scripts/servers.sh); they are
# only ever run by that script, on 127.0.0.1 with a configuration of its own,
# never as system services.
set -euo pipefail

what=${1:-test}
packages=(g++ cmake ninja-build pkg-config qt6-base-dev fonts-dejavu-core xvfb xauth libssl-dev openssl libxml2-dev)
# The demo sandbox of run.sh (no account set up) needs the mail servers;
# the tests need the proxies and the second SMTP server too.
mail_servers=(dovecot-core dovecot-pop3d dovecot-lmtpd postfix python3)
servers=("${mail_servers[@]}" dante-server python3-aiosmtpd curl microsocks openssh-server openssh-client)
if [ "$what" = run ]; then
  packages+=("${mail_servers[@]}")
fi
if [ "$what" = test ]; then
  # s-nail writes mail for the tests of received charsets.
  packages+=(googletest libgtest-dev libgmock-dev clang-14 libclang-rt-14-dev locales s-nail "${servers[@]}")
fi
if [ "$what" = bench ]; then
  packages+=(libbenchmark-dev libgmime-3.0-dev "${servers[@]}")
fi

# The locales the character set tests run under (C.UTF-8 is built in);
# made once, then found by locale -a.
test_locales=(ru_RU.UTF-8:ru_RU:UTF-8 ru_RU.CP1251:ru_RU:CP1251 ja_JP.UTF-8:ja_JP:UTF-8)
make_test_locales() {
  [ "$what" = test ] || return 0
  local entry name source charset have
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-')
  for entry in "${test_locales[@]}"; do
    IFS=: read -r name source charset <<<"$entry"
    if ! grep -qx "$(printf '%s' "$name" | tr 'A-Z' 'a-z' | tr -d '-')" <<<"$have"; then
      echo "Making the locale $name"
      $sudo localedef -i "$source" -f "$charset" "$name" ||
        echo "warning: could not make the locale $name; the tests that need it are skipped" >&2
    fi
  done
}

sudo=
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  make_test_locales
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Postfix must not ask which kind of mail system this is, nor write a
# configuration of its own: the sandbox brings one.
echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections

# The server packages would start their daemons on the standard ports of
# every interface. Where no policy forbids that, one of ours does for the
# length of the install.
policy=/usr/sbin/policy-rc.d
own_policy=
remove_own_policy() {
  if [ -n "$own_policy" ]; then $sudo rm -f "$policy"; own_policy=; fi
}
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Placed by the Pochta set-up for the length of its install.\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 0755 "$policy"
  own_policy=1
  trap remove_own_policy EXIT
fi

$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
remove_own_policy

# Should a daemon that this install brought have started all the same, stop
# it by its pid file, and only when that pid is the daemon's own program. A
# daemon whose package was there before is the machine's own (an sshd that
# someone logs in through) and is left alone.
stop_by_pid_file() {
  local package=$1 pidfile=$2 program=$3 pid
  [[ " ${missing[*]} " == *" $package "* ]] || return 0
  [ -r "$pidfile" ] || return 0
  pid=$(tr -dc 0-9 <"$pidfile")
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 0
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] || return 0
  echo "Stopping $program (pid $pid), started by its install"
  $sudo kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    [ -d "/proc/$pid" ] || return 0
    sleep 0.1
  done
  $sudo kill -KILL "$pid" 2>/dev/null || true
}
stop_by_pid_file dovecot-core /run/dovecot/master.pid /usr/sbin/dovecot
stop_by_pid_file postfix /var/spool/postfix/pid/master.pid /usr/lib/postfix/sbin/master
stop_by_pid_file dante-server /run/danted.pid /usr/sbin/danted
stop_by_pid_file openssh-server /run/sshd.pid /usr/sbin/sshd

make_test_locales
