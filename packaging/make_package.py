#!/usr/bin/env python3
"""Turns a finished Windows build into what users and administrators install.

  make_package.py --build build/windows --out build/package [--version X.Y.Z] [--build-number N]

Leaves in OUT:
  files/     the stripped Tessel.exe and Huxel64.dll with FnKeyConfig.ini, as installed
  symbols/   Tessel.exe.debug, Huxel64.dll.debug and ModeFolderAction.dll.debug (the installer's custom
             action, which goes into the MSI only), named by the binaries' debug links
  Tessel-VERSION-x64.zip and Tessel-VERSION-x64.msi
The version and the manufacturer come from the build's generated version header; --version replaces
the version only (tests build an older package with it to check upgrades), --build-number the fourth
field of the binaries' file version (tests make a rebuild of the same version with it).

Signing, when TESSEL_SIGN_PFX names a PKCS#12 file (certificate and key): the binaries are signed
before they are packed, then the MSI, with osslsigncode; TESSEL_SIGN_PASSWORD_FILE holds the
password (read by osslsigncode itself, never on a command line) and TESSEL_SIGN_TIMESTAMP_URL, if
set, names an RFC 3161 time-stamp server. Without TESSEL_SIGN_PFX nothing is signed.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OBJCOPY = "x86_64-w64-mingw32-objcopy"
DELIVERABLES = ("Tessel.exe", "Huxel64.dll")
# File keys of the binaries in packaging/tessel.wxs.
FILE_KEYS = {"Tessel.exe": "TesselExe", "Huxel64.dll": "HuxelDll"}
# The installer's custom action (packaging/win/mode_folder_action.cpp): the mode state file's folder,
# its rights and the FNMODE preset. Stored in the MSI's Binary table, never installed.
CUSTOM_ACTION = "ModeFolderAction.dll"
# Both stripped deliverables together stay within this many bytes: every feature pays for itself.
SIZE_BUDGET = 480 * 1024
# The icons compiled into Tessel.exe, the largest of its resources.
ICON_FILES = ["program.ico", "special.ico", "standard.ico"]
# Where DEVELOPING.md's size table starts and ends; scripts/package writes what lies between.
SIZE_TABLE_START = "<!-- size table: written by scripts/package -->"
SIZE_TABLE_END = "<!-- end of size table -->"
# The template and its texts in each language the program speaks (the cultures its language sections serve).
POLICY_LANGUAGES = ["en-US", "ja-JP", "zh-TW", "zh-CN", "es-ES", "fr-FR"]
POLICY_FILES = ["Tessel.admx"] + [f"{culture}/Tessel.adml" for culture in POLICY_LANGUAGES]
EVENT_SOURCE_KEY = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tessel"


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
    """The installed files, and the Group Policy template under policies/ for the administrators."""
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(os.listdir(files)):
            archive.write(os.path.join(files, name), f"{folder}/{name}")
        for name in POLICY_FILES:
            archive.write(os.path.join(HERE, "policies", name), f"{folder}/policies/{name}")


def stamp_build_number(path, build):
    """Writes `build` into the fourth field of the binary's fixed file and product versions."""
    with open(path, "r+b") as file:
        data = bytearray(file.read())
        at = data.find(struct.pack("<I", 0xFEEF04BD))
        if at < 0:
            sys.exit(f"{path}: no version resource")
        for offset in (at + 12, at + 20):  # dwFileVersionLS, dwProductVersionLS: PATCH << 16 | BUILD
            (least,) = struct.unpack_from("<I", data, offset)
            struct.pack_into("<I", data, offset, (least & 0xFFFF0000) | build)
        file.seek(0)
        file.write(data)


def file_version(path):
    """The binary's file version from its version resource (VS_FIXEDFILEINFO, found by its signature)."""
    with open(path, "rb") as file:
        data = file.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        sys.exit(f"{path}: no version resource")
    most, least = struct.unpack_from("<II", data, at + 8)
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


