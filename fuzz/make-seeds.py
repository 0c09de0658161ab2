#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/).

Seeds are small, well-formed inputs of each kind, so that the fuzzer starts
at the paths worth exploring instead of finding the formats by chance. Run
again after changing a format; crash inputs kept as regressions live beside
the seeds under names starting with "regress-".
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# ---- text: UTF-8 and GBK, valid and not
texts = {
    "ascii": b"192.168.0.1",
    "utf8-chinese": "办公室 网关".encode("utf-8"),
    "utf8-tags": "a\U000E0001\U000E0065\U000E006E\U000E007Fb".encode("utf-8"),
    "utf8-emoji": "x\U0001F600\uFE0F".encode("utf-8"),
    "utf8-edges": "\u00b7\u2014\u2015\u20ac\u3000\uFEFF\u200B".encode("utf-8"),
    "gbk-chinese": "办公室 网关".encode("gbk"),
    "gbk-euro": b"\x80\xa1\xa4\xa8\x44",
    "gbk-cut": "中".encode("gbk")[:1],
    "invalid-utf8": b"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe4ab",
}
for name, data in texts.items():
    write("fuzz_text", name, data)

# ---- protocol: one of each input message, and some edges
messages = [
    {"t": "mouse", "kind": "down", "hwnd": 4100, "x": 5, "y": -3, "button": "right", "seq": 9},
    {"t": "mouse", "kind": "up", "hwnd": 1, "x": 0, "y": 0},
    {"t": "text", "hwnd": 4100, "text": "中文", "selStart": 1, "selEnd": 3, "seq": 2},
    {"t": "text", "hwnd": 4100, "text": "a\U000E0001b"},
    {"t": "text", "hwnd": 4100, "text": "\U0001F600"},
    {"t": "key", "vk": 9, "shift": True},
    {"t": "select", "hwnd": 4100, "start": 0, "end": 4},
    {"t": "choose", "hwnd": 4100, "index": 2, "seq": 9007199254740991},
]
for i, m in enumerate(messages):
    write("fuzz_protocol_input", "msg-%d-%s" % (i, m["t"]), json.dumps(m, ensure_ascii=(i % 2 == 0)))
write("fuzz_protocol_input", "deep", "[" * 10 + "]" * 10)
write("fuzz_protocol_input", "escapes", r'{"t":"text","hwnd":1,"text":"\ud83d\ude00\u0000\"\\"}')

# ---- DHCP lease records, resolver files, DNS state
write("fuzz_dhcp_lease", "lease-bound",
      "reason=BOUND\nip_address=10.7.0.50\nsubnet_cidr=24\nsubnet_mask=255.255.255.0\n"
      "routers=10.7.0.1 10.7.0.2\ndomain_name_servers=10.7.0.1 8.8.8.8 10.7.0.1\n")
write("fuzz_dhcp_lease", "lease-renew-mask", "reason=RENEW\r\nip_address=172.16.3.4\r\nsubnet_mask=255.255.240.0\r\n")
write("fuzz_dhcp_lease", "lease-expire", "reason=EXPIRE\nip_address=10.0.0.9\nsubnet_cidr=8\n")
write("fuzz_dhcp_lease", "resolv",
      "# Written by the velk TCP/IP adapter service.\nsearch lan\nnameserver 10.0.0.1\n"
      "options edns0\n nameserver\t1.1.1.1 \n")
write("fuzz_dhcp_lease", "dns-state", "fixed\n10.0.0.1\n10.0.0.2\n")
write("fuzz_dhcp_lease", "dns-auto", "auto\n")
write("fuzz_dhcp_lease", "quad", "255.255.255.255")


# ---- configuration store: payloads (mode 0), raw files (mode 1), flips (mode 2)
def text(b):
    if isinstance(b, str):
        b = b.encode("gbk")
    return struct.pack("<I", len(b)) + b


def section(name, entries, deleted=None):
    out = text(name) + struct.pack("<I", len(entries))
    for k, v in entries:
        out += text(k) + text(v)
    if deleted:
        out += b"\x01" + text(deleted[0]) + struct.pack("<I", deleted[1])
    else:
        out += b"\x00"
    return out


def payload(sections):
    return struct.pack("<I", len(sections)) + b"".join(sections)


p1 = payload([section("TcpipConfig", [("办公室", "IP=10.0.0.5,MASK=255.255.255.0"), ("家", "DHCP=1")])])
p2 = payload([section("A", [("k", "v")], deleted=("gone", 1)), section("B", [("=[],", "\0\n")])])
p3 = payload([])
write("fuzz_config_store", "payload-one-section", b"\x00" + p1)
write("fuzz_config_store", "payload-deleted-key", b"\x00" + p2)
write("fuzz_config_store", "payload-empty", b"\x00" + p3)
header = b"VELKCFG\x1a" + struct.pack("<I", 1)
write("fuzz_config_store", "raw-header-only", b"\x01" + header)
write("fuzz_config_store", "raw-truncated", b"\x01" + header + b"\x00" * 30)
write("fuzz_config_store", "raw-newer", b"\x01" + b"VELKCFG\x1a" + struct.pack("<I", 2) + b"\x00" * 40)
write("fuzz_config_store", "raw-version-0", b"\x01" + b"VELKCFG\x1a" + struct.pack("<I", 0) + b"\x00" * 40)
write("fuzz_config_store", "raw-other-file", b"\x01[TcpipConfig]\nname=value\n")
write("fuzz_config_store", "flip-nonce", b"\x02" + struct.pack("<H", 20) + b"\x01" + p1)
write("fuzz_config_store", "flip-tag", b"\x02" + struct.pack("<H", 0xFFFF) + b"\x80" + p2)
write("fuzz_config_store", "flip-magic", b"\x02" + struct.pack("<H", 3) + b"\x20" + p3)
