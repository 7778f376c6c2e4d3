#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the vectors of the unit tests.

Run it from anywhere after changing the vectors here; the files it writes are committed. It
never removes a file, so the RTF engineer's seeds in corpus/rtf and any finding kept as a seed
stay. The input layouts are the ones described at the top of each target's source.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def packet(kind, body=b""):
    return le32(kind) + le32(len(body)) + body


def write(corpus, name, data):
    folder = os.path.join(HERE, "corpus", corpus)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Packet types.
WELCOME, SEND_MSG_ACK, PING, LOGIN_FAILED, DISCONNECTING = 0x01, 0x05, 0x08, 0x09, 0x0B
ADD_NOTIFY, REMOVE_NOTIFY, NOTIFY_FIRST, NOTIFY_LAST, LIST_EMPTY = 0x0D, 0x0E, 0x0F, 0x10, 0x12
SEND_MSG80, RECV_MSG80, LOGIN80, LOGIN80_OK = 0x2D, 0x2E, 0x31, 0x35
STATUS80, NOTIFY_REPLY80, NEW_STATUS80 = 0x36, 0x37, 0x38

BLACK_TEXT = bytes.fromhex("020600000008000000")

# --- rozmowca: byte 0 % 9 = n, n read sizes (0 = the server closes), then the stream ---------


def status_record(uid, status, image, description, size=None):
    size = len(description) if size is None else size
    return le32(uid) + le32(status) + bytes(10) + bytes([image]) + bytes(5) + le32(size) + description


def recv_message(sender, time, html, plain, attributes, seq=0):
    offset_plain = 24 + len(html) + 1
    offset_attributes = offset_plain + len(plain) + 1
    return (le32(sender) + le32(seq) + le32(time) + le32(8) + le32(offset_plain)
            + le32(offset_attributes) + html + b"\0" + plain + b"\0" + attributes)


def stream(*sizes):
    return bytes([len(sizes)]) + bytes(sizes)


login_flow = (packet(WELCOME, bytes.fromhex("78563412")) + packet(LOGIN80_OK)
              + packet(NOTIFY_REPLY80, status_record(1234, 0x4104, 0x20, b"opis")
                       + status_record(11, 0x02, 0, b""))
              + packet(STATUS80, status_record(11, 0x4003, 0, b"busy"))
              + packet(RECV_MSG80, recv_message(77, 86400, b"\xc4\x85 <b>", b"\xb9 <b>", BLACK_TEXT))
              + packet(SEND_MSG_ACK, le32(2) + le32(42) + le32(0)))
write("rozmowca", "login-flow", stream() + login_flow)
write("rozmowca", "login-flow-1-byte-reads", stream(1) + login_flow)
write("rozmowca", "login-flow-split-in-header", stream(5, 13, 200) + login_flow)
write("rozmowca", "login-flow-closed-midway", stream(100, 0) + login_flow)

ack = packet(SEND_MSG_ACK, le32(0) + le32(42) + le32(0))
failed = packet(LOGIN_FAILED)
disconnecting = packet(DISCONNECTING, b"ignored body")
write("rozmowca", "two-packets-one-read", stream() + failed + disconnecting)
write("rozmowca", "two-and-a-half-packets", stream(5, 16, 6) + ack + failed + ack)
write("rozmowca", "unknown-type", stream() + packet(0x07, b"whatever") + failed)
write("rozmowca", "login-ok-with-body", stream() + packet(LOGIN80_OK, b"\x01" * 40))
write("rozmowca", "welcome-longer", stream() + packet(WELCOME, bytes.fromhex("78563412aabbcc")))
write("rozmowca", "welcome-short", stream() + packet(WELCOME, b"\x01\x02\x03") + ack)
write("rozmowca", "oversize-body", stream() + le32(RECV_MSG80) + le32(1024 * 1024 + 1))

