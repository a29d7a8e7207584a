#!/usr/bin/env python3
"""Text in the locale's own character set, from the console to the servers and back.

    locale_roundtrip.py PROGRAM LOCALE
    locale_roundtrip.py decode FILE

The first form runs the built program headless under LOCALE against the
sandbox's Postfix and Dovecot (POCHTA_SERVERS_ENV names them): it sends
Cyrillic, and CJK and emoji where the locale's set holds them, as the body,
the subject and the sender's display name, reads each delivered file from
the Maildir with Python's own mail parser, and fetches the messages back
with the three fetch commands, comparing what they print and write byte for
byte in the locale's set. It empties the mailbox before and after.

The second form prints, as JSON, what the parser reads in a delivered file:
the window's test (tests/app/FormLocaleTest.cpp) checks its sends with it.

Exit status: 0 passed, 1 a check failed, 77 the locale is not installed
(scripts/setup.sh test makes it).
"""

import datetime
import email
import email.policy
import email.utils
import json
import locale
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77

NOTICE = "подключился"


class Sample:
    """What one message carries, as Unicode; `wide` when the set holds CJK and emoji."""

    def __init__(self, subject, name, lines):
        self.subject = subject
        self.name = name
        self.lines = lines

    @property
    def text(self):
        return "".join(line + "\n" for line in self.lines)


def samples(wide):
    # The first subject is long enough to be split into several encoded
    # words; the second fits in one.
    if wide:
        first = Sample(
            "Проверка связи: 日本語の件名 и эмодзи 😀 — длинная тема, которую придётся сложить",
            "Иван Петров 山田太郎 😀",
            ["Привет! Съешь же ещё этих мягких французских булок.",
             "日本語の本文、漢字とひらがな。",
             "Эмодзи 😀 и ракета 🚀, 中文 и русский в одной строке.",
             "",
             ".Точка в начале строки",
             "Длинная строка: " + "съешь ещё 東京 😀 " * 12])
        second = Sample(
            "Письмо 🚀",
            "Мария 花子",
            ["Из файла настроек: 設定ファイル 🗂", "конец"])
    else:
        first = Sample(
            "Проверка связи — «кавычки», № 5 и € в длинной теме, которую придётся сложить",
            "Иван Петров",
            ["Привет! Съешь же ещё этих мягких французских булок.",
             "Кавычки «ёлочки», тире — и знак №5, цена 10 €.",
             "",
             ".Точка в начале строки",
             "Длинная строка: " + "съешь ещё «булок» — " * 12])
        second = Sample(
            "Письмо — «№ 2»",
            "Мария Сидорова",
            ["Из файла настроек: «ёлочки» и №", "конец"])
    return first, second


class Failed(Exception):
    pass


