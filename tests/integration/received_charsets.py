#!/usr/bin/env python3
"""Received mail in many charsets, written by real mail programs, through the three fetch commands.

    received_charsets.py PROGRAM LOCALE

Python's email package writes messages in KOI8-R, windows-1251, UTF-8,
ISO-2022-JP, Shift_JIS, GB2312, Big5 and ISO-8859-7 (bodies in Base64,
quoted-printable, 7 and 8 bits; encoded words in the header, one subject
mixing four charsets; RFC 2231 file names; dates in every zone name, and
one without a Date line; no charset at all; an HTML-only newsletter and
a plain text with its HTML alternative), and s-nail sends two of its
own, in UTF-8 and KOI8-R, straight to the sandbox's Postfix (the others go
there by smtplib). The program runs headless under LOCALE with TZ=UTC:
fetch-attributes gives each message's text and labels, fetch-first its
text again, and fetch-ten saves them ten at a time, each file holding what
fetch-first printed. Under a UTF-8 locale every character must come back;
in a narrower set what it lacks becomes "?" and the command says once that
characters were lost.

The attachment names are not checked: the commands show no attachment
name, only the text (the files go to the temporary folder under names of
their own). The checks marked [HTML] read an HTML-only message as its text
with the markup removed.

Exit status: 0 passed, 1 a check failed, 77 the locale is not installed
(scripts/setup.sh test makes it) or s-nail is missing.
"""

import datetime
import email.charset
import email.headerregistry
import email.utils
import locale
import os
import pathlib
import poplib
import re
import shutil
import smtplib
import subprocess
import sys
import time
import urllib.parse
from email.header import Header
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import locale_roundtrip as roundtrip  # noqa: E402  (the same sandbox, mailbox and program runner)

SKIPPED = 77
NOTE = b"Some characters could not be converted and became a mark.\n"
# Python writes Japanese as ISO-2022-JP by default; some mailers send Shift_JIS.
email.charset.add_charset("shift_jis", email.charset.BASE64, email.charset.BASE64, "shift_jis")
# Python labels GB2312 and Big5 encoded words with its codecs' names
# (eucgb2312_cn, big5_tw), which no reader knows.
email.charset.add_codec("gb2312", "gb2312")
email.charset.add_codec("big5", "big5")

ADDRESS = "tester@localhost"
# The characters a display name may hold and still be shown unquoted.
NAME_CHARS = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~ ")

RUSSIAN = ["Съешь же ещё этих мягких французских булок, да выпей чаю.",
           "Ёлка, ёж и щётка: ЁЛКА ЁЖ ЩЁТКА 1234567890."]


def day(clock, zone, date="Tue, 15 Dec 2026"):
    return f"{date} {clock} {zone}"


class Mail:
    """One message: how it is written, and what the commands must show of it (Unicode)."""

    def __init__(self, name, write, subject="", sender=("", ADDRESS), to=(("", ADDRESS),), cc=(), organization="",
                 lines=(), date=None, raw=None, html=None):
        self.name = name
        self.write = write  # () -> the message's bytes, or None when s-nail sends it itself
        self.subject = subject
        self.sender = sender
        self.to = list(to)
        self.cc = list(cc)
        self.organization = organization
        self.text = "".join(line + "\n" for line in lines)
        self.date = date  # the Date line, or None without one
        self.raw = raw  # the text's bytes, when no charset tells how to read them
        self.html = html  # for an HTML-only message: what its text must show


def charset(name, encoding):
    """A charset whose body and words are written in `encoding` (base64, qp or 8bit)."""
    cs = email.charset.Charset(name)
    cs.body_encoding = {"base64": email.charset.BASE64, "qp": email.charset.QP, "8bit": None}[encoding]
    cs.header_encoding = email.charset.QP if encoding == "qp" else email.charset.BASE64
    return cs


