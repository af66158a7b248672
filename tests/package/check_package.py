#!/usr/bin/env python3
"""What scripts/package left, checked on the build machine: the MSI's tables (read with msiinfo),
the zip, and the stripped binaries with the debug links to their symbols files.

  check_package.py PACKAGE_DIR VERSION OLDER_PACKAGE_DIR OLDER_VERSION
"""

import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

failures = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAILED: ") + what + (f" ({detail})" if detail and not ok else ""))
    if not ok:
        failures.append(what)
    return ok


def table(msi, name, cwd=None):
    """Rows of an MSI table as dicts; msiinfo prints names, types and the table's key before them (and
    writes the streams of a table that has them, such as Binary, into a folder of that name in cwd)."""
    text = subprocess.run(["msiinfo", "export", os.path.abspath(msi), name], capture_output=True, text=True, check=True,
                          cwd=cwd).stdout
    lines = text.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def properties(msi):
    return {row["Property"]: row["Value"] for row in table(msi, "Property")}


def summary(msi):
    text = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True, check=True).stdout
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def sections(path):
    """Section names and (file offset, size) of a PE file, long names resolved from its string table."""
    with open(path, "rb") as file:
        data = file.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    symbols_at, symbol_count = struct.unpack_from("<II", data, pe + 12)
    strings_at = symbols_at + 18 * symbol_count
    result = {}
    for i in range(count):
        at = pe + 24 + optional_size + 40 * i
        raw_name = data[at:at + 8].rstrip(b"\0").decode()
        if raw_name.startswith("/"):
            offset = strings_at + int(raw_name[1:])
            raw_name = data[offset:data.index(b"\0", offset)].decode()
        virtual_size, = struct.unpack_from("<I", data, at + 8)
        raw_size, raw_at = struct.unpack_from("<II", data, at + 16)
        result[raw_name] = data[raw_at:raw_at + min(virtual_size, raw_size)]
    return result


def resource_file_version(path):
    """The FILEVERSION of a binary's version resource: the fixed part that follows its signature."""
    with open(path, "rb") as file:
        data = file.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    most, least = struct.unpack_from("<II", data, at + 8)
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def exports(path):
    """The names a DLL exports, as objdump lists them."""
    text = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True, check=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)[-1].split("\n\n", 1)[0]
    return [line.split("]", 1)[1].strip() for line in table.splitlines() if line.strip().startswith("[")]


def check_stripped(files, symbols, name):
    found = sections(os.path.join(files, name))
    debug = sorted(section for section in found if section.startswith(".debug"))
    check(f"{name}: no debug sections left", not debug, ", ".join(debug))
    link = found.get(".gnu_debuglink", b"")
    target = link[:link.index(b"\0")].decode() if b"\0" in link else ""
    check(f"{name}: debug link names {name}.debug", target == name + ".debug", target)
    symbols_file = os.path.join(symbols, name + ".debug")
    with open(symbols_file, "rb") as file:
        crc = zlib.crc32(file.read())
    check(f"{name}: debug link checksum matches the symbols file", link[-4:] == struct.pack("<I", crc))
    check(f"{name}.debug holds debug information", any(s.startswith(".debug_info") for s in sections(symbols_file)))


# Access rights as the security descriptor language writes them, by name or in hexadecimal.
RIGHT_NAMES = {"GA": 0x10000000, "GX": 0x20000000, "GW": 0x40000000, "GR": 0x80000000, "SD": 0x10000,
               "RC": 0x20000, "WD": 0x40000, "WO": 0x80000, "FA": 0x1F01FF, "FR": 0x120089, "FW": 0x120116,
               "FX": 0x1200A0, "CC": 0x1, "DC": 0x2, "LC": 0x4, "SW": 0x8, "RP": 0x10, "WP": 0x20, "DT": 0x40,
               "LO": 0x80, "CR": 0x100, "KA": 0xF003F, "KR": 0x20019, "KW": 0x20006, "KX": 0x20019}
DELETE = 0x10000
# What interactive users may do, and nothing more: on the folder itself, list it (0x1), add a file
# (0x2), pass through it (0x20), read its attributes (0x80), synchronize (0x100000); on the files in it,
# read and write data (0x1, 0x2) and attributes (0x80, 0x100), synchronize.
USERS_FOLDER_RIGHTS = 0x1000A3
USERS_FILE_RIGHTS = 0x100183


def access_mask(text):
    if text.lower().startswith("0x"):
        return int(text, 16)
    mask = 0
    for at in range(0, len(text), 2):
        mask |= RIGHT_NAMES[text[at:at + 2]]
    return mask


