#!/usr/bin/python3
"""Level of each network against the reference on a held tone, by input level.

    /usr/bin/python3 tools/train/held_tones.py --refstage R [--stage tube] [--knob 1]
        [--freq 440] [--rate 48000] [--resources DIR]

The held-out material of the fidelity test is short and decaying: notes, drums, low tones,
a burst. A held loud note at high drive is where the tube's bias settles fully and where a
network that does not compress enough comes out louder than the others, so this prints,
for a steady sine at each rms level, the reference's output level and each network's
difference to it (dB) over the last third of 0.3 s, when the bias has settled. The
networks run as the training script runs them (the same forward pass the plug-in's is
checked against), the reference band-limited as in training.
"""

import argparse
import json
import os
import sys
import tempfile

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import train_models as tm  # noqa: E402

LEVELS = [-24, -18, -15, -12, -9, -6, -4]


def networks(stage, resources):
    s = tm.STAGES[stage]
    out = []
    for c, layers, suffix in tm.FILM_SIZES:
        net = tm.FilmNet(c, layers)
        tm.load_into(net, json.load(open(os.path.join(resources, s["film"] + suffix + ".json"))))
        out.append(("FiLM %d" % c, net, False))
    for hidden, suffix in tm.LSTM_SIZES:
        net = tm.LstmNet(hidden)
        tm.load_into(net, json.load(open(os.path.join(resources, s["lstm"] + suffix + ".json"))))
        out.append(("LSTM %d" % hidden, net, True))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--refstage", required=True)
    ap.add_argument("--stage", default="tube", choices=sorted(tm.STAGES))
    ap.add_argument("--knob", type=float, default=1.0)
    ap.add_argument("--freq", type=float, default=440.0)
    ap.add_argument("--rate", type=int, default=48000)
    ap.add_argument("--resources", default=os.path.join(tm.REPO, "resources"))
    args = ap.parse_args()

    norm = tm.STAGES[args.stage]["norm"]
    nets = networks(args.stage, args.resources)
    n = int(0.3 * args.rate)
    settled = 2 * n // 3
    t = np.arange(n) / args.rate
    k = np.full(n, args.knob, np.float32)
    print("%s, knob %g, %g Hz at %d Hz: rms in, reference out, each network's difference (dB)"
          % (args.stage, args.knob, args.freq, args.rate))
    print("| in | reference | " + " | ".join(name for name, _, _ in nets) + " |")
    print("|---" * (len(nets) + 2) + "|")
    for level in LEVELS:
        x = (np.sqrt(2.0) * 10.0 ** (level / 20.0) * np.sin(2.0 * np.pi * args.freq * t)).astype(np.float32)
        with tempfile.TemporaryDirectory() as work:
            ref = tm.render_reference(args.refstage, args.stage, args.rate, x, k, work)
        ref_energy = float(np.mean(ref[settled:].astype(np.float64) ** 2))
        u, kk = torch.from_numpy(x / norm)[None], torch.from_numpy(k)[None]
        row = []
        for _, net, recurrent in nets:
            with torch.no_grad():
                r = net(u, kk)[0] if recurrent else net(u, kk)
                y = ((u + r)[0].numpy() * norm)[settled:].astype(np.float64)
            row.append("%+.2f" % (10.0 * np.log10(np.mean(y * y) / ref_energy)))
        print("| %d | %.1f | %s |" % (level, 10.0 * np.log10(ref_energy), " | ".join(row)))


if __name__ == "__main__":
    main()
