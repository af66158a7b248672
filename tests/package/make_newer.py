#!/usr/bin/env python3
"""A package of a higher version made from a finished one, as the next release would be seen by the
installed product: the same files, a raised ProductVersion, a new ProductCode, the upgrade rows moved
to the new version and the binaries' file versions raised (a newer build carries newer ones).

  make_newer.py PACKAGE.msi VERSION NEWER_VERSION OUT_DIR   ->  OUT_DIR/Tessel-NEWER_VERSION-x64.msi
"""

import os
import shutil
import subprocess
import sys
import tempfile
import uuid


def export(msi, name):
    return subprocess.run(["msiinfo", "export", msi, name], capture_output=True, check=True).stdout.decode().split("\r\n")


def replace_table(msi, name, lines, work):
    with open(os.path.join(work, name + ".idt"), "wb") as table:
        table.write("\r\n".join(lines).encode())
    subprocess.run(["msibuild", msi, "-i", name + ".idt"], cwd=work, check=True)


def edit(msi, name, change, work):
    lines = export(msi, name)
    columns = lines[0].split("\t")
    for i in range(3, len(lines)):
        if lines[i]:
            row = dict(zip(columns, lines[i].split("\t")))
            change(row)
            lines[i] = "\t".join(row[column] for column in columns)
    replace_table(msi, name, lines, work)


def main():
    source, version, newer, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    msi = os.path.abspath(os.path.join(out, f"Tessel-{newer}-x64.msi"))
    shutil.copyfile(source, msi)

    def properties(row):
        if row["Property"] == "ProductVersion":
            row["Value"] = newer
        elif row["Property"] == "ProductCode":
            row["Value"] = "{" + str(uuid.uuid4()).upper() + "}"

    def upgrade(row):
        for column in ("VersionMin", "VersionMax"):
            if row[column] == version:
                row[column] = newer

    def files(row):
        if row["Version"]:
            row["Version"] = newer + ".0"

    with tempfile.TemporaryDirectory() as work:
        edit(msi, "Property", properties, work)
        edit(msi, "Upgrade", upgrade, work)
        edit(msi, "File", files, work)
    print(msi)


if __name__ == "__main__":
    main()