class Run:
    def __init__(self, program, locale_name):
        self.locale = locale_name
        self.failures = []
        self.servers = read_env(os.environ["POCHTA_SERVERS_ENV"])
        self.box = pathlib.Path(self.servers["POCHTA_MAILDIR"]).parent
        self.address = self.servers["POCHTA_MAIL_ADDRESS"]
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="pochta-locale-"))
        # The numbered files of fetch-ten land beside the program.
        self.program = self.dir / "pochta"
        shutil.copy2(program, self.program)
        (self.dir / "config" / "pochta").mkdir(parents=True)
        self.charset = locale_charset(locale_name)

    def check(self, label, actual, expected):
        if actual != expected:
            self.failures.append(f"{label}:\n    got      {actual!r}\n    expected {expected!r}")

    def enc(self, text):
        return text.encode(self.charset)

    # --- the program and the mailbox ---

    def pochta(self, command, extra=(), stdin=b"", account=True):
        args = [str(self.program), "--headless", command]
        if account:
            args += ["--host", self.servers["POCHTA_HOST"], "--pop3-port", self.servers["POCHTA_POP3_PORT"],
                     "--smtp-port", self.servers["POCHTA_SMTP_PORT"], "--user", self.servers["POCHTA_MAIL_USER"]]
        args += list(extra)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("POCHTA_", "LC_")) and k not in ("LANG", "LANGUAGE")}
        env.update(LC_ALL=self.locale, HOME=str(self.dir), XDG_CONFIG_HOME=str(self.dir / "config"),
                   POCHTA_PASSWORD=self.servers["POCHTA_MAIL_PASSWORD"])
        return subprocess.run([os.fsencode(a) if isinstance(a, str) else a for a in args], input=stdin,
                              capture_output=True, env=env, cwd=self.dir, timeout=60)

    def messages(self):
        return sorted(p for folder in ("new", "cur") for p in (self.box / folder).iterdir() if p.is_file())

    def wait_for_messages(self, count, seconds=10):
        # Postfix answers 250 before it delivers.
        deadline = time.monotonic() + seconds
        while len(self.messages()) < count:
            if time.monotonic() > deadline:
                raise Failed(f"the mailbox holds {len(self.messages())} messages after {seconds} s, not {count}")
            time.sleep(0.02)
        return self.messages()

    def clear_mailbox(self):
        for folder in ("new", "cur", "tmp"):
            for p in (self.box / folder).iterdir():
                if p.is_file():
                    p.unlink()
        aiosmtpd = pathlib.Path(self.servers["POCHTA_AIOSMTPD_FOLDER"])
        for p in aiosmtpd.iterdir():
            if p.is_file():
                p.unlink()
        # Dovecot's index would still count the files removed behind its back.
        for p in self.box.iterdir():
            if p.is_file() and (p.name.startswith("dovecot.index") or p.name == "dovecot-uidlist"):
                p.unlink()

    # --- the steps ---

    def send(self, sample, how):
        if how == "options":
            # The text on standard input, subject and sender on the command line.
            done = self.pochta("send", ["--subject", self.enc(sample.subject),
                                        "--address", self.enc(f"{sample.name} <{self.address}>")],
                               stdin=self.enc(sample.text))
        else:
            # The text from a file, subject and sender from the settings file.
            settings = f"MailSubject = {sample.subject}\nAccountAddress = {sample.name} <{self.address}>\n"
            (self.dir / "config" / "pochta" / "pochta.conf").write_bytes(self.enc(settings))
            (self.dir / "text.txt").write_bytes(self.enc(sample.text))
            done = self.pochta("send", ["--text-file", str(self.dir / "text.txt")])
            (self.dir / "config" / "pochta" / "pochta.conf").unlink()
        self.check(f"send ({how}): status, stderr {done.stderr!r}", done.returncode, 0)
        self.check(f"send ({how}): standard output", done.stdout, b"")
        self.check(f"send ({how}): the notice on standard error", done.stderr, self.enc(NOTICE + "\n"))
        return done

    def check_delivered(self, path, sample, how):
        """The delivered file as a client nobody here wrote reads it."""
        read = decode(path)
        label = f"delivered ({how}, {path.name})"
        # Python reads the fold that starts the field (the writer begins a
        # long value on a line of its own) as a leading blank, and keeps in
        # a display name the blank between two encoded words, which RFC 2047
        # drops: both are left out of the comparison.
        self.check(f"{label}: Subject", read["subject"].lstrip(), sample.subject)
        self.check(f"{label}: From's display name", " ".join(read["from_name"].split()), sample.name)
        self.check(f"{label}: From's address", read["from_address"], self.address)
        self.check(f"{label}: body", read["body"], sample.text)
        return read

    def fetch_attributes(self, sample, date):
        done = self.pochta("fetch-attributes")
        self.check(f"fetch-attributes: status, stderr {done.stderr!r}", done.returncode, 0)
        out = done.stdout
        body = self.enc(sample.text)
        self.check("fetch-attributes: the text", out[:len(body)], body)
        labels = out[len(body):].split(b"\n")
        if len(labels) != 8 or labels[-1] != b"":
            self.failures.append(f"fetch-attributes: not seven label lines after the text: {out[len(body):]!r}")
            return
        # The labels quote a display name that is not plain ASCII.
        sender = self.enc(f'"{sample.name}" <{self.address}>')
        self.check("fetch-attributes: From", labels[0], b"From: " + sender)
        self.check("fetch-attributes: To", labels[1], b"To: " + sender)
        self.check("fetch-attributes: Cc", labels[2], b"Cc: ")
        self.check("fetch-attributes: Subject", labels[3], b"Subject: " + self.enc(sample.subject))
        # "dd mmm yyyy" in local time with the locale's own month name; the
        # time's separator is the locale's too, so only its digits are read.
        local = date.astimezone()
        locale.setlocale(locale.LC_ALL, self.locale)
        month = locale.nl_langinfo(getattr(locale, f"ABMON_{local.month}"))
        locale.setlocale(locale.LC_ALL, "C")
        day = self.enc(f"Date: {local.day:02d} {month} {local.year:04d} ")
        self.check("fetch-attributes: Date's day", labels[4][:len(day)], day)
        clock = labels[4][len(day):]
        if not re.fullmatch(rb"%02d\D+%02d\D+%02d\D*" % (local.hour, local.minute, local.second), clock):
            self.failures.append(f"fetch-attributes: Date's time {clock!r} is not {local.time()}")
        self.check("fetch-attributes: Receipt-To and Organization", labels[5:7], [b"Receipt-To: ", b"Organization: "])

    def fetch_first(self, sample):
        done = self.pochta("fetch-first")
        self.check(f"fetch-first: status, stderr {done.stderr!r}", done.returncode, 0)
        self.check("fetch-first: the text", done.stdout, self.enc(sample.text))
        self.check("fetch-first: standard error", done.stderr, b"")

    def fetch_ten(self, sample):
        done = self.pochta("fetch-ten")
        self.check(f"fetch-ten: status, stderr {done.stderr!r}", done.returncode, 0)
        self.check("fetch-ten: the text printed", done.stdout, self.enc(sample.text))
        self.check("fetch-ten: standard error", done.stderr, b"")
        saved = self.dir / "1.txt"
        self.check("fetch-ten: 1.txt", saved.read_bytes() if saved.exists() else None,
                   self.enc(sample.text.replace("\n", "\r\n")))
        self.check("fetch-ten: no 2.txt", (self.dir / "2.txt").exists(), False)

    def text_charset(self):
        """Text in another set than the locale's, named by --text-charset."""
        if self.charset == "utf-8":
            other, sample = "CP1251", samples(False)[0]
            expected, lossy = sample.text, False
        else:
            other, sample = "UTF-8", samples(True)[0]
            # What windows-1251 lacks becomes one "?" each.
            expected = "".join(c if c.encode("cp1251", "ignore") else "?" for c in sample.text)
            lossy = True
        done = self.pochta("send", ["--text-charset", other, "--subject", "text-charset",
                                    "--address", self.address], stdin=sample.text.encode(other))
        self.check(f"--text-charset {other}: status, stderr {done.stderr!r}", done.returncode, 0)
        if done.returncode != 0:
            return
        lines = done.stderr.decode(self.charset, "replace").splitlines()
        notes = [line for line in lines if line != NOTICE]
        self.check(f"--text-charset {other}: a note on the lost characters, once", len(notes), 1 if lossy else 0)
        [path] = self.wait_for_messages(1)
        self.check(f"--text-charset {other}: body", decode(path)["body"], expected)
        self.clear_mailbox()

    def main(self):
        first, second = samples(self.charset == "utf-8")
        self.clear_mailbox()
        try:
            # Each send waits for its delivery, so that POP3 serves the
            # messages in the order they were sent.
            self.send(first, "options")
            [path_first] = self.wait_for_messages(1)
            read_first = self.check_delivered(path_first, first, "options")
            self.send(second, "settings file")
            path_second = [p for p in self.wait_for_messages(2) if p != path_first][0]
            read_second = self.check_delivered(path_second, second, "settings file")
            self.fetch_attributes(first, read_first["date"])
            self.fetch_attributes(second, read_second["date"])
            self.check("fetch-attributes removed both messages", len(self.messages()), 0)

            self.send(first, "options")
            self.wait_for_messages(1)
            self.send(second, "settings file")
            self.wait_for_messages(2)
            self.fetch_first(first)
            self.fetch_ten(second)
            self.check("fetch-first and fetch-ten removed both messages", len(self.messages()), 0)

            self.text_charset()
        except Failed as failure:
            self.failures.append(str(failure))
        finally:
            self.clear_mailbox()
            shutil.rmtree(self.dir, ignore_errors=True)
        for failure in self.failures:
            print(f"FAILED under {self.locale}: {failure}")
        return 1 if self.failures else 0