def descriptor_entries(sddl):
    """(type, flags, mask, trustee) of each entry of a descriptor's access list."""
    dacl = sddl.split("D:", 1)[1]
    return [(fields[0], fields[1], access_mask(fields[2]), fields[5])
            for fields in (entry.split(";") for entry in dacl[dacl.index("(") + 1:-1].split(")("))]


def utf16_strings(path, start):
    """The UTF-16 strings in a binary that begin with `start`."""
    with open(path, "rb") as file:
        data = file.read()
    found, at = [], data.find(start.encode("utf-16-le"))
    while at >= 0:
        end = at
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        found.append(data[at:end].decode("utf-16-le"))
        at = data.find(start.encode("utf-16-le"), end)
    return found


def check_mode_rights(dll):
    """The rights the custom action sets, as its DLL holds them: the folder's and Kor.ini's, both the
    system's (owner Administrators, protected list), and for interactive users nothing beyond what they
    need: above all no DELETE, and no right to change rights or owner."""
    descriptors = utf16_strings(dll, "O:BAG:SYD:P")
    if not check("custom action: two security descriptors, the folder's and the file's", len(descriptors) == 2,
                 descriptors):
        return
    for sddl in descriptors:
        entries = descriptor_entries(sddl)
        folder = any("OI" in flags for _, flags, _, _ in entries)
        what = "folder" if folder else "Kor.ini"
        check(f"custom action: the {what}'s entries are for SYSTEM, Administrators and interactive users, all allowing",
              {trustee for _, _, _, trustee in entries} == {"SY", "BA", "IU"} and
              all(kind == "A" for kind, _, _, _ in entries), sddl)
        for _, flags, mask, trustee in entries:
            if trustee != "IU":
                continue
            intended = USERS_FOLDER_RIGHTS if folder and "IO" not in flags else USERS_FILE_RIGHTS
            if folder:
                check("custom action: interactive users' folder entry does not pass to what is in it, their files' entry "
                      "only to files", flags in ("", "OIIO"), sddl)
            check(f"custom action: no DELETE for interactive users on the {what} ({flags or 'itself'})",
                  not mask & DELETE, f"{mask:#x} in {sddl}")
            check(f"custom action: no right beyond the intended {intended:#x} for interactive users on the {what} "
                  f"({flags or 'itself'})", not mask & ~intended, f"{mask:#x} in {sddl}")


def check_mode_folder_action(msi, symbols, sequence):
    """The custom actions that make the mode folder, write the preset and undo them: our DLL in the Binary
    table, deferred and not impersonating (so they run as SYSTEM), the rollback before the action and the
    commit after it, at every installation but not at the uninstall, with FNMODE as the action's
    CustomActionData."""
    actions = {row["Action"]: row for row in table(msi, "CustomAction")}
    # In script (0x400), no impersonation (0x800), checked return; rollback 0x100, commit 0x200.
    for name, when in (("RollbackModeFolder", 0x100), ("MakeModeFolder", 0), ("CommitModeFolder", 0x200)):
        action = actions.get(name, {})
        kind = int(action.get("Type", 0))
        check(f"MSI: {name} runs the entry {name} of the DLL ModeFolderAction in the Binary table",
              kind & 0x3F == 1 and action.get("Source") == "ModeFolderAction" and action.get("Target") == name, action)
        label = {0x100: "rollback", 0x200: "commit", 0: "in script"}[when]
        check(f"MSI: {name} is deferred ({label}) and does not impersonate (runs as SYSTEM)",
              kind & 0x400 and kind & 0x800 and not kind & 0x40 and kind & 0x300 == when, action)
    data = actions.get("SetMakeModeFolderData", {})
    check("MSI: FNMODE reaches MakeModeFolder as its CustomActionData",
          int(data.get("Type", 0)) & 0x3F == 51 and data.get("Source") == "MakeModeFolder"
          and data.get("Target") == "[FNMODE]", data)
    rows = {row["Action"]: row for row in table(msi, "InstallExecuteSequence")}
    check("MSI: the data is set first, the rollback is scheduled before the action and the commit after it, all "
          "between InstallInitialize and InstallFinalize",
          sequence.get("InstallInitialize", 1 << 30) < sequence.get("SetMakeModeFolderData", 0)
          < sequence.get("RollbackModeFolder", 0) < sequence.get("MakeModeFolder", 0)
          < sequence.get("CommitModeFolder", 0) < sequence.get("InstallFinalize", 0), sequence)
    names = ("SetMakeModeFolderData", "RollbackModeFolder", "MakeModeFolder", "CommitModeFolder")
    check("MSI: the mode folder's actions at every installation, not at the uninstall",
          all(rows.get(name, {}).get("Condition") == "NOT REMOVE" for name in names),
          {name: rows.get(name) for name in names})
    with tempfile.TemporaryDirectory() as work:
        binaries = [row["Name"] for row in table(msi, "Binary", cwd=work)]
        check("MSI Binary table: the custom action's DLL only", binaries == ["ModeFolderAction"], binaries)
        stored = os.path.join(work, "ModeFolderAction.dll")
        extracted = subprocess.run(["msiinfo", "extract", msi, "Binary.ModeFolderAction"], capture_output=True)
        if not check("MSI: the custom action's DLL can be extracted", extracted.returncode == 0):
            return
        with open(stored, "wb") as file:
            file.write(extracted.stdout)
        check("MSI: the stored DLL exports the three entries", sorted(exports(stored)) == sorted(names[1:]),
              exports(stored))
        check_mode_rights(stored)
        check_stripped(work, symbols, "ModeFolderAction.dll")


