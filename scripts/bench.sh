#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs them. GMime is the
# coders' yardstick and is installed only for this.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" bench
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPOCHTA_BENCH=ON -DPOCHTA_TESTS=OFF \
  -DPOCHTA_APP=OFF >/dev/null
cmake --build "$build"
"$build/bench/connection_bench" 100 9
"$build/bench/dot_stuffing_bench" 5 21
# 50 MB of UTF-8 and of windows-1251 converted for the window.
"$build/bench/charset_bench" 50 7
"$build/bench/tls_bench" 50 10 7
"$build/bench/coders_bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true
# Attachments of the message reader land in a folder of their own.
tmp=$(mktemp -d)
TMPDIR="$tmp" "$build/bench/message_bench" 3
# Again with the text shown in windows-1251, where UTF-8 text really converts.
TMPDIR="$tmp" POCHTA_CODEPAGE=1251 "$build/bench/message_bench" 3
# Headers folded over 100,000 lines or 200,000 parameters, per MB.
TMPDIR="$tmp" "$build/bench/folded_header_bench" 3
# Peak memory of reading a huge text and other huge shapes; the text past the
# limit goes to files there, removed after each case.
TMPDIR="$tmp" "$build/bench/text_memory_bench"
rmdir "$tmp"
# Sending over SMTP: Postfix in a sandbox of its own (stopped on exit) next
# to curl, and a sink inside the program next to Python's smtplib.
# Both plain and over TLS (the sandbox's implicit-TLS ports, its CA).
"$root/bench/smtp_bench.sh" "$build" 3

# POP3 against the sandbox's Dovecot, next to curl's client (a sandbox of
# its own, stopped on exit).
"$root/bench/pop3_bench.sh" "$build" 3
