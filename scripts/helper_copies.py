#!/usr/bin/env python3
"""Fails when a source of the main program defines its own copy of a helper the interface kit or the
shell already gives, so one copy serves every screen and a change to it reaches them all.

  scripts/helper_copies.py [NATIVE_DIR]

Each rule is a definition's shape (or, for the monotonic clock, any reading of it) and the place allowed
to hold it (one file, or a header and its source). Tests may keep their own. The card layer
(native/decklink), which the program links, keeps the clock's rule too.
"""
import os
import re
import sys

# The monotonic clock read by any other name or road (std::chrono, the system call, SDL's ticks): every
# reading of the program's goes through sys::realClock() or shell's steadyClockMs, so one clock serves
# every time-out and stamp; a comment naming it is no reading. It holds in the card layer too, which the
# program links and the card helper shares with it.
MONOTONIC = (re.compile(r"^(?![ \t]*//)[^\n]*?\b(?:steady_clock::now\b|clock_gettime\s*\(\s*CLOCK_MONOTONIC|SDL_GetTicks\w*\s*\()",
                        re.M),
             "app/shell/helpers.cpp", "a private monotonic clock; use sys::realClock() or steadyClockMs")

# The folders walked and the rules each keeps: the program's every rule, the card layer the clock's.
ROOTS = [("app", None), ("decklink", [MONOTONIC])]

