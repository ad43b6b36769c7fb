#!/usr/bin/python3
"""Draws the reference-model figures of docs/MODELS.md from renders of tarvo_refstage.

    tools/refstage/plot_reference.py <build>/tools/refstage/tarvo_refstage [docs/img]

Needs numpy and matplotlib (Debian: python3-numpy python3-matplotlib); not part of CI.
Writes reference_static_curves.png, reference_bias_burst.png (with the committed
"Standard" curve and "Extreme" network of the tube) and
reference_transformer_lf.png.
"""

import json
import math
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STAGES = ("tube", "transformerA", "transformerB")
TITLES = {"tube": "Tube", "transformerA": "Transformer A", "transformerB": "Transformer B"}
KNOBS = (0.0, 0.25, 0.5, 0.75, 1.0)


def render(tool, stage, knob, rate, x):
    """Runs x (stage domain) through the reference of one stage; returns the output."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.f32")
        dst = os.path.join(tmp, "out.f32")
        np.asarray(x, dtype="<f4").tofile(src)
        subprocess.run([tool, "--stage", stage, "--knob", repr(knob), "--rate", repr(rate),
                        "--in", src, "--out", dst], check=True)
        return np.fromfile(dst, dtype="<f4").astype(np.float64)


def characteristic(stage, x, knob):
    """The static characteristic of tools/resgen/TransferCharacteristic.h, for comparison."""
    def raw(v):
        if stage == "tube":
            g = 10 ** ((-22 + 44 * knob) / 40)
            b = 0.1 + 0.3 * knob
            return np.tanh(g * v + b) - math.tanh(b)
        g = 10 ** ((-24 + 48 * knob) / 48)
        if stage == "transformerA":
            return np.tanh(g * v)
        u = g * v
        return u / (1 + u ** 4) ** 0.25
    unity = 0.12589
    makeup = 2 * unity / (abs(raw(np.array(unity))) + abs(raw(np.array(-unity))))
    return makeup * raw(x)


def static_curves(tool, outdir):
    fig, axes = plt.subplots(1, 3, figsize=(13, 4.4))
    for ax, stage in zip(axes, STAGES):
        # The measurement signals of the generator: 0.1 Hz at 48 kHz for the tube, a mid-band
        # 1 kHz at 192 kHz for the transformer (one settled period each).
        freq, rate, settle = (0.1, 48000.0, 1) if stage == "tube" else (1000.0, 192000.0, 200)
        period = int(round(rate / freq))
        n = np.arange((settle + 1) * period)
        fade = np.clip(n / (0.4 * settle * period), 0, 1) if settle > 1 else np.ones(n.size)
        x = fade * np.sin(2 * np.pi * (n % period) / period)
        for knob, colour in zip(KNOBS, plt.cm.viridis(np.linspace(0, 0.9, len(KNOBS)))):
            y = render(tool, stage, knob, rate, x)[-period:]
            xs = x[-period:]
            ax.plot(xs, y, color=colour, lw=1.4, label=f"knob {knob:g}")
            grid = np.linspace(-1, 1, 401)
            ax.plot(grid, characteristic(stage, grid, knob), color="k", lw=0.7, ls="--")
        ax.set_title(TITLES[stage] + (" (0.1 Hz sine)" if stage == "tube" else " (1 kHz sine)"))
        ax.set_xlabel("input (full scale 1)")
        ax.grid(alpha=0.3)
    axes[0].set_ylabel("output")
    axes[0].legend(loc="upper left", fontsize=8)
    fig.suptitle("Quasi-static curves of the reference (colour) and the static characteristic (dashed)")
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "reference_static_curves.png"), dpi=110)
    plt.close(fig)


def standard_curve(knob):
    """Output of the committed (measured) tube curve at the knob: the "Standard" model."""
    with open(os.path.join(ROOT, "resources", "static_curves_tube_R.json")) as f:
        doc = json.load(f)
    curve = min(doc["curves"], key=lambda c: abs(c["gain_norm"] - knob))
    table = np.array(curve["curve"])
    grid = np.linspace(-1, 1, table.size)
    return lambda x: np.interp(np.clip(x, -1, 1), grid, table)


def extreme(knob, x):
    """The tube's "Extreme" network (the committed 96-unit LSTM) on x at the knob."""
    with open(os.path.join(ROOT, "resources", "model_tube_R_lstm_sd_96.json")) as f:
        doc = json.load(f)
    norm = doc["__metadata__"]["norm_factor"]
    wih, whh = np.array(doc["lstm.weight_ih_l0"]), np.array(doc["lstm.weight_hh_l0"])
    b = np.array(doc["lstm.bias_ih_l0"]) + np.array(doc["lstm.bias_hh_l0"])
    head, head_b = np.array(doc["linear.weight"])[0], doc["linear.bias"][0]
    n = whh.shape[1]
    h, c = np.zeros(n), np.zeros(n)
    sig = lambda v: 1.0 / (1.0 + np.exp(-v))
    y = np.empty_like(x)
    for i, v in enumerate(x):
        u = v / norm
        z = wih @ np.array([u, knob]) + whh @ h + b
        c = sig(z[n:2 * n]) * c + sig(z[:n]) * np.tanh(z[2 * n:3 * n])
        h = sig(z[3 * n:]) * np.tanh(c)
        y[i] = norm * (head @ h + head_b + u)
    return y