record1234 = le32(1234) + le32(0x02) + bytes(16) + le32(0)
message_head = le32(5) + le32(0) + le32(0) + le32(8) + le32(26) + le32(27) + b"a\0\0"
malformed = {
    "ack-8-bytes": packet(SEND_MSG_ACK, le32(0) + le32(42)),
    "status80-short": packet(STATUS80, record1234[:27]),
    "recv-short": packet(RECV_MSG80, bytes(23)),
    "recv-plain-past-end": packet(RECV_MSG80, le32(5) + le32(0) + le32(0) + le32(8) + le32(26)
                                  + le32(25) + b"a"),
    "recv-attributes-past-end": packet(RECV_MSG80, le32(5) + le32(0) + le32(0) + le32(8)
                                       + le32(25) + le32(27) + b"a"),
    "conference-count-cut": packet(RECV_MSG80, message_head + b"\x01\x02\x00"),
    "conference-fewer-numbers": packet(RECV_MSG80, message_head + b"\x01" + le32(2) + le32(1111)),
    "notify-reply-second-head-cut": packet(NOTIFY_REPLY80, record1234 + record1234[:20]),
    "notify-reply-description-past-end": packet(
        NOTIFY_REPLY80, record1234 + le32(1234) + le32(0x02) + bytes(16) + le32(10) + b"abc"),
}
for name, bytes_ in malformed.items():
    write("rozmowca", "malformed-" + name, stream() + bytes_ + ack)

messages = {
    "conference": recv_message(77, 0, b"hej", b"hej",
                               b"\x01" + le32(2) + le32(1111) + le32(2222) + BLACK_TEXT),
    "conference-0": recv_message(77, 0, b"a", b"b", b"\x01" + le32(0) + b"xyz"),
    "conference-option-later": recv_message(77, 0, b"a", b"b", b"\x02\x01" + le32(1)),
    "negative-time": recv_message(77, 0xFFFFFFFF, b"a", b"b", b""),
    "offsets-at-end": le32(77) + le32(1) + le32(0) + le32(8) + le32(27) + le32(27) + b"abc",
}
for name, body in messages.items():
    write("rozmowca", "message-" + name, stream() + packet(RECV_MSG80, body))

statuses = {
    "bits-8-and-14": status_record(1234, 0x4104, 0x20, b"opis"),
    "zero-in-description": status_record(5, 0x8003, 0, b"0123456789\0tail"),
    "utf8": status_record(5, 0x4014, 0, b"\xc4\x85\xe4\xb8\xad"),
    "cut-in-character": status_record(5, 0x4002, 0, b"ab\xc4"),
    "unknown-code": status_record(5, 0x77, 0, b""),
    "do-not-disturb": status_record(22, 0x21, 0, b""),
}
for name, body in statuses.items():
    write("rozmowca", "status-" + name, stream() + packet(STATUS80, body))
write("rozmowca", "notify-reply-many", stream() + packet(
    NOTIFY_REPLY80, b"".join(status_record(u, 0x4002, 0, b"x" * 5) for u in (1234, 11, 22, 5))))

# --- locator: byte 0 % 9 = n, n read sizes (0 = the server closes), then the response --------

body = b"0 0 10.0.0.1:8074 10.0.0.1"
replies = {
    "content-length": (b"HTTP/1.1 200 OK\r\nContent-Length: 26\r\n\r\n" + body + b"garbage after", ()),
    "chunked": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n" + body[:4]
                + b"\r\n16;x=y\r\n" + body[4:] + b"\r\n0\r\n\r\n", (7, 3)),
    "chunked-trailers": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n" + body
                         + b"\r\n0\r\nX-T: 1\r\n\r\n", ()),
    "close": (b"HTTP/1.0 200 OK\r\n\r\n" + body + b"\r\n", (50, 0)),
    "long-headers": (b"HTTP/1.1 200 OK\r\nX-Padding: " + b"p" * 400
                     + b"\r\nContent-Length: 26\r\n\r\n" + body, (255,)),
    "no-blank-line": (body, (0,)),
    "cut-short": (b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0 0 1.2.3.4:1 1.2.3.4", (0,)),
    "one-word": (b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n127.0.0.1", ()),
    "colon-after-space": (b"HTTP/1.0 200 OK\r\n\r\n0 0 127.0.0.1 127.0.0.1:8074", (0,)),
    "port-not-a-number": (b"HTTP/1.0 200 OK\r\n\r\n0 0 1.2.3.4:80x 1.2.3.4", (0,)),
    "control-characters": (b"HTTP/1.0 200 OK\r\n\r\n\r\n\t 0 1.2.3.4:443 host.example \x01\r\n", (0,)),
    "zero-byte": (b"HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n"
                  b"0 1.2.3.4:8074 1.2.3.4\0 9.9.9.9:1 9.9.9.9", ()),
    "chunk-size-near-2-63": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"7ffffffffffffffe\r\n0 0 1.2.3.4:1 1.2.3.4\r\n0\r\n\r\n", ()),
}
for name, (reply, sizes) in replies.items():
    write("locator", name, stream(*sizes) + reply)

