#!/usr/bin/env python3
"""Remaps the Blue Marble picture that Debian's marble-qt-data ships (NASA, public domain; a plate
carrée of the whole earth) to Web Mercator for the map's "Satélite" layer, resources/map/satellite.jpg:
a square whose top and bottom rows are 85.0511 degrees north and south, as the map's tiles are.

    apt-get download marble-qt-data && dpkg-deb -x marble-qt-data_*.deb /tmp/marble
    scripts/convert-satellite.py /tmp/marble/usr/share/marble/data/maps/earth/bluemarble/bluemarble.jpg \
        resources/map/satellite.jpg

Needs ImageMagick's convert (Debian: imagemagick) to read and write the pictures.
"""
import math
import subprocess
import sys

SIDE = 2048
SOURCE_ROWS = 2 * SIDE  # the source is stretched first, so that rows are picked, not blended
MAXIMUM_LATITUDE = 85.0511287798066


def main(source, target):
    raw = subprocess.run(["convert", source, "-resize", "%dx%d!" % (SIDE, SOURCE_ROWS), "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    stride = SIDE * 3
    if len(raw) != stride * SOURCE_ROWS:
        sys.exit("unexpected picture size")
    rows = []
    for y in range(SIDE):
        # The latitude at the centre of Mercator row y, then the plate carrée row that shows it.
        n = math.pi * (1 - 2 * (y + 0.5) / SIDE)
        latitude = math.degrees(math.atan(math.sinh(n)))
        source_row = min(SOURCE_ROWS - 1, max(0, int((90 - latitude) / 180 * SOURCE_ROWS)))
        rows.append(raw[source_row * stride:(source_row + 1) * stride])
    subprocess.run(["convert", "-size", "%dx%d" % (SIDE, SIDE), "-depth", "8", "rgb:-", "-quality", "82",
                    "-strip", "-interlace", "none", target], input=b"".join(rows), check=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
