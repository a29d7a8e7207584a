#!/usr/bin/env bash
# Runs smtp_bench against a server sandbox of its own (scripts/servers.sh),
# stopped again on exit, and against its own sink.
#   bench/smtp_bench.sh BUILD_DIR [runs]
# Needs root, the packages of `scripts/setup.sh test` and curl.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
runs=${2:-3}
bench="$build/bench/smtp_bench"
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)

state=/tmp/pochta-bench-$$  # short: the servers' unix sockets live in it
trap '"$root/scripts/servers.sh" stop "$state" >/dev/null' EXIT
"$root/scripts/servers.sh" start "$state" >/dev/null
# The stock limit (10,240,000 bytes) is below a 10 MiB attachment in Base64.
# The files are dated back: Postfix waits while one is from the current second.
postconf -c "$state/etc/postfix" -e message_size_limit=64000000
touch -d '-2 seconds' "$state/etc/postfix/main.cf"
postfix -c "$state/etc/postfix" reload 2>/dev/null
port=$(sed -n 's/^POCHTA_SMTP_PORT=//p' "$state/servers.env")
for attempt in $(seq 100); do  # the reload takes effect a moment later
  reply=$({ exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'EHLO bench\r\nQUIT\r\n' >&3 && timeout 2 cat <&3; } 2>/dev/null) || true
  [[ $reply == *"SIZE 64000000"* ]] && break
  [ "$attempt" -lt 100 ] || { echo "smtp_bench.sh: Postfix kept its size limit" >&2; exit 1; }
  sleep 0.1
done

"$bench" attachment "$state/servers.env" 10 "$runs"
echo
"$bench" bulk 1000 "$runs" "$python" "$root/bench/smtp_bench_smtplib.py"
