#!/usr/bin/python3
"""Fidelity figures of the seven processing models: the ESR table of docs/MODELS.md and
docs/img/esr_vs_rtf.png (ESR against real-time factor).

    build/test/tests/tarvo_tests --gtest_filter='Fidelity.*' > fidelity.txt
    /usr/bin/python3 tools/train/plot_fidelity.py fidelity.txt [--performance docs/PERFORMANCE.md]

The ESR figures are the lines "fidelity: <stage> <model> <knob> <order>x <esr dB> <level
dB>" that FidelityTest prints; the real-time factors are the "tube on" rows of the
BM_RealTimeFactor table in docs/PERFORMANCE.md (both model stages running); the lines
"fidelity-kind: ..." add the kind of material and give the table per kind. The tables
go into docs/MODELS.md between the markers "<!-- fidelity-table -->" and
"<!-- /fidelity-table -->" (appended under a "## Fidelity" heading when they are
missing, under the heading "## Fidelity of the networks"); the plot goes to
docs/img/esr_vs_rtf.png.
"""

import argparse
import collections
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
MODELS = ["Standard", "Hybrid-", "Hybrid", "Hybrid+", "Professional", "Professional+", "Extreme"]
STAGES = ["tube", "transformerA", "transformerB"]
KNOBS = ["0.25", "0.50", "1.00"]
ORDERS = ["1x", "2x", "4x"]


KINDS = ["notes", "drums", "low-tones", "burst"]


def kind_table(kinds, knob="1.00", order="2x"):
    """ESR and level per kind of material, at one knob and order, per stage."""
    out = ["ESR per kind of material at knob %s and %s, in dB, with the level difference to the"
           % (knob.rstrip("0").rstrip("."), order),
           "reference in parentheses: the mean above is carried by the material where every model is",
           "furthest, and a model can be closer there yet further on the rest.", ""]
    for stage in STAGES:
        rows = [m for m in MODELS if all((stage, m, knob, order, k) in kinds for k in KINDS)]
        if not rows:
            continue
        out.append("| %s | " % {"tube": "tube", "transformerA": "transformer A", "transformerB": "transformer B"}[stage]
                   + " | ".join(KINDS) + " |")
        out.append("|" + "---|" * (1 + len(KINDS)))
        for m in rows:
            out.append("| %s | " % m + " | ".join("%.1f (%+.2f)" % kinds[(stage, m, knob, order, k)] for k in KINDS) + " |")
        out.append("")
    return out


def read_fidelity(path):
    """ESR and level per case, aliases per stage, model and order, and ESR and level per
    kind of material (the lines "fidelity-kind: <stage> <model> <knob> <order>x <kind>
    <esr dB> <level dB>")."""
    esr, level = {}, {}
    alias, kinds = {}, {}
    with open(path) as f:
        for line in f:
            m = re.match(r"fidelity: (\S+) (\S+) (\S+) (\S+) (\S+) (\S+)$", line.strip())
            if m and m.group(1) in STAGES:
                key = (m.group(1), m.group(2), m.group(3), m.group(4))
                esr[key] = float(m.group(5))
                level[key] = float(m.group(6))
            m = re.match(r"alias: (\S+) (\S+) (\S+) (\S+)$", line.strip())
            if m:
                alias[(m.group(1), m.group(2), m.group(3))] = float(m.group(4))
            m = re.match(r"alias-off-grid: (\S+) (\S+) (\S+) (\S+)$", line.strip())
            if m:
                alias[(m.group(1), m.group(2), m.group(3) + " off grid")] = float(m.group(4))
            m = re.match(r"fidelity-kind: (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+)$", line.strip())
            if m:
                kinds[m.group(1, 2, 3, 4, 5)] = (float(m.group(6)), float(m.group(7)))
    if not esr:
        sys.exit("no fidelity lines in %s" % path)
    return esr, level, alias, kinds


def read_rtf(path):
    rtf = {}
    with open(path) as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) == 8 and cells[0] in MODELS and cells[1] == "tube on":
                try:
                    rtf[cells[0]] = {"1x": float(cells[2]), "2x": float(cells[4]), "4x": float(cells[6])}
                except ValueError:
                    pass
    return rtf


def mean_db(values):
    """Mean of ESRs in dB taken on the linear ratios (each case weighs the same)."""
    return 10.0 * math.log10(sum(10.0 ** (v / 10.0) for v in values) / len(values))


def table(esr, level, alias, kinds=None):
    out = []
    out.append("ESR of the stage output against the reference, in dB (lower is closer), per knob and")
    out.append("stage rate (1x, 2x, 4x of 48 kHz), on held-out material: music-like notes, a drum-loop-like")
    out.append("pattern, low tones and a burst after silence (`FidelityTest`, tests/tools). \"level\" is the")
    out.append("largest level difference to the reference over all cases, in dB.")
    out.append("")
    for stage in STAGES:
        out.append("**%s**" % {"tube": "Tube", "transformerA": "Transformer, pattern A",
                                "transformerB": "Transformer, pattern B"}[stage])
        out.append("")
        head = "| model | " + " | ".join("k %s %s" % (k.rstrip("0").rstrip("."), o) for k in KNOBS for o in ORDERS) + " | mean | level |"
        out.append(head)
        out.append("|" + "---|" * (3 + len(KNOBS) * len(ORDERS)))
        for model in MODELS:
            vals = [esr.get((stage, model, k, o)) for k in KNOBS for o in ORDERS]
            if any(v is None for v in vals):
                continue
            lv = max(abs(level[(stage, model, k, o)]) for k in KNOBS for o in ORDERS)
            out.append("| %s | " % model + " | ".join("%.1f" % v for v in vals) + " | %.1f | %.2f |" % (mean_db(vals), lv))
        out.append("")
    if alias:
        out.append("In-band aliases of a 15 kHz sine at -3 dBFS, knob 1.0, at the stage rate, in dBc (worst of the")
        out.append("three stages; the reference's own for comparison); \"2x off grid\": the worst of five tones")
        out.append("between 9.7 and 19.1 kHz without a whole number of cycles in 32 or 64 samples (15 kHz at")
        out.append("96 kHz has 5 in 32, where a dilated network's taps line up):")
        out.append("")
        out.append("| model | 2x | 4x | 2x off grid |")
        out.append("|---|---|---|---|")
        for model in ["reference"] + MODELS[1:]:
            row = []
            for o in ["2x", "4x", "2x off grid"]:
                v = [alias[(s, model, o)] for s in STAGES if (s, model, o) in alias]
                row.append("%.1f" % max(v) if v else "-")
            out.append("| %s | %s |" % (model, " | ".join(row)))
        out.append("")
    if kinds:
        out.extend(kind_table(kinds))
    return "\n".join(out)


