#!/usr/bin/env python3
"""Compiles the Windows resource script with MinGW's windres and reads the
compiled resources back: the version resource and the icon must be exactly
what the program declares.

Usage: winresource.py QuorvexPro.rc app.ico
Exit status 0 when everything matches, 1 on a difference, 77 (skipped)
without x86_64-w64-mingw32-windres.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

WINDRES = "x86_64-w64-mingw32-windres"
SKIPPED = 77
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
FIXED_SIGNATURE = 0xFEEF04BD
VOS__WINDOWS32, VFT_APP, VFT2_UNKNOWN = 4, 1, 0

EXPECTED_STRINGS = [
    ("CompanyName", "N/A"),
    ("ProductName", "QuorvexPro"),
    ("FileVersion", "1.00"),
    ("ProductVersion", "1.00"),
    ("InternalName", "QuorvexPro"),
    ("OriginalFilename", "QuorvexPro.exe"),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def align4(offset):
    return (offset + 3) & ~3


def read_id(data, offset):
    """A resource type or name: a number (0xFFFF, id) or a UTF-16 string."""
    first, = struct.unpack_from("<H", data, offset)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def read_res(data):
    """Every resource of a 32-bit .res file as (type, name, language, bytes)."""
    resources = []
    offset = 0
    while offset < len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, at = read_id(data, offset + 8)
        name, at = read_id(data, at)
        at = align4(at)
        _, _, language, _, _ = struct.unpack_from("<IHHII", data, at)
        body = offset + header_size
        if data_size or kind or name:  # the file starts with an empty entry
            resources.append((kind, name, language, data[body:body + data_size]))
        offset = align4(body + data_size)
    return resources


def read_block(data, offset):
    """One node of the version resource: (key, value, children, end)."""
    length, value_length, text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while struct.unpack_from("<H", data, key_end)[0] != 0:
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    at = align4(key_end + 2)
    size = value_length * 2 if text else value_length
    value = data[at:at + size]
    if text:
        value = value.decode("utf-16-le").rstrip("\0")
    at = align4(at + size)
    children = []
    while at < end:
        child = read_block(data, at)
        children.append(child)
        at = align4(child[3])
    return key, value, children, end


def check_version(resources):
    versions = [r for r in resources if r[0] == RT_VERSION]
    if not check(len(versions) == 1, f"one version resource, found {len(versions)}"):
        return
    _, name, _, data = versions[0]
    check(name == 1, f"version resource is VS_VERSION_INFO (1), found {name!r}")
    key, fixed, children, _ = read_block(data, 0)
    check(key == "VS_VERSION_INFO", f"version root key {key!r}")
    if not check(len(fixed) == 52, f"fixed file info of 52 bytes, found {len(fixed)}"):
        return
    (signature, _, file_ms, file_ls, product_ms, product_ls, flags_mask, flags,
     file_os, file_type, file_subtype, _, _) = struct.unpack("<13I", fixed)
    check(signature == FIXED_SIGNATURE, "fixed file info signature")
    check((file_ms, file_ls) == (0x00010000, 0), f"file version 1.0.0.0, found {file_ms:#x} {file_ls:#x}")
    check((product_ms, product_ls) == (0x00010000, 0),
          f"product version 1.0.0.0, found {product_ms:#x} {product_ls:#x}")
    check((flags_mask, flags) == (0x3F, 0), f"file flags mask 0x3f and flags 0, found {flags_mask:#x} {flags:#x}")
    check(file_os == VOS__WINDOWS32, f"file OS VOS__WINDOWS32, found {file_os:#x}")
    check(file_type == VFT_APP, f"file type application, found {file_type}")
    check(file_subtype == VFT2_UNKNOWN, f"file subtype unknown, found {file_subtype}")

    blocks = {child[0]: child for child in children}
    check(sorted(blocks) == ["StringFileInfo", "VarFileInfo"], f"version blocks {sorted(blocks)}")
    if "StringFileInfo" in blocks:
        tables = blocks["StringFileInfo"][2]
        keys = [table[0] for table in tables]
        if check(keys == ["040904B0"], f"exactly one string table 040904B0, found {keys}"):
            strings = [(entry[0], entry[1]) for entry in tables[0][2]]
            check(strings == EXPECTED_STRINGS, f"string table entries {strings}")
    if "VarFileInfo" in blocks:
        variables = [(var[0], var[1]) for var in blocks["VarFileInfo"][2]]
        check(variables == [("Translation", struct.pack("<HH", 0x409, 1200))],
              f"translation US English, Unicode; found {variables}")


def check_icon(resources, ico_path):
    with open(ico_path, "rb") as f:
        ico = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    if not check((reserved, kind, count) == (0, 1, 1), f"{ico_path} is an icon file of one image"):
        return
    width, height, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6)
    check((width, height, bits) == (60, 55, 24), f"{ico_path} is 60x55, 24-bit; found {width}x{height}, {bits}-bit")
    image = ico[offset:offset + size]

    groups = [r for r in resources if r[0] == RT_GROUP_ICON]
    if not check(len(groups) == 1, f"one icon group, found {len(groups)}"):
        return
    group = groups[0][3]
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    if not check((reserved, kind, count) == (0, 1, 1), f"icon group of one icon, found {count}"):
        return
    entry = struct.unpack_from("<BBBBHHIH", group, 6)
    check(entry[:7] == (width, height, colours, 0, planes, bits, size),
          f"icon group entry {entry[:7]} matches the icon file's")
    icons = [r for r in resources if r[0] == RT_ICON]
    check([r[1] for r in icons] == [entry[7]], f"one icon image, the group's, found {[r[1] for r in icons]}")
    if icons:
        check(icons[0][3] == image, "icon image bytes equal the icon file's image")


def main(rc_path, ico_path):
    if shutil.which(WINDRES) is None:
        print(f"{WINDRES} not found (Debian package binutils-mingw-w64-x86-64); skipped")
        return SKIPPED
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        res = os.path.join(work, "QuorvexPro.res")
        # The host's C preprocessor with our own winver.h stands in for a
        # MinGW compiler; the script itself is compiled as it is.
        subprocess.run([WINDRES, "--preprocessor=cpp", "--preprocessor-arg=-DRC_INVOKED",
                        "-I", os.path.join(here, "winres"), "-I", os.path.dirname(os.path.abspath(rc_path)),
                        "-O", "res", "-o", res, rc_path], check=True)
        with open(res, "rb") as f:
            resources = read_res(f.read())
    kinds = sorted({r[0] for r in resources})
    check(kinds == [RT_ICON, RT_GROUP_ICON, RT_VERSION], f"resource types icon, icon group, version; found {kinds}")
    check_version(resources)
    check_icon(resources, ico_path)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("The compiled resource matches: version 1.0.0.0, application, string table 040904B0 "
          "with its six entries, the 60x55 24-bit icon")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
