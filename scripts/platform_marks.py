#!/usr/bin/env python3
"""Draws the destinations' platform marks: a rounded square in the preset's colour with its initials
in white, 64 x 64, one PNG per streaming preset, named after the preset id. Our own plain marks, so a
destination chip shows which preset it streams to.

    python3 scripts/platform_marks.py assets/branding
"""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 64
MARKS = {  # preset id: (colour, initials)
    "tavonel-tv": ("2dd4bf", "TV"), "twitch": ("9146ff", "TW"), "youtube": ("ff0000", "YT"),
    "facebook": ("1877f2", "FB"), "kick": ("53fc18", "K"), "tiktok": ("fe2c55", "TT"),
    "streamingchurch": ("3379b8", "SC"), "restream": ("5c3cf3", "RS"), "custom": ("60a5fa", "CR"),
    "srt": ("f59e0b", "SRT"), "udp": ("10b981", "UDP"), "rtp": ("14b8a6", "RTP"),
}
# 5 x 7 letters, one text row per pixel row.
GLYPHS = {
    "B": ["1110.", "1...1", "1...1", "1111.", "1...1", "1...1", "1111."],
    "C": [".111.", "1...1", "1....", "1....", "1....", "1...1", ".111."],
    "D": ["1110.", "1..1.", "1...1", "1...1", "1...1", "1..1.", "1110."],
    "F": ["11111", "1....", "1....", "1111.", "1....", "1....", "1...."],
    "K": ["1...1", "1..1.", "1.1..", "11...", "1.1..", "1..1.", "1...1"],
    "P": ["1111.", "1...1", "1...1", "1111.", "1....", "1....", "1...."],
    "R": ["1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"],
    "S": [".1111", "1....", "1....", ".111.", "....1", "....1", "1111."],
    "T": ["11111", "..1..", "..1..", "..1..", "..1..", "..1..", "..1.."],
    "U": ["1...1", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
    "V": ["1...1", "1...1", "1...1", "1...1", "1...1", ".1.1.", "..1.."],
    "W": ["1...1", "1...1", "1...1", "1.1.1", "1.1.1", "11.11", "1...1"],
    "Y": ["1...1", "1...1", ".1.1.", "..1..", "..1..", "..1..", "..1.."],
}


def inside_rounded(x, y, radius=12):
    cx = min(max(x + 0.5, radius), SIZE - radius)
    cy = min(max(y + 0.5, radius), SIZE - radius)
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius


def mark(colour, initials):
    r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
    px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if inside_rounded(x, y):
                px[y][x] = (r, g, b, 255)
    scale = 4 if len(initials) <= 2 else 3
    width = len(initials) * 5 * scale + (len(initials) - 1) * scale
    left, top = (SIZE - width) // 2, (SIZE - 7 * scale) // 2
    # Light fills get dark letters, so the initials stay readable.
    ink = (16, 20, 24, 255) if 0.299 * r + 0.587 * g + 0.114 * b > 170 else (255, 255, 255, 255)
    for i, ch in enumerate(initials):
        gx = left + i * 6 * scale
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            px[top + row * scale + dy][gx + col * scale + dx] = ink
    return px


def png(px):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in px)
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "assets/branding")
    out.mkdir(parents=True, exist_ok=True)
    for preset, (colour, initials) in MARKS.items():
        (out / f"{preset}.png").write_bytes(png(mark(colour, initials)))


if __name__ == "__main__":
    main()
