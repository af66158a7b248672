#!/usr/bin/env python3
"""Writes an SMBIOS structure table for the simulated firmware (the bytes of SMBiosData).

The table of an invented notebook: BIOS information (type 0), an OEM structure (type 128), System
Information (type 1) and the end-of-table structure (type 127). Options move System Information
further into the table or make the table longer, to test readers that copy only part of it.

  make_smbios_table.py OUT                     the sample committed as smbios-sample.bin
  make_smbios_table.py OUT --type1-at 2100     System Information starts at byte 2100
  make_smbios_table.py OUT --min-size 70000    padding after System Information up to 70000 bytes
"""
import argparse
import struct
import sys


def structure(kind, handle, formatted, strings=()):
    """One structure: type, length, handle, the rest of the formatted area, then its string set."""
    head = struct.pack("<BBH", kind, 4 + len(formatted), handle) + bytes(formatted)
    if not strings:
        return head + b"\0\0"
    return head + b"".join(s.encode("ascii") + b"\0" for s in strings) + b"\0"


def padding(handle, size):
    """An OEM structure (type 129) of exactly `size` bytes: its one string fills the gap."""
    if size == 6:
        return structure(129, handle, b"")
    if size < 7:
        raise ValueError(f"a gap of {size} bytes cannot hold a structure")
    return structure(129, handle, b"", ["P" * (size - 6)])


def bios_information():
    formatted = struct.pack("<BBHBB", 1, 2, 0xE000, 3, 0xFF)  # vendor, version, segment, date, ROM size
    formatted += struct.pack("<QH", 0x0B_9A_98_80, 0x0D03)  # characteristics and their extension bytes
    formatted += bytes([1, 7, 1, 2])  # BIOS 1.7, embedded controller 1.2
    return structure(0, 0x0000, formatted, ["Tavro", "1.07", "03/14/2024"])


def oem_structure():
    return structure(128, 0x0080, bytes([0x01, 0x02, 0x5A, 0xA5]), ["Tavro OEM keyboard table", "rev 3"])


def system_information(sku, serial):
    uuid = bytes.fromhex("5A1E0C3D7B2F4E19A6D48C0B3F71E2A9")
    # Manufacturer 1, product 2, version 3, serial 4, UUID, wake-up type 6 (power switch), SKU 5, family 6.
    formatted = bytes([1, 2, 3, 4]) + uuid + bytes([6, 5, 6])
    strings = ["Tavro", "Tavro Book 14", "1.0", serial, sku, "Tavro Book"]
    return structure(1, 0x0001, formatted, strings)


def end_of_table():
    return structure(127, 0xFEFF, b"")


def build(type1_at=None, min_size=None, sku="TV-1400-X", serial="SN0123456789"):
    table = bios_information() + oem_structure()
    if type1_at is not None:
        table += padding(0x0081, type1_at - len(table))
    table += system_information(sku, serial)
    end = end_of_table()
    if min_size is not None and len(table) + len(end) < min_size:
        table += padding(0x0082, max(6, min_size - len(table) - len(end)))
    return table + end


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--type1-at", type=int, help="byte offset at which System Information starts")
    parser.add_argument("--min-size", type=int, help="pad the table to at least this many bytes")
    parser.add_argument("--sku", default="TV-1400-X")
    parser.add_argument("--serial", default="SN0123456789")
    args = parser.parse_args()
    try:
        table = build(args.type1_at, args.min_size, args.sku, args.serial)
    except ValueError as error:
        sys.exit(f"make_smbios_table.py: {error}")
    with open(args.out, "wb") as out:
        out.write(table)


if __name__ == "__main__":
    main()