def main():
    out, version, older_out, older_version = sys.argv[1:5]
    files, symbols = os.path.join(out, "files"), os.path.join(out, "symbols")
    msi = os.path.join(out, f"Tessel-{version}-x64.msi")
    older_msi = os.path.join(older_out, f"Tessel-{older_version}-x64.msi")
    shipped = ["FnKeyConfig.ini", "Huxel64.dll", "Tessel.exe"]
    binaries = ("Tessel.exe", "Huxel64.dll")

    for name in binaries:
        check_stripped(files, symbols, name)
    total = sum(os.path.getsize(os.path.join(files, name)) for name in binaries)
    check("both stripped binaries together within 480 KiB", total <= 480 * 1024, f"{total} bytes")

    with open(os.path.join(files, "FnKeyConfig.ini"), "rb") as file:
        check("FnKeyConfig.ini is UTF-16 with its byte-order mark", file.read(2) == b"\xff\xfe")

    with zipfile.ZipFile(os.path.join(out, f"Tessel-{version}-x64.zip")) as archive:
        names = sorted(archive.namelist())
        policies = ["policies/Tessel.admx"] + [f"policies/{culture}/Tessel.adml"
                                               for culture in ("en-US", "ja-JP", "zh-TW", "zh-CN", "es-ES", "fr-FR")]
        check("zip holds the three files and the policy template in one folder",
              names == sorted(f"Tessel-{version}/{n}" for n in shipped + policies), names)
        for name in shipped:
            with open(os.path.join(files, name), "rb") as file:
                check(f"zip: {name} as packaged", archive.read(f"Tessel-{version}/{name}") == file.read())
        for name in policies:
            with open(os.path.join(HERE, "..", "..", "packaging", name), "rb") as file:
                check(f"zip: {name} as in the source", archive.read(f"Tessel-{version}/{name}") == file.read())

    file_rows = table(msi, "File")
    files_table = {row["FileName"]: row for row in file_rows}
    check("MSI File table: the three files and nothing else (the mode preset is the custom action's)",
          sorted(files_table) == shipped and len(file_rows) == len(shipped), sorted(row["FileName"] for row in file_rows))
    for name in shipped:
        size = files_table.get(name, {}).get("FileSize")
        check(f"MSI: {name} of the packaged size", size == str(os.path.getsize(os.path.join(files, name))), size)
    for name in binaries:
        expected = resource_file_version(os.path.join(files, name))
        got = files_table.get(name, {}).get("Version")
        check(f"MSI: {name} carries its version resource's file version {expected}",
              expected and expected.startswith(version + ".") and got == expected, got)
    check("MSI: FnKeyConfig.ini unversioned", files_table.get("FnKeyConfig.ini", {}).get("Version") == "")

    directories = {row["Directory"]: row for row in table(msi, "Directory")}
    install_dir = directories.get("INSTALLDIR", {})
    check("MSI: installs into Program Files (64-bit)\\Tessel",
          install_dir.get("Directory_Parent") == "ProgramFiles64Folder" and install_dir.get("DefaultDir") == "Tessel",
          install_dir)
    components = {row["Component"]: row for row in table(msi, "Component")}
    check("MSI: every component is 64-bit", all(int(row["Attributes"]) & 256 for row in components.values()))
    config = components.get("FnKeyConfig", {})
    check("MSI: FnKeyConfig.ini never overwritten", int(config.get("Attributes", 0)) & 0x80, config)
    check("MSI: no component in the mode folder (Windows Installer would copy into it by path)",
          all(row["Directory_"] == "INSTALLDIR" for row in components.values()), components)
    check("MSI: the installed components' ids are those of earlier releases (upgrades rely on them)",
          {name: components.get(name, {}).get("ComponentId") for name in ("TesselExe", "HuxelDll", "FnKeyConfig")}
          == {"TesselExe": "{B53E4823-EEAE-427E-8A16-3F4DB013C8E0}", "HuxelDll": "{C58CC665-842B-4A4C-A32D-3C800FFC8FE7}",
              "FnKeyConfig": "{564856C3-1BCA-4747-879D-0E0B5C4AD923}"})
    removed = table(msi, "RemoveFile")
    check("MSI: the uninstall removes a Huxel.ini written into the folder",
          any(row["FileName"] == "Huxel.ini" and row["DirProperty"] == "INSTALLDIR" and int(row["InstallMode"]) & 2
              for row in removed), removed)
    launch = [row["Condition"] for row in table(msi, "LaunchCondition")]
    check("MSI: FNMODE other than special or standard stops the installation",
          'Installed OR NOT FNMODE OR FNMODE = "special" OR FNMODE = "standard"' in launch, launch)
    check("MSI: FNMODE reaches the elevated installation", "FNMODE" in properties(msi).get("SecureCustomProperties", "").split(";"))

    registry = table(msi, "Registry")
    run = [row for row in registry if row["Key"] == r"Software\Microsoft\Windows\CurrentVersion\Run"]
    check("MSI Registry table: one logon entry under HKLM ...\\Run",
          len(run) == 1 and run[0]["Root"] == "2" and run[0]["Name"] == "Tessel", run)
    check("MSI: the logon entry starts the installed Tessel.exe, quoted",
          run and run[0]["Value"] == '"[INSTALLDIR]Tessel.exe"', run)
    source_key = r"SYSTEM\CurrentControlSet\Services\EventLog\Application\Tessel"
    source = {row["Name"]: row for row in registry if row["Key"] == source_key and row["Root"] == "2"}
    check("MSI: the event source's message file is the installed Tessel.exe, REG_EXPAND_SZ",
          source.get("EventMessageFile", {}).get("Value") == "#%[INSTALLDIR]Tessel.exe", source)
    check("MSI: the event source supports error, warning and information events",
          source.get("TypesSupported", {}).get("Value") == "#7", source)
    check("MSI: the event source's key goes at the uninstall",
          "-" in source and source["-"]["Value"] == "" and source["-"]["Component_"] == "EventSource", source)
    check("MSI Registry table: nothing else", len(registry) == 1 + len(source), registry)

    props, older_props = properties(msi), properties(older_msi)
    check("MSI: per machine (ALLUSERS=1)", props.get("ALLUSERS") == "1")
    check(f"MSI: version {version} from the version header", props.get("ProductVersion") == version)
    check("MSI: older package carries the same upgrade code",
          props.get("UpgradeCode") and props.get("UpgradeCode") == older_props.get("UpgradeCode"))
    check("MSI: each package its own product code", props.get("ProductCode") != older_props.get("ProductCode"))
    upgrades = table(msi, "Upgrade")
    check("MSI Upgrade table: replaces older versions and rebuilds of its own version",
          any(row["UpgradeCode"] == props.get("UpgradeCode") and row["VersionMax"] == version
              and int(row["Attributes"]) & 0x200 for row in upgrades), upgrades)
    sequence = {row["Action"]: int(row["Sequence"]) for row in table(msi, "InstallExecuteSequence")}
    check("MSI: removes the older product after installing this one's files and values (InstallExecute before it)",
          sequence.get("InstallFiles", 1 << 30) < sequence.get("InstallExecute", 0)
          and sequence.get("WriteRegistryValues", 1 << 30) < sequence.get("InstallExecute", 0)
          and sequence.get("InstallExecute", 0) < sequence.get("RemoveExistingProducts", 0), sequence)
    check("MSI: removes the older product before this one registers (and before InstallFinalize)",
          sequence.get("RemoveExistingProducts", 1 << 30)
          < min(sequence.get(a, 0) for a in ("RegisterProduct", "PublishProduct", "InstallFinalize")), sequence)
    check_mode_folder_action(msi, symbols, sequence)
    check("MSI: for x64", summary(msi).get("Template") == "x64;1033", summary(msi).get("Template"))

    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
