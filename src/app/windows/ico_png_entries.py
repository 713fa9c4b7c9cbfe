#!/usr/bin/env python3
"""Rewrites the images of an .ico file that are larger than 48 pixels as PNG, pixel for pixel.

ImageMagick stores every image but the 256-pixel one as an uncompressed bitmap; Windows (Vista
and later) reads PNG images of any size in an icon, and the large bitmaps are most of the
installer's icon resource.
    usage: ico_png_entries.py ICON.ico
"""
import struct
import sys
import zlib

PNG_ABOVE = 48


def png_of(width, height, rgba_rows):
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    raw = b''.join(b'\x00' + row for row in rgba_rows)
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def bitmap_to_png(dib):
    header_size, width, double_height, _, bits = struct.unpack('<IiiHH', dib[:16])
    height = double_height // 2
    if bits != 32:
        return None  # only the 32-bit images ImageMagick writes are converted
    pixels = dib[header_size:header_size + width * height * 4]
    rows = []
    for y in range(height - 1, -1, -1):  # bitmaps run bottom-up
        row = bytearray(pixels[y * width * 4:(y + 1) * width * 4])
        row[0::4], row[2::4] = row[2::4], row[0::4]  # BGRA -> RGBA
        rows.append(bytes(row))
    return png_of(width, height, rows)


def main(path):
    data = open(path, 'rb').read()
    reserved, kind, count = struct.unpack('<HHH', data[:6])
    entries = []
    for i in range(count):
        fields = list(struct.unpack('<BBBBHHII', data[6 + 16 * i:22 + 16 * i]))
        image = data[fields[7]:fields[7] + fields[6]]
        size = fields[0] or 256
        if size > PNG_ABOVE and not image.startswith(b'\x89PNG'):
            image = bitmap_to_png(image) or image
        entries.append((fields, image))
    out = struct.pack('<HHH', reserved, kind, count)
    offset = 6 + 16 * count
    for fields, image in entries:
        fields[6], fields[7] = len(image), offset
        out += struct.pack('<BBBBHHII', *fields)
        offset += len(image)
    out += b''.join(image for _, image in entries)
    open(path, 'wb').write(out)


if __name__ == '__main__':
    main(sys.argv[1])
