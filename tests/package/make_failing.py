#!/usr/bin/env python3
"""A package that fails after the mode folder's action ran, as an installation fails when a later
step does: the same package with one more deferred action, right after MakeModeFolder, that runs a
command which exits with 1. The installer then rolls back and exits with 1603.

  make_failing.py PACKAGE.msi OUT_DIR   ->  OUT_DIR/<the same file name>
"""

import os
import shutil
import subprocess
import sys
import tempfile


def export(msi, name):
    return subprocess.run(["msiinfo", "export", msi, name], capture_output=True, check=True).stdout.decode().split("\r\n")


def add_row(msi, name, row, work):
    lines = [line for line in export(msi, name) if line]
    columns = lines[0].split("\t")
    lines.append("\t".join(str(row.get(column, "")) for column in columns))
    with open(os.path.join(work, name + ".idt"), "wb") as table:
        table.write(("\r\n".join(lines) + "\r\n").encode())
    subprocess.run(["msibuild", msi, "-i", name + ".idt"], cwd=work, check=True)


def main():
    source, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    msi = os.path.abspath(os.path.join(out, os.path.basename(source)))
    shutil.copyfile(source, msi)
    sequence = {line.split("\t")[0]: line.split("\t") for line in export(msi, "InstallExecuteSequence")[3:] if line}
    after = int(sequence["MakeModeFolder"][2]) + 1
    if any(int(row[2]) == after for row in sequence.values()):
        sys.exit(f"sequence {after} is taken")
    with tempfile.TemporaryDirectory() as work:
        # 34: an executable run in a working folder; +1024: deferred, in the installation script.
        add_row(msi, "CustomAction", {"Action": "FailAfterModeFolder", "Type": 34 + 1024, "Source": "INSTALLDIR",
                                      "Target": "[System64Folder]cmd.exe /c exit 1"}, work)
        add_row(msi, "InstallExecuteSequence", {"Action": "FailAfterModeFolder", "Condition": "NOT REMOVE",
                                                "Sequence": after}, work)
    print(msi)


if __name__ == "__main__":
    main()
