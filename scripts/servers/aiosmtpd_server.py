"""A second SMTP server for the integration tests: aiosmtpd with AUTH LOGIN
over plaintext, on 127.0.0.1 only. Each message is stored as it came (after
the dot-unstuffing of DATA) as one file in new/ of the given folder, written
into tmp/ first and renamed so a reader never sees half a message.

Usage: /usr/bin/python3 aiosmtpd_server.py PORT FOLDER
The account comes from the environment: POCHTA_MAIL_USER, POCHTA_MAIL_PASSWORD.
"""

import asyncio
import itertools
import os
import signal
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = itertools.count(1)

    async def handle_RCPT(self, server, session, envelope, address, options):
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        name = "%08d.eml" % next(self.count)  # in the order received
        tmp = os.path.join(self.folder, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(tmp, os.path.join(self.folder, "new", name))
        return "250 OK message stored"


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user and auth_data.password == password)
        # Not "handled": aiosmtpd then answers the failure itself (535).
        return AuthResult(success=ok, handled=False)
    return check


async def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    user = os.environ["POCHTA_MAIL_USER"].encode()
    password = os.environ["POCHTA_MAIL_PASSWORD"].encode()
    for sub in ("tmp", "new"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    loop = asyncio.get_running_loop()
    store = Store(folder)
    server = await loop.create_server(
        lambda: SMTP(store, hostname="localhost", authenticator=authenticator(user, password),
                     auth_require_tls=False),
        host="127.0.0.1", port=port)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    try:
        os.setsid()  # out of the starting shell's group, like the other daemons
    except OSError:
        pass
    asyncio.run(main())
