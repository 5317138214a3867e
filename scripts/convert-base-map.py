#!/usr/bin/env python3
"""Converts the Natural Earth borders that Debian's qgis-common ships (world_map.gpkg, public domain)
into the map's compact base layer, resources/map/borders.bin.

    apt-get download qgis-common && dpkg-deb -x qgis-common_*.deb /tmp/qgis
    scripts/convert-base-map.py /tmp/qgis/usr/share/qgis/resources/data/world_map.gpkg resources/map/borders.bin

The file is what qUncompress reads (a 4-byte big-endian length, then zlib) around this layout, all
numbers little-endian unless varint:
    "ULVMAP1\\n"
    u32 country count, then per country: feature
    u32 state count, then per state: feature
    feature: u8 code length, ISO 3166 alpha-2 code (the state's country for states),
             u16 name length, UTF-8 name (English for countries, local for states),
             i32 label longitude, i32 label latitude (units of 1e-3 degree),
             u32 ring count, per ring: u32 point count, then per point the zigzag varint
             differences of longitude and latitude from the previous point (the first from 0, 0).
Coordinates are rounded to 1e-3 degree (about 110 m); points that round onto the previous one and
rings that collapse below three points are dropped.
"""
import sqlite3
import struct
import sys
import zlib

UNIT = 1000  # steps per degree


def wkb_polygons(blob):
    """The rings of each polygon of a GeoPackage geometry blob: [[ring of (lon, lat)]]."""
    if blob[:2] != b"GP":
        raise ValueError("not a GeoPackage geometry")
    flags = blob[3]
    envelope = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(flags >> 1) & 7]
    data = memoryview(blob)[8 + envelope:]
    polygons, _ = read_wkb(data, 0)
    return polygons


def read_wkb(data, offset):
    order = "<" if data[offset] == 1 else ">"
    kind = struct.unpack_from(order + "I", data, offset + 1)[0] % 1000
    offset += 5
    if kind == 3:
        rings, offset = read_rings(data, offset, order)
        return [rings], offset
    if kind == 6:
        count = struct.unpack_from(order + "I", data, offset)[0]
        offset += 4
        polygons = []
        for _ in range(count):
            inner, offset = read_wkb(data, offset)
            polygons.extend(inner)
        return polygons, offset
    raise ValueError("geometry type %d" % kind)


def read_rings(data, offset, order):
    count = struct.unpack_from(order + "I", data, offset)[0]
    offset += 4
    rings = []
    for _ in range(count):
        points = struct.unpack_from(order + "I", data, offset)[0]
        offset += 4
        values = struct.unpack_from(order + "%dd" % (2 * points), data, offset)
        offset += 16 * points
        rings.append(list(zip(values[0::2], values[1::2])))
    return rings, offset


def varint(value, out):
    value = (value << 1) ^ (value >> 63)  # zigzag
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)


def ring_area_centroid(ring):
    area = cx = cy = 0.0
    for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
        cross = x0 * y1 - x1 * y0
        area += cross
        cx += (x0 + x1) * cross
        cy += (y0 + y1) * cross
    if abs(area) < 1e-12:
        return 0.0, ring[0]
    return abs(area) / 2, (cx / (3 * area), cy / (3 * area))


def feature(out, code, name, polygons):
    code = (code or "").encode()[:255]
    name = (name or "").encode()[:65535]
    out += struct.pack("<B", len(code)) + code + struct.pack("<H", len(name)) + name
    best = max((ring_area_centroid(p[0]) for p in polygons if p and len(p[0]) >= 3), default=(0, (0, 0)))
    out += struct.pack("<ii", round(best[1][0] * UNIT), round(best[1][1] * UNIT))
    rings = []
    for polygon in polygons:
        for ring in polygon:
            quantised = []
            for lon, lat in ring:
                point = (round(lon * UNIT), round(lat * UNIT))
                if not quantised or quantised[-1] != point:
                    quantised.append(point)
            if len(quantised) >= 3:
                rings.append(quantised)
    out += struct.pack("<I", len(rings))
    for ring in rings:
        out += struct.pack("<I", len(ring))
        px = py = 0
        for x, y in ring:
            varint(x - px, out)
            varint(y - py, out)
            px, py = x, y


def main(source, target):
    db = sqlite3.connect(source)
    out = bytearray(b"ULVMAP1\n")
    countries = db.execute("select iso_a2, NAME, geom from countries order by fid").fetchall()
    out += struct.pack("<I", len(countries))
    for code, name, geom in countries:
        feature(out, code, name, wkb_polygons(geom))
    states = db.execute("select iso_a2, name, geom from states_provinces order by fid").fetchall()
    out += struct.pack("<I", len(states))
    for code, name, geom in states:
        feature(out, code, name, wkb_polygons(geom))
    packed = struct.pack(">I", len(out)) + zlib.compress(bytes(out), 9)
    with open(target, "wb") as file:
        file.write(packed)
    print("%s: %d countries, %d states, %d bytes (%d unpacked)" % (target, len(countries), len(states),
                                                                  len(packed), len(out)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