class Signer:
    """osslsigncode with the PKCS#12 file and password file named by the environment, or nothing."""

    def __init__(self):
        self.pfx = os.environ.get("TESSEL_SIGN_PFX")
        self.password_file = os.environ.get("TESSEL_SIGN_PASSWORD_FILE")
        self.timestamp_url = os.environ.get("TESSEL_SIGN_TIMESTAMP_URL")
        if self.pfx and not self.password_file:
            sys.exit("TESSEL_SIGN_PFX is set but TESSEL_SIGN_PASSWORD_FILE is not")
        for path in filter(None, (self.pfx, self.password_file)):
            if not os.path.isfile(path):
                sys.exit(f"{path}: no such file")

    def sign(self, path, description):
        if not self.pfx:
            return
        signed = path + ".signed"
        command = ["osslsigncode", "sign", "-pkcs12", self.pfx, "-readpass", self.password_file, "-h", "sha256",
                   "-n", description]
        if self.timestamp_url:
            command += ["-ts", self.timestamp_url]
        run(command + ["-in", path, "-out", signed])
        os.replace(signed, path)

    def describe(self):
        if not self.pfx:
            return "not signed (set TESSEL_SIGN_PFX and TESSEL_SIGN_PASSWORD_FILE to sign)"
        stamp = f", time-stamped by {self.timestamp_url}" if self.timestamp_url else ", no time stamp"
        return f"signed with {self.pfx}{stamp}"


def make_msi(files, custom_action, msi_path, version, manufacturer, work):
    stage = os.path.join(work, "stage")
    shutil.copytree(files, stage)
    shutil.copy(custom_action, os.path.join(stage, CUSTOM_ACTION))
    # wixl finds each File's Source relative to the current folder.
    run(["wixl", "-a", "x64", "-D", f"Version={version}", "-D", f"Manufacturer={manufacturer}",
         "-o", os.path.abspath(msi_path), os.path.join(HERE, "tessel.wxs")], cwd=stage)
    complete_tables(msi_path, files, work)


class Table:
    """One table of an MSI as msiinfo exports it: column names, column types, the table's name and
    keys, then tab-separated rows. import_into() replaces the whole table (msibuild -i), which is
    also how key columns change."""

    def __init__(self, msi_path, name):
        result = subprocess.run(["msiinfo", "export", msi_path, name], capture_output=True, check=True)
        lines = result.stdout.decode().split("\r\n")
        self.name, self.header = name, lines[:3]
        self.columns = lines[0].split("\t")
        self.rows = [dict(zip(self.columns, line.split("\t"))) for line in lines[3:] if line]

    def where(self, column, value):
        found = [row for row in self.rows if row[column] == value]
        if len(found) != 1:
            sys.exit(f"{self.name}: {len(found)} rows with {column} = {value}")
        return found[0]

    def add(self, **row):
        self.rows.append({column: str(row.get(column, "")) for column in self.columns})

    def import_into(self, msi_path, work):
        lines = self.header + ["\t".join(row[column] for column in self.columns) for row in self.rows]
        with open(os.path.join(work, self.name + ".idt"), "wb") as table:
            table.write(("\r\n".join(lines) + "\r\n").encode())
        run(["msibuild", os.path.abspath(msi_path), "-i", self.name + ".idt"], cwd=work)


