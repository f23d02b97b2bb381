#!/usr/bin/env python3
"""Fails when a production source of native/ grows past the sizes a reader can hold in mind: a file over
1,000 lines, or a function over 150, so a file or a function that outgrows them is split where it is
written instead of a round later.

  scripts/size_limits.py [NATIVE_DIR]

Tests, fuzzers and the build folder are not production code. A function is counted from the first line
of its declaration (its template line, its return type) to the line of its closing brace, lambdas inside
it included. A function that is one switch whose cases each draw an icon is a table written as code and
may run longer; so may what WAITING lists, which is being split by its owner (each line says whose turn
it is): take it off the list in the change that splits it.
"""
import os
import re
import sys

MOST_FILE_LINES = 1000
MOST_FUNCTION_LINES = 150

# What is still over a limit while its owner splits it, from native/: a file by its path, a function by
# its file and name. Each waits only while it is over: one within the limits again fails the check until
# its line goes, in the change that split it.
# Nothing waits now; the list stays a set (`{}` would make it a dict) for whatever waits next.
WAITING = set()

SKIPPED_FOLDERS = {"tests", "fuzz", "build", "third_party"}
SOURCE_ENDINGS = (".cpp", ".cc", ".c", ".h", ".hpp")


def blank_out(text):
    """The text with comments, string and character literals and preprocessor lines turned to spaces,
    line breaks kept, so braces are only the code's own and line numbers stay true."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = False
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")) \
                or (c in "uUL8" and re.match(r'(?:u8|[uUL])R"', text[i:i + 4]) and (i == 0 or not text[i - 1].isalnum())):
            m = re.match(r'(?:u8|[uUL])?R"([^(\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            close = ")" + m.group(1) + '"'
            end = text.find(close, i + m.end())
            end = n if end < 0 else end + len(close)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j, n - 1) - i + 1))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


FUNCTION_END = re.compile(
    r"\)\s*(?:const\b|noexcept\b(?:\s*\([^()]*\))?|override\b|final\b|mutable\b|volatile\b|&&|&|"
    r"->\s*[\w:<>,\s*&]+?|\s)*$")
INIT_LIST = re.compile(r"\)\s*(?:noexcept\b\s*)?:(?!:)")


def head_kind(head):
    """What a brace at file, namespace or class scope opens, from the text before it since the last
    statement: "scope" (a namespace, a class, an extern block), "function" or "data"."""
    h = " ".join(head.split())
    if re.search(r"\bnamespace\b", h) and "(" not in h:
        return "scope"
    if re.search(r"\bextern\s*$", h):
        return "scope"
    paren = h.find("(")
    keyword = re.search(r"\b(?:class|struct|union)\b", h)
    if keyword and (paren < 0 or keyword.start() < paren and not FUNCTION_END.search(h)):
        return "scope"
    if re.search(r"\benum\b", h):
        return "data"
    if paren >= 0 and re.search(r"(?<![=!<>])=(?!=)", h[:paren]):
        return "data"  # a lambda or an initializer at namespace scope
    if paren >= 0 and INIT_LIST.search(h):
        # A constructor's list: its body follows a member's parenthesis or braces, while a brace right
        # after a member's name is that member's braced initializer.
        return "function" if h.endswith((")", "}")) else "member"
    if paren >= 0 and FUNCTION_END.search(h):
        return "function"
    return "data"


def function_name(head):
    h = " ".join(head.split())
    # The parameter list is the first parenthesis outside template brackets, except operator()'s own.
    h = re.sub(r"operator\s*\(\s*\)", "operator()", h)
    depth = 0
    for k, ch in enumerate(h):
        if ch == "<":
            depth += 1
        elif ch == ">" and depth > 0:
            depth -= 1
        elif ch == "(" and depth == 0 and not h[:k].endswith("operator"):
            m = re.search(r"([~\w:]+(?:<[^()]*>)?(?:operator\(\)|operator\S*)?)\s*$", h[:k])
            return m.group(1) if m else h[:k].strip()
    return h.strip()


def is_icon_switch(name, body):
    """A function drawing icons whose body is mostly one switch: one case an icon, a table written as
    code, which no split would make easier to read."""
    if not re.search(r"icon", name, re.I):
        return False
    m = re.search(r"\bswitch\s*\(", body)
    if not m:
        return False
    start = body.find("{", m.end())
    depth, j = 1, start + 1
    while j < len(body) and depth:
        depth += {"{": 1, "}": -1}.get(body[j], 0)
        j += 1
    return start > 0 and body.count("\n", start, j) >= 0.8 * body.count("\n")


def functions(text):
    """(name, first line, last line, body) of every function of a source text."""
    code = blank_out(text)
    found = []
    stack = []  # what each open brace is: scope, data, function
    head_start = 0
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c == "{":
            kind = head_kind(code[head_start:i]) if all(k == "scope" for k in stack) else "inner"
            if kind == "function":
                depth, j = 1, i + 1
                while j < n and depth:
                    if code[j] == "{":
                        depth += 1
                    elif code[j] == "}":
                        depth -= 1
                    j += 1
                head = code[head_start:i]
                name_at = head_start + len(head) - len(head.lstrip())
                first = code.count("\n", 0, name_at) + 1
                last = code.count("\n", 0, j - 1) + 1
                found.append((function_name(head), first, last, code[i:j]))
                i = j
                head_start = j
                continue
            if kind == "member":
                # A member's braced initializer in a constructor's list: the body comes after it.
                depth, j = 1, i + 1
                while j < n and depth:
                    depth += {"{": 1, "}": -1}.get(code[j], 0)
                    j += 1
                i = j
                continue
            stack.append(kind)
            i += 1
            head_start = i
            continue
        if c == "}":
            if stack:
                stack.pop()
            i += 1
            head_start = i
            continue
        if c == ";" and all(k == "scope" for k in stack):
            head_start = i + 1
        elif c == ":" and all(k == "scope" for k in stack) and re.search(
                r"\b(?:public|private|protected)\s*$", code[head_start:i]):
            head_start = i + 1
        i += 1
    return found


def check(native, waiting=None):
    """The sources over a limit, and the waiting ones that are no longer, as lines to print."""
    waiting = WAITING if waiting is None else waiting
    found, over = [], set()
    for root, dirs, files in os.walk(native):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("."))
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, native).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as fh:
                text = fh.read()
            lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
            if lines > MOST_FILE_LINES:
                over.add(rel)
                if rel not in waiting:
                    found.append(f"{rel}: {lines:,} lines, more than {MOST_FILE_LINES:,}")
            for fname, first, last, body in functions(text):
                length = last - first + 1
                if length <= MOST_FUNCTION_LINES or is_icon_switch(fname, body):
                    continue
                over.add(f"{rel}:{fname}")
                if f"{rel}:{fname}" not in waiting:
                    found.append(f"{rel}:{first}: {fname} has {length} lines, more than {MOST_FUNCTION_LINES}")
    for w in sorted(set(waiting) - over):
        found.append(f"{w}: within the limits now (or gone): take it off the waiting list")
    return found


def main(argv):
    native = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native")
    found = check(native)
    for f in found:
        print(f)
    if found:
        return 1
    waits = f", but {len(WAITING)} waiting to be split: {', '.join(sorted(WAITING))}" if WAITING else ""
    print(f"every file within {MOST_FILE_LINES:,} lines and every function within {MOST_FUNCTION_LINES}{waits}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