# --- settings: the file's bytes --------------------------------------------------------------

settings = {
    "switches-101": b"Jestem\r\n1234\r\n\r\nopis\r\n1\r\n0\r\n1\r\n",
    "blanks-before-digits": b"a\r\nb\r\n\r\nd\r\n   1\r\n \t0\r\n\x01\x1f 1\r\n",
    "empty-lines-before-switch": b"a\r\nb\r\n\r\nd\r\n\r\n\r\n1\r\n\r\n0\r\n\n\n1\r\n",
    "rest-of-switch-line": b"a\r\nb\r\n\r\nd\r\n1 0 0\r\n0\t1\r\n1 x\r\n",
    "32-character-switch": b"a\r\nb\r\n\r\nd\r\n000000000000000000000000000000001\r\n1\r\n1\r\n",
    "signs": b"a\r\nb\r\n\r\nd\r\n+1\r\n-1\r\n01\r\n",
    "lf-line-ends": b"a\nb\nc\nd\n1\n1\n1\n",
    "lone-cr": b"a\rb\r\nn\r\n\r\nd\r\n0\r\n0\r\n0\r\n",
    "no-final-line-end": b"a\r\nb\r\n\r\nd\r\n1\r\n1\r\n1",
    "cp1250": b"za\xbf\xf3\xb3\xe6\r\n1\r\n\r\ng\xea\x9cl\xb9\r\n0\r\n0\r\n0\r\n",
    "letter-in-line-5": b"a\r\nb\r\n\r\nd\r\nx\r\n1\r\n1\r\n",
    "out-of-range": b"a\r\nb\r\n\r\nd\r\n1\r\n99999999999\r\n1\r\n",
    "password-line": b"a\r\n1\r\n{hqul\r\nd\r\n0\r\n0\r\n0\r\n",
    "multi-line-text": b"Automat: Chwilowo mnie nie ma \r\n42\r\n\r\nopis\r\n1\r\n0\r\n1\r\n"
                       b"Trans=Automat: Chwilowo mnie nie ma \\r\\nprzy \\r\\nkompie:) zaraz wracam\r\n",
    "extra-line-after-notes": b"a\r\n1\r\n\r\nd\r\n0\r\n0\r\n0\r\n\r\nnote\r\nTrans=a\\nb\r\n",
    "extra-line-unknown-escape": b"a\r\n1\r\n\r\nd\r\n0\r\n0\r\n0\r\nTrans=a\\tb\\nc\r\n",
    "extra-line-backslashes": b"C:\\dir\\\r\n1\r\n\r\nd\r\n0\r\n0\r\n0\r\n"
                              b"Trans=C:\\\\dir\\\\\\r\\n\\\\\\\\ \\\\r \\\\n \\\\\r\n",
}
for name, data in settings.items():
    write("settings", name, data)

# --- ggserver: records h (client h & 3, action h >> 2), see ggserver_fuzzer.cpp ---------------


def send(client, data):
    out = b""
    while True:
        piece, data = data[:255], data[255:]
        out += bytes([client, len(piece)]) + piece
        if not data:
            return out


def login(client, account, status_index=0, wrong=False):
    return bytes([62 << 2 | client, account | (8 if wrong else 0) | status_index << 4])


def close(client):
    return bytes([60 << 2 | client])


def reconnect(client):
    return bytes([61 << 2 | client])


def message_body(to, seq, html, plain, attributes=BLACK_TEXT):
    offset_plain = 20 + len(html) + 1
    offset_attributes = offset_plain + len(plain) + 1
    return (le32(to) + le32(seq) + le32(8) + le32(offset_plain) + le32(offset_attributes) + html
            + b"\0" + plain + b"\0" + attributes)


def status_body(status, description=b""):
    return le32(status) + le32(1) + le32(len(description)) + description


def notify_body(numbers):
    return b"".join(le32(u) + b"\x03" for u in numbers)


def login_body(uid, hash_, status, description=b"", hash_type=2):
    return (le32(uid) + b"pl" + bytes([hash_type]) + hash_[:64].ljust(64, b"\0") + le32(status)
            + le32(1) + le32(0x17) + bytes(12) + b"\xff\x64" + le32(33)
            + b"Gadu-Gadu Client build 8.0.0.7669" + le32(len(description)) + description)


