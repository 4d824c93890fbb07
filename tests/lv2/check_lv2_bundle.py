#!/usr/bin/env python3
"""Checks the built LV2 bundle as an LV2 host reads it.

1. lv2_validate (Debian's lv2-dev, with sordi) reports no error but the one
   JUCE 7's writer leaves that is not ours to mend: lv2:portProperty
   (enumeration, toggled) on parameters, which hosts read to show a choice
   or a switch.
2. Every enumerated parameter's scale points lie on the values its range
   means, from lv2:minimum to lv2:maximum in equal steps, in order.
3. lilv (lv2info, as Ardour and other lilv hosts list plug-ins) reports the
   plug-in's class as the generic "Plugin", its author as the vendor with
   the vendor's web site and no e-mail.
4. No IRI in dsp.ttl resolves to dsp.ttl itself (an empty <> written for a
   missing e-mail or web site).

Usage: check_lv2_bundle.py BUNDLE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

LV2 = "http://lv2plug.in/ns/lv2core#"
PLUGIN_URI = "https://tarvo.audio/plugins/kaveta-clip"
VENDOR_SITE = "https://tarvo.audio"
RDF_VALUE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"


def validate(copy):
    files = [str(p) for p in sorted(copy.glob("*.ttl"))]
    result = subprocess.run(["lv2_validate", *files], capture_output=True, text=True)
    report = (result.stdout + result.stderr).split("error: ")[1:]
    unexpected = []
    for entry in report:
        lines = [l.strip() for l in entry.strip().splitlines() if l.strip()]
        tolerated = (lines[0] == f"Subject not in domain <{LV2}Port>" and len(lines) >= 3
                     and lines[2] == f"{LV2}portProperty")
        if not tolerated:
            unexpected.append(" | ".join(lines))
    return unexpected


def triples(bundle):
    dsp = (Path(bundle) / "dsp.ttl").resolve()
    out = subprocess.run(["sordi", dsp.as_uri()], capture_output=True, text=True, check=True).stdout
    pattern = re.compile(r'^(\S+) <([^>]+)> (.+) \.$')
    graph = defaultdict(list)
    for line in out.splitlines():
        m = pattern.match(line)
        if m:
            graph[m.group(1)].append((m.group(2), m.group(3)))
    return graph


def literal(obj):
    return re.match(r'^"([^"]*)"', obj).group(1)


def number(obj):
    m = re.match(r'^"?(-?[0-9.eE+-]+)"?', obj)
    return float(m.group(1))


def check_scale_points(bundle):
    graph = triples(bundle)
    problems, checked = [], 0
    for subject, props in graph.items():
        points = [o for p, o in props if p == LV2 + "scalePoint"]
        if not points:
            continue
        lo = next(number(o) for p, o in props if p == LV2 + "minimum")
        hi = next(number(o) for p, o in props if p == LV2 + "maximum")
        values = []
        for node in points:
            fields = dict(graph[node])
            values.append((number(fields[RDF_VALUE]), literal(fields[RDFS_LABEL])))
        n = len(values)
        expected = [lo + (hi - lo) * i / (n - 1) for i in range(n)]
        got = sorted(v for v, _ in values)
        if any(abs(a - b) > 1e-6 for a, b in zip(got, expected)):
            problems.append(f"{subject}: scale points {values} do not span {lo}..{hi}")
        checked += 1
    if checked == 0:
        problems.append("no enumerated parameter found")
    return problems, checked


def lv2info(copy):
    """The plug-in's entries as lilv reports them, with the system's bundles
    loaded as hosts load them: their schemas give other classes labels
    (doap:Project is listed as "Prijekt")."""
    system = os.environ.get("LV2_PATH", "~/.lv2:/usr/local/lib/lv2:/usr/lib/lv2")
    env = dict(os.environ, LV2_PATH=f"{copy.parent}:{system}")
    out = subprocess.run(["lv2info", PLUGIN_URI], capture_output=True, text=True, env=env).stdout
    # The plug-in's own lines; its UI's are indented further.
    entries = defaultdict(list)
    for line in out.splitlines():
        m = re.match(r"^\t([A-Za-z ]+):\s+(.*)$", line)
        if m:
            entries[m.group(1)].append(m.group(2).strip())
    return entries


def check_listing(copy):
    entries = lv2info(copy)
    expected = {"Class": ["Plugin"], "Author": ["Tarvo"], "Author Homepage": [VENDOR_SITE], "Author Email": []}
    return [f"lv2info lists {key} {entries.get(key, [])}, not {value}"
            for key, value in expected.items() if entries.get(key, []) != value]


def check_self_references(bundle):
    graph = triples(bundle)
    self_uri = (Path(bundle) / "dsp.ttl").resolve().as_uri()
    return [f"{s} <{p}> {o} points at dsp.ttl itself"
            for s, props in graph.items() for p, o in props if o == f"<{self_uri}>"]


def main():
    bundle = sys.argv[1]
    # lv2_validate splits its arguments on blanks and LV2_PATH is a list split
    # on colons: both read a copy whose path has neither.
    with tempfile.TemporaryDirectory() as tmp:
        copy = Path(tmp) / "bundle.lv2"
        shutil.copytree(bundle, copy)
        failures = validate(copy)
        failures += check_listing(copy)
    failures += check_self_references(bundle)
    problems, checked = check_scale_points(bundle)
    failures += problems
    for f in failures:
        print("FAIL:", f)
    print(f"{checked} enumerated parameters checked; {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
