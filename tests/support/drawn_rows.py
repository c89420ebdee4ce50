#!/usr/bin/python3
"""Reads the frames of window_frames and tells, for each, how many of the list's rows are drawn with
their last cell, and whether the status line shows what it shows in the last frame.

  drawn_rows.py FRAMES FIRST_ROW_Y ROW_PITCH CELL_LEFT CELL_RIGHT STATUS_X STATUS_Y STATUS_W STATUS_H

All places are in the window's pixels: FIRST_ROW_Y the middle of the first row, CELL_LEFT and
CELL_RIGHT the column whose cell a row gets last. The first frame is taken as the empty list: a row
counts as drawn when its cell differs from that frame's. Prints one line a frame: "SECONDS ROWS SAME",
ROWS the rows drawn from the top without a gap, SAME 1 when the status line is as in the last frame.
"""
import sys


def frames(path):
    with open(path, "rb") as data:
        while True:
            header = data.readline()
            if not header:
                return
            _, seconds, width, height = header.split()
            width, height = int(width), int(height)
            yield float(seconds), width, data.read(width * height)


def differs(a, b, width, x0, y0, x1, y1, by):
    for y in range(max(y0, 0), y1):
        row_a = a[y * width + x0 : y * width + x1]
        row_b = b[y * width + x0 : y * width + x1]
        if row_a != row_b and max(abs(p - q) for p, q in zip(row_a, row_b)) > by:
            return True
    return False


def main(argv):
    path = argv[1]
    first_y, pitch, left, right, sx, sy, sw, sh = (int(float(v)) for v in argv[2:10])
    shots = list(frames(path))
    if not shots:
        return 1
    _, width, empty = shots[0]
    _, _, last = shots[-1]
    height = len(empty) // width
    for seconds, _, pixels in shots:
        rows = 0
        while True:
            middle = first_y + rows * pitch
            if middle + 4 > height or not differs(pixels, empty, width, left, middle - 4, right, middle + 4, 60):
                break
            rows += 1
        same = not differs(pixels, last, width, sx, sy, sx + sw, sy + sh, 30)
        print(f"{seconds:.3f} {rows} {int(same)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
