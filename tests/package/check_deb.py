#!/usr/bin/env python3
"""Checks the built Debian package as dpkg sees it.

1. dpkg-deb --contents lists exactly the expected files with their modes
   (EXPECTED: one "MODE PATH" per line), every directory 755, all owned by root.
2. The control fields: name, version, architecture, section sound, priority,
   a maintainer with an address, a description.
3. Depends is what dpkg-shlibdeps computes from the package's own binaries;
   Recommends holds the packages of the libraries JUCE opens at run time
   (dlopen, which dpkg-shlibdeps cannot see), and no binary names another.
4. The manual pages read: kaveta-clip-render's lists its options.

Usage: check_deb.py DEB EXPECTED
"""
import re
import subprocess
import sys
import tempfile
from pathlib import Path


def run(*args, cwd=None):
    return subprocess.run(args, capture_output=True, text=True, check=True, cwd=cwd).stdout


def check_contents(deb, expected_file):
    problems, files = [], {}
    for line in run("dpkg-deb", "--contents", deb).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.removeprefix("./")
        if owner != "root/root":
            problems.append(f"{path}: owned by {owner}")
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                problems.append(f"{path}: directory mode {mode}")
            continue
        if not mode.startswith("-"):
            problems.append(f"{path}: not a plain file ({mode})")
        octal = sum(1 << (8 - i) for i, c in enumerate(mode[1:10]) if c != "-")
        files[path] = f"{octal:o}"

    expected = {}
    for line in Path(expected_file).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            mode, path = line.split(None, 1)
            expected[path] = mode
    for path in sorted(expected.keys() - files.keys()):
        problems.append(f"missing: {path}")
    for path in sorted(files.keys() - expected.keys()):
        problems.append(f"unexpected: {path}")
    for path in sorted(expected.keys() & files.keys()):
        if expected[path] != files[path]:
            problems.append(f"{path}: mode {files[path]}, expected {expected[path]}")
    return problems


def control_fields(deb):
    fields, key = {}, None
    for line in run("dpkg-deb", "--field", deb).splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def check_control(fields):
    wanted = {"Package": "kaveta-clip", "Version": "1.0.0-1", "Architecture": "amd64",
              "Section": "sound", "Priority": "optional"}
    problems = [f"{k}: {fields.get(k)!r}, expected {v!r}" for k, v in wanted.items() if fields.get(k) != v]
    if not re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", fields.get("Maintainer", "")):
        problems.append(f"Maintainer: {fields.get('Maintainer')!r}")
    description = fields.get("Description", "")
    if len(description.splitlines()) < 3:
        problems.append("Description: no long description")
    return problems


# Sonames JUCE 7 opens with dlopen when it shows a window, and their packages.
OPENED_AT_RUN_TIME = {
    "libX11.so.6": "libx11-6", "libXcursor.so.1": "libxcursor1", "libXext.so.6": "libxext6",
    "libXinerama.so.1": "libxinerama1", "libXrandr.so.2": "libxrandr2", "libXss.so.1": "libxss1",
}


def check_opened_libraries(elves, fields):
    problems = []
    recommends = {r.split()[0] for r in fields.get("Recommends", "").split(", ") if r}
    for elf in elves:
        needed = set(re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", elf)))
        named = set(re.findall(rb"lib[A-Za-z0-9_+-]+\.so\.[0-9]+", Path(elf).read_bytes()))
        for soname in sorted(n.decode() for n in named):
            if soname in needed:
                continue
            if soname not in OPENED_AT_RUN_TIME:
                problems.append(f"{Path(elf).name} opens {soname}, which no dependency covers")
            elif OPENED_AT_RUN_TIME[soname] not in recommends:
                problems.append(f"Recommends lacks {OPENED_AT_RUN_TIME[soname]} ({soname})")
    return problems


def check_depends(deb, fields):
    with tempfile.TemporaryDirectory() as tmp:
        source = Path(tmp) / "src"
        root = source / "debian" / "kaveta-clip"
        (root / "DEBIAN").mkdir(parents=True)
        run("dpkg-deb", "--extract", deb, str(root))
        elves = [str(p) for p in sorted(root.rglob("*")) if p.is_file() and p.read_bytes()[:4] == b"\x7fELF"]
        if len(elves) != 4:
            return [f"{len(elves)} ELF files, expected 4 (VST3, LV2, two programs)"]
        (source / "debian" / "control").write_text("Source: kaveta-clip\n\nPackage: kaveta-clip\nArchitecture: amd64\n")
        out = run("dpkg-shlibdeps", "-O", *elves, cwd=source)
        computed = re.search(r"^shlibs:Depends=(.*)$", out, re.M).group(1)
        problems = check_opened_libraries(elves, fields)
        if fields.get("Depends") != computed:
            problems.append(f"Depends: {fields.get('Depends')!r}, dpkg-shlibdeps says {computed!r}")
        for needed in ("libc6", "libstdc++6", "libsndfile1", "libebur128-1"):
            if not re.search(rf"(^|, ){re.escape(needed)} ", computed + " "):
                problems.append(f"Depends lacks {needed}")

        man = root / "usr/share/man/man1"
        page = subprocess.run(["man", "-l", str(man / "kaveta-clip-render.1.gz")], capture_output=True, text=True,
                              env={"MANWIDTH": "100", "PATH": "/usr/bin:/bin"}).stdout
        for text in ("kaveta-clip-render - run audio files", "--out-dir", "--preset", "--ceiling"):
            if text not in page:
                problems.append(f"man kaveta-clip-render lacks {text!r}")
        page = subprocess.run(["man", "-l", str(man / "kaveta-clip.1.gz")], capture_output=True, text=True,
                              env={"MANWIDTH": "100", "PATH": "/usr/bin:/bin"}).stdout
        if "kaveta-clip - KAVETA CLIP stereo clipper" not in page:
            problems.append("man kaveta-clip does not read")
    return problems


def main():
    deb, expected = sys.argv[1], sys.argv[2]
    fields = control_fields(deb)
    problems = check_contents(deb, expected) + check_control(fields) + check_depends(deb, fields)
    for p in problems:
        print("FAIL:", p)
    print(f"Depends: {fields.get('Depends')}")
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