def complete_tables(msi_path, files, work):
    """What wixl cannot say, written into the tables it made."""
    # Versioned binaries: the installer compares file versions, so a newer package's binaries replace
    # older ones (wixl leaves the column empty). A hash is for unversioned files only.
    file_table, hashes = Table(msi_path, "File"), Table(msi_path, "MsiFileHash")
    for name, key in FILE_KEYS.items():
        file_table.where("File", key)["Version"] = file_version(os.path.join(files, name))
        file_table.where("File", key)["Language"] = "0"
    hashes.rows = [row for row in hashes.rows if row["File_"] not in FILE_KEYS.values()]

    # The older product goes only after this one's files and registry values are in place (wixl's
    # MajorUpgrade removes it first): the components both hold stay installed, and with them an edited
    # FnKeyConfig.ini. It goes before this product registers itself: Wine's msiexec, removing the
    # older product, deletes the whole upgrade-code registration, which would otherwise take this
    # product's with it and hide it from the next upgrade.
    execute = Table(msi_path, "InstallExecuteSequence")
    execute.add(Action="InstallExecute", Sequence=5900)
    execute.where("Action", "RemoveExistingProducts")["Sequence"] = "5950"

    # wixl ignores MajorUpgrade/@AllowSameVersionUpgrades: without it a rebuilt package of the same
    # version (a new product code) would install beside the old one and share its components.
    upgrade = Table(msi_path, "Upgrade")
    row = upgrade.where("ActionProperty", "WIX_UPGRADE_DETECTED")
    row["Attributes"] = str(int(row["Attributes"]) | 0x200)  # msidbUpgradeAttributesVersionMaxInclusive

    # Component attributes wixl does not know.
    components = Table(msi_path, "Component")
    never_overwrite = 0x80
    row = components.where("Component", "FnKeyConfig")
    row["Attributes"] = str(int(row["Attributes"]) | never_overwrite)

    # wixl writes a rollback or commit custom action as an immediate one: in script (0x400), no
    # impersonation (0x800, so as SYSTEM) and rollback (0x100) or commit (0x200) are set here.
    actions = Table(msi_path, "CustomAction")
    for name, when in (("RollbackModeFolder", 0x100), ("CommitModeFolder", 0x200)):
        row = actions.where("Action", name)
        row["Type"] = str((int(row["Type"]) & 0x3F) | 0x400 | 0x800 | when)

    conditions = Table(msi_path, "LaunchCondition")
    conditions.add(Condition='Installed OR NOT FNMODE OR FNMODE = "special" OR FNMODE = "standard"',
                   Description="FNMODE must be special or standard. Nothing was installed.")
    properties = Table(msi_path, "Property")
    row = properties.where("Property", "SecureCustomProperties")
    row["Value"] = "FNMODE;" + row["Value"]

    # The event source: its message file is a REG_EXPAND_SZ ("#%" in the Registry table, which wixl
    # does not write), and its key goes whole at the uninstall ("-": the key with all its values).
    registry = Table(msi_path, "Registry")
    for row in registry.rows:
        if row["Key"] == EVENT_SOURCE_KEY and row["Name"] == "EventMessageFile":
            row["Value"] = "#%" + row["Value"]
    registry.add(Registry="EventSourceKey", Root="2", Key=EVENT_SOURCE_KEY, Name="-", Value="", Component_="EventSource")

    # Huxel.ini is not shipped; one a support engineer wrote goes with the uninstall (not with an
    # upgrade: the library's component stays installed then).
    remove = Table(msi_path, "RemoveFile")
    remove.add(FileKey="HuxelIni", Component_="HuxelDll", FileName="Huxel.ini", DirProperty="INSTALLDIR",
               InstallMode=2)  # msidbRemoveFileInstallModeOnRemove

    for table in (file_table, hashes, execute, upgrade, components, actions, conditions, properties, registry,
                  remove):
        table.import_into(msi_path, work)


def icon_image_bytes(path):
    """The bytes of an .ico file's pictures: what the resource compiler puts into RT_ICON resources."""
    with open(path, "rb") as file:
        data = file.read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    return sum(struct.unpack_from("<I", data, 6 + 16 * i + 8)[0] for i in range(count))


def source_commit():
    """The checkout's commit, and whether the tree differed from it."""
    try:
        commit = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], check=True,
                                capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", HERE, "status", "--porcelain", "--untracked-files=no"], check=True,
                               capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "an unknown commit"
    return f"commit {commit}" + (" with uncommitted changes" if dirty else "")