def bias_burst(tool, outdir):
    rate = 48000.0
    t = np.arange(int(0.16 * rate)) / rate
    burst = (t >= 0.01) & (t < 0.06)
    x = np.where(burst, 0.8 * np.sin(2 * np.pi * 1000 * (t - 0.01)), 0.0)
    fig, axes = plt.subplots(2, 1, figsize=(10, 6.2), sharex=True)
    for knob, colour in ((1.0, "C3"), (0.75, "C0")):
        y = render(tool, "tube", knob, rate, x)
        std = standard_curve(knob)(x)
        axes[0].plot(t * 1000, y, color=colour, lw=0.6, label=f"reference, knob {knob:g}")
        # The bias shift shows as the moving offset: the mean over each period of the tone
        # (1 ms blocks aligned with the burst).
        win = int(rate / 1000)
        centres = (np.arange(t.size // win) + 0.5) * win / rate * 1000

        def means(v):
            return v[: centres.size * win].reshape(-1, win).mean(axis=1)
        axes[1].plot(centres, means(y), color=colour, lw=1.5, label=f"reference, knob {knob:g}")
        axes[1].plot(centres, means(std), color=colour, lw=1.0, ls="--",
                     label=f"Standard (static curve), knob {knob:g}")
        axes[1].plot(centres, means(extreme(knob, x)), color=colour, lw=1.0, ls=":",
                     label=f"Extreme (96-unit LSTM), knob {knob:g}")
    axes[0].set_ylabel("output")
    axes[0].set_title("Tube: 50 ms burst of 1 kHz at -2 dBFS, then silence")
    axes[0].legend(loc="lower right", fontsize=8)
    axes[1].set_ylabel("mean over 1 ms")
    axes[1].set_xlabel("time (ms)")
    axes[1].set_title("Bias shift: the operating point moves during the burst and recovers with 20 ms after it;\n"
                      "Standard cannot follow, Extreme follows in part")
    axes[1].legend(loc="lower right", fontsize=8)
    for ax in axes:
        ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "reference_bias_burst.png"), dpi=110)
    plt.close(fig)


def thd(y, freq, rate):
    n = np.arange(y.size)
    h = [abs(np.sum(y * np.exp(-2j * np.pi * k * freq * n / rate))) for k in range(1, 10)]
    return math.sqrt(sum(v * v for v in h[1:])) / h[0]


def transformer_lf(tool, outdir):
    rate = 48000.0
    freqs = np.geomspace(20, 2000, 19)
    fig, axes = plt.subplots(1, 2, figsize=(13, 4.6))
    for stage, ls in (("transformerA", "-"), ("transformerB", "--")):
        for knob, colour in ((0.25, "C2"), (0.5, "C0"), (1.0, "C3")):
            values = []
            for f in freqs:
                settle = int(0.5 * rate)
                periods = max(4, int(math.ceil(0.25 * f)))
                length = int(round(periods * rate / f))
                n = np.arange(settle + length)
                y = render(tool, stage, knob, rate, 0.5 * np.sin(2 * np.pi * f * n / rate))
                values.append(100 * thd(y[settle:], f, rate))
            axes[0].loglog(freqs, values, color=colour, ls=ls, label=f"{TITLES[stage]}, knob {knob:g}")
    axes[0].set_xlabel("frequency (Hz)")
    axes[0].set_ylabel("THD (%)")
    axes[0].set_title("Distortion of a -6 dBFS sine against frequency")
    axes[0].grid(alpha=0.3, which="both")
    axes[0].legend(fontsize=8)

    # Output against input at 30 Hz and at 1 kHz (one settled period, pattern A, knob 0.5):
    # the low tone bends and opens into a loop as the core's flux saturates.
    for f, colour in ((30.0, "C3"), (1000.0, "C0")):
        period = int(round(rate / f))
        n = np.arange(int(0.5 * rate) // period * period + period)
        x = 0.5 * np.sin(2 * np.pi * f * n / rate)
        y = render(tool, "transformerA", 0.5, rate, x)
        axes[1].plot(x[-period:], y[-period:], color=colour, lw=1.2, label=f"{f:g} Hz")
    axes[1].set_xlabel("input")
    axes[1].set_ylabel("output")
    axes[1].set_title("Transformer A, knob 0.5, -6 dBFS: output against input")
    axes[1].grid(alpha=0.3)
    axes[1].legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "reference_transformer_lf.png"), dpi=110)
    plt.close(fig)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    outdir = sys.argv[2] if len(sys.argv) == 3 else os.path.join(ROOT, "docs", "img")
    os.makedirs(outdir, exist_ok=True)
    static_curves(tool, outdir)
    bias_burst(tool, outdir)
    transformer_lf(tool, outdir)


if __name__ == "__main__":
    main()
