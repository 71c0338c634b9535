#!/usr/bin/env python3
"""Writes a PDF of several gigabytes that costs a few kilobytes of disk.

Each page draws a small grey image of its own and its number. The image's
data are ASCIIHex digits and their end marker followed by a long run of NUL
bytes, which decoders never read (the image decodes to 16 x 16 pixels), and
the run is left as a hole in a sparse file: the file reads as gigabytes,
takes almost no disk and is written in well under a second.

The holes are sized so that the file passes 2^31 bytes inside an image's
data, with pages and their objects on both sides of that mark. With
--xref stream the cross-reference data are a stream and the page
dictionaries of the pages past 2^31, with the catalog, the page tree and
the document information, sit in an object stream after 2^31; with
--xref table (the default) they are a classic table of 10-digit offsets.

usage: make-huge-pdf.py OUT [--gib 3] [--pages 8] [--xref table|stream]
Prints the size, the blocks on disk and where the objects landed.
"""

import argparse
import os
import sys
import zlib

MARK = 1 << 31
SIDE = 16  # the images are SIDE x SIDE pixels of 8-bit grey


def image_hex(page: int) -> bytes:
    pixels = bytes((page * 37 + x * 11 + y * 5 + (x ^ y) * 3) % 256 for y in range(SIDE) for x in range(SIDE))
    return pixels.hex().encode()


class Writer:
    def __init__(self, f):
        self.f = f
        self.at = 0
        self.offsets = {}  # object number -> offset, for objects written at the top level

    def write(self, data: bytes) -> None:
        self.f.write(data)
        self.at += len(data)

    def skip(self, count: int) -> None:
        self.f.seek(count, os.SEEK_CUR)
        self.at += count

    def obj(self, num: int, body: bytes) -> None:
        self.offsets[num] = self.at
        self.write(b"%d 0 obj\n%s\nendobj\n" % (num, body))


def numbers(pages: int):
    """Object numbers: 1 catalog, 2 page tree, 3 font, 4 info, then page,
    content and image of each page, then the object stream and the
    cross-reference stream."""
    page = [5 + 3 * i for i in range(pages)]
    return page, [p + 1 for p in page], [p + 2 for p in page], 5 + 3 * pages, 6 + 3 * pages


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--gib", type=float, default=3.0, help="size of the file in GiB (default 3)")
    parser.add_argument("--pages", type=int, default=8)
    parser.add_argument("--xref", choices=("table", "stream"), default="table")
    args = parser.parse_args()
    if args.gib * (1 << 30) <= MARK + (1 << 20) or args.pages < 2:
        parser.error("the file must pass 2 GiB and have two pages or more")

    page_nums, content_nums, image_nums, objstm_num, xref_num = numbers(args.pages)
    total = int(args.gib * (1 << 30))
    hole = (total - 4096 * args.pages) // args.pages
    packed = {}  # object number -> body, for the object stream

    def page_body(i: int) -> bytes:
        return (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                b"/Resources << /Font << /F1 3 0 R >> /XObject << /Im0 %d 0 R >> >> >>"
                % (content_nums[i], image_nums[i]))

    with open(args.out, "wb") as f:
        w = Writer(f)
        w.write(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
        w.obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        crossing = None
        for i in range(args.pages):
            past_mark = w.at > MARK
            if args.xref == "stream" and past_mark:
                packed[page_nums[i]] = page_body(i)
            else:
                w.obj(page_nums[i], page_body(i))
            text = b"q 400 0 0 400 106 300 cm /Im0 Do Q BT /F1 36 Tf 106 200 Td (Page %d of %d) Tj ET" % (
                i + 1, args.pages)
            w.obj(content_nums[i], b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
            digits = image_hex(i)
            w.offsets[image_nums[i]] = w.at
            w.write(b"%d 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                    b"/BitsPerComponent 8 /Filter /ASCIIHexDecode /Length %d >>\nstream\n"
                    % (image_nums[i], SIDE, SIDE, len(digits) + hole + 1))
            data_start = w.at
            w.write(digits + b">")
            w.skip(hole)
            w.write(b"\nendstream\nendobj\n")
            if data_start < MARK < w.at:
                crossing = i + 1

        catalog = b"<< /Type /Catalog /Pages 2 0 R >>"
        tree = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
            b" ".join(b"%d 0 R" % n for n in page_nums), args.pages)
        info = b"<< /Title (A sparse file of %d pages) /Producer (make-huge-pdf.py) >>" % args.pages
        if args.xref == "stream":
            packed.update({1: catalog, 2: tree, 4: info})
            order = sorted(packed)
            bodies, header, at = b"", [], 0
            for n in order:
                header.append(b"%d %d" % (n, at))
                bodies += packed[n] + b"\n"
                at = len(bodies)
            head = b" ".join(header) + b"\n"
            data = zlib.compress(head + bodies)
            w.obj(objstm_num, b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream"
                  % (len(order), len(head), len(data), data))
            rows = []
            for n in range(xref_num + 1):
                if n in w.offsets:
                    rows.append(b"\x01" + w.offsets[n].to_bytes(5, "big") + b"\x00\x00")
                elif n in packed:
                    rows.append(b"\x02" + objstm_num.to_bytes(5, "big") + order.index(n).to_bytes(2, "big"))
                elif n == xref_num:
                    rows.append(b"\x01" + w.at.to_bytes(5, "big") + b"\x00\x00")
                else:
                    rows.append(b"\x00" + bytes(5) + b"\xff\xff")
            data = zlib.compress(b"".join(rows))
            xref_at = w.at
            w.obj(xref_num, b"<< /Type /XRef /Size %d /W [1 5 2] /Root 1 0 R /Info 4 0 R /Filter /FlateDecode "
                  b"/Length %d >>\nstream\n%s\nendstream" % (xref_num + 1, len(data), data))
        else:
            w.obj(1, catalog)
            w.obj(2, tree)
            w.obj(4, info)
            size = max(w.offsets) + 1
            xref_at = w.at
            w.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
            for n in range(1, size):
                w.write(b"%010d 00000 n \n" % w.offsets[n] if n in w.offsets else b"0000000000 00000 f \n")
            w.write(b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R >>\n" % size)
        w.write(b"startxref\n%d\n%%%%EOF\n" % xref_at)

    st = os.stat(args.out)
    before = sum(1 for n, at in w.offsets.items() if at < MARK)
    print(f"{args.out}: {st.st_size} bytes, {st.st_blocks * 512} on disk, {args.pages} pages, "
          f"{before} top-level objects before 2^31 and {len(w.offsets) - before} after, "
          f"{len(packed)} in an object stream after 2^31, image of page {crossing} crosses 2^31, "
          f"{args.xref} cross-reference data at {xref_at}")
    if crossing is None:
        print("no stream crosses 2^31: choose another --gib", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
