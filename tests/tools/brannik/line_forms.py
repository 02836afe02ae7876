#!/usr/bin/python3
"""Checks that a brannik script is made only of the documented line forms:
line_forms.py FORMS SCRIPT...

FORMS holds one printf format per line, written as the documentation quotes
it (backslash escapes \\n, \\" and \\\\; "%%" stands for "%"); a line of two
double quotes is the empty format, an empty script line. Every format
becomes a pattern (%d any integer, %f a number with six decimals, %g a short
number, %s and %c any text on one line); each script line that the channel
wrote is that format's text followed by a newline. The script must be a
sequence of such lines, whole; the first text that no form explains is
reported."""
import re
import sys


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", '"': '"', "\\": "\\"}.get(text[i + 1], "\\" + text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


CONVERSION = re.compile(r"%%|%[-0-9.]*l?[dfgcs]")


def pattern(form):
    parts, last = [], 0
    for m in CONVERSION.finditer(form):
        parts.append(re.escape(form[last:m.start()]))
        c = m.group(0)
        if c == "%%":
            parts.append("%")
        elif c.endswith("d"):
            parts.append(r"-?\d+")
        elif c.endswith("f"):
            decimals = re.search(r"\.(\d+)", c)
            parts.append(r"-?\d+\.\d{%s}" % (decimals.group(1) if decimals else "6"))
        elif c.endswith("g"):
            parts.append(r"-?\d+(?:\.\d+)?(?:e[-+]\d+)?")
        else:
            parts.append(r"[^\n]*?")
        last = m.end()
    parts.append(re.escape(form[last:]))
    return re.compile("".join(parts) + "\n")


def main():
    forms = ["" if f == '""' else unescape(f) for f in open(sys.argv[1]).read().split("\n") if f]
    patterns = [pattern(f) for f in forms]
    bad = 0
    for path in sys.argv[2:]:
        script = open(path).read()
        pos = 0
        while pos < len(script):
            best = max((p.match(script, pos) for p in patterns), key=lambda m: m.end() if m else -1)
            if best is None or best.end() == pos:
                line = script[pos:script.find("\n", pos)]
                print("%s: no documented form for %r" % (path, line))
                bad += 1
                break
            pos = best.end()
    sys.exit(1 if bad else 0)


main()
