#!/usr/bin/env python3
"""Checks that what docs/ADMIN.md quotes for detection, uninstall and the registry is the package's own.

  check_admin_doc.py ADMIN_MD MSI POLICY_HEADER

Every upgrade code quoted is the MSI's; the product name of the detection table is the MSI's; every
HKLM path quoted is a key the MSI writes or the policy key the program reads. Prints each check;
exits 1 if any fails.
"""

import re
import subprocess
import sys

failures = 0


def check(what, ok, detail=""):
    global failures
    print(f"{'ok  ' if ok else 'FAIL'} {what}" + ("" if ok else f": {detail}"))
    failures += 0 if ok else 1


def msi_table(msi, name):
    lines = subprocess.run(["msiinfo", "export", msi, name], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def main():
    doc_path, msi, header_path = sys.argv[1:4]
    doc = open(doc_path, encoding="utf-8").read()
    properties = {row["Property"]: row["Value"] for row in msi_table(msi, "Property")}

    codes = set(re.findall(r"\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}", doc))
    check("the document quotes the upgrade code", bool(codes))
    check("every code quoted is the package's upgrade code", codes == {properties.get("UpgradeCode")},
          (sorted(codes), properties.get("UpgradeCode")))

    names = re.findall(r"^\| Product name \| `([^`]*)` \|", doc, re.M)
    check("the detection table's product name is the package's", names == [properties.get("ProductName")],
          (names, properties.get("ProductName")))

    written = {row["Key"].lower() for row in msi_table(msi, "Registry") if row["Root"] == "2"}
    header = open(header_path, encoding="utf-8").read()
    policy = re.search(r'kPolicyKey\[\] = L"([^"]*)"', header).group(1).replace("\\\\", "\\")
    known = written | {policy.lower()}
    quoted = {m.group(1) for m in re.finditer(r"HKLM:?\\([A-Za-z0-9_\\ .-]+?)(?=[`'\"\s|)]|$)", doc)}
    check("the document quotes HKLM paths", bool(quoted))
    unknown = sorted(path for path in quoted if path.lower() not in known)
    check("every HKLM path quoted is written by the package or read as the policy", not unknown,
          f"{unknown}; known: {sorted(known)}")

    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
