#!/usr/bin/python3
"""Prints the string table of a Windows executable's or DLL's version
resource as KEY=VALUE lines (CompanyName, ProductName, ProductVersion, ...).

Usage: version_info.py FILE
"""
import sys

import pefile


def version_strings(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode("utf-8")] = value.decode("utf-8")
    return strings


if __name__ == "__main__":
    for key, value in sorted(version_strings(sys.argv[1]).items()):
        print(f"{key}={value}")