def classic(mail, body, to=None, cc=None, organization=None, subject=None):
    """The compat32 API: the body, the words and the display names in the charset `body`; To, Cc
    and Organization in charsets of their own when given; `subject` a Header of several charsets."""
    words = body

    def write():
        msg = MIMEText(mail.text, "plain", body)
        msg["From"] = email.utils.formataddr(mail.sender, words)
        msg["To"] = ", ".join(email.utils.formataddr(a, to or words) for a in mail.to)
        if mail.cc:
            msg["Cc"] = ", ".join(email.utils.formataddr(a, cc or words) for a in mail.cc)
        msg["Subject"] = subject if subject is not None else Header(mail.subject, words)
        if mail.organization:
            msg["Organization"] = Header(mail.organization, organization or words)
        if mail.date:
            msg["Date"] = mail.date
        return msg.as_bytes()
    mail.write = write
    return mail


def modern(mail, charset_name, cte, extra=None):
    """The EmailMessage API: UTF-8 words through email.headerregistry."""
    def write():
        msg = EmailMessage()
        name, address = mail.sender
        msg["From"] = email.headerregistry.Address(name, *address.split("@"))
        msg["To"] = [email.headerregistry.Address(n, *a.split("@")) for n, a in mail.to]
        msg["Subject"] = mail.subject
        if mail.date:
            # As given: the header registry would write a zone name as its offset.
            msg.set_raw("Date", mail.date)
        msg.set_content(mail.text, charset=charset_name, cte=cte)
        if extra:
            extra(msg)
        return msg.as_bytes()
    mail.write = write
    return mail