two_online = login(0, 0) + login(1, 1) + send(0, packet(NOTIFY_LAST, notify_body([1002, 1003])))
write("ggserver", "message-online", two_online
      + send(0, packet(SEND_MSG80, message_body(1002, 1, b"dzie\xc5\x84 dobry", b"dzie\xf1 dobry"))))
write("ggserver", "message-kept-for-offline", login(0, 0)
      + send(0, packet(SEND_MSG80, message_body(1003, 7, b"a", b"a")))
      + send(0, packet(SEND_MSG80, message_body(9999, 8, b"b", b"b"))) + login(2, 2))
write("ggserver", "status-changes", two_online + send(1, packet(NOTIFY_LAST, notify_body([1001])))
      + send(1, packet(NEW_STATUS80, status_body(0x4003, b"zaraz")))
      + send(1, packet(NEW_STATUS80, status_body(0x8002)))
      + send(1, packet(NEW_STATUS80, status_body(0x14)))
      + send(1, packet(NEW_STATUS80, status_body(0x15 | 0x4000, b"pa"))))
write("ggserver", "notify-in-parts", login(0, 0) + login(1, 1)
      + send(0, packet(NOTIFY_FIRST, notify_body([1002])))
      + send(0, packet(NOTIFY_LAST, notify_body([1003, 1004])))
      + send(0, packet(ADD_NOTIFY, notify_body([1001])))
      + send(0, packet(REMOVE_NOTIFY, notify_body([1003])))
      + send(0, packet(LIST_EMPTY)) + send(0, packet(PING)))
write("ggserver", "friends-only", login(0, 0, status_index=2) + login(1, 1)
      + send(1, packet(NOTIFY_LAST, notify_body([1001])))
      + send(0, packet(NOTIFY_LAST, notify_body([1002]))))
write("ggserver", "invisible", login(0, 0, status_index=4) + login(1, 1)
      + send(1, packet(NOTIFY_LAST, notify_body([1001]))))
write("ggserver", "second-login-same-number", login(0, 0) + login(1, 0))
write("ggserver", "wrong-password-and-unknown-number", login(0, 0, wrong=True) + login(1, 4)
      + reconnect(0) + login(0, 0))
write("ggserver", "close-and-reconnect", two_online + close(1)
      + send(0, packet(SEND_MSG80, message_body(1002, 1, b"x", b"x"))) + reconnect(1) + login(1, 1))
write("ggserver", "packets-split", login(0, 0) + b"".join(
    send(0, bytes([b])) for b in packet(SEND_MSG80, message_body(1001, 1, b"me", b"me"))))

any_hash = b"h" * 20
bad_version = bytearray(login_body(1001, any_hash, 0x02))
bad_version[97:101] = le32(34)
before_login = {
    "message-before-login": packet(SEND_MSG80, message_body(1002, 1, b"a", b"a")),
    "login-cut-short": packet(LOGIN80, login_body(1001, any_hash, 2)[:100]),
    "login-version-past-body": packet(LOGIN80, bytes(bad_version)),
    "login-unknown-status": packet(LOGIN80, login_body(1001, any_hash, 0x07)),
    "login-wrong-hash": packet(LOGIN80, login_body(1001, any_hash, 0x02, b"opis")),
    "oversize-header": le32(SEND_MSG80) + le32(1024 * 1024 + 1),
}
for name, data in before_login.items():
    write("ggserver", name, send(0, data))
after_login = {
    "oversize-header-after-login": le32(0x99) + le32(0xFFFFFFFF),
    "second-login": packet(LOGIN80, login_body(1001, any_hash, 2)),
    "message-head-cut": packet(SEND_MSG80, message_body(1002, 1, b"a", b"a")[:19]),
    "message-offsets-past-body": packet(SEND_MSG80, message_body(1002, 1, b"abc", b"abc")[:27]),
    "status-description-past-body": packet(NEW_STATUS80, status_body(2, b"opis")[:15]),
    "status-unknown-bits": packet(NEW_STATUS80, status_body(0x20002)),
    "notify-broken-entries": packet(NOTIFY_LAST, notify_body([1002]) + b"xy"),
    "unknown-packet": packet(0x99, b"\x01" * 10),
}
for name, data in after_login.items():
    write("ggserver", name, login(0, 0) + send(0, data) + send(1, packet(PING)))
