#!/usr/bin/env python3
"""Turns a finished Windows build into what users and administrators install.

  make_package.py --build build/windows --out build/package [--version X.Y.Z]

Leaves in OUT:
  files/     the stripped Tessel.exe and Huxel64.dll with FnKeyConfig.ini and Huxel.ini, as installed
  symbols/   Tessel.exe.debug and Huxel64.dll.debug, named by the binaries' debug links
  Tessel-VERSION-x64.zip and Tessel-VERSION-x64.msi
The version and the manufacturer come from the build's generated version header; --version replaces
the version only (tests build an older package with it to check upgrades).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OBJCOPY = "x86_64-w64-mingw32-objcopy"
DELIVERABLES = ("Tessel.exe", "Huxel64.dll")


def read_version_header(build):
    path = os.path.join(build, "generated", "version.h")
    with open(path, encoding="utf-8") as header:
        text = header.read()
    fields = dict(re.findall(r'#define (TESSEL_VERSION_TEXT|TESSEL_COMPANY) "([^"]*)"', text))
    if len(fields) != 2:
        sys.exit(f"{path}: no TESSEL_VERSION_TEXT or TESSEL_COMPANY")
    return fields["TESSEL_VERSION_TEXT"], fields["TESSEL_COMPANY"]


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")


def strip_keeping_symbols(source, stripped, symbols):
    """The shipped binary loses its symbols and debug sections; a debug link (name and checksum of the
    symbols file) lets a debugger find them again."""
    run([OBJCOPY, "--only-keep-debug", source, symbols])
    # The link is taken relative to the current folder: add it from the symbols' own folder.
    run([OBJCOPY, "--strip-all", f"--add-gnu-debuglink={os.path.basename(symbols)}",
         os.path.abspath(source), os.path.abspath(stripped)], cwd=os.path.dirname(symbols))


def write_profile_file(source, target, encoding):
    """Initialisation files as the profile functions read them: CRLF lines; FnKeyConfig.ini in UTF-16
    with its byte-order mark, because Windows reads a profile file without one in the ANSI code page,
    which cannot hold the Japanese and Chinese texts on a Western system and the reverse."""
    with open(source, encoding="utf-8") as file:
        lines = file.read().splitlines()
    data = "\r\n".join(lines) + "\r\n"
    content = b"\xff\xfe" + data.encode("utf-16-le") if encoding == "utf-16" else data.encode("ascii")
    with open(target, "wb") as file:
        file.write(content)


def make_zip(files, zip_path, folder):
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(os.listdir(files)):
            archive.write(os.path.join(files, name), f"{folder}/{name}")


def make_msi(files, msi_path, version, manufacturer, work):
    # wixl finds each File's Source relative to the current folder.
    run(["wixl", "-a", "x64", "-D", f"Version={version}", "-D", f"Manufacturer={manufacturer}",
         "-o", os.path.abspath(msi_path), os.path.join(HERE, "tessel.wxs")], cwd=files)
    include_same_version_in_upgrade(msi_path, work)


def include_same_version_in_upgrade(msi_path, work):
    """wixl ignores MajorUpgrade/@AllowSameVersionUpgrades: without it a rebuilt package of the same
    version (a new product code) would install beside the old one and share its components. The
    upgrade row's range is made to include its own version; its key columns cannot be updated in
    place, so the table is exported, changed and imported again."""
    max_inclusive = 0x200
    result = subprocess.run(["msiinfo", "export", msi_path, "Upgrade"], capture_output=True, check=True)
    lines = result.stdout.decode().split("\r\n")
    columns = lines[0].split("\t")
    changed = 0
    for i, line in enumerate(lines[3:], start=3):
        row = line.split("\t")
        if len(row) == len(columns) and row[columns.index("ActionProperty")] == "WIX_UPGRADE_DETECTED":
            row[columns.index("Attributes")] = str(int(row[columns.index("Attributes")]) | max_inclusive)
            lines[i] = "\t".join(row)
            changed += 1
    if changed != 1:
        sys.exit(f"{msi_path}: no upgrade row to extend")
    with open(os.path.join(work, "Upgrade.idt"), "wb") as table:
        table.write("\r\n".join(lines).encode())
    run(["msibuild", os.path.abspath(msi_path), "-i", "Upgrade.idt"], cwd=work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the windows preset's build tree")
    parser.add_argument("--out", required=True, help="output folder (emptied first)")
    parser.add_argument("--version", help="package version instead of the header's")
    args = parser.parse_args()

    version, manufacturer = read_version_header(args.build)
    version = args.version or version
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        sys.exit(f"version {version!r} is not MAJOR.MINOR.PATCH")

    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    files, symbols = os.path.join(out, "files"), os.path.join(out, "symbols")
    os.makedirs(files)
    os.makedirs(symbols)

    for name in DELIVERABLES:
        strip_keeping_symbols(os.path.join(args.build, "bin", name), os.path.join(files, name),
                              os.path.join(symbols, name + ".debug"))
    write_profile_file(os.path.join(HERE, "FnKeyConfig.ini"), os.path.join(files, "FnKeyConfig.ini"), "utf-16")
    write_profile_file(os.path.join(HERE, "Huxel.ini"), os.path.join(files, "Huxel.ini"), "ascii")

    base = f"Tessel-{version}-x64"
    make_zip(files, os.path.join(out, base + ".zip"), f"Tessel-{version}")
    with tempfile.TemporaryDirectory() as work:
        make_msi(files, os.path.join(out, base + ".msi"), version, manufacturer, work)

    sizes = {name: os.path.getsize(os.path.join(files, name)) for name in DELIVERABLES}
    print(f"Package {version} in {out}:")
    for name in (base + ".msi", base + ".zip", "files/", "symbols/"):
        print(f"  {name}")
    for name, size in sizes.items():
        print(f"  stripped {name}: {size} bytes ({size / 1024:.0f} KB)")
    total = sum(sizes.values())
    print(f"  together: {total} bytes ({total / 1024:.0f} KB)")


if __name__ == "__main__":
    main()
