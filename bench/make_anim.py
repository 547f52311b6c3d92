#!/usr/bin/env python3
"""Writes a FORM ANIM of N frames of W x H pixels, 4 planes, for timing:
frame 1 a plain BODY, every later frame a method 5 delta (double
buffered, interleave 0) that changes one byte of one plane, so the file
costs little to read and every frame differs from the one before it.

    python3 bench/make_anim.py OUT [FRAMES] [WIDTH] [HEIGHT]
"""
import struct
import sys


def chunk(cid, data):
    out = cid + struct.pack(">I", len(data)) + data
    return out + b"\0" if len(data) % 2 else out


def form(ftype, *chunks):
    return chunk(b"FORM", ftype + b"".join(chunks))


def main():
    out = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    width = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    height = int(sys.argv[4]) if len(sys.argv) > 4 else 32
    planes = 4
    plane_row = (width + 15) // 16 * 2
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, 0, 0, 0, 0, 10, 11, width, height)
    cmap = bytes((i * 17, 255 - i * 17, (i * 53) & 255)[c] for i in range(16) for c in range(3))
    body = bytes(((y * 7 + p * 3 + x) & 255) for y in range(height) for p in range(planes) for x in range(plane_row))
    members = [form(b"ILBM", chunk(b"BMHD", bmhd), chunk(b"CMAP", cmap), chunk(b"BODY", body))]
    for k in range(2, frames + 1):
        anhd = struct.pack(">BBHHhhIIBBI16x", 5, 0, width, height, 0, 0, 0, 1, 0, 0, 0)
        column = k % plane_row
        row = k % height
        lists = b""
        for x in range(plane_row):
            if x == column:
                # Skip to the row, then one value.
                lists += bytes([2, row, 0x81, k & 255]) if row else bytes([1, 0x81, k & 255])
            else:
                lists += b"\0"
        pointers = struct.pack(">I", 64) + b"\0" * 60
        members.append(form(b"ILBM", chunk(b"ANHD", anhd), chunk(b"DLTA", pointers + lists)))
    with open(out, "wb") as f:
        f.write(form(b"ANIM", *members))


if __name__ == "__main__":
    main()