def write_size_table(doc, version, sizes):
    """Rewrites the table between the markers of `doc` with these sizes."""
    icons = sum(icon_image_bytes(os.path.join(HERE, "..", "resources", "icons", name)) for name in ICON_FILES)
    total = sum(sizes.values())
    rows = [f"Version {version}, {source_commit()}, as `scripts/package` wrote it:", "",
            "| File | Stripped size |", "|---|---|"]
    rows += [f"| `{name}` | {size:,} bytes ({size / 1024:.1f} KiB) |" for name, size in sizes.items()]
    rows += [f"| together | {total:,} bytes ({total / 1024:.1f} KiB) of {SIZE_BUDGET // 1024} KiB |",
             f"| of which `Tessel.exe`'s icons (`resources/icons/`) | {icons:,} bytes ({icons / 1024:.1f} KiB) |"]
    with open(doc, encoding="utf-8") as file:
        text = file.read()
    start, end = text.find(SIZE_TABLE_START), text.find(SIZE_TABLE_END)
    if start < 0 or end < start:
        sys.exit(f"{doc} has no size table between {SIZE_TABLE_START} and {SIZE_TABLE_END}")
    text = text[:start + len(SIZE_TABLE_START)] + "\n" + "\n".join(rows) + "\n" + text[end:]
    with open(doc, "w", encoding="utf-8") as file:
        file.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the windows preset's build tree")
    parser.add_argument("--out", required=True, help="output folder (emptied first)")
    parser.add_argument("--version", help="package version instead of the header's")
    parser.add_argument("--build-number", type=int, choices=range(65536), metavar="N",
                        help="the binaries' build number (fourth file-version field) instead of the built one; "
                             "tests make a rebuild of the same version with it")
    parser.add_argument("--size-table", metavar="DOC", help="rewrite the size table of this document")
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

    signer = Signer()
    for name in DELIVERABLES:
        strip_keeping_symbols(os.path.join(args.build, "bin", name), os.path.join(files, name),
                              os.path.join(symbols, name + ".debug"))
        if args.build_number is not None:
            stamp_build_number(os.path.join(files, name), args.build_number)
        signer.sign(os.path.join(files, name), "Tessel")
    write_profile_file(os.path.join(HERE, "FnKeyConfig.ini"), os.path.join(files, "FnKeyConfig.ini"), "utf-16")

    base = f"Tessel-{version}-x64"
    make_zip(files, os.path.join(out, base + ".zip"), f"Tessel-{version}")
    msi_path = os.path.join(out, base + ".msi")
    with tempfile.TemporaryDirectory() as work:
        custom_action = os.path.join(work, CUSTOM_ACTION)
        strip_keeping_symbols(os.path.join(args.build, "bin", CUSTOM_ACTION), custom_action,
                              os.path.join(symbols, CUSTOM_ACTION + ".debug"))
        signer.sign(custom_action, "Tessel installer")
        make_msi(files, custom_action, msi_path, version, manufacturer, work)
    signer.sign(msi_path, f"Tessel {version}")

    sizes = {name: os.path.getsize(os.path.join(files, name)) for name in DELIVERABLES}
    print(f"Package {version} in {out}:")
    for name in (base + ".msi", base + ".zip", "files/", "symbols/"):
        print(f"  {name}")
    print(f"  binaries and MSI {signer.describe()}")
    for name, size in sizes.items():
        print(f"  stripped {name}: {size:,} bytes ({size / 1024:.1f} KiB)")
    total = sum(sizes.values())
    print(f"  together: {total:,} bytes ({total / 1024:.1f} KiB) of {SIZE_BUDGET:,} ({SIZE_BUDGET // 1024} KiB)")
    if args.size_table:
        write_size_table(args.size_table, version, sizes)
        print(f"  size table written into {args.size_table}")


if __name__ == "__main__":
    main()
