#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/: a few small inputs per target, each a valid case
or a near miss. Run it after changing an input format; the files it writes are committed."""
import json
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def word_sum(data):
    total = 0
    for i in range(0, len(data), 2):
        total += data[i] | ((data[i + 1] << 8) if i + 1 < len(data) else 0)
        if total > 0xFFFF:
            total = (total & 0xFFFF) + 1
    return total


def container(version, date=None, pair=None, data=b"", bad_checksum=False):
    body = struct.pack("<H", len(version)) + version
    flags = 0
    if date is not None:
        body += struct.pack("<H", len(date)) + date
        flags |= 1 << 31
    if pair is not None:
        body += struct.pack("<II", *pair)
        flags |= 1 << 30
    body += data
    size = 6 + len(body)
    raw = bytearray(struct.pack("<IH", size | flags, 0) + body)
    n = size & 0xFFFF
    total = word_sum(raw[: min(n, 4)]) + (word_sum(raw[6:n]) if n > 6 else 0)
    if total > 0xFFFF:
        total = (total & 0xFFFF) + 1
    struct.pack_into("<H", raw, 4, total ^ (1 if bad_checksum else 0))
    return bytes(raw)


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def envelope(command, payload):
    body = b"\xfe\xff\xff\xff\xff" + struct.pack("<H", len(payload) + 10) + bytes([command]) + payload
    return body + struct.pack("<H", crc16(body))


def frame(length, code, sector=10, address=0, payload=b"", header_size=14):
    return struct.pack("<HHHHIH", length, header_size, code, sector, address, 0) + payload


def reply(data, claim=False):
    return bytes([1 if claim else 0]) + struct.pack("<H", len(data)) + data


def request(choice, sends=0, sector=0, address=0, payload=None, replies=()):
    out = bytes([choice, sends, sector]) + struct.pack("<I", address)
    if payload is not None:
        out += struct.pack("<H", len(payload)) + payload
    return out + b"".join(replies)


def seeds():
    text = frame(24, 0x80, payload=b"VLKS-8.50\0")
    yield "image", {
        "plain": container(b"VLKS-8.50", data=bytes(range(64))),
        "date-pair": container(b"VLBT-2.03b", b"12.3.2024 10:20:30", (0x08004000, 7), bytes(32)),
        "bad-date": container(b"VLKS-9.01", b"31.2.2024 1:2:3", None, b"\xff" * 16),
        "bad-checksum": container(b"VLKS-8.50", data=b"\x01\x02", bad_checksum=True),
        "cut-short": container(b"VLKS-8.50", b"1.1.2020 0:0:0", (1, 2))[:14],
    }
    yield "envelope", {
        # The first byte is the link's mode (0: a well-behaved link), then the reply.
        "serial": b"\x00" + envelope(0x0A, bytes(4) + struct.pack("<I", 123456)),
        "start": b"\x00" + envelope(0xEF, bytes(4)),
        "start-no-open": b"\x01" + envelope(0xEF, bytes(4)),
        "short-write": b"\x02" + envelope(0x0A, bytes(4) + struct.pack("<I", 99)),
        "claims-more": b"\x04" + envelope(0x0A, bytes(4) + struct.pack("<I", 7)),
    }
    yield "replies", {
        "firmware-version": request(0x00, replies=[reply(text)]),
        "bootloader-vlbt": request(0x11, replies=[reply(frame(24, 0x80, payload=b"BSQA-1.04"))]),
        "processor-id": request(0x02, replies=[reply(frame(18, 0x80, payload=b"\x37\x3f\x01\x26"))]),
        "erase-retry": request(0x03, sends=1, sector=3, address=0x4000,
                               replies=[reply(b""), reply(frame(14, 0x80, 3, 0x4000))]),
        "write-protected": request(0x24, sector=5, address=0x8000, payload=bytes(range(48)),
                                   replies=[reply(frame(14, 0x83, 5, 0x8000))]),
        "finish": request(0x05, replies=[reply(frame(14, 0x80))]),
        "compat-claims": request(0x08, payload=b"VLKS-9.00",
                                 replies=[reply(frame(14, 0x8B), claim=True)]),
        "sd-compat": request(0x09, address=0x11223344, replies=[reply(frame(14, 0x88))]),
    }
    yield "version", {
        "plain": b"VLKS-8.50",
        "suffix": b"BSQA-1.04rc \r\n",
        "unknown": b"Unknown",
        "nul": b"VLBT-2.3\0junk",
        "no-family": b"-1.2",
    }
    yield "settings", {
        "full": b"\xef\xbb\xbf[COMMON]\r\nLanguage=English\r\nMainForm=10,20,800,600,1,150,0,1,0,0,1,0\r\n"
                b"LastFile=/home/u/fw/vlks-8.50.vlf\r\n[FILES]\r\n0=/home/u/fw/a.vlf\r\n1=/tmp/b.vlf\r\n",
        "odd": b"[files]\n 1 = second \n0=first\n;0=comment\n[common]\nmainform=-5,x\nLastFile=a\rb\n",
        "empty": b"",
        "no-sections": b"MainForm=1,2,3,4\nLastFile=\n[",
    }
    # Device count, then per device: flags, product, serial, product id, attributes, link.
    yield "sysfs_listing", {
        "one": bytes([1, 0, 9]) + b"Velistrom" + bytes([4]) + b"1001" + b"\x01\x60"
               + b"\x00\x00\x00\x00\x00",
        "dual": bytes([1, 8, 4]) + b"Dual" + bytes([2]) + b"FT" + b"\x10\x60"
                + b"\x01 2\x00\x00\x00\x00\x00\x00\x00\x01zz\x00\x00\x00\x00\x00\x00\x00",
        "odd": bytes([3, 1, 0, 0, 0, 0, 2, 3, 0xFF, 0xFE, 0, 1, 1, 0, 0, 0, 0, 1,
                      6, 0, 3]) + b"a/b" + bytes([5]) + b"x\x1b[2J" + b"\x00\x00\x01\x01\x01\x01\x02",
        "empty": b"",
    }
    rig = {
        "output": "",
        "devices": [
            {"channel": "ftdi", "serial": "1001", "mode": "application", "processorId": 1879585601},
            {"channel": "usb", "serial": "1002", "mode": "bootloader", "processorId": "0x70083341"},
            {"channel": "com", "serial": "1003", "mode": "bootloader", "writeMs": 10,
             "faults": {"silent": True, "only": [2], "times": 1}},
        ],
    }
    yield "rig_json", {
        "three": json.dumps(rig, indent=1).encode(),
        "empty": b"{}",
        "unknown-key": b'{"devices": [{"channel": "usb", "colour": 1}]}',
        "not-json": b'{"devices": [',
    }


def main():
    for target, files in seeds():
        folder = ROOT / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
