#!/usr/bin/env python3
"""Reads a Windows shell link (.lnk) and prints what it points at, as JSON.

    lnkinfo.py [--codepage CP] FILE [FIELD]

Without FIELD: one JSON object with "target", "working_dir", "arguments", "name",
"relative_path", "icon_location", "target_idlist", "target_ansi", "target_unicode" and "flags".
With FIELD: only that value (empty line when absent).

"target" is the link's target as a full Windows path: the Unicode local path of the LinkInfo
structure when the link has one, else the path rebuilt from the item-id list (drive item plus
the long names of the file-entry items), else the ANSI local path. Wine writes only the ANSI
form into LinkInfo, which loses every character outside the ANSI code page; the item-id list
keeps the long names in UTF-16. --codepage is the ANSI code page of the system that wrote the
link (default cp1252).
"""

import json
import struct
import sys

HAS_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
HAS_NAME = 0x04
HAS_RELATIVE_PATH = 0x08
HAS_WORKING_DIR = 0x10
HAS_ARGUMENTS = 0x20
HAS_ICON_LOCATION = 0x40
IS_UNICODE = 0x80

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")
FILE_ENTRY_SIGNATURE = 0xBEEF0004


class LinkError(Exception):
    pass


def u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def ansi_z(data, offset, codepage):
    end = data.index(b"\0", offset)
    return data[offset:end].decode(codepage, errors="replace")


def utf16_z(data, offset):
    end = offset
    while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le", errors="replace")


def file_entry_long_name(item):
    """The UTF-16 long name of a file-entry item (its size field included), or None.

    The item ends with the offset of its extension block from the item's start. Windows marks the block with the signature
    0xBEEF0004 and places the name after fields that depend on the block's version; wine leaves
    version and signature zero and uses the layout of version 3.
    """
    if len(item) < 4:
        return None
    start = u16(item, len(item) - 2)
    if start < 6 or start + 8 > len(item) - 2:
        return None
    version = u16(item, start + 2)
    if u32(item, start + 4) == FILE_ENTRY_SIGNATURE:
        name = 18
        if version >= 7:
            name += 18
        if version >= 3:
            name += 2
        if version >= 9:
            name += 4
        if version >= 8:
            name += 4
    else:
        name = 20
    if start + name >= len(item) - 2:
        return None
    return utf16_z(item[:len(item) - 2], start + name)


def id_list_path(data, offset, size, codepage):
    """The Windows path named by an item-id list, or None when it is no file-system path."""
    end = offset + size
    parts = []
    while offset + 2 <= end:
        length = u16(data, offset)
        if length == 0:
            break
        item = data[offset:offset + length]
        offset += length
        if len(item) < 3:
            continue
        kind = item[2]
        if kind == 0x1F:  # a shell folder by class id (the computer): the root of the path
            continue
        if 0x20 <= kind <= 0x2F:  # a drive: "C:\"
            parts = [ansi_z(item, 3, codepage).rstrip("\\")]
        elif 0x30 <= kind <= 0x3F:  # a folder or a file
            name = file_entry_long_name(item)
            if not name:
                name = utf16_z(item, 14) if kind & 0x04 else ansi_z(item, 14, codepage)
            parts.append(name)
        else:
            return None
    return "\\".join(parts) if parts else None


def read_link(data, codepage="cp1252"):
    if len(data) < 0x4C or u32(data, 0) != 0x4C or data[4:20] != LINK_CLSID:
        raise LinkError("not a shell link")
    flags = u32(data, 0x14)
    info = {"flags": flags, "target_idlist": None, "target_ansi": None, "target_unicode": None}
    offset = 0x4C

    if flags & HAS_ID_LIST:
        size = u16(data, offset)
        info["target_idlist"] = id_list_path(data, offset + 2, size, codepage)
        offset += 2 + size

    if flags & HAS_LINK_INFO:
        base = offset
        total = u32(data, base)
        header = u32(data, base + 4)
        link_info_flags = u32(data, base + 8)
        if link_info_flags & 0x01:  # volume id and local base path
            suffix_offset = u32(data, base + 24)
            suffix = ansi_z(data, base + suffix_offset, codepage) if suffix_offset else ""
            info["target_ansi"] = ansi_z(data, base + u32(data, base + 16), codepage) + suffix
            if header >= 0x24:
                local = u32(data, base + 28)
                suffix_offset = u32(data, base + 32)
                if local:
                    suffix = utf16_z(data, base + suffix_offset) if suffix_offset else ""
                    info["target_unicode"] = utf16_z(data, base + local) + suffix
        offset = base + total

    for flag, key in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative_path"),
                      (HAS_WORKING_DIR, "working_dir"), (HAS_ARGUMENTS, "arguments"),
                      (HAS_ICON_LOCATION, "icon_location")):
        info[key] = None  # wine counts a terminating null into the length; it is dropped
        if not flags & flag:
            continue
        count = u16(data, offset)
        offset += 2
        if flags & IS_UNICODE:
            info[key] = data[offset:offset + 2 * count].decode("utf-16-le").rstrip("\0")
            offset += 2 * count
        else:
            info[key] = data[offset:offset + count].decode(codepage, errors="replace").rstrip("\0")
            offset += count

    info["target"] = info["target_unicode"] or info["target_idlist"] or info["target_ansi"]
    return info


def main(argv):
    args = list(argv[1:])
    codepage = "cp1252"
    if len(args) >= 2 and args[0] == "--codepage":
        codepage = args[1]
        args = args[2:]
    if not 1 <= len(args) <= 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        with open(args[0], "rb") as handle:
            info = read_link(handle.read(), codepage)
    except (OSError, LinkError, ValueError, struct.error) as error:
        print(f"lnkinfo: {args[0]}: {error}", file=sys.stderr)
        return 1
    if len(args) == 2:
        value = info.get(args[1])
        print("" if value is None else value)
    else:
        print(json.dumps(info, ensure_ascii=False, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