def plot(esr, rtf, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(8, 5), dpi=110)
    markers = {"1x": "o", "2x": "s", "4x": "^"}
    colours = {"Standard": "#444444", "Hybrid-": "#9ecae1", "Hybrid": "#4292c6", "Hybrid+": "#08519c",
               "Professional": "#fdae6b", "Professional+": "#f16913", "Extreme": "#a63603"}
    firsts = {}
    for model in MODELS:
        if model not in rtf:
            continue
        xs, ys = [], []
        for o in ORDERS:
            vals = [esr[(s, model, k, o)] for s in STAGES for k in KNOBS if (s, model, k, o) in esr]
            if not vals:
                continue
            xs.append(rtf[model][o])
            ys.append(mean_db(vals))
            ax.scatter(rtf[model][o], ys[-1], marker=markers[o], color=colours[model], s=50, zorder=3)
        ax.plot(xs, ys, color=colours[model], alpha=0.5, zorder=2)
        if xs:
            firsts[model] = (xs[0], ys[0])
    for o, m in markers.items():
        ax.scatter([], [], marker=m, color="#888888", label=o)
    ax.set_xscale("log")
    ax.invert_xaxis()
    # Each name beside its model's first point, on the side away from the nearest other
    # model's first point (measured on screen), so that two models close together do not
    # write over each other.
    def nearest_is_above(model):
        px, py = ax.transData.transform(firsts[model])
        others = []
        for m, point in firsts.items():
            if m != model:
                ox, oy = ax.transData.transform(point)
                others.append((math.hypot(ox - px, oy - py), oy))
        return bool(others) and min(others)[1] > py
    for model, (x, y) in firsts.items():
        below = nearest_is_above(model)
        ax.annotate(model, (x, y), textcoords="offset points", xytext=(6, -11 if below else 4), fontsize=8)
    ax.set_xlabel("real-time factor, tube and transformer on (docs/PERFORMANCE.md); more CPU to the right")
    ax.set_ylabel("ESR against the reference, dB (mean over stages and knobs)")
    ax.set_title("Fidelity against CPU: the seven processing models")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(title="oversampling")
    fig.tight_layout()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fig.savefig(path)


def write_shortfalls(path, out):
    """Every "check: stage model criterion value limit" line at or above its limit, the worst
    value per stage, model and criterion, in the form the fidelity test reads."""
    worst = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"check: (\S+) (\S+) (\S+) (\S+) (\S+)$", line.strip())
            if not m:
                continue
            key, value, limit = m.group(1, 2, 3), float(m.group(4)), float(m.group(5))
            # The test prints both rounded to 0.001 and compares them unrounded: a value
            # printed as its limit may be just above it.
            if value >= limit:
                worst[key] = max(worst.get(key, value), value)
    with open(out, "w") as f:
        for key in sorted(worst):
            f.write("%s %s %s %.2f\n" % (key + (worst[key],)))
    print("%d shortfalls written to %s" % (len(worst), out))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("fidelity", help="output of the Fidelity test")
    ap.add_argument("--performance", default=os.path.join(REPO, "docs", "PERFORMANCE.md"))
    ap.add_argument("--models-doc", default=os.path.join(REPO, "docs", "MODELS.md"))
    ap.add_argument("--plot", default=os.path.join(REPO, "docs", "img", "esr_vs_rtf.png"))
    ap.add_argument("--shortfalls", metavar="PATH",
                    help="also write the cases that miss their target (the test's list of shortfalls)")
    args = ap.parse_args()

    if args.shortfalls:
        write_shortfalls(args.fidelity, args.shortfalls)

    esr, level, alias, kinds = read_fidelity(args.fidelity)
    rtf = read_rtf(args.performance)
    text = table(esr, level, alias, kinds)
    doc = open(args.models_doc).read() if os.path.exists(args.models_doc) else ""
    begin, end = "<!-- fidelity-table -->", "<!-- /fidelity-table -->"
    block = begin + "\n" + text + "\n" + end
    heading = "## Fidelity of the networks"
    if begin in doc and end in doc:
        doc = doc[:doc.index(begin)] + block + doc[doc.index(end) + len(end):]
    elif heading in doc:
        # The section's first version holds a placeholder paragraph: the table replaces it.
        start = doc.index(heading) + len(heading)
        following = doc.find("\n## ", start)
        rest = doc[following:] if following >= 0 else "\n"
        doc = doc[:start] + "\n\n" + block + "\n" + rest
    else:
        doc = doc.rstrip("\n") + "\n\n" + heading + "\n\n" + block + "\n"
    with open(args.models_doc, "w") as f:
        f.write(doc)
    plot(esr, rtf, args.plot)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