def read_env(path):
    values = {}
    for line in pathlib.Path(path).read_text().splitlines():
        name, _, value = line.partition("=")
        values[name] = value
    return values


def locale_charset(name):
    """The locale's set as Python names it; nothing when the locale is not installed."""
    try:
        locale.setlocale(locale.LC_CTYPE, name)
    except locale.Error:
        return None
    try:
        return "utf-8" if locale.nl_langinfo(locale.CODESET) == "UTF-8" else locale.nl_langinfo(locale.CODESET).lower()
    finally:
        locale.setlocale(locale.LC_CTYPE, "C")


def decode(path):
    with open(path, "rb") as file:
        message = email.message_from_binary_file(file, policy=email.policy.default)
    sender = message["From"]
    part = message.get_body(preferencelist=("plain",))
    date = message["Date"]
    return {
        "subject": str(message["Subject"]),
        "from_name": sender.addresses[0].display_name if sender else None,
        "from_address": sender.addresses[0].addr_spec if sender else None,
        "body": part.get_content() if part is not None else None,
        "charset": part.get_content_charset() if part is not None else None,
        "date": date.datetime if date is not None else None,
    }


def main(argv):
    if len(argv) == 3 and argv[1] == "decode":
        read = decode(argv[2])
        read["date"] = read["date"].isoformat() if read["date"] else None
        json.dump(read, sys.stdout)  # escaped: the locale may not be UTF-8
        return 0
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, locale_name = argv[1], argv[2]
    if locale_charset(locale_name) is None:
        print(f"the locale {locale_name} is not installed (scripts/setup.sh test makes it): skipped")
        return SKIPPED
    started = time.monotonic()
    status = Run(program, locale_name).main()
    print(f"{'passed' if status == 0 else 'failed'} under {locale_name} in {time.monotonic() - started:.1f} s")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
