#!/usr/bin/env python3
"""Writes tests/text/charset_cases.h: for each character set the tool knows, a
text and the forms it must take with uuencode=1 (every character beyond
ASCII as its decimal reference), made with Python's codecs, apart from the
tool's own tables. Run it from the project's root; the output is checked
in."""

SETS = [
    ("utf-8", "utf_8"),
    ("windows-1251", "cp1251"),
    ("windows-1252", "cp1252"),
    ("cp866", "cp866"),
    ("koi8-r", "koi8_r"),
    ("iso-8859-1", "latin_1"),
    ("iso-8859-5", "iso8859_5"),
]

def c_string(b):
    out = '"'
    for x in b:
        if x == 0x22 or x == 0x5C:
            out += "\\" + chr(x)
        elif 0x20 <= x < 0x7F:
            out += chr(x)
        else:
            out += '\\x%02X""' % x
    return out + '"'

def refs(text):
    return "".join(c if ord(c) < 0x80 else "&#%d;" % ord(c) for c in text).encode("ascii")

lines = [
    "// Texts in each character set the tool knows and their form with every",
    "// character beyond ASCII as its reference, from Python's codecs. Made by",
    "// scripts/charset_cases.py; do not edit.",
    "#ifndef CHARSET_CASES_H",
    "#define CHARSET_CASES_H",
    "",
    "struct charset_case {",
    "    const char *set, *text, *refs;",
    "};",
    "",
    "const charset_case charset_cases[] = {",
]
for name, codec in SETS:
    if codec == "utf_8":
        text = "a<b>\u00e9\u00df\u0416\u20ac\u2116\U0001F600z"
    else:
        chars = []
        for b in range(0x80, 0x100):
            try:
                chars.append(bytes([b]).decode(codec))
            except UnicodeDecodeError:
                pass
        text = "x" + "".join(chars) + "y"
    raw = text.encode(codec)
    lines.append("    {%s," % c_string(name.encode()))
    lines.append("     %s," % c_string(raw))
    lines.append("     %s}," % c_string(refs(text)))
lines += ["};", "", "#endif", ""]
open("tests/text/charset_cases.h", "w").write("\n".join(lines))
