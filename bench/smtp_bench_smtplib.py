"""The yardstick of smtp_bench's bulk run: Python's smtplib sends one
prepared message COUNT times in one session (login with the password from
POCHTA_BENCH_PASSWORD) and prints the seconds from connect to QUIT, by
the wall clock and in CPU time of the process.

Usage: python3 smtp_bench_smtplib.py HOST PORT USER ADDRESS COUNT MESSAGE_FILE
"""

import os
import smtplib
import sys
import time


def main():
    host, port, user, address, count, path = sys.argv[1:7]
    with open(path, "rb") as f:
        message = f.read()
    start = time.perf_counter()
    cpu = time.process_time()
    session = smtplib.SMTP(host, int(port))
    session.login(user, os.environ["POCHTA_BENCH_PASSWORD"])
    for _ in range(int(count)):
        session.sendmail(address, [address], message)
    session.quit()
    print("%.6f %.6f" % (time.perf_counter() - start, time.process_time() - cpu))


if __name__ == "__main__":
    main()
