#!/usr/bin/env python3
"""Writes a progressive JPEG whose last scan is repeated many times: every scan makes a
decoder go over the whole picture again, so a small file costs much time (a seed for
the qr_image_file target and its -timeout).

  many_scan_jpeg.py <out.jpg> [scans]   (default 2000; the picture from ImageMagick's convert)
"""
import subprocess
import sys
import tempfile


def segments(data):
    """(marker, bytes) of each segment, a scan with its entropy-coded data."""
    if data[:2] != b"\xff\xd8":
        sys.exit("many_scan_jpeg.py: not a JPEG")
    out, i = [(0xD8, data[:2])], 2
    while i < len(data):
        if data[i] != 0xFF:
            sys.exit(f"many_scan_jpeg.py: no marker at {i}")
        marker = data[i + 1]
        if marker == 0xD9:
            out.append((marker, data[i:i + 2]))
            break
        length = int.from_bytes(data[i + 2:i + 4], "big")
        end = i + 2 + length
        if marker == 0xDA:  # entropy-coded data up to the next marker that is no RST or stuffing
            while not (data[end] == 0xFF and data[end + 1] not in (0x00, *range(0xD0, 0xD8))):
                end += 1
        out.append((marker, data[i:end]))
        i = end
    return out


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__.strip())
    scans = int(argv[2]) if len(argv) == 3 else 2000
    with tempfile.NamedTemporaryFile(suffix=".jpg") as tmp:
        subprocess.run(["convert", "-size", "1024x1024", "gradient:white-black", "-interlace", "JPEG",
                        "-quality", "50", "-strip", tmp.name], check=True)
        parts = segments(open(tmp.name, "rb").read())
    last_scan = max(i for i, (marker, _) in enumerate(parts) if marker == 0xDA)
    body = [p for _, p in parts[:last_scan + 1]] + [parts[last_scan][1]] * (scans - 1) + [p for _, p in parts[last_scan + 1:]]
    with open(argv[1], "wb") as f:
        f.write(b"".join(body))


if __name__ == "__main__":
    main(sys.argv)