RULES = [
    # layout units: kit::units::u
    (re.compile(r"^\s*(?:static\s+|inline\s+)*float\s+u\s*\(\s*float\s+\w+\s*\)\s*\{", re.M), "app/ui/kit/units.h",
     "a private layout unit u(); use kit::units::u"),
    # the font or the current one, with or without a fallback between them: kit::units::font
    (re.compile(r"^\s*(?:static\s+|inline\s+)*ImFont\s*\*\s*fontOr\s*\(\s*ImFont\s*\*\s*\w+\s*(?:,\s*ImFont\s*\*\s*\w+\s*)?\)\s*\{",
                re.M),
     "app/ui/kit/draw.h", "a private fontOr(); use kit::units::font"),
    # the same fallback under another name: kit::units::font
    (re.compile(r"^\s*(?:static\s+|inline\s+)*ImFont\s*\*\s*\w+\s*\(\s*ImFont\s*\*\s*(\w+)\s*\)\s*\{\s*"
                r"return\s+\1\s*\?\s*\1\s*:\s*ImGui::GetFont\(\)\s*;\s*\}", re.M),
     "app/ui/kit/units.h", "a private font fallback; use kit::units::font"),
    # lower case, byte for byte: shell's lowerAscii
    (re.compile(r"^\s*(?:static\s+|inline\s+)*std::string\s+(?:lower|toLower|lowercase)\s*\(\s*(?:const\s+)?std::string", re.M),
     "app/shell/text.h", "a private lower-case helper; use lowerAscii"),
    # white space off both ends: shell's trimSpace
    (re.compile(r"^\s*(?:static\s+|inline\s+)*std::string\s+(?:trim|trimmed)\s*\(\s*(?:const\s+)?std::string", re.M),
     "app/shell/helpers.h", "a private trim; use trimSpace"),
    # a whole file as text: shell's readWholeFile and readFileUpTo
    (re.compile(r"^\s*(?:static\s+|inline\s+)*(?:std::string|bool)\s+(?:readFile|readWhole|readWholeFile|readAll|slurp)\s*\(",
                re.M),
     ("app/shell/helpers.h", "app/shell/helpers.cpp"), "a private whole-file reader; use readWholeFile or readFileUpTo"),
    # a text's width in a font: kit::units::textWidth (ui::textWidth is the same function), or shownWidth
    # for a label as drawn
    (re.compile(r"^\s*(?:static\s+|inline\s+)*float\s+textWidth\s*\(\s*ImFont\s*\*", re.M),
     "app/ui/kit/units.h", "a private textWidth(); use kit::units::textWidth or shownWidth"),
    # the clock in milliseconds: shell's wallClockMs and steadyClockMs
    (re.compile(r"^\s*(?:static\s+|inline\s+)*(?:std::)?(?:u?int64_t|(?:unsigned\s+)?long(?:\s+long)?|double)\s+nowMs\s*\(\s*\)\s*\{",
                re.M),
     "app/shell/helpers.cpp", "a private nowMs(); use wallClockMs or steadyClockMs"),
    # the monotonic clock, above
    MONOTONIC,
    # an input looked up by its id: AppState::inputById
    (re.compile(r"^\s*(?:static\s+|inline\s+)*(?:const\s+)?Input\s*\*\s*inputById\s*\([^;{]*\)\s*(?:const\s*)?\{", re.M),
     "app/session/session_ops.cpp", "a private inputById(); use AppState::inputById"),
    # a text cut to a byte count between characters: shell's cutOnCharacter
    (re.compile(r"^\s*(?:static\s+|inline\s+)*std::string\s+\w+\s*\(\s*(?:const\s+std::string\s*&|std::string_view)\s*(\w+)\s*,"
                r"\s*size_t\s+(\w+)\s*\)\s*\{\n\s*if\s*\(\1\.size\(\)\s*<=\s*\2\)\s*return\s+[^;]+;\n"
                r"(?:\s*//[^\n]*\n)*\s*size_t\s+(\w+)\s*=\s*\2;\n(?:\s*//[^\n]*\n)*"
                r"\s*while\s*\(\3\s*>\s*0\s*&&\s*\(static_cast<unsigned char>\(\1\[\3\]\)\s*&\s*0x[cC]0\)\s*==\s*0x80\)", re.M),
     "app/shell/text.cpp", "a private cut between UTF-8 characters; use cutOnCharacter"),
    # a string member or "" (or a default): shell's jsonStr and jsonStringOr
    (re.compile(r"^(?:static\s+)?std::string\s+\w+\(const (?:nlohmann::)?json& (\w+), const char\* (\w+)(?:, [^)]*)?\) \{\n"
                r"(?:\s*if \(!\1\.is_object\(\)\) return [^;]+;\n)?"
                r"\s*(?:const )?auto it = (?:\1\.is_object\(\) \? )?\1\.find\(\2\)(?: : \1\.end\(\))?;\n"
                r"\s*return (?:\1\.is_object\(\) && )?it != \1\.end\(\) && it->is_string\(\) \? "
                r"it->get<std::string>\(\) : [^;]+;\n\}", re.M),
     "app/shell/json_read.cpp", "a private string-member reader; use jsonStr or jsonStringOr"),
    # a member or a lasting null: shell's jsonMember
    (re.compile(r"^\s*(?:static\s+|inline\s+)*const\s+(?:nlohmann::)?[Jj]son\s*&\s*\w+\s*\(\s*const\s+(?:nlohmann::)?[Jj]son\s*&\s*(\w+)"
                r"\s*,\s*const\s+char\s*\*\s*(\w+)\s*\)\s*\{\n\s*static\s+const\s+(?:nlohmann::)?[Jj]son\s+(\w+);\n"
                r"\s*if\s*\(!\1\.is_object\(\)\)\s*return\s+\3;\n\s*(?:const\s+)?auto\s+it\s*=\s*\1\.find\(\2\);\n"
                r"\s*return\s+it\s*==\s*\1\.end\(\)\s*\?\s*\3\s*:\s*\*it;", re.M),
     "app/shell/json_read.cpp", "a private member-or-null reader; use jsonMember"),
    # a member of one type or a lasting empty one: shell's jsonObjectMember and jsonArrayMember
    (re.compile(r"^\s*(?:static\s+|inline\s+)*const\s+(?:nlohmann::)?[Jj]son\s*&\s*\w+\s*\(\s*const\s+(?:nlohmann::)?[Jj]son\s*&\s*(\w+)"
                r"\s*,\s*const\s+char\s*\*\s*(\w+)\s*\)\s*\{\n\s*static\s+const\s+(?:nlohmann::)?[Jj]son\s+(\w+)\s*=\s*"
                r"(?:nlohmann::)?[Jj]son::(object|array)\(\);\n(?:\s*if\s*\(!\1\.is_object\(\)\)\s*return\s+\3;\n)?"
                r"\s*(?:const\s+)?auto\s+it\s*=\s*\1\.find\(\2\);\n"
                r"\s*return\s+it\s*!=\s*\1\.end\(\)\s*&&\s*it->is_\4\(\)\s*\?\s*\*it\s*:\s*\3;", re.M),
     "app/shell/json_read.cpp", "a private object- or array-member reader; use jsonObjectMember or jsonArrayMember"),
    # the session document's mixer channels, read: session's mixerChannels
    (re.compile(r"find\(\"mixer\"\)[^\n]*\n(?:[^\n]*\n){0,2}\s*(?:const\s+)?auto\s+\w+\s*=\s*\w+->find\(\"channels\"\);",
                re.M),
     "app/session/channel_kinds.cpp", "a private reader of the mixer's channels; use mixerChannels"),
    # letters drawn one by one with a gap after each: the kit's spacedText
    (re.compile(r"AddText\([^\n]*\n\s*\w+\s*\+=\s*[^\n]*(?:CalcTextSizeA|textWidth|measure)\([^\n]*\)(?:\.x)?\s*\+", re.M),
     "app/ui/kit/text.cpp", "a private letter-spaced text painter; use kit::spacedText"),
]


def main(argv):
    native = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native")
    found = []
    for folder, rules in ROOTS:
        for root, dirs, files in os.walk(os.path.join(native, folder)):
            dirs[:] = [d for d in dirs if d not in ("tests", "fuzz")]
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, native)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                for pattern, home, what in rules or RULES:
                    if rel in ((home,) if isinstance(home, str) else home):
                        continue
                    for m in pattern.finditer(text):
                        line = text.count("\n", 0, m.start()) + 1
                        found.append(f"{rel}:{line}: {what}")
    for f in found:
        print(f)
    if found:
        return 1
    print("no private copies of the kit's helpers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
