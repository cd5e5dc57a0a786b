#!/usr/bin/env python3
"""Reads the program's Windows resources back: the version resource and the
icon must be exactly what the program declares.  Either from the resource
script, compiled here with MinGW's windres, or from the built program
itself, whose PE file is read here too: there also the subsystem must be the
GUI one (Windows opens no console window beside the game) and the machine
64-bit x86.

Usage: winresource.py QuorvexPro.rc app.ico
       winresource.py --exe QuorvexPro.exe app.ico
Exit status 0 when everything matches, 1 on a difference, 77 (skipped)
without x86_64-w64-mingw32-windres (for the script).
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
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
RESOURCE_DIRECTORY = 2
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


class NotPE(Exception):
    pass


def read_pe(data):
    """The machine, the subsystem and every resource of a PE file as
    (type, name, language, bytes), read through its resource directory."""
    if data[:2] != b"MZ":
        raise NotPE("no MZ header")
    pe, = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotPE("no PE signature")
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    subsystem, = struct.unpack_from("<H", data, optional + 68)
    directories = optional + (112 if magic == PE32_PLUS else 96)
    count, = struct.unpack_from("<I", data, directories - 4)
    if count <= RESOURCE_DIRECTORY:
        return machine, subsystem, []
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 8 * RESOURCE_DIRECTORY)
    if not resource_size:
        return machine, subsystem, []
    table = []
    for index in range(sections):
        _, virtual_size, address, raw_size, raw_at = struct.unpack_from("<8sIIII", data,
                                                                        optional + optional_size + 40 * index)
        table.append((address, max(virtual_size, raw_size), raw_at))

    def file_offset(rva):
        for address, size, raw_at in table:
            if address <= rva < address + size:
                return raw_at + rva - address
        raise NotPE(f"RVA {rva:#x} lies in no section")

    root = file_offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, root + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", data, root + directory + 16 + 8 * index)
            if name & 0x80000000:
                at = root + (name & 0x7FFFFFFF)
                length, = struct.unpack_from("<H", data, at)
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target & 0x7FFFFFFF, bool(target & 0x80000000)

    resources = []
    for kind, kinds, _ in entries(0):
        for name, names, _ in entries(kinds):
            for language, leaf, is_directory in entries(names):
                if is_directory:
                    raise NotPE("a resource directory four levels deep")
                rva, size, _, _ = struct.unpack_from("<IIII", data, root + leaf)
                at = file_offset(rva)
                resources.append((kind, name, language, data[at:at + size]))
    return machine, subsystem, resources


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


def compiled_resources(rc_path):
    """The resources of the script as windres compiles them, or None
    without windres."""
    if shutil.which(WINDRES) is None:
        print(f"{WINDRES} not found (Debian package binutils-mingw-w64-x86-64); skipped")
        return None
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        res = os.path.join(work, "QuorvexPro.res")
        # The host's C preprocessor with our own winver.h stands in for a
        # MinGW compiler; the script itself is compiled as it is.
        subprocess.run([WINDRES, "--preprocessor=cpp", "--preprocessor-arg=-DRC_INVOKED",
                        "-I", os.path.join(here, "winres"), "-I", os.path.dirname(os.path.abspath(rc_path)),
                        "-O", "res", "-o", res, rc_path], check=True)
        with open(res, "rb") as f:
            return read_res(f.read())


def program_resources(exe_path):
    """The resources of the built program, its machine and subsystem checked."""
    with open(exe_path, "rb") as f:
        data = f.read()
    try:
        machine, subsystem, resources = read_pe(data)
    except (NotPE, struct.error) as error:
        check(False, f"{exe_path} is a PE file whose resources can be read ({error})")
        return []
    check(machine == IMAGE_FILE_MACHINE_AMD64, f"the program is for 64-bit x86, found machine {machine:#x}")
    check(subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
          f"the program's subsystem is the Windows GUI (2), no console; found {subsystem}")
    return resources


def main(argv):
    if argv[:1] == ["--exe"]:
        where, ico_path = argv[1], argv[2]
        resources = program_resources(where)
    else:
        where, ico_path = argv[0], argv[1]
        resources = compiled_resources(where)
        if resources is None:
            return SKIPPED
    kinds = sorted({r[0] for r in resources})
    check(kinds == [RT_ICON, RT_GROUP_ICON, RT_VERSION], f"resource types icon, icon group, version; found {kinds}")
    check_version(resources)
    check_icon(resources, ico_path)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"The resources of {os.path.basename(where)} match: version 1.0.0.0, application, string table 040904B0 "
          "with its six entries, the 60x55 24-bit icon" + (", GUI subsystem, x86-64" if argv[:1] == ["--exe"] else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
