#!/usr/bin/env python3
"""Independent reference for the folder fingerprint test: prints the values that
addons_fingerprint_test.cpp keeps. Written from the hash's definition, not from the C++."""

M = 0x5BD1E995
MASK = 0xFFFFFFFF


def murmur2(data: bytes, seed: int = 1) -> int:
    data = bytes(b for b in data if b not in (9, 10, 13, 32))
    length = len(data)
    h = (seed ^ length) & MASK
    whole = length - length % 4
    for i in range(0, whole, 4):
        k = int.from_bytes(data[i:i + 4], "little")
        k = (k * M) & MASK
        k ^= k >> 24
        k = (k * M) & MASK
        h = (h * M) & MASK
        h ^= k
    tail = data[whole:]
    if len(tail) == 3:
        h ^= tail[2] << 16
    if len(tail) >= 2:
        h ^= tail[1] << 8
    if len(tail) >= 1:
        h ^= tail[0]
        h = (h * M) & MASK
    h ^= h >> 13
    h = (h * M) & MASK
    h ^= h >> 15
    return h


def combine(contents):
    hashes = sorted(murmur2(c) for c in contents)
    return murmur2("".join(str(h) for h in hashes).encode())


# The files of the fixture folder that take part (see the C++ test for the tree).
FOO_TOC = b"## Title: Foo\n## Interface: 110200\nCore.lua\nUI\\Main.xml\nlibs\\aceGUI\\aceGUI.xml\nMissing.lua\n"
FOO_VANILLA_TOC = b"## Title: Foo\r\nCore.lua\r\n#Skipped.lua\r\n"
CORE = b"local a = 1\r\nprint(a)\n"
MAIN_XML = (b"<Ui>\n  <Script file='Frames.lua'/>\n  <include FILE=\"..\\..\\..\\WTF\\Config.wtf\"/>\n"
            b"  <Script file=\"/etc/hostname\"/>\n  <Script file=\"Frames.lua\"/>\n</Ui>\n")
FRAMES = b"Frames = {}\n"
ACE_XML = b"<Ui><Script file=\"AceGUI.lua\"/></Ui>"
ACE = b"AceGUI = LibStub and 1\n"
BINDINGS = b"<Bindings>\n\t<Include file=\"Bind.lua\"/>\n</Bindings>\n"
BIND = b"BINDING_HEADER_FOO = 'Foo'\n"

if __name__ == "__main__":
    for text in [b"", b"ab", b"a b\r\n", b"abc", b"abcd", b"hello world", b"The quick brown fox jumps"]:
        print(repr(text), murmur2(text))
    print("5 and 12 combine as", murmur2(b"512"))
    print("folder", combine([FOO_TOC, FOO_VANILLA_TOC, CORE, MAIN_XML, FRAMES, ACE_XML, ACE, BINDINGS, BIND]))
    print("toc only", combine([b"## Title: Solo\n"]))