def python_mails():
    mails = []

    m = Mail("KOI8-R, Base64", None, subject="Отчёт о погоде в Москве", sender=("Пётр Ильич", ADDRESS),
             lines=RUSSIAN + ["", "Подпись: Пётр."], date=day("10:00:00", "EST"))
    mails.append(classic(m, charset("koi8-r", "base64")))

    # Every label in a charset of its own: To in ISO-2022-JP, Cc in Greek,
    # Organization in KOI8-R, the rest in windows-1251.
    mails.append(classic(Mail("windows-1251, quoted-printable, labels in four charsets", None,
                              subject="Счёт № 42 — «срочно»", sender=("Ольга Сергеевна", ADDRESS),
                              to=(("山田太郎", ADDRESS),), cc=(("Νίκος Παπαδόπουλος", ADDRESS),),
                              organization="ООО Ромашка", lines=["Цена: 100 € — «со скидкой», № 7.", RUSSIAN[1]],
                              date=day("10:01:00", "EDT")),
                         charset("windows-1251", "qp"), to="iso-2022-jp", cc="iso-8859-7", organization="koi8-r"))

    mails.append(modern(Mail("UTF-8 Russian, 8 bits", None, subject="Привет из UTF-8: ёжик",
                             sender=("Анна Каренина", ADDRESS), lines=RUSSIAN, date=day("10:02:00", "CST")),
                        "utf-8", "8bit"))

    # JIS X 0208 holds Cyrillic as well: it comes through under windows-1251.
    mails.append(classic(Mail("ISO-2022-JP, 7 bits", None, subject="日本語の件名とロシア語: Привет",
                              sender=("山田花子", ADDRESS),
                              lines=["日本語の本文です。漢字、ひらがな、カタカナ。", "Кириллица в JIS: Здравствуйте"],
                              date=day("10:03:00", "CDT")), "iso-2022-jp"))

    # "ソ" and "表" end in the byte of a backslash.
    mails.append(classic(Mail("Shift_JIS, Base64", None, subject="ソフトの表示テスト",
                              sender=("佐藤一郎", ADDRESS), lines=["ソフトウェアの表示、能力、予定。", "終わり"],
                              date=day("10:04:00", "MST")), "shift_jis"))

    mails.append(modern(Mail("UTF-8 Japanese, quoted-printable", None, subject="お知らせ：東京の天気",
                             sender=("鈴木", ADDRESS), lines=["東京は晴れ、気温は二十度です。", "以上"],
                             date=day("10:05:00", "MDT")), "utf-8", "quoted-printable"))

    # One subject of four charsets; its body has nothing windows-1251 lacks,
    # so a note under that set comes from the subject alone.
    subject = Header("Привет ", "koi8-r")
    subject.append("日本語の件名 ", "iso-2022-jp")
    subject.append("Καλημέρα ", "iso-8859-7")
    subject.append("эмодзи 😀", "utf-8")
    mails.append(classic(Mail("a subject in four charsets", None, subject="Привет 日本語の件名 Καλημέρα эмодзи 😀",
                              sender=("Борис", ADDRESS), lines=["Только русский текст.", RUSSIAN[0]],
                              date=day("10:06:00", "PST")),
                         charset("windows-1251", "8bit"), subject=subject))

    # 23:30 Pacific is the next day in UTC.
    mails.append(classic(Mail("GB2312, 8 bits", None, subject="简体中文邮件：你好", sender=("王小明", ADDRESS),
                              lines=["简体中文测试，你好世界。", "俄语：Привет"], date=day("23:30:00", "PDT")),
                         charset("gb2312", "8bit")))

    # "許", "功" and "蓋" end in the byte of a backslash.
    mails.append(classic(Mail("Big5, Base64", None, subject="繁體中文郵件：許功蓋", sender=("陳大文", ADDRESS),
                              lines=["繁體中文測試，許功蓋。", "再見"], date=day("10:08:00", "UT")),
                         charset("big5", "base64")))

    mails.append(classic(Mail("ISO-8859-7, quoted-printable", None, subject="Καλημέρα κόσμε",
                              sender=("Νίκος", ADDRESS), lines=["Ελληνικά γράμματα: αβγδε ΑΒΓΔΕ.", "Τέλος"],
                              date=day("10:09:00", "GMT")), charset("iso-8859-7", "qp")))

    # Long enough to be written as several encoded words.
    mails.append(classic(Mail("UTF-8 emoji, Base64, a long subject", None,
                              subject="Ракета 🚀 и улыбка 😀 — длинная тема письма, которую придётся сложить в несколько слов 🎉",
                              sender=("Эмодзи 😀 Отправитель", ADDRESS),
                              lines=["Ракета 🚀, улыбка 😀, флаг 🏁.", "Русский текст рядом."],
                              date=day("10:10:00", "A")), charset("utf-8", "base64")))

    def attach(msg):
        msg.add_attachment("Текст вложения, не для показа.\n", filename="Отчёт.txt")
        msg.add_attachment(b"%PDF-1.4\n", maintype="application", subtype="pdf",
                           filename="Очень длинное имя файла вложения, которое не поместится в одну строку.pdf")
    mails.append(modern(Mail("attachments with RFC 2231 names", None, subject="Вложения с русскими именами",
                             sender=("Секретарь", ADDRESS), lines=["Во вложении два файла.", "Спасибо!"],
                             date="Tue, 15 Dec 2026 13:11:00 +0300"), "utf-8", "quoted-printable", attach))

    mails.append(classic(Mail("no Date line", None, subject="Без даты", sender=("Без Даты", ADDRESS),
                              lines=["В этом письме нет строки Date."]), charset("utf-8", "base64")))

    # Without any MIME header: valid UTF-8 is read as UTF-8.
    def bare_utf8(msg):
        for name in ("MIME-Version", "Content-Type", "Content-Transfer-Encoding"):
            del msg[name]
    mails.append(modern(Mail("UTF-8 without a charset", None, subject="Без кодировки", sender=("Старый", ADDRESS),
                             lines=["Старая почта без MIME: ёжик и 東京."], date=day("10:13:00", "EST")),
                        "utf-8", "8bit", bare_utf8))

    # text/plain without a charset, in bytes that are no UTF-8: taken as the
    # system page's own, so they read right under windows-1251, and as marks
    # under UTF-8, where they are no characters.
    cp1251_lines = ["Письмо в windows-1251 без charset.", "Конец"]

    def bare_cp1251():
        msg = EmailMessage()
        msg["From"] = ADDRESS
        msg["To"] = ADDRESS
        msg["Subject"] = "no charset"
        msg.set_raw("Date", day("10:14:00", "EST"))
        msg.set_content("".join(line + "\n" for line in cp1251_lines).encode("cp1251"), "text", "plain",
                        cte="8bit")
        return msg.as_bytes()
    mails.append(Mail("windows-1251 bytes without a charset", bare_cp1251, subject="no charset", lines=cp1251_lines,
                      date=day("10:14:00", "EST"),
                      raw="".join(line + "\n" for line in cp1251_lines).encode("cp1251")))

    def alternative():
        msg = MIMEMultipart("alternative")
        msg["From"] = ADDRESS
        msg["To"] = ADDRESS
        msg["Subject"] = Header("Альтернатива", "koi8-r")
        msg["Date"] = day("10:15:00", "EST")
        msg.attach(MIMEText("Простой текст письма.\nВторая строка.\n", "plain", "koi8-r"))
        msg.attach(MIMEText("<p>HTML-версия <b>письма</b>.</p>\n", "html", "utf-8"))
        return msg.as_bytes()
    mails.append(Mail("multipart/alternative", alternative, subject="Альтернатива",
                      lines=["Простой текст письма.", "Вторая строка."], date=day("10:15:00", "EST")))

    newsletter = """<!DOCTYPE html>
<html><head><title>Рассылка</title><style>p { color: red; }</style></head>
<body>
<h1>Новости &laquo;Почты&raquo;</h1>
<p>Привет, читатель! Цены &lt;ниже&gt; &amp; выгоднее&nbsp;всех.</p>
<p>Первая строка<br>вторая строка &#8470; 5 &#x20AC; &#128512;</p>
<table>
<tr><td>Товар</td><td>Цена</td></tr>
<tr><td>Чай</td><td>10 &euro;</td></tr>
</table>
<p><a href="https://example.org/news">Читать дальше</a></p>
</body></html>
"""

    def html_only():
        msg = EmailMessage()
        msg["From"] = email.headerregistry.Address("Рассылка", "tester", "localhost")
        msg["To"] = ADDRESS
        msg["Subject"] = "Новости недели"
        msg.set_raw("Date", day("10:16:00", "EST"))
        msg.set_content(newsletter, subtype="html", charset="utf-8", cte="quoted-printable")
        return msg.as_bytes()
    mails.append(Mail("[HTML] an HTML-only newsletter", html_only, subject="Новости недели",
                      sender=("Рассылка", ADDRESS), date=day("10:16:00", "EST"),
                      html={
                          # Each a line of its own.
                          "lines": ["Новости «Почты»", "Привет, читатель! Цены <ниже> & выгоднее всех.",
                                    "Первая строка", "вторая строка № 5 € 😀"],
                          "link": "Читать дальше",
                          "rows": [["Товар", "Цена"], ["Чай", "10 €"]],
                          "never": ["<p", "<td", "<br", "href", "&laquo;", "&amp;", "&#", "color: red", "DOCTYPE"],
                      }))
    return mails


