#!/usr/bin/env python3
"""Writes tool/text/codepage_tables.cpp: for each single-byte code page the tool
knows, the Unicode code point of every byte from 0x80 to 0xFF (0 where the
code page defines none), taken from the Unicode mapping tables that
Python's codecs carry. Run it from the project's root; the output is
checked in, so that the tool's tables are the same data on every system."""
import codecs

PAGES = [
    ("windows-1251", "cp1251"),
    ("windows-1252", "cp1252"),
    ("cp866", "cp866"),
    ("koi8-r", "koi8_r"),
    ("iso-8859-1", "latin_1"),
    ("iso-8859-5", "iso8859_5"),
]

def row(codec):
    out = []
    for b in range(0x80, 0x100):
        try:
            out.append(ord(bytes([b]).decode(codec)))
        except UnicodeDecodeError:
            out.append(0)
    return out

lines = [
    "// The single-byte code pages: the Unicode code point of each byte from",
    "// 0x80 to 0xFF, 0 where the code page defines none. Made by",
    "// scripts/codepages.py from the Unicode mapping tables; do not edit.",
    '#include "charset.h"',
    "",
    "const codepage codepages[] = {",
]
for name, codec in PAGES:
    r = row(codec)
    lines.append('    {"%s",' % name)
    lines.append("     {")
    for i in range(0, 128, 8):
        lines.append("         " + ", ".join("0x%04X" % v for v in r[i:i + 8]) + ",")
    lines.append("     }},")
lines.append("};")
lines.append("")
lines.append("const int codepage_count = sizeof(codepages) / sizeof(codepages[0]);")
open("tool/text/codepage_tables.cpp", "w").write("\n".join(lines) + "\n")
