#!/usr/bin/env python3
"""Points a PE image's load-configuration directory at its `_load_config_used` structure.

GNU ld (binutils 2.40) leaves that data-directory entry empty even when the program defines the
structure, so the loader would never see its DependentLoadFlags. Usage:
    pe_load_config.py IMAGE NM_PROGRAM        patch IMAGE in place
    pe_load_config.py --check IMAGE           print the DependentLoadFlags the loader sees; exit 1
                                              when the directory is missing
"""
import struct
import subprocess
import sys

LOAD_CONFIG_INDEX = 10
DEPENDENT_LOAD_FLAGS_OFFSET = 0x4E  # in IMAGE_LOAD_CONFIG_DIRECTORY64


def headers(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x20B:
        sys.exit("not a 64-bit image")
    image_base = struct.unpack_from("<Q", data, opt + 24)[0]
    directories = opt + 112
    table = []
    first = opt + optional_size
    for i in range(sections):
        vsize, rva, raw_size, raw_ptr = struct.unpack_from("<IIII", data, first + 40 * i + 8)
        table.append((rva, max(vsize, raw_size), raw_ptr))
    return image_base, directories, table


def file_offset(table, rva):
    for start, size, raw in table:
        if start <= rva < start + size:
            return raw + (rva - start)
    sys.exit("RVA 0x%x lies in no section" % rva)


def check(path):
    data = open(path, "rb").read()
    _, directories, table = headers(data)
    rva, size = struct.unpack_from("<II", data, directories + 8 * LOAD_CONFIG_INDEX)
    if rva == 0 or size <= DEPENDENT_LOAD_FLAGS_OFFSET:
        print("no load configuration")
        return 1
    flags = struct.unpack_from("<H", data, file_offset(table, rva) + DEPENDENT_LOAD_FLAGS_OFFSET)[0]
    print("DependentLoadFlags 0x%x" % flags)
    return 0


def patch(path, nm):
    symbols = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    address = None
    for line in symbols.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "_load_config_used":
            address = int(parts[0], 16)
    if address is None:
        sys.exit("%s defines no _load_config_used" % path)
    data = bytearray(open(path, "rb").read())
    image_base, directories, table = headers(data)
    rva = address - image_base
    size = struct.unpack_from("<I", data, file_offset(table, rva))[0]
    struct.pack_into("<II", data, directories + 8 * LOAD_CONFIG_INDEX, rva, size)
    with open(path, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2]))
    if len(sys.argv) == 3:
        sys.exit(patch(sys.argv[1], sys.argv[2]))
    sys.exit(__doc__)