def snail_mails():
    """Sent by s-nail itself; their dates are the moment they are sent. The
    text shown begins with the preamble s-nail writes before the first part:
    a multipart message's own body."""
    preamble = ["This is a multi-part message in MIME format.", ""]
    mails = [
        Mail("s-nail UTF-8 with an attachment", None, subject="Тема из s-nail 😀 и 日本語",
             sender=("Пётр Иванов", ADDRESS), lines=preamble + ["Привет из s-nail!", "日本語と絵文字 😀", "Конец."]),
        Mail("s-nail KOI8-R with an attachment", None, subject="Тема в KOI8-R из s-nail",
             sender=("Сергей Петров", ADDRESS), lines=preamble + ["Привет в KOI8-R!", RUSSIAN[1]]),
    ]
    for mail, sendcharset in zip(mails, ["utf-8", "koi8-r"]):
        mail.typed = mail.text[len(preamble[0]) + 2:]
        mail.sendcharset = sendcharset
    return mails


class Received(roundtrip.Run):
    def __init__(self, program, locale_name):
        super().__init__(program, locale_name)
        self.snail_written = {}
        # The program leaves received attachments in the temporary folder:
        # this run's own, removed with it.
        (self.dir / "tmp").mkdir()
        os.environ["TMPDIR"] = str(self.dir / "tmp")

    # --- what the commands must show ---

    def shown(self, text):
        """The text in the locale's set; what the set lacks becomes one "?" a character."""
        return text.encode(self.charset, "replace")

    def lossy(self, *texts):
        try:
            for text in texts:
                text.encode(self.charset)
        except UnicodeEncodeError:
            return True
        return False

    def shown_text(self, mail):
        return self.shown(mail.raw.decode(self.charset, "replace") if mail.raw else mail.text)

    def address_label(self, name, address):
        if not name:
            return self.shown(address)
        shown = self.shown(name).decode(self.charset)
        if all(c in NAME_CHARS for c in shown):
            return self.shown(f"{shown} <{address}>")
        quoted = shown.replace("\\", "\\\\").replace('"', '\\"')
        return self.shown(f'"{quoted}" <{address}>')

    def date_label(self, date):
        """ "dd mmm yyyy hh:mm:ss" in UTC, with the locale's month name and time separator."""
        if date is None:
            return b""
        when = email.utils.parsedate_to_datetime(date)
        # A zone Python does not know (a military letter) counts as -0000.
        when = when.replace(tzinfo=datetime.timezone.utc) if when.tzinfo is None else when
        when = when.astimezone(datetime.timezone.utc)
        locale.setlocale(locale.LC_ALL, self.locale)
        try:
            month = locale.nl_langinfo(getattr(locale, f"ABMON_{when.month}"))
            clock = locale.nl_langinfo(locale.T_FMT).replace("%T", "%H:%M:%S")
        finally:
            locale.setlocale(locale.LC_ALL, "C")
        found = re.search("%H(.*?)%M", clock)
        colon = found.group(1) if found else ":"
        return self.shown(f"{when.day:02d} {month} {when.year:04d} "
                          f"{when.hour:02d}{colon}{when.minute:02d}{colon}{when.second:02d}")

    def labels(self, mail):
        return [b"From: " + self.address_label(*mail.sender),
                b"To: " + b", ".join(self.address_label(*a) for a in mail.to),
                b"Cc: " + b", ".join(self.address_label(*a) for a in mail.cc),
                b"Subject: " + self.shown(mail.subject),
                b"Date: " + self.date_label(mail.date),
                b"Receipt-To: ",
                b"Organization: " + self.shown(mail.organization)]

    def loses(self, mail, with_labels):
        if mail.raw:
            return "\ufffd" in mail.raw.decode(self.charset, "replace")
        texts = [mail.text]
        if mail.html:
            texts = mail.html["lines"] + [cell for row in mail.html["rows"] for cell in row]
        if with_labels:
            texts += [mail.subject, mail.organization] + [n for n, _ in [mail.sender] + mail.to + mail.cc]
        return self.lossy(*texts)

    # --- delivery ---

    def deliver(self, mails):
        """Each message in turn, each delivered before the next is sent, so POP3 serves them in this order."""
        with smtplib.SMTP(self.servers["POCHTA_HOST"], int(self.servers["POCHTA_SMTP_PORT"]), timeout=30) as smtp:
            smtp.login(self.servers["POCHTA_MAIL_USER"], self.servers["POCHTA_MAIL_PASSWORD"])
            for mail in mails:
                before = set(self.messages())
                if mail.write is None:
                    self.snail(mail)
                else:
                    data = re.sub(rb"\r?\n", b"\r\n", mail.write())
                    smtp.sendmail(self.address, [self.address], data)
                self.wait_for_messages(len(before) + 1)
                self.number_delivered()
                if mail.write is None:
                    [path] = set(self.messages()) - before
                    self.snail_sent(mail, path.read_bytes())

    def number_delivered(self):
        # Dovecot numbers the messages a session finds new in the order the
        # folder lists them, which need not be the order they came in: a
        # session after each delivery numbers them one at a time.
        pop = poplib.POP3(self.servers["POCHTA_HOST"], int(self.servers["POCHTA_POP3_PORT"]), timeout=30)
        try:
            pop.user(self.servers["POCHTA_MAIL_USER"])
            pop.pass_(self.servers["POCHTA_MAIL_PASSWORD"])
            pop.stat()
        finally:
            pop.quit()

    def snail(self, mail):
        attachment = self.dir / "вложения" / "Заметки к письму.txt"
        attachment.parent.mkdir(exist_ok=True)
        attachment.write_text("Текст вложения, не для показа.\n", encoding="utf-8")
        password = urllib.parse.quote(self.servers["POCHTA_MAIL_PASSWORD"], safe="")
        user = urllib.parse.quote(self.servers["POCHTA_MAIL_USER"], safe="")
        args = ["s-nail", "-:/", "-Sv15-compat", "-Snosave", "-Sttycharset=utf-8", f"-Ssendcharsets={mail.sendcharset}",
                f"-Smta=smtp://{user}:{password}@{self.servers['POCHTA_HOST']}:{self.servers['POCHTA_SMTP_PORT']}",
                "-Ssmtp-auth=login", "-Sfullnames", "-Sexpandaddr=fail,-all,+addr,failinvaddr",
                f"-Sfrom={mail.sender[0]} <{mail.sender[1]}>", "-s", mail.subject, "-a", str(attachment),
                "-.", self.address]
        # Its own zone, so that its Date line carries an offset to apply.
        env = dict(os.environ, LC_ALL="C.UTF-8", TZ="America/New_York", HOME=str(self.dir))
        done = subprocess.run(args, input=mail.typed.encode(), capture_output=True, env=env, timeout=30)
        if done.returncode != 0:
            raise roundtrip.Failed(f"s-nail ({mail.name}) ended with {done.returncode}: {done.stderr!r}")

    def snail_sent(self, mail, data):
        # The label's date is the one s-nail wrote.
        date = re.search(rb"^Date: (.*?)\r?$", data, re.M)
        mail.date = date.group(1).decode() if date else None
        self.snail_written[mail.name] = data

    # --- the three commands ---

    def fetch_attributes(self, mails):
        self.deliver(mails)
        for mail in mails:
            done = self.pochta("fetch-attributes")
            label = f"{mail.name}: fetch-attributes"
            self.check(f"{label}: status, stderr {done.stderr!r}", done.returncode, 0)
            lines = done.stdout.split(b"\n")
            if len(lines) < 8 or lines[-1] != b"":
                self.failures.append(f"{label}: no seven label lines at the end: {done.stdout!r}")
                continue
            self.check_text(label, mail, b"".join(line + b"\n" for line in lines[:-8]))
            for expected, got in zip(self.labels(mail), lines[-8:-1]):
                self.check(f"{label}: {expected.split(b':')[0].decode()}", got, expected)
            self.check(f"{label}: standard error", done.stderr, NOTE if self.loses(mail, True) else b"")

    def fetch_first(self, mails):
        self.deliver(mails)
        printed = []
        for mail in mails:
            done = self.pochta("fetch-first")
            label = f"{mail.name}: fetch-first"
            self.check(f"{label}: status, stderr {done.stderr!r}", done.returncode, 0)
            self.check_text(label, mail, done.stdout)
            self.check(f"{label}: standard error", done.stderr, NOTE if self.loses(mail, False) else b"")
            printed.append(done.stdout)
        return printed

    def fetch_ten(self, mails, printed):
        for start in range(0, len(mails), 10):
            group, shown = mails[start:start + 10], printed[start:start + 10]
            for old in self.dir.glob("*.txt"):
                old.unlink()
            self.deliver(group)
            done = self.pochta("fetch-ten")
            label = f"fetch-ten of messages {start + 1} to {start + len(group)}"
            self.check(f"{label}: status, stderr {done.stderr!r}", done.returncode, 0)
            self.check(f"{label}: what it printed, as fetch-first printed them", done.stdout, b"".join(shown))
            lossy = any(self.loses(mail, False) for mail in group)
            self.check(f"{label}: standard error", done.stderr, NOTE if lossy else b"")
            for n, (mail, text) in enumerate(zip(group, shown), 1):
                saved = self.dir / f"{n}.txt"
                self.check(f"{mail.name}: {n}.txt holds what fetch-first printed",
                           saved.read_bytes() if saved.exists() else None, text.replace(b"\n", b"\r\n"))
            self.check(f"{label}: no {len(group) + 1}.txt", (self.dir / f"{len(group) + 1}.txt").exists(), False)

    def check_text(self, label, mail, text):
        if mail.html is None:
            self.check(f"{label}: the text", text, self.shown_text(mail))
            return
        # [HTML] What the page reads, line by line; how a table's cells are
        # spaced, and whether a link's address follows it, is left open.
        page = mail.html
        nbsp = self.shown("\u00a0")
        lines = [b" ".join(line.replace(nbsp, b" ").split()) for line in text.split(b"\n")]
        wrong = [f"no line {line!r}" for line in page["lines"] if self.shown(line) not in lines]
        if not any(line.startswith(self.shown(page["link"])) for line in lines):
            wrong.append(f"no line starting with the link {page['link']!r}")
        rows = []
        for row in page["rows"]:
            found = [n for n, line in enumerate(lines) if all(self.shown(cell) in line for cell in row)]
            rows += found[:1]
            if not found:
                wrong.append(f"no line holding the row {row!r}")
        if len(rows) == len(page["rows"]) and rows != sorted(set(rows)):
            wrong.append("the table's rows not on lines of their own, in order")
        wrong += [f"{markup!r} left" for markup in page["never"] if self.shown(markup) in text]
        if wrong:
            self.failures.append(f"{label}: the page's text ({'; '.join(wrong)}):\n    got      {text!r}")

    # --- what the writers wrote ---

    def check_fixtures(self, python, snail):
        """The messages are what they claim to be, so no check passes by a writer's shortcut."""
        written = {mail.name: mail.write() for mail in python}
        wants = {"KOI8-R, Base64": [b'charset="koi8-r"', b"Content-Transfer-Encoding: base64", b"=?koi8-r?b?"],
                 "Shift_JIS, Base64": [b'charset="shift_jis"', b"=?shift_jis?b?"],
                 "ISO-2022-JP, 7 bits": [b'charset="iso-2022-jp"', b"Content-Transfer-Encoding: 7bit"],
                 "GB2312, 8 bits": [b'charset="gb2312"', b"Content-Transfer-Encoding: 8bit", b"=?gb2312?b?"],
                 "Big5, Base64": [b'charset="big5"', b"=?big5?b?"],
                 "windows-1251, quoted-printable, labels in four charsets": [
                     b"Content-Transfer-Encoding: quoted-printable", b"Subject: =?windows-1251?q?",
                     b"To: =?iso-2022-jp?", b"Cc: =?iso-8859-7?", b"Organization: =?koi8-r?"],
                 "a subject in four charsets": [b"=?koi8-r?", b"=?iso-2022-jp?", b"=?iso-8859-7?", b"=?utf-8?"],
                 "attachments with RFC 2231 names": [b"filename*=utf-8''", b"filename*0*=utf-8''",
                                                     b"filename*1*="],
                 "UTF-8 emoji, Base64, a long subject": [b"Subject: =?utf-8?b?"]}
        for name, pieces in wants.items():
            for piece in pieces:
                self.check(f"written by Python ({name}): holds {piece!r}", piece in written[name], True)
        self.check("written by Python (no Date line): no Date", b"\nDate:" in written["no Date line"], False)
        emoji = written["UTF-8 emoji, Base64, a long subject"]
        subject = re.search(rb"^Subject:.*?\n(?=\S)", emoji, re.M | re.S).group(0)
        self.check("written by Python: the long subject in several words", subject.count(b"=?utf-8?") > 1, True)
        for mail in snail:
            data = self.snail_written.get(mail.name, b"")
            want = f"charset={mail.sendcharset}".encode()
            self.check(f"written by s-nail ({mail.name}): {want!r}", want in data, True)
            self.check(f"written by s-nail ({mail.name}): an RFC 2231 file name",
                       re.search(rb"filename\*(0\*)?=utf-8''", data) is not None, True)

    def main(self):
        python, snail = python_mails(), snail_mails()
        mails = python + snail
        self.clear_mailbox()
        try:
            self.fetch_attributes(mails)
            self.check_fixtures(python, snail)
            printed = self.fetch_first(mails)
            self.fetch_ten(mails, printed)
            self.check("the fetches removed every message", len(self.messages()), 0)
        except roundtrip.Failed as failure:
            self.failures.append(str(failure))
        finally:
            self.clear_mailbox()
            shutil.rmtree(self.dir, ignore_errors=True)
        for failure in self.failures:
            print(f"FAILED under {self.locale}: {failure}")
        return 1 if self.failures else 0


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, locale_name = argv[1], argv[2]
    if roundtrip.locale_charset(locale_name) is None:
        print(f"the locale {locale_name} is not installed (scripts/setup.sh test makes it): skipped")
        return SKIPPED
    if shutil.which("s-nail") is None:
        print("s-nail is not installed (scripts/setup.sh test installs it): skipped")
        return SKIPPED
    # The date label is in local time.
    os.environ["TZ"] = "UTC"
    time.tzset()
    started = time.monotonic()
    status = Received(program, locale_name).main()
    print(f"{'passed' if status == 0 else 'failed'} under {locale_name} in {time.monotonic() - started:.1f} s")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
