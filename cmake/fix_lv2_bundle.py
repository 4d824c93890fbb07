#!/usr/bin/env python3
"""Mends the LV2 description that JUCE 7.0.5's LV2 writer generates.

- A discrete parameter gets lv2:minimum and lv2:maximum in its own units, but
  its scale points at normalised positions (i / (n - 1)): Shape (0 to 2) would
  offer Hard 0, Soft 0.5, Round 1, so a host that picks Round sets Soft. The
  points are moved to the values the range means.
- The factory presets store the program under a state key that is never
  defined; it is described here.
- The maintainer's e-mail, which the product does not have, is written as an
  empty IRI, which resolves to dsp.ttl itself: it is left out.
- The maintainer and the release are written on the plug-in, but both belong
  to a doap:Project; typing the plug-in itself as one makes lilv hosts list
  the project as its class. They move to the project the plug-in names with
  lv2:project (lilv reads the author from there too).
- The UI lists ui:noUserResize (a feature) as extension data and
  opts:interface (extension data) as an optional feature; both are dropped
  from the wrong list (opts:interface stays where it belongs).

Usage: fix_lv2_bundle.py BUNDLE_DIR PLUGIN_URI. Running it twice changes nothing.
"""
import re
import sys
from pathlib import Path

MARKER = "# Mended after JUCE's writer"


def scaled_points(block):
    lo = re.search(r"\blv2:minimum\s+(-?[0-9.eE+-]+)", block)
    hi = re.search(r"\blv2:maximum\s+(-?[0-9.eE+-]+)", block)
    values = list(re.finditer(r"(\brdf:value\s+)(-?[0-9.eE+-]+)(\s*;)", block))
    if not lo or not hi or len(values) < 2:
        return block
    lo, hi = float(lo.group(1)), float(hi.group(1))
    count = len(values)

    def point(i):
        v = lo + (hi - lo) * i / (count - 1)
        return str(int(v)) if v == int(v) else repr(v)

    out, last = [], 0
    for i, m in enumerate(values):
        out.append(block[last:m.start(2)])
        out.append(point(i))
        last = m.end(2)
    out.append(block[last:])
    return "".join(out)


def main():
    bundle, uri = Path(sys.argv[1]), sys.argv[2]
    dsp = bundle / "dsp.ttl"
    text = dsp.read_text(encoding="utf-8")
    if MARKER in text:
        return 0

    text = re.sub(r"\n\s*foaf:mbox\s*<>\s*;", "", text)
    project = []
    for key in ("maintainer", "release"):
        m = re.search(r"\n\tdoap:" + key + r" \[.*?\n\t\] ;", text, re.S)
        if m:
            project.append(m.group(0).rstrip(" ;"))
            text = text[:m.start()] + text[m.end():]
    if project:
        text = text.replace(f"\n<{uri}>\n", f"\n<{uri}>\n\tlv2:project <{uri}:Project> ;\n", 1)
    blocks = text.split("\n\n")
    blocks = [scaled_points(b) if "lv2:scalePoint" in b else b for b in blocks]
    text = "\n\n".join(blocks).rstrip("\n") + "\n\n"
    text += (f"{MARKER}\n"
             f"<{uri}:Program>\n"
             "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
             "\trdfs:label \"Program\" ;\n"
             "\trdfs:comment \"Index of the factory program a preset recalls.\" ;\n"
             "\trdfs:range xsd:int .\n")
    if project:
        name = re.search(r'\bdoap:name\s+("[^"]*")', text)
        text += (f"\n<{uri}:Project>\n"
                 "\ta doap:Project ;\n"
                 + (f"\tdoap:name {name.group(1)} ;" if name else "")
                 + " ;".join(project) + " .\n")
    dsp.write_text(text, encoding="utf-8")

    ui = bundle / "ui.ttl"
    if ui.exists():
        ui_text = ui.read_text(encoding="utf-8")
        ui_text = re.sub(r"(lv2:extensionData\b[^;]*?)\s*ui:noUserResize\s*,", r"\1", ui_text)
        ui_text = re.sub(r"(lv2:optionalFeature\b[^;]*?)\s*opts:interface\s*,", r"\1", ui_text)
        ui.write_text(ui_text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
