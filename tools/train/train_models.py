#!/usr/bin/python3
"""Trains the stage networks of the plug-in against the reference stage models.

For each stage (tube, transformer patterns A and B) it fits three FiLM convolution
networks (8, 16 and 24 channels) and three LSTM networks (32, 64 and 96 units) to what
the reference renderer `tarvo_refstage` makes of generated music-like signals, with the
stage knob as the conditioning input, and writes them into resources/ in the formats
the plug-in loads (model_*_lstm_sd*.json, film_*.json).

    /usr/bin/python3 tools/train/train_models.py --refstage <build>/tools/resgen/tarvo_refstage
    /usr/bin/python3 tools/train/train_models.py --check-determinism --refstage ...

Everything is seeded; torch runs on 4 threads (the summation order of its kernels is
fixed for a fixed thread count, so a run reproduces itself on the same machine).
Finished networks are kept in tools/train/checkpoints/ and skipped by the next run, so
an interrupted training resumes where it stopped (--fresh starts over).
See tools/train/README.md.
"""

import argparse
import datetime
import hashlib
import json
import math
import os
import signal
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))

STAGES = {
    "tube": dict(norm=0.7943282127380371, gain=(-22.0, 22.0), lstm="model_tube_R_lstm_sd", film="film_tube_R", seed=101),
    "transformerA": dict(norm=1.0221350193023682, gain=(-24.0, 24.0), lstm="model_trans_A_lstm_sd", film="film_trans_A", seed=202),
    "transformerB": dict(norm=1.3460643291473389, gain=(-24.0, 24.0), lstm="model_trans_B_lstm_sd", film="film_trans_B", seed=303),
}
# (hidden units, file suffix)
LSTM_SIZES = [(32, ""), (64, "_64"), (96, "_96")]
# (channels, layers, file suffix)
FILM_SIZES = [(8, 10, "_10L8ch"), (16, 10, ""), (24, 20, "_plus")]

# The plug-in runs the stages at the oversampled rate: 1x, 2x or 4x of the host rate. A
# network has no rate input, so one network serves every order: it learns from all six
# rates, weighted towards the default 2x.
RATES = [44100, 48000, 88200, 96000, 176400, 192000]
RATE_WEIGHTS = [0.125, 0.125, 0.2, 0.2, 0.175, 0.175]


# ---------------------------------------------------------------------------------------
# Training material: music-like signals at the stage's operating level.

def db(x):
    return 10.0 ** (x / 20.0)


def lowpass(x, rate, fc):
    """Brick-wall low-pass: the stage never sees content above the host's band."""
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / rate)
    spec[f > fc] = 0.0
    return np.fft.irfft(spec, len(x))


def envelope(rng, n, rate, attack_ms, decay_ms):
    t = np.arange(n) / rate
    a = max(attack_ms, 0.1) * 1e-3
    return np.minimum(t / a, 1.0) * np.exp(-np.maximum(t - a, 0.0) / (decay_ms * 1e-3))


def notes(rng, n, rate):
    """Sums of decaying harmonic partials: plucked and struck notes, some overlapping."""
    out = np.zeros(n)
    pos = 0
    while pos < n:
        f0 = 40.0 * 2.0 ** rng.uniform(0.0, 7.0)
        length = min(n - pos, int(rate * rng.uniform(0.05, 0.8)))
        t = np.arange(length) / rate
        env = envelope(rng, length, rate, rng.uniform(0.2, 20.0), rng.uniform(30.0, 600.0))
        tone = np.zeros(length)
        tilt = rng.uniform(0.5, 2.0)
        for h in range(1, 12):
            if f0 * h > 18000.0:
                break
            tone += np.sin(2 * np.pi * f0 * h * t + rng.uniform(0, 2 * np.pi)) / h ** tilt
        out[pos:pos + length] += env * tone
        pos += int(length * rng.uniform(0.3, 1.0)) + 1
    return out


def drums(rng, n, rate):
    """Drum-loop-like: kick (falling sine), snare (noise and tone), hats (bright noise)."""
    out = np.zeros(n)
    beat = int(rate * 60.0 / rng.uniform(80.0, 160.0) / 2)
    for k, pos in enumerate(range(0, n, max(beat, 1))):
        length = min(n - pos, int(rate * 0.3))
        if length <= 0:
            break
        t = np.arange(length) / rate
        step = k % 8
        if step in (0, 5) or rng.uniform() < 0.15:
            f = 45.0 + 90.0 * np.exp(-t / 0.03)
            out[pos:pos + length] += np.sin(2 * np.pi * np.cumsum(f) / rate) * np.exp(-t / 0.12)
        if step in (2, 6):
            out[pos:pos + length] += 0.6 * rng.standard_normal(length) * np.exp(-t / 0.06)
            out[pos:pos + length] += 0.4 * np.sin(2 * np.pi * 190.0 * t) * np.exp(-t / 0.05)
        hat = rng.standard_normal(length)
        hat[1:] -= 0.95 * hat[:-1]
        out[pos:pos + length] += 0.15 * hat * np.exp(-t / 0.015)
    return out


def low_tones(rng, n, rate):
    """Low-frequency tones, steady and slowly swelling."""
    t = np.arange(n) / rate
    out = np.zeros(n)
    for _ in range(rng.integers(1, 3)):
        f = rng.uniform(20.0, 200.0)
        am = 1.0 + 0.5 * np.sin(2 * np.pi * rng.uniform(0.2, 3.0) * t)
        out += am * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    return out


def noise_bursts(rng, n, rate):
    out = np.zeros(n)
    pos = 0
    while pos < n:
        length = min(n - pos, int(rate * rng.uniform(0.01, 0.3)))
        burst = rng.standard_normal(length)
        colour = rng.uniform(0.0, 0.97)
        for i in range(1, length):
            burst[i] += colour * burst[i - 1]
        out[pos:pos + length] += burst * envelope(rng, length, rate, rng.uniform(0.1, 5.0), rng.uniform(10.0, 200.0))
        pos += length + int(rate * rng.uniform(0.0, 0.2))
    return out


def silence_then_burst(rng, n, rate):
    """Silence, then a loud burst: the stage's recovery from rest."""
    out = np.zeros(n)
    start = int(n * rng.uniform(0.2, 0.6))
    kind = rng.integers(0, 3)
    rest = n - start
    burst = (notes, drums, noise_bursts)[kind](rng, rest, rate)
    out[start:] = burst * envelope(rng, rest, rate, 0.5, rng.uniform(50.0, 400.0))
    return out


def steady_tones(rng, n, rate, low, high):
    """One or two steady sines at frequencies drawn evenly in log between low and high."""
    t = np.arange(n) / rate
    out = np.zeros(n)
    for _ in range(rng.integers(1, 3)):
        f = float(np.exp(rng.uniform(np.log(low), np.log(high))))
        out += np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    return out


def bright_tones(rng, n, rate):
    """Loud steady sines and pairs across the whole band: what the networks must not fold
    back into the band when a stage is driven hard at high frequencies."""
    return steady_tones(rng, n, rate, 1000.0, 19000.0)


def mid_tones(rng, n, rate):
    """Loud steady tones between 100 Hz and 1 kHz, a held note or a test tone: the stage's
    bias settles on them over tens of milliseconds, which a network seldom sees in the
    other material at such levels (--mid-tones)."""
    return steady_tones(rng, n, rate, 100.0, 1000.0)


def held_tones(rng, n, rate):
    """Steady tones across the band at any level, a held note or a test tone from quiet to
    loud: the short decaying material leaves a network's answer to a steady tone free at
    most frequencies and levels (--held-tones)."""
    return steady_tones(rng, n, rate, 50.0, min(10000.0, 0.4 * rate))


def loud_then_silence(rng, n, rate):
    """Dense material near full scale (clipped noise or a clipped low tone) for 50-300 ms,
    then silence: after the loudest passages the stage must come back to rest, as the
    reference does within a few of its time constants."""
    out = np.zeros(n)
    m = min(n // 2, int(rate * rng.uniform(0.05, 0.3)))
    t = np.arange(m) / rate
    if rng.uniform() < 0.5:
        body = rng.standard_normal(m)
    else:
        body = 1.4 * np.sin(2 * np.pi * rng.uniform(40.0, 400.0) * t)
    out[:m] = np.clip(body * db(rng.uniform(-9.0, 0.0)), -1.0, 1.0)
    return out


GENERATORS = [notes, notes, drums, drums, low_tones, noise_bursts, silence_then_burst, bright_tones,
              loud_then_silence]
# Clips these generators make at their own levels.
OWN_LEVEL = (loud_then_silence,)


def make_clip(rng, rate, n, mid_share=0.0, held_share=0.0):
    # Drawn only when asked for, so that material without them stays what it was.
    if mid_share > 0.0 and rng.uniform() < mid_share:
        gen = mid_tones
    elif held_share > 0.0 and rng.uniform() < held_share:
        gen = held_tones
    else:
        gen = GENERATORS[rng.integers(0, len(GENERATORS))]
    x = gen(rng, n, rate)
    if rng.uniform() < 0.3:  # a second layer of material
        x = x + 0.5 * GENERATORS[rng.integers(0, 4)](rng, n, rate)
    x = lowpass(x, rate, min(20000.0, 0.45 * rate))
    if gen not in OWN_LEVEL:
        rms = math.sqrt(float(np.mean(x * x))) + 1e-12
        level = float(np.clip(rng.normal(-15.0, 6.0), -30.0, -3.0))
        if gen is bright_tones or gen is mid_tones:
            level = float(rng.uniform(-12.0, -3.0))
        elif gen is held_tones:
            level = float(rng.uniform(-42.0, -3.0))
        x *= db(level) / rms
    peak = float(np.max(np.abs(x)))
    if peak > 1.0:
        x /= peak
    return x.astype(np.float32)


def make_material(seed, rate, seconds, mid_share=0.0, held_share=0.0, top=0.0):
    """One continuous signal of clips at `rate`, with a knob per clip. With `top`, the high
    drive is drawn from 0.6 to 1 + top and held at 1 above it: a share top / (0.4 + top) of
    those clips play at the top of the knob, the highest gain, which a network otherwise
    meets only near by. The clips themselves stay as they were (the same draws)."""
    rng = np.random.default_rng(seed)
    total = int(rate * seconds)
    xs, ks = [], []
    used = 0
    while used < total:
        n = min(total - used, int(rate * rng.uniform(0.25, 1.2)))
        xs.append(make_clip(rng, rate, n, mid_share, held_share))
        # Half the clips at high drive: the stage's memory (the tube's bias shift, the core's
        # saturation) shows most there, and a uniform knob left it to a few percent of them.
        knob = rng.uniform(0.0, 1.0) if rng.uniform() < 0.5 else min(1.0, rng.uniform(0.6, 1.0 + top))
        ks.append(np.full(n, knob, dtype=np.float32))
        used += n
    return np.concatenate(xs), np.concatenate(ks)


# ---------------------------------------------------------------------------------------
# Targets from the reference renderer.

# The reference runs at this multiple of the stage rate and its output is band-limited to
# the stage's Nyquist frequency before decimation: the targets hold what an analog stage
# gives below that frequency, without the reference's own aliases (about -25 dBc for a
# loud 15 kHz tone at 2x), so the networks do not learn to fold harmonics into the band.
TARGET_OVERSAMPLING = 4


def resample_fft(x, factor_up, factor_down):
    """Band-limited change of rate by whole factors (the material is long and its ends are
    silent enough for the circular transform)."""
    n = len(x)
    spec = np.fft.rfft(x)
    m = n * factor_up // factor_down
    out = np.zeros(m // 2 + 1, dtype=complex)
    keep = min(len(spec), len(out))
    if factor_down > 1:
        keep = min(keep, int(0.5 * m * 0.98))  # just below the new Nyquist frequency
    out[:keep] = spec[:keep]
    return np.fft.irfft(out, m) * (m / n)


def render_reference(refstage, stage, rate, x, knob, workdir):
    f = TARGET_OVERSAMPLING
    up = resample_fft(x.astype(np.float64), f, 1).astype(np.float32)
    y = render_reference_at(refstage, stage, rate * f, up, np.repeat(knob, f), workdir)
    return resample_fft(y.astype(np.float64), 1, f).astype(np.float32)


def render_reference_at(refstage, stage, rate, x, knob, workdir):
    xin = os.path.join(workdir, "in.f32")
    kin = os.path.join(workdir, "knob.f32")
    out = os.path.join(workdir, "out.f32")
    x.astype("<f4").tofile(xin)
    knob.astype("<f4").tofile(kin)
    subprocess.run([refstage, "--stage", stage, "--knob-file", kin, "--rate", str(rate),
                    "--in", xin, "--out", out], check=True)
    y = np.fromfile(out, dtype="<f4")
    if len(y) != len(x):
        raise RuntimeError("reference renderer returned %d samples for %d" % (len(y), len(x)))
    return y


class Dataset:
    """Per rate: normalised input u, knob and normalised target t, in the network's domain."""

    def __init__(self, stage, refstage, seconds, seed, cache_dir, mid_share=0.0, held_share=0.0, top=0.0, draw=0):
        self.parts = []
        norm = STAGES[stage]["norm"]
        self.norm = norm
        with tempfile.TemporaryDirectory() as work:
            for i, rate in enumerate(RATES):
                # Another draw (10 apart, more than there are rates) seeds other clips.
                mseed, msec = seed * 1000 + i + 10 * draw, seconds * RATE_WEIGHTS[i] / max(RATE_WEIGHTS)
                variant = ("_mid%g" % mid_share if mid_share > 0.0 else "") + \
                          ("_held%g" % held_share if held_share > 0.0 else "") + \
                          ("_top%g" % top if top > 0.0 else "")
                material = os.path.join(cache_dir, "material_v4_%d_%d_%g%s.npz" % (mseed, rate, msec, variant)) if cache_dir else None
                if material and os.path.exists(material):
                    with np.load(material) as m:
                        x, k = m["x"], m["k"]
                else:
                    x, k = make_material(mseed, rate, msec, mid_share, held_share, top)
                    if material:
                        np.savez(material, x=x, k=k)
                key = hashlib.sha1(x.tobytes() + k.tobytes() + stage.encode() + str(rate).encode()
                                   + reference_fingerprint(refstage)
                                   + b"band-limited x%d" % TARGET_OVERSAMPLING).hexdigest()[:16]
                cached = os.path.join(cache_dir, "target_%s_%d_%s.npy" % (stage, rate, key)) if cache_dir else None
                if cached and os.path.exists(cached):
                    y = np.load(cached)
                else:
                    y = render_reference(refstage, stage, rate, x, k, work)
                    if cached:
                        np.save(cached, y)
                self.parts.append((torch.from_numpy(x / norm), torch.from_numpy(k), torch.from_numpy(y / norm)))
        self.weights = np.array(RATE_WEIGHTS) / sum(RATE_WEIGHTS)

    def batch(self, rng, count, length):
        """`count` windows of `length` samples: (B, T) input, knob and target."""
        us, ks, ts = [], [], []
        self.last_parts = []
        for _ in range(count):
            part = rng.choice(len(self.parts), p=self.weights)
            self.last_parts.append(int(part))
            u, k, t = self.parts[part]
            s = int(rng.integers(0, len(u) - length))
            us.append(u[s:s + length])
            ks.append(k[s:s + length])
            ts.append(t[s:s + length])
        return torch.stack(us), torch.stack(ks), torch.stack(ts)


def reference_fingerprint(refstage):
    with open(refstage, "rb") as f:
        return hashlib.sha1(f.read()).digest()


# ---------------------------------------------------------------------------------------
# Networks: exactly the arithmetic of the plug-in's inference (src/models).

class LstmNet(nn.Module):
    """One LSTM layer on (u, knob) and one dense output: the residual to add to u.

    Silent from rest by construction: the cell's candidate (g) rows have no bias and no
    knob weight, and the head has no bias, so with u = 0 the zero state is a resting
    point at every knob and the residual there is exactly 0. The knob still acts through
    the input, forget and output gates. `constrain()` restores this after each step."""

    def __init__(self, hidden):
        super().__init__()
        self.lstm = nn.LSTM(2, hidden, batch_first=True)
        self.linear = nn.Linear(hidden, 1)
        self.silent = True
        self.memory_from = None  # set by add_memory(): the first unit of memory
        self.forget_bound = None

    def constrain(self):
        if self.memory_from is not None:
            self.bound_memory()
        if not self.silent:
            return
        h = self.lstm.hidden_size
        with torch.no_grad():
            g = slice(2 * h, 3 * h)  # torch's gate order: i, f, g, o
            self.lstm.bias_ih_l0[g] = 0.0
            self.lstm.bias_hh_l0[g] = 0.0
            self.lstm.weight_ih_l0[g, 1] = 0.0
            self.linear.bias.zero_()

    def bound_memory(self):
        """Near rest the memory units forget by at least the factor sigmoid(FORGET_BOUND) a
        sample, at every knob: the bias of each forget gate is lowered until the knob cannot
        open it further. While the signal plays, the gates may hold for longer through the
        hidden state; once it stops, the state falls back to rest within a tenth of a second."""
        if not self.forget_bound:
            return
        with torch.no_grad():
            f = slice(self.lstm.hidden_size + self.memory_from, 2 * self.lstm.hidden_size)
            self.lstm.bias_ih_l0[f] -= (self.forget_at_rest() - self.forget_bound).clamp(min=0.0)

    def forget_at_rest(self):
        """The largest pre-activation of each memory unit's forget gate at rest (zero input
        and state) over the knob's range 0..1."""
        h = self.lstm.hidden_size
        f = slice(h + self.memory_from, 2 * h)
        return self.lstm.bias_ih_l0[f] + self.lstm.bias_hh_l0[f] + self.lstm.weight_ih_l0[f, 1].clamp(min=0.0)

    def forward(self, u, k, state=None):
        h, state = self.lstm(torch.stack([u, k], dim=-1), state)
        return self.linear(h).squeeze(-1), state


class FilmNet(nn.Module):
    """Causal dilated convolutions (kernel 3) on (u, knob); each layer's output scaled and
    shifted per channel by parameters generated from the knob, then tanh; the sum of all
    layers' activations goes to a dense head. Layer 0's activation plus a projection of
    the input, every later layer's activation plus its input, feeds the next layer."""

    def __init__(self, channels, layers):
        super().__init__()
        self.channels, self.layers = channels, layers
        self.dilations = [2 ** (l % 10) for l in range(layers)]
        for l in range(layers):
            self.add_module("conv%d" % l, nn.Conv1d(2 if l == 0 else channels, channels, 3, dilation=self.dilations[l]))
        self.res_proj = nn.Conv1d(2, channels, 1)
        self.film = nn.Linear(1, 2 * layers * channels)
        self.linear = nn.Linear(channels, 1)
        self.receptive = sum(2 * d for d in self.dilations)
        self.silent = True

    # Silent by construction: the knob reaches the signal path only through the FiLM
    # scales (its input column in the first convolution and the projection is zero, the
    # shifts do not depend on it), and every convolution's bias and the head's bias are
    # derived from the other weights so that, on silence, each layer's pre-activation is 0
    # and the head cancels the constant activations tanh(shift). The residual on silence
    # is then exactly 0 at every knob. `masked()` and `derived_biases()` give the weights
    # the plug-in runs; `constrain()` writes them into the parameters.

    def masked(self):
        c, L = self.channels, self.layers
        if not self.silent:
            return self.film.weight, self.conv0.weight, self.res_proj.weight
        keep_first = torch.tensor([1.0, 0.0])  # scales kept, shifts' knob weight dropped; signal kept, knob dropped
        fw = self.film.weight.view(L, 2, c, 1) * keep_first.view(1, 2, 1, 1)
        w0 = self.conv0.weight * keep_first.view(1, 2, 1)
        wp = self.res_proj.weight * keep_first.view(1, 2, 1)
        return fw.reshape(2 * L * c, 1), w0, wp

    def derived_biases(self):
        c, L = self.channels, self.layers
        if not self.silent:
            return [getattr(self, "conv%d" % l).bias for l in range(L)], self.linear.bias
        shifts = torch.tanh(self.film.bias.view(L, 2, c)[:, 1, :])  # each layer's activation on silence
        biases = [torch.zeros(c)]
        h = shifts[0] + self.res_proj.bias
        for l in range(1, L):
            w = getattr(self, "conv%d" % l).weight.sum(dim=2)  # a constant input meets all three taps
            biases.append(-(w @ h))
            h = shifts[l] + h
        head = -(self.linear.weight @ shifts.sum(dim=0))
        return biases, head

    def constrain(self):
        if not self.silent:
            return
        with torch.no_grad():
            fw, w0, wp = self.masked()
            biases, head = self.derived_biases()
            self.film.weight.copy_(fw)
            self.conv0.weight.copy_(w0)
            self.res_proj.weight.copy_(wp)
            for l in range(self.layers):
                getattr(self, "conv%d" % l).bias.copy_(biases[l])
            self.linear.bias.copy_(head)

    def forward(self, u, k):
        x = torch.stack([u, k], dim=1)  # B, 2, T
        fw, w0, wp = self.masked()
        biases, head = self.derived_biases()
        film = F.linear(k.unsqueeze(-1), fw, self.film.bias).transpose(1, 2)  # B, 2LC, T
        c = self.channels
        n = u.shape[1]
        skip = 0.0
        h = x
        # One split instead of a slice per layer: a slice's backward pass fills a zeroed
        # copy of the whole (B, 2LC, T) tensor, which cost more than all the convolutions.
        scales_shifts = film.split(c, dim=1)
        for l, d in enumerate(self.dilations):
            conv = getattr(self, "conv%d" % l)
            # Dilated causal convolution as one product over the three taps (tap 0 meets
            # the frame 2d back, tap 2 the current one): far faster on the CPU than
            # torch's dilated convolution, and the same sum.
            hp = F.pad(h, (2 * d, 0))
            taps = torch.cat([hp[:, :, 0:n], hp[:, :, d:d + n], hp[:, :, 2 * d:2 * d + n]], dim=1)
            w = (w0 if l == 0 else conv.weight).permute(0, 2, 1).reshape(c, -1)
            z = torch.matmul(w, taps) + biases[l].unsqueeze(-1)
            gamma, beta = scales_shifts[2 * l], scales_shifts[2 * l + 1]
            a = torch.tanh(z * gamma + beta)
            skip = skip + a
            h = a + (F.conv1d(x, wp, self.res_proj.bias) if l == 0 else h)
        return (skip.transpose(1, 2) @ self.linear.weight.t()).squeeze(-1) + head


def init_film(net, rng_torch):
    # Start near the identity of the residual form: unit scales, zero shifts, a small head.
    with torch.no_grad():
        c, L = net.channels, net.layers
        w = torch.zeros(2 * L * c, 1)
        b = torch.zeros(2 * L * c)
        for l in range(L):
            b[2 * c * l:2 * c * l + c] = 1.0
            w[2 * c * l:2 * c * l + c, 0] = 0.1 * torch.randn(c, generator=rng_torch)
            w[2 * c * l + c:2 * c * (l + 1), 0] = 0.1 * torch.randn(c, generator=rng_torch)
        net.film.weight.copy_(w)
        net.film.bias.copy_(b)
        net.linear.weight.mul_(0.1)
        net.linear.bias.zero_()


# ---------------------------------------------------------------------------------------
# Loss: error-to-signal ratio of the stage output plus a DC term.

def esr_loss(y, t):
    """ESR over the whole batch plus the squared mean error of each window against the
    batch's mean energy: quiet windows count by their share of the energy, and silence
    cannot blow the ratio up."""
    e = y - t
    energy = (t * t).mean() + 1e-8
    return (e * e).mean() / energy + (e.mean(dim=1) ** 2).mean() / energy


# An ESR fit alone is free to trade level for error: where the network cannot follow the
# stage it may come out louder or quieter than the stage, and switching models would then
# change the loudness. The level term counts each window's energy ratio (in nepers, windows
# of at least a tenth of the batch's mean energy); 1 dB off costs about as much as an ESR
# of -16 dB.
LEVEL_WEIGHT = 0.5


# The level term above weighs every window alike, in nepers, so a network can be loud on the
# loudest windows and quiet on the others and still pay nothing; what a listener hears (and
# what the fidelity check measures) is the energy over a whole passage. The aggregate term
# takes the energy ratio over many steps' windows at high drive, per oversampling order (the
# running sums below), and pulls each step's energy by it: its gradient is that of the
# squared log ratio of the running sums.
AGGREGATE_ORDERS = ((0, 1), (2, 3), (4, 5))
AGGREGATE_KNOB = 0.9


def high_drive_rows(k, parts):
    """Per oversampling order, the rows of the batch's windows at high drive."""
    high = k.mean(dim=1) >= AGGREGATE_KNOB
    return [[i for i, p in enumerate(parts) if p in rates and bool(high[i])] for rates in AGGREGATE_ORDERS]


class AggregateLevel:
    def __init__(self, weight, decay=0.95):
        self.weight, self.decay = weight, decay
        self.sums = [None] * len(AGGREGATE_ORDERS)

    def __call__(self, y, t, k, parts):
        loss = y.new_zeros(())
        for g, rows in enumerate(high_drive_rows(k, parts)):
            if not rows:
                continue
            ey, et = (y[rows] ** 2).sum(), float((t[rows] ** 2).sum())
            if self.sums[g] is None:
                self.sums[g] = [float(ey), et]
            else:
                d = self.decay
                self.sums[g] = [d * self.sums[g][0] + (1 - d) * float(ey), d * self.sums[g][1] + (1 - d) * et]
            ratio = math.log(self.sums[g][0] / max(self.sums[g][1], 1e-12))
            loss = loss + self.weight * ratio * ey / max(self.sums[g][0], 1e-12)
        return loss


def level_loss(y, t, weight=LEVEL_WEIGHT):
    et = (t * t).mean(dim=1)
    ey = (y * y).mean(dim=1)
    floor = 0.1 * et.mean() + 1e-10
    keep = (et > floor).float()
    ratio = torch.log((ey + floor) / (et + floor))
    return weight * (keep * ratio * ratio).sum() / keep.sum().clamp(min=1.0)


# A residual on silence is a DC offset at the plug-in's output whenever the music stops.
# The reference gives exactly zero there; the silence term counts a residual of IDLE_SCALE
# in the network's domain as much as an ESR of 1, pulling the residual towards zero.
IDLE_SCALE = 1e-4


def loud_prefix(rng, count, length, mixed=0.0, rows=None):
    """Clipped noise or a clipped low tone near full scale, in the network's domain (for
    the smallest norm, so the loudest). With `mixed`, that share of them plays noise and
    then a full-scale tone (their rows are added to `rows`): a state the noise leaves can
    be driven further by the tone than by either alone."""
    t = np.arange(length) / 48000.0
    x = np.empty((count, length))
    for i in range(count):
        if mixed > 0.0 and rng.uniform() < mixed:
            if rows is not None:
                rows.append(i)
            half = length // 2
            x[i, :half] = rng.standard_normal(half) * rng.uniform(0.3, 1.0)
            x[i, half:] = rng.uniform(1.0, 1.5) * np.sin(2 * np.pi * rng.uniform(40.0, 400.0) * t[half:])
        elif rng.uniform() < 0.5:
            x[i] = rng.standard_normal(length) * rng.uniform(0.3, 1.0)
        else:
            x[i] = rng.uniform(0.7, 1.5) * np.sin(2 * np.pi * rng.uniform(40.0, 400.0) * t)
    x = np.clip(x, -1.0, 1.0)
    return torch.from_numpy((x / min(s["norm"] for s in STAGES.values())).astype(np.float32))


# Silence from rest of a thawed fit: a residual of 1e-5 there (what the plug-in allows)
# costs 10, as much as the alias term of a fit that folds back at -30 dBc, so the fit keeps
# it from the first step on.
REST_WEIGHT = 1000.0


def idle_loss(r):
    return (r * r).mean() / (IDLE_SCALE * IDLE_SCALE)


def noise_then_tone(norm, loud=2400, silent=4800):
    """Uniform noise at about -6 dBFS RMS, then a 100 Hz tone at full scale, then a tenth
    of a second of silence, in the network's domain: the loud material after which the
    plug-in's data check expects silence back."""
    state, x = 12345, np.zeros(loud + silent)
    for i in range(loud):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        noise = ((state >> 8) / 16777216.0 - 0.5) * 1.7
        x[i] = noise if i < loud // 2 else math.sin(2 * math.pi * 100.0 * i / 48000.0)
    return torch.from_numpy((x / norm).astype(np.float32))


def idle_residual(net, kind, knobs=(0.0, 0.25, 0.5, 0.75, 1.0), norm=None):
    """Largest residual the network gives on settled silence, from rest and (LSTM) long
    after loud material, over a few knobs; with `norm` (the stage's), also after the data
    check's noise and tone."""
    with torch.no_grad():
        k = torch.tensor(knobs, dtype=torch.float32).unsqueeze(1)
        if kind == "lstm":
            u = torch.zeros(len(knobs), 4096)
            r, _ = net(u, k.expand(-1, 4096).contiguous())
            u = torch.cat([loud_prefix(np.random.default_rng(3), len(knobs), 2400), torch.zeros(len(knobs), 30720)], 1)
            r2, _ = net(u, k.expand(-1, u.shape[1]).contiguous())
            worst = float(max(r[:, -16:].abs().max(), r2[:, -16:].abs().max()))
            if norm is not None:
                u = noise_then_tone(norm).unsqueeze(0).expand(len(knobs), -1).contiguous()
                r3, _ = net(u, k.expand(-1, u.shape[1]).contiguous())
                worst = max(worst, float(r3[:, -1].abs().max()))
            return worst
        n = net.receptive + 16
        r = net(torch.zeros(len(knobs), n), k.expand(-1, n).contiguous())
        return float(r[:, -16:].abs().max())


# Aliasing: a network that makes harmonics above the stage's Nyquist frequency folds them
# back into the band, where the down-sampler keeps them. The targets hold none, but a loud
# high tone is a small part of the ESR, so the ESR alone leaves the FiLM networks at about
# -30 dBc. The alias term drives them with loud high tones whose period divides the window
# (m cycles in N samples, m odd, N a power of two): every harmonic then falls on a
# multiple of m, every folded one between them, and the power there over the tone's is
# what folds back. The rates are those of 2x and 4x, where the plug-in runs the networks
# under a host at 44.1 or 48 kHz. Only what folds below 22 kHz counts: above it the
# down-sampler removes it, or nobody hears it.
ALIAS_RATES = [88200, 96000, 176400, 192000]
ALIAS_BAND = 22000.0


# The tones above have a whole number of cycles in the 1024 samples the term looks at, so
# they repeat at a lag of 1024 and are inverted at 512, and a FiLM network learns to keep
# those particular tones clean through its longest dilations: the networks trained on them
# alone gave -60 dBc for 15.1 kHz (161 cycles) at 96 kHz and knob 1, but -29 dBc at 15 kHz
# and -30 to -36 at 15.25 to 17 kHz. So a share of the tones (`free_share`) is drawn at any frequency and
# measured through a window instead: everything below the band but DC, the tone and its
# in-band harmonics counts. Another share (`round_share`) is drawn from the round tones,
# an odd number of cycles in 32 or 64 samples (15 kHz at 96 kHz: 5 in 32), which are the
# same, or their own opposite, at every tap of the dilations from there on, so those layers
# see no more than the last few samples.
def round_tone_bins(rate, n):
    return [n // d * j for d in (32, 64) for j in range(1, d, 2) if 4000.0 <= j * rate / d <= 20000.0]


def tone_batch(rng, count, lead, n, norm, band=ALIAS_BAND, round_share=0.0, free_share=0.0):
    """`count` loud high tones of `lead + n` samples, in the network's domain, with their
    knobs (mostly high drive) and (cycles m in the last n samples, bins below the band,
    whether m is free: any frequency, measured through a window)."""
    us, ks, ms = [], [], []
    t = np.arange(lead + n)
    for _ in range(count):
        rate = ALIAS_RATES[rng.integers(0, len(ALIAS_RATES))]
        pick = rng.uniform() if round_share > 0.0 or free_share > 0.0 else 1.0
        free = False
        if pick < round_share:
            bins = round_tone_bins(rate, n)
            m = bins[rng.integers(0, len(bins))]
        elif pick < round_share + free_share:
            m, free = rng.uniform(4000.0, 20000.0) * n / rate, True
        else:
            m = int(round(rng.uniform(4000.0, 20000.0) * n / rate)) | 1
        a = db(rng.uniform(-12.0, 0.0)) / norm
        us.append(a * np.sin(2 * np.pi * m * t / n + rng.uniform(0, 2 * np.pi)))
        ks.append(np.full(lead + n, rng.uniform(0.6, 1.0)))
        ms.append((m, int(band * n / rate) if band > 0.0 else n, free))
    return (torch.from_numpy(np.array(us, dtype=np.float32)), torch.from_numpy(np.array(ks, dtype=np.float32)), ms)


# Blackman-Harris: sidelobes below -92 dB, so a free tone's own leakage stays under what
# the term asks for; its main lobe spans 4 bins either side.
def blackman_harris(n):
    x = 2 * np.pi * np.arange(n) / n
    return torch.from_numpy((0.35875 - 0.48829 * np.cos(x) + 0.14128 * np.cos(2 * x)
                             - 0.01168 * np.cos(3 * x)).astype(np.float32))


def alias_ratio(y, ms):
    """Per window: power between the tone's harmonics over the tone's (y: the last n
    samples of each window's output)."""
    p = torch.fft.rfft(y, dim=1).abs() ** 2
    bins = torch.arange(p.shape[1])
    pw = None
    out = []
    for i, (m, band, free) in enumerate(ms):
        if not free:
            between = ((bins % m) != 0) & (bins < band)
            out.append((p[i] * between).sum() / (p[i, m] + 1e-20))
            continue
        if pw is None:
            pw = torch.fft.rfft(y * blackman_harris(y.shape[1]), dim=1).abs() ** 2
        near = torch.zeros(p.shape[1], dtype=torch.bool)
        # From DC (an asymmetric stage's offset is no alias) to a harmonic just above the band
        # (its main lobe reaches below it).
        for h in range(0, int((band + 5.0) / m) + 1):
            near |= (bins.float() - h * m).abs() <= 5.0
        tone = (bins.float() - m).abs() <= 5.0
        out.append((pw[i] * (~near & (bins < band))).sum() / ((pw[i] * tone).sum() + 1e-20))
    return torch.stack(out)


def alias_dbc(net, kind, norm):
    """The fidelity check's case: 15 kHz at -3 dBFS, knob 1.0, 96 kHz (45 cycles in 288
    samples); aliases below 22 kHz over the tone, in dB."""
    with torch.no_grad():
        n, lead = 288 * 8, 4096 + 288 * 8
        t = np.arange(lead + n)
        u = torch.from_numpy((db(-3.0) / norm * np.sin(2 * np.pi * 15000.0 * t / 96000.0)).astype(np.float32)).unsqueeze(0)
        k = torch.ones_like(u)
        r = net(u, k)[0] if kind == "lstm" else net(u, k)
        y = (u + r)[:, lead:]
        p = torch.fft.rfft(y, dim=1).abs()[0] ** 2
        step = n * 3000 // 96000
        grid = [j * step for j in range(1, 8)]  # 3 to 21 kHz
        tone = p[5 * step]
        return float(10 * math.log10(max(float(sum(p[j] for j in grid if j != 5 * step)), 1e-30) / float(tone)))


def schedule(step, steps, lr):
    warm = max(1, steps // 20)
    if step < warm:
        return lr * (step + 1) / warm
    p = (step - warm) / max(1, steps - warm)
    return lr * (0.03 + 0.97 * 0.5 * (1.0 + math.cos(math.pi * p)))


def optimise(net, opt, loss, step, steps, log):
    """One clipped gradient step of either family, logged every 50 steps and at the end."""
    opt.zero_grad()
    loss.backward()
    nn.utils.clip_grad_norm_(net.parameters(), 1.0)
    thaw = getattr(net, "thaw", None)
    if thaw:
        # Adam's step does not scale with the gradient, so a slower part is slowed here.
        before = [p.detach().clone() for p, _ in thaw[1]]
    opt.step()
    if thaw:
        with torch.no_grad():
            for (p, m), b in zip(thaw[1], before):
                p.copy_(torch.where(m, b + thaw[0] * (p - b), p))
    net.constrain()
    if log and (step % 50 == 0 or step == steps - 1):
        log("    step %4d  loss %.3e" % (step, loss.item()))


def train_lstm(data, hidden, steps, seed, batch=32, warm=2048, length=768, lr=4e-3, log=None, start=None,
               alias=0.0, level=LEVEL_WEIGHT, idle_from=0.25, alias_band=ALIAS_BAND, idle_after=30720,
               idle_knobs=(0.5, 1.0), alias_tones=2, alias_round=0.0, alias_free=0.0, mixed_loud=0.0,
               aggregate=0.0):
    torch.manual_seed(seed)
    aggregate_level = AggregateLevel(aggregate) if aggregate > 0.0 else None
    rng = np.random.default_rng(seed)
    net = LstmNet(hidden)
    if isinstance(start, nn.Module):
        net = start
    elif start is not None:
        load_into(net, start)
    else:
      with torch.no_grad():
        net.linear.weight.mul_(0.1)
        net.linear.bias.zero_()
        # Forget gates start open so the state can carry the stage's slower memories.
        net.lstm.bias_ih_l0[hidden:2 * hidden] += 1.0
    net.constrain()
    opt = torch.optim.Adam(net.parameters(), lr=lr)
    for step in range(steps):
        for g in opt.param_groups:
            g["lr"] = schedule(step, steps, lr)
        u, k, t = data.batch(rng, batch, warm + length)
        with torch.no_grad():
            _, state = net(u[:, :warm], k[:, :warm])
        r, _ = net(u[:, warm:], k[:, warm:], state)
        y = u[:, warm:] + r
        loss = esr_loss(y, t[:, warm:]) + level_loss(y, t[:, warm:], level)
        if aggregate_level is not None:
            loss = loss + aggregate_level(y, t[:, warm:], k[:, warm:], data.last_parts)
        if alias > 0.0:
            tu, tk, ms = tone_batch(rng, alias_tones, 1024, 1024, data.norm, alias_band, alias_round, alias_free)
            with torch.no_grad():
                _, tstate = net(tu[:, :1024], tk[:, :1024])
            tr, _ = net(tu[:, 1024:], tk[:, 1024:], tstate)
            loss = loss + alias * alias_ratio(tu[:, 1024:] + tr, ms).mean()
        # Silence from rest gives exactly 0 by construction. Silence long after loud material
        # (eight of the slowest recoveries at the highest rate) must too: no second resting
        # point may hold a state the loud part leaves. That term comes in only once the
        # network has learnt the stage: from the start it makes doing nothing the easiest fit.
        # A network that has learnt the stage already (a continuation) takes it from the start.
        weight = 1.0 if idle_from <= 0.0 else min(1.0, max(0.0, (step / steps - idle_from) / 0.25))
        if weight > 0.0 and step % 2 == 1:
            mixed_rows = []
            zu = torch.cat([loud_prefix(rng, 2, 2400, mixed_loud, mixed_rows), torch.zeros(2, idle_after + 64)], dim=1)
            # Mostly at high drive, where a state the loud part pushes far is likeliest;
            # noise then a tone at the top of the range, where such states were found.
            zk = rng.uniform(*idle_knobs, size=(2, 1)).astype(np.float32)
            zk[mixed_rows] = 1.0
            zk = torch.from_numpy(zk).expand(-1, zu.shape[1]).contiguous()
            with torch.no_grad():
                _, zstate = net(zu[:, :-64], zk[:, :-64])
            zr, _ = net(zu[:, -64:], zk[:, -64:], zstate)
            loss = loss + weight * idle_loss(zr)
        if getattr(net, "rest_term", 0.0):
            # Silence from rest at every knob, which a thawed fit no longer keeps by itself.
            rk = torch.linspace(0.0, 1.0, 5).unsqueeze(1).expand(-1, 512).contiguous()
            rr, _ = net(torch.zeros(5, 512), rk)
            loss = loss + net.rest_term * idle_loss(rr[:, -64:])
        optimise(net, opt, loss, step, steps, log)
    return net


def train_film(data, channels, layers, steps, seed, batch=12, length=2048, lr=3e-3, log=None, start=None,
               alias=0.0, level=LEVEL_WEIGHT, alias_band=ALIAS_BAND, alias_tones=2, alias_round=0.0, alias_free=0.0,
               aggregate=0.0):
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    # A FiLM step sees a few windows only: its running sums reach further back.
    aggregate_level = AggregateLevel(aggregate, decay=0.99) if aggregate > 0.0 else None
    net = FilmNet(channels, layers)
    if isinstance(start, nn.Module):
        net = start
    elif start is not None:
        load_into(net, start)
    else:
        init_film(net, torch.Generator().manual_seed(seed))
    net.constrain()
    opt = torch.optim.Adam(net.parameters(), lr=lr)
    rf = net.receptive
    for step in range(steps):
        for g in opt.param_groups:
            g["lr"] = schedule(step, steps, lr)
        u, k, t = data.batch(rng, batch, rf + length)
        y = u[:, rf:] + net(u, k)[:, rf:]
        loss = esr_loss(y, t[:, rf:]) + level_loss(y, t[:, rf:], level)
        if aggregate_level is not None:
            loss = loss + aggregate_level(y, t[:, rf:], k[:, rf:], data.last_parts)
        if alias > 0.0:
            tu, tk, ms = tone_batch(rng, alias_tones, rf, 1024, data.norm, alias_band, alias_round, alias_free)
            loss = loss + alias * alias_ratio((tu + net(tu, tk))[:, rf:], ms).mean()
        # No silence term: the residual on silence is 0 by construction.
        optimise(net, opt, loss, step, steps, log)
    return net


# ---------------------------------------------------------------------------------------
# Export in the plug-in's formats.

def shortest(a):
    """Nested lists of the shortest decimals that read back as the same float32 values."""
    if isinstance(a, np.ndarray) and a.ndim > 0:
        return [shortest(v) for v in a]
    return float(np.format_float_positional(np.float32(a), unique=True, trim="0"))


def tolist(t):
    return shortest(t.detach().float().numpy())


def lstm_document(net, stage, info):
    sd = net.state_dict()
    doc = {key: tolist(sd[key]) for key in
           ["lstm.weight_ih_l0", "lstm.weight_hh_l0", "lstm.bias_ih_l0", "lstm.bias_hh_l0", "linear.weight", "linear.bias"]}
    s = STAGES[stage]
    doc["__metadata__"] = {
        "architecture": "LSTM", "input_size": 2, "hidden_size": net.lstm.hidden_size, "num_layers": 1,
        "norm_factor": s["norm"], "residual": True, "gain_min_db": s["gain"][0], "gain_max_db": s["gain"][1],
        "training_info": info,
    }
    return doc


def film_document(net, stage, info):
    doc = {}
    for l in range(net.layers):
        conv = getattr(net, "conv%d" % l)
        doc["conv%d.weight" % l] = tolist(conv.weight)
        doc["conv%d.bias" % l] = tolist(conv.bias)
    doc["res_proj.weight"] = tolist(net.res_proj.weight)
    doc["res_proj.bias"] = tolist(net.res_proj.bias)
    doc["film.weight"] = tolist(net.film.weight)
    doc["film.bias"] = tolist(net.film.bias)
    doc["linear.weight"] = tolist(net.linear.weight)
    doc["linear.bias"] = tolist(net.linear.bias)
    s = STAGES[stage]
    doc["__metadata__"] = {
        "architecture": "FiLMHybrid", "input_size": 2, "conv_channels": net.channels, "kernel_size": 3,
        "num_layers": net.layers, "dilations": net.dilations, "norm_factor": s["norm"],
        "gain_min_db": s["gain"][0], "gain_max_db": s["gain"][1], "residual": True,
        "best_loss": info["esr"], "best_loss_mode": "esr",
        "training_info": dict(info, best_esr=info["esr"]),
    }
    return doc


def write_json(path, doc):
    text = json.dumps(doc, separators=(",", ":"))
    with open(path, "w") as f:
        f.write(text + "\n")


def selected_networks(stages, kinds, sizes):
    """(kind, shape, file name, stage) of the networks a run names: per stage the FiLM
    networks, then the LSTMs, of the sizes given ("" for all; LSTM units or FiLM channels).
    Each network draws from its own seed, so training some of them gives the same weights
    as training all of them."""
    wanted = {int(v) for v in sizes.split(",")} if sizes else None
    chosen = []
    for stage in stages:
        s = STAGES[stage]
        if "film" in kinds:
            chosen += [("film", (c, L), s["film"] + suf + ".json", stage) for c, L, suf in FILM_SIZES]
        if "lstm" in kinds:
            chosen += [("lstm", h, s["lstm"] + suf + ".json", stage) for h, suf in LSTM_SIZES]
    return [n for n in chosen if wanted is None or (n[1] if n[0] == "lstm" else n[1][0]) in wanted]


def mean_document(docs):
    """The mean of the weights of networks of one shape (runs from one start on other draws
    of the material), computed in float32 in a fixed order; a FiLM network is brought back
    into the silent form (its biases follow from its other weights, not linearly, so the
    mean of two silent networks is not silent by itself). The metadata is the first's, with
    what was averaged in its training record."""
    keys = [k for k in docs[0] if k != "__metadata__"]
    for d in docs[1:]:
        if [k for k in d if k != "__metadata__"] != keys or any(
                np.shape(d[k]) != np.shape(docs[0][k]) for k in keys):
            raise ValueError("networks of different shapes cannot be averaged")
    meta = json.loads(json.dumps(docs[0]["__metadata__"]))
    mean = {}
    for k in keys:
        total = torch.zeros(np.shape(docs[0][k]), dtype=torch.float32)
        for d in docs:
            total += torch.tensor(d[k], dtype=torch.float32)
        mean[k] = total / len(docs)
    if meta["architecture"] != "LSTM":
        # An LSTM's rest needs no more than weights held at zero (or bounded) in every run,
        # which their mean keeps; it may also hold a fit that is not in the silent form.
        net = FilmNet(meta["conv_channels"], meta["num_layers"])
        net.load_state_dict(mean)
        net.constrain()
        mean = net.state_dict()
    doc = {k: tolist(mean[k]) for k in keys}
    runs = [d["__metadata__"].get("training_info", {}) for d in docs]
    # Said as a trained network's record says it (a later run reads where it started from).
    meta["training_info"] = {
        "method": "mean of the weights of %d runs on windows of generated material against the reference stage"
                  % len(docs),
        "steps": max(int(r.get("steps", 0)) for r in runs), "started_from": runs[0].get("started_from", "?"),
        "trained_at": max(str(r.get("trained_at", "")) for r in runs), "runs": runs}
    doc["__metadata__"] = meta
    return doc


def load_into(net, doc):
    sd = {k: torch.tensor(v, dtype=torch.float32) for k, v in doc.items() if k != "__metadata__"}
    net.load_state_dict(sd)
    return net


# A larger network trained from random weights for the same time as a smaller one ends
# behind it. Grown from the trained smaller one instead, it starts with exactly the smaller
# one's output (the new units, channels and layers are wired so that they add nothing yet)
# and training only has to find what the extra size can add.

GROW_SEED_SCALE = 0.05
# sigmoid(5) = 0.9933: near rest a memory unit's cell falls to 1e-14 of itself within
# 4800 samples of silence (0.1 s at 48 kHz). The networks trained with 6 and 7 held a
# residual of up to 8e-4 there; the core's flux (a 32 ms leak) lets go by then.
FORGET_BOUND = 5.0


def copy_units(net, small):
    """Copies `small`'s units into `net`'s first units, gate block by gate block; they read
    only each other (their recurrent weights from the other units are 0)."""
    h0, hidden = small.lstm.hidden_size, net.lstm.hidden_size
    for q in range(4):  # torch's gate blocks i, f, g, o
        rows_old, rows = slice(q * h0, (q + 1) * h0), slice(q * hidden, q * hidden + h0)
        net.lstm.weight_ih_l0[rows] = small.lstm.weight_ih_l0[rows_old]
        net.lstm.weight_hh_l0[rows, :h0] = small.lstm.weight_hh_l0[rows_old]
        net.lstm.weight_hh_l0[rows, h0:] = 0.0
        net.lstm.bias_ih_l0[rows] = small.lstm.bias_ih_l0[rows_old]
        net.lstm.bias_hh_l0[rows] = small.lstm.bias_hh_l0[rows_old]


def embed_units(net, small, gen):
    """Zeroes `net` and copies `small`'s units into its first units; the new units' rows get
    small random input and recurrent weights."""
    h0, hidden = small.lstm.hidden_size, net.lstm.hidden_size
    for p in net.parameters():
        p.zero_()
    copy_units(net, small)
    new = lambda *shape: GROW_SEED_SCALE * torch.randn(*shape, generator=gen)
    for q in range(4):
        rows_new = slice(q * hidden + h0, (q + 1) * hidden)
        net.lstm.weight_ih_l0[rows_new] = new(hidden - h0, 2)
        net.lstm.weight_hh_l0[rows_new] = new(hidden - h0, hidden)


def grow_lstm(small, hidden, gen):
    """An LSTM of `hidden` units whose first units are `small`'s and whose new units do not
    reach the head or the old units' gates (they start from small random input weights)."""
    net = LstmNet(hidden)
    h0 = small.lstm.hidden_size
    with torch.no_grad():
        embed_units(net, small, gen)
        net.lstm.bias_ih_l0[hidden + h0:2 * hidden] = 1.0  # new forget gates open, as from random
        net.linear.weight[:, :h0] = small.linear.weight
    net.constrain()
    return net


def distil_memoryless(fit, units, data, seed, log=None):
    """A memoryless LSTM of `units` units fitted to the memoryless fit `fit` (forget gates
    closed, no recurrent weights: one step from rest is the whole function), on the
    (input, knob) pairs of the material and a grid a little beyond them. It leaves room in
    a network of the fit's size for units of memory. Its cell candidates have no bias and
    no knob weight, so it gives exactly 0 on silence at every knob."""
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    u, k, _ = data.batch(rng, 16, 4096)
    u, k = u.reshape(-1), k.reshape(-1)
    span = 1.2 * float(u.abs().max())
    ug, kg = torch.meshgrid(torch.linspace(-span, span, 400), torch.linspace(0.0, 1.0, 41), indexing="ij")
    u, k = torch.cat([u, ug.reshape(-1)]), torch.cat([k, kg.reshape(-1)])
    one_step = lambda net: net(u.view(-1, 1), k.view(-1, 1))[0].view(-1)
    with torch.no_grad():
        target = one_step(fit)
    net = LstmNet(units)
    net.silent = False
    gen = torch.Generator().manual_seed(seed)
    h = units
    with torch.no_grad():
        for p in net.parameters():
            p.zero_()
        net.lstm.weight_ih_l0.copy_(torch.randn(4 * h, 2, generator=gen))
        net.lstm.bias_ih_l0.copy_(0.5 * torch.randn(4 * h, generator=gen))
        net.lstm.weight_ih_l0[h:2 * h] = 0.0
        net.lstm.bias_ih_l0[h:2 * h] = -20.0  # as the fit's: closed
        net.lstm.weight_ih_l0[2 * h:3 * h, 1] = 0.0
        net.lstm.bias_ih_l0[2 * h:3 * h] = 0.0
    keep_w, keep_b = torch.ones(4 * h, 2), torch.ones(4 * h)
    keep_w[h:2 * h], keep_b[h:2 * h] = 0.0, 0.0
    keep_w[2 * h:3 * h, 1], keep_b[2 * h:3 * h] = 0.0, 0.0
    params = [net.lstm.weight_ih_l0, net.lstm.bias_ih_l0, net.linear.weight]
    hooks = [net.lstm.weight_ih_l0.register_hook(lambda g: g * keep_w),
             net.lstm.bias_ih_l0.register_hook(lambda g: g * keep_b)]
    mse = lambda: ((one_step(net) - target) ** 2).mean()
    opt = torch.optim.Adam(params, lr=1e-2)
    for step in range(2000):
        for g in opt.param_groups:
            g["lr"] = schedule(step, 2000, 1e-2)
        opt.zero_grad()
        loss = mse()
        loss.backward()
        opt.step()
    opt = torch.optim.LBFGS(params, lr=1.0, max_iter=1000, history_size=50, line_search_fn="strong_wolfe")

    def closure():
        opt.zero_grad()
        loss = mse()
        loss.backward()
        return loss
    opt.step(closure)
    for hook in hooks:
        hook.remove()
    with torch.no_grad():
        e = one_step(net) - target
    if log:
        log("distilled to %d memoryless units: rms %.2e, peak %.2e from the fit" % (
            units, float(e.pow(2).mean().sqrt()), float(e.abs().max())))
    return net


def add_memory(fit, hidden, gen, longest=400.0, bound=FORGET_BOUND, thaw=0.0, thaw_all=False,
               rest_weight=REST_WEIGHT):
    """An LSTM of `hidden` units whose first units are the memoryless fit `fit`, kept as they
    are, and whose new units add what the static curve cannot: a memory of the recent signal.

    The fit's units are frozen (their gradients are masked), so the network starts with
    exactly the fit's output and keeps its precision on material the curve already follows;
    only the new units and their head weights learn. The new units' cell candidates see the
    input and the new units only, with no bias and no knob weight, so silence from rest
    leaves them at exactly 0 and the output at rest is the fit's; after loud material they
    come back to rest within a bounded time (`LstmNet.bound_memory`). Their forget gates start
    spread over time constants up to `longest` samples (the core's flux is a leaky integral;
    its memory that matters, about half a period of a low tone, is hundreds of samples)."""
    h0 = fit.lstm.hidden_size
    net = LstmNet(hidden)
    net.silent = False
    g_new = slice(2 * hidden + h0, 3 * hidden)
    with torch.no_grad():
        embed_units(net, fit, gen)
        fresh = hidden - h0
        t = torch.exp(torch.rand(fresh, generator=gen) * math.log(longest - 1.0)) + 1.0
        net.lstm.bias_ih_l0[hidden + h0:2 * hidden] = torch.log(t - 1.0)
        net.lstm.bias_ih_l0[h0:hidden] = -torch.log(t - 1.0)
        net.lstm.weight_ih_l0[g_new, 1] = 0.0
        net.lstm.weight_hh_l0[g_new, :h0] = 0.0
        net.linear.weight[:, :h0] = fit.linear.weight
        net.linear.bias.copy_(fit.linear.bias)
    # What may learn: the new units' rows (but not what would break their rest) and their
    # head weights.
    masks = {name: torch.zeros_like(p) for name, p in net.named_parameters()}
    for q in range(4):
        for name in ("lstm.weight_ih_l0", "lstm.weight_hh_l0", "lstm.bias_ih_l0", "lstm.bias_hh_l0"):
            masks[name][q * hidden + h0:(q + 1) * hidden] = 1.0
    masks["lstm.weight_ih_l0"][g_new, 1] = 0.0
    masks["lstm.weight_hh_l0"][g_new, :h0] = 0.0
    masks["lstm.bias_ih_l0"][g_new] = 0.0
    masks["lstm.bias_hh_l0"][g_new] = 0.0
    masks["linear.weight"][:, h0:] = 1.0
    if thaw > 0.0:
        # The fit's units may learn too, slowly (`optimise` scales their steps): how they
        # read the input and what they read from the memory units. A curve that bends as
        # hard at 15 kHz as at 40 Hz folds back what the stage, whose core hardly saturates
        # up there, does not make. What sets their rest stays (biases, knob weights, their
        # reading of each other, their head weights): at rest the input and the memory units
        # are 0, so silence still gives the fit's residual at every knob.
        fitted = {name: torch.zeros_like(p) for name, p in net.named_parameters()}
        if thaw_all:
            # Everything of the fit learns; silence is then held by a term of the loss
            # (`train_lstm`) or settled afterwards (`settle_rest`), not by construction.
            for q in range(4):
                for name in ("lstm.weight_ih_l0", "lstm.weight_hh_l0", "lstm.bias_ih_l0", "lstm.bias_hh_l0"):
                    fitted[name][q * hidden:q * hidden + h0] = 1.0
            fitted["linear.weight"][:, :h0] = 1.0
            fitted["linear.bias"][:] = 1.0
            net.rest_term = rest_weight
        else:
            for q in range(4):
                fitted["lstm.weight_ih_l0"][q * hidden:q * hidden + h0, 0] = 1.0
                fitted["lstm.weight_hh_l0"][q * hidden:q * hidden + h0, h0:] = 1.0
        for name in masks:
            masks[name] = torch.maximum(masks[name], fitted[name])
        net.thaw = (thaw, [(p, fitted[name].bool()) for name, p in net.named_parameters()])
    for name, p in net.named_parameters():
        p.register_hook(lambda grad, m=masks[name]: grad * m)
    net.memory_from, net.forget_bound = h0, bound
    net.constrain()
    return net


def grow_memory(fit, small, hidden, gen, **memory):
    """`add_memory` of `hidden` units on `fit` whose first memory units are those of `small`,
    a trained network of the same fit with fewer memory units: it starts with exactly
    `small`'s output. The new units are wired as fresh memory units (their cell candidates
    read neither the fit nor the knob, so they rest at 0) and reach neither the head nor the
    old units yet."""
    net = add_memory(fit, hidden, gen, **memory)
    h0 = small.lstm.hidden_size
    with torch.no_grad():
        copy_units(net, small)
        net.linear.weight.zero_()
        net.linear.weight[:, :h0] = small.linear.weight
        net.linear.bias.copy_(small.linear.bias)
    net.constrain()
    return net


def settle_rest(net, data, seed, log=None, target=1e-6):
    """A fit that learnt its biases and knob weights no longer rests at exactly 0 on silence
    (1e-4 to 6e-4 in the runs). The smallest change of the head that zeroes the residual at
    rest over the knob's range, weighed by what it changes on the material, takes it back;
    the weight of the rest condition grows until the residual is below `target`."""
    H = net.lstm.hidden_size
    rest_k = torch.linspace(0.0, 1.0, 41).unsqueeze(1).expand(-1, 4096).contiguous()

    def at_rest(n):
        with torch.no_grad():
            hs, _ = n.lstm(torch.stack([torch.zeros(41, 4096), rest_k], -1))
            return hs[:, -1, :], n.linear(hs[:, -1, :]).squeeze(-1)

    # Many windows, so that the knobs they are drawn at cover the range: from eight, the
    # change zeroed the rest where the material did not reach and cost up to 5 dB of ESR.
    u, k, _ = data.batch(np.random.default_rng(seed + 555), 64, 4000)
    with torch.no_grad():
        hs, _ = net.lstm(torch.stack([u, k], -1))
    u, hs = u[:, 1000:], hs[:, 1000:]
    m = torch.cat([hs.reshape(-1, H), torch.ones(hs.shape[0] * hs.shape[1], 1)], 1).double()
    m = m / math.sqrt(m.shape[0])
    h, r = at_rest(net)
    a = torch.cat([h, torch.ones(41, 1)], 1).double()
    w0, b0 = net.linear.weight.detach().clone(), net.linear.bias.detach().clone()
    for mu in (1e4, 1e5, 1e6, 1e7, 1e8):
        s = torch.cat([m, math.sqrt(mu) * a], 0)
        rhs = torch.cat([torch.zeros(m.shape[0], dtype=torch.float64), -math.sqrt(mu) * r.double()])
        d = torch.linalg.lstsq(s, rhs.unsqueeze(1), driver="gelsd").solution.squeeze(1)
        with torch.no_grad():
            net.linear.weight.copy_(w0 + d[:-1].float().unsqueeze(0))
            net.linear.bias.copy_(b0 + d[-1].float())
        left = float(at_rest(net)[1].abs().max())
        if left <= target:
            break
    if log:
        log("rest settled: residual %.1e -> %.1e, the head's change on the material %.1f dB "
            "below the signal" % (float(r.abs().max()), left,
                                  10 * math.log10(float((m @ d).pow(2).sum()) /
                                                  float((u * u).mean()) + 1e-30)))
    return net


def grow_film(small, channels, layers, gen):
    """A FiLM stack of `channels` x `layers` whose first layers and channels are `small`'s.
    The new channels do not reach the old ones or the head; the new layers start with zero
    convolutions (their activation is 0, so they pass their input on unchanged) but still
    receive gradient through the head."""
    net = FilmNet(channels, layers)
    c0, l0 = small.channels, small.layers
    with torch.no_grad():
        for p in net.parameters():
            p.zero_()
        new = lambda *shape: GROW_SEED_SCALE * torch.randn(*shape, generator=gen)
        film_w, film_b = net.film.weight.view(layers, 2, channels), net.film.bias.view(layers, 2, channels)
        film_b[:, 0, :] = 1.0  # scales 1 and shifts 0 for every new channel and layer, as from random
        for l in range(l0):
            conv, old = getattr(net, "conv%d" % l), getattr(small, "conv%d" % l)
            conv.weight[c0:] = new(channels - c0, conv.weight.shape[1], 3)
            conv.weight[:c0, :old.weight.shape[1]] = old.weight
            film_w[l, :, :c0] = small.film.weight.view(l0, 2, c0)[l]
            film_b[l, :, :c0] = small.film.bias.view(l0, 2, c0)[l]
        net.res_proj.weight[:c0] = small.res_proj.weight
        net.res_proj.bias[:c0] = small.res_proj.bias
        net.res_proj.weight[c0:] = new(channels - c0, 2, 1)
        net.linear.weight[:, :c0] = small.linear.weight
    net.constrain()
    return net


# ---------------------------------------------------------------------------------------

def evaluation_windows(net, data, kind, seed, windows=64, length=4096):
    """Output, target and knob on windows that training did not draw (another seed), after
    a lead-in that gives every sample its full history."""
    rng = np.random.default_rng(seed + 999)
    with torch.no_grad():
        lead = 4096 if kind == "lstm" else net.receptive
        u, k, t = data.batch(rng, windows, lead + length)
        r = net(u, k)[0] if kind == "lstm" else net(u, k)
        return (u + r)[:, lead:], t[:, lead:], k[:, lead:]


def evaluate(net, data, kind, seed):
    """ESR of the stage output on the evaluation windows. A few loud windows at high drive
    dominate the sum, so it needs many windows to be stable: with 16 the same network
    measured -30 dB on one draw and -12 dB on another."""
    y, t, _ = evaluation_windows(net, data, kind, seed)
    e = y - t
    return float((e * e).sum() / (t * t).sum())


def level_db(y, t, rows):
    """How far the output's energy is from the target's over the given rows, in dB."""
    return abs(10 * math.log10(float((y[rows] ** 2).sum() / (t[rows] ** 2).sum())))


def level_error(net, data, kind, seed):
    """How far the output's level is from the target's on the evaluation windows at high
    drive (knob 0.75 and up, where a network strays most), in dB."""
    y, t, k = evaluation_windows(net, data, kind, seed)
    high = k[:, 0] >= 0.75
    if not bool(high.any()):
        return 0.0
    return level_db(y, t, high)


def aggregate_level_error(net, data, kind, seed):
    """The largest level difference over whole passages at high drive, per oversampling
    order, in dB: the energy of many windows at once, as a listener hears it."""
    y, t, k = evaluation_windows(net, data, kind, seed + 1, windows=256)
    worst = 0.0
    for rows in high_drive_rows(k, data.last_parts):
        if rows:
            worst = max(worst, level_db(y, t, rows))
    return worst


def budgets(scale):
    """Steps per network, and the window shapes that keep one step affordable on one core."""
    # Larger networks get more steps: they have more to learn and must end clearly ahead.
    # About 70 minutes on seven cores in all.
    lstm = {32: 1600, 64: 1800, 96: 2000}
    film = {8: 2500, 16: 3000, 24: 2000}
    return ({k: max(2, int(v * scale)) for k, v in lstm.items()}, {k: max(2, int(v * scale)) for k, v in film.items()})


FILM_BATCH = {8: (4, 4096), 16: (4, 2048), 24: (2, 2048)}


def material_seconds(args):
    return args.seconds


def started_from(start):
    if start is None:
        return "random weights"
    earlier = start.get("__metadata__", {}).get("training_info", {})
    if "reference" in str(earlier.get("method", "")):
        return "an earlier run of this training (%d steps from %s)" % (earlier.get("steps", 0),
                                                                         earlier.get("started_from", "?"))
    return "memoryless fit of the static characteristic"


def flush_denormals():
    # After loud material an LSTM's state on silence decays towards zero through the
    # subnormal range, where every product costs a hundred times more: without this a
    # step took seven times longer. The plug-in's audio thread flushes them too.
    torch.set_flush_denormal(True)
    # numpy notices and warns that the smallest subnormal now reads as zero.
    warnings.filterwarnings("ignore", message="The value of the smallest subnormal")


def run_jobs(todo, workers, log, job=None):
    """Runs `job` (by default `run_job`) on each of `todo` in `workers` processes; False when
    a worker died. A dead worker (a 24-channel FiLM job holds about 12 GB, and the kernel's
    out-of-memory killer takes it) breaks the executor, which ends the run; a
    multiprocessing pool would start a new worker and wait for the lost job for good."""
    import concurrent.futures
    import multiprocessing
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(max(1, workers), mp_context=context) as pool:
        futures = [pool.submit(job or run_job, j) for j in todo]
        try:
            for done in concurrent.futures.as_completed(futures):
                name, lines = done.result()
                log("%s: trained (%s)" % (name, "; ".join(l.strip() for l in lines if not l.strip().startswith("step"))))
        except concurrent.futures.process.BrokenProcessPool:
            log("a worker died (killed, perhaps out of memory): the networks not reported above are not trained")
            return False
    return True


def finished_job(name):
    return name, []


def killed_job(name):
    os.kill(os.getpid(), signal.SIGKILL)


def run_job(job):
    """Trains one network in a worker process (one thread, so workers never contend)."""
    kind, size, name, stage, steps, seed, args = job
    torch.set_num_threads(1)
    flush_denormals()
    torch.use_deterministic_algorithms(True)
    t0 = time.time()
    data = Dataset(stage, args["refstage"], args["seconds"], STAGES[stage]["seed"], args["checkpoints"], args["mid_tones"],
                   args["held_tones"], args["top_knob"], args["material_draw"])
    lines = []
    log = lambda m: lines.append(m)
    start = None
    if args["start_from"] and kind in args["start_kinds"]:
        # A memoryless fit of the static characteristic is a good start: the reference's
        # quasi-static limit is that characteristic, so training only adds the memory.
        with open(os.path.join(args["start_from"], name)) as f:
            start = json.load(f)
    grown = None
    # The smallest network of a family has nothing to grow from and starts as it would without.
    smaller = ([s for s in LSTM_SIZES if s[0] < size] if kind == "lstm"
               else [s for s in FILM_SIZES if s[0] < size[0]])
    smaller = smaller[-1] if smaller else None
    if args["grow_from"] and kind in args["start_kinds"] and smaller and not (args.get("memory_on") and kind == "lstm"):
        gen = torch.Generator().manual_seed(seed)
        family = STAGES[stage]["lstm" if kind == "lstm" else "film"]
        with open(os.path.join(args["grow_from"], family + smaller[-1] + ".json")) as f:
            small_doc = json.load(f)
        if kind == "lstm":
            grown = grow_lstm(load_into(LstmNet(smaller[0]), small_doc), size, gen)
        else:
            grown = grow_film(load_into(FilmNet(smaller[0], smaller[1]), small_doc), size[0], size[1], gen)
        grown_from = "the %d-%s network grown to this size (%s)" % (
            smaller[0], "unit" if kind == "lstm" else "channel", started_from(small_doc))
        grown_esr = evaluate(grown, data, kind, seed)
    if args.get("memory_on") and kind == "lstm":
        gen = torch.Generator().manual_seed(seed)
        with open(os.path.join(args["memory_on"], STAGES[stage]["lstm"] + ".json")) as f:
            fit_doc = json.load(f)
        fit_size = fit_doc["__metadata__"]["hidden_size"]
        if start is not None:
            # Trained on: the same frozen units, the values as the earlier run left them
            # (only the fit's size is needed to lay them out).
            base = fit_size if size > fit_size else size // 2
            grown = add_memory(LstmNet(base), size, gen, args["memory_span"], args["forget_bound"],
                               args["thaw_fit"], args["thaw_all"], args["rest_weight"])
            load_into(grown, start)
            grown.constrain()
            grown_from = started_from(start)
            start = None
        elif args["grow_from"] and kind in args["start_kinds"] and smaller and smaller[0] > fit_size:
            # Memory beside the same fit, grown from the next smaller such network.
            with open(os.path.join(args["grow_from"], STAGES[stage]["lstm"] + smaller[-1] + ".json")) as f:
                small_doc = json.load(f)
            fit, small = LstmNet(fit_size), LstmNet(smaller[0])
            fit.silent = small.silent = False
            grown = grow_memory(load_into(fit, fit_doc), load_into(small, small_doc), size, gen,
                                longest=args["memory_span"], bound=args["forget_bound"], thaw=args["thaw_fit"],
                                thaw_all=args["thaw_all"], rest_weight=args["rest_weight"])
            grown_from = "the %d-unit network grown to this size (%s)" % (smaller[0], started_from(small_doc))
        else:
            fit = load_into(LstmNet(fit_size), fit_doc)
            if size <= fit_size:
                # No room beside the fit: half the units take its curve, half learn memory.
                fit = distil_memoryless(fit, size // 2, data, seed, log)
            grown = add_memory(fit, size, gen, args["memory_span"], args["forget_bound"], args["thaw_fit"],
                               args["thaw_all"], args["rest_weight"])
            grown_from = "the %d-unit memoryless fit with %d units of memory added" % (
                fit.lstm.hidden_size, size - fit.lstm.hidden_size)
        grown_esr = evaluate(grown, data, kind, seed)
    if kind == "lstm":
        batch, warm, length = args["lstm_window"]
        idle = {}
        if args["idle_after"]:
            idle = dict(idle_after=args["idle_after"])
        elif args.get("memory_on"):
            # Memory beside a static fit must let go as fast as the stage does: within a
            # tenth of a second of silence after loud material, at any knob.
            idle = dict(idle_after=4736, idle_knobs=(0.0, 1.0))
        net = train_lstm(data, size, steps, seed, log=log, start=grown or start, lr=args["lr"] or 4e-3,
                         batch=batch, warm=warm, length=length, alias=args["alias"], level=args["level"], idle_from=args["idle_from"],
                         alias_band=args["alias_band"], alias_tones=args["alias_tones"], alias_round=args["alias_round"], alias_free=args["alias_free"],
                         mixed_loud=args["mixed_loud"], aggregate=args["aggregate_level"], **idle)
        if getattr(net, "rest_term", None) == 0.0:
            net = settle_rest(net, data, seed, log)
    else:
        b, n = FILM_BATCH[size[0]]
        net = train_film(data, size[0], size[1], steps, seed, batch=b, length=n, log=log, start=grown or start,
                         lr=args["lr"] or 3e-3, alias=args["alias"], level=args["level"],
                         alias_band=args["alias_band"], alias_tones=args["alias_tones"], alias_round=args["alias_round"], alias_free=args["alias_free"],
                         aggregate=args["aggregate_level"])
    # Runs that train on the mixed loud material also judge silence after the data check's.
    check_norm = STAGES[stage]["norm"] if args["mixed_loud"] > 0.0 else None
    esr, idle = evaluate(net, data, kind, seed), idle_residual(net, kind, norm=check_norm)
    alias = alias_dbc(net, kind, data.norm)
    if start is not None:
        # Keep the start when the training improved on it neither in ESR (on the same
        # windows) nor on silence.
        begin = LstmNet(size) if kind == "lstm" else FilmNet(size[0], size[1])
        load_into(begin, start)
        begin.constrain()
        start_esr, start_idle = evaluate(begin, data, kind, seed), idle_residual(begin, kind, norm=check_norm)
        start_alias = alias_dbc(begin, kind, data.norm)
        lines.append("start ESR %.2f dB, trained %.2f dB; aliases %.1f dBc, trained %.1f dBc"
                     % (10 * math.log10(start_esr), 10 * math.log10(esr), start_alias, alias))
        # A run that weights the level more may trade a little ESR for it: then the level
        # counts in the comparison too.
        level_matters = args["level"] != LEVEL_WEIGHT
        if level_matters:
            start_level, level = level_error(begin, data, kind, seed), level_error(net, data, kind, seed)
            lines.append("level at high drive: start %.2f dB, trained %.2f dB" % (start_level, level))
        aggregate_matters = args["aggregate_level"] > 0.0
        if aggregate_matters:
            start_aggregate, aggregate = aggregate_level_error(begin, data, kind, seed), aggregate_level_error(net, data, kind, seed)
            lines.append("level over whole passages at high drive: start %.2f dB, trained %.2f dB" % (start_aggregate, aggregate))
        if start_esr <= esr and start_idle <= idle and (args["alias"] <= 0.0 or start_alias <= alias) \
                and (not level_matters or start_level <= level) \
                and (not aggregate_matters or start_aggregate <= aggregate):
            net, esr, idle, alias = begin, start_esr, start_idle, start_alias
    if grown is not None:
        lines.append("grown start ESR %.2f dB, trained %.2f dB" % (10 * math.log10(grown_esr), 10 * math.log10(esr)))
    idle *= STAGES[stage]["norm"]
    lines.append("idle residual %.1e" % idle)
    info = {"method": "truncated backpropagation on generated material against the reference stage"
            if kind == "lstm" else "windows of generated material against the reference stage",
            "seed": seed, "steps": steps, "esr": esr, "idle_residual": idle, "alias_dbc_2x": round(alias, 2),
            "trained_at": datetime.date.today().isoformat(),
            "lr_at_best": schedule(steps - 1, steps, args["lr"] or (4e-3 if kind == "lstm" else 3e-3)),
            "started_from": grown_from if grown is not None else started_from(start),
            "seconds": round(time.time() - t0, 1)}
    doc = lstm_document(net, stage, info) if kind == "lstm" else film_document(net, stage, info)
    write_json(os.path.join(args["checkpoints"], name), doc)
    return name, lines


def write_parity_fixture(path):
    """Random networks of the smallest shapes, a signal with a silent start, a knob and what
    torch computes for them from rest: the plug-in's inference must give the same."""
    torch.manual_seed(5)
    rng = np.random.default_rng(5)
    # Unconstrained: the fixture checks the arithmetic with every weight in play.
    lstm = LstmNet(32)
    lstm.silent = False
    film = FilmNet(8, 10)
    film.silent = False
    init_film(film, torch.Generator().manual_seed(6))
    with torch.no_grad():
        lstm.linear.weight.mul_(20.0)
        film.film.weight.mul_(5.0)
        film.linear.weight.mul_(10.0)
    n = 2600
    u = np.zeros(n, dtype=np.float32)
    u[100:] = (0.6 * np.sin(2 * np.pi * 0.013 * np.arange(n - 100)) + 0.2 * rng.standard_normal(n - 100)).astype(np.float32)
    knob = 0.625
    ut = torch.from_numpy(u).unsqueeze(0)
    kt = torch.full_like(ut, knob)
    with torch.no_grad():
        r_lstm, _ = lstm(ut, kt)
        # The plug-in starts a FiLM stream from rest, as after silence longer than the stack
        # looks back; torch's causal padding is zeros, which is not the same for a layer
        # whose answer to silence is not 0. So the silence goes in front and its output is
        # dropped.
        lead = film.receptive
        r_film = film(torch.cat([torch.zeros(1, lead), ut], 1), torch.full((1, lead + n), knob))[:, lead:]
    doc = {"lstm": lstm_document(lstm, "tube", {"esr": 0.0}), "film": film_document(film, "tube", {"esr": 0.0}),
           "knob": knob, "input": u.tolist(), "lstm_output": tolist(r_lstm[0]), "film_output": tolist(r_film[0])}
    write_json(path, doc)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--refstage", required=True, help="path of the tarvo_refstage renderer")
    ap.add_argument("--out", default=os.path.join(REPO, "resources"))
    ap.add_argument("--checkpoints", default=os.path.join(HERE, "checkpoints"))
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies every step budget")
    ap.add_argument("--seconds", type=float, default=16.0, help="seconds of material at the most weighted rates")
    ap.add_argument("--material-draw", type=int, default=0,
                    help="another draw of the material's clips (0 is the usual one), for training on "
                         "clips a network has not seen")
    ap.add_argument("--average", metavar="DIRS",
                    help="comma-separated folders of runs from one start: writes the mean of each selected "
                         "network's weights to --out instead of training (a folder given twice counts twice)")
    ap.add_argument("--stages", default="tube,transformerA,transformerB")
    ap.add_argument("--only", default="lstm,film")
    ap.add_argument("--sizes", default="",
                    help="train only these sizes (LSTM units or FiLM channels, e.g. 64,96); default all")
    ap.add_argument("--workers", type=int, default=4, help="networks trained at once, one thread each")
    ap.add_argument("--fresh", action="store_true", help="ignore finished networks in the checkpoints")
    ap.add_argument("--start-from", metavar="DIR",
                    help="start every network from the file of the same name in DIR instead of random weights")
    ap.add_argument("--grow-from", metavar="DIR",
                    help="start each network but the smallest of its family from the next smaller one in "
                         "DIR, grown to its size (with --memory-on: the 96-unit LSTM from the 64-unit one, "
                         "both beside the same fit)")
    ap.add_argument("--memory-on", metavar="DIR",
                    help="LSTMs: keep the smallest memoryless fit in DIR as it is and train added units of memory")
    ap.add_argument("--memory-span", type=float, default=400.0,
                    help="--memory-on: longest time constant, in samples, the added units start with")
    ap.add_argument("--forget-bound", type=float, default=FORGET_BOUND,
                    help="--memory-on: bound of the added units' forget gates at rest (0: none)")
    ap.add_argument("--thaw-fit", type=float, default=0.0,
                    help="--memory-on: the fit's units learn their input weights and may read the memory "
                         "units, at this fraction of the learning rate (0: frozen)")
    ap.add_argument("--thaw-all", action="store_true",
                    help="--thaw-fit: everything of the fit learns, silence held by a term of the loss")
    ap.add_argument("--rest-weight", type=float, default=REST_WEIGHT,
                    help="--thaw-all: weight of the term for silence from rest; 0 leaves it out and "
                         "settles the rest afterwards instead")
    ap.add_argument("--idle-after", type=int, default=0,
                    help="LSTMs: samples of silence after loud material before the residual counts "
                         "(default 30720, with --memory-on 4736 and at every knob)")
    ap.add_argument("--start-kinds", default="film",
                    help="families that --start-from applies to (an LSTM learns the memory better from open "
                         "forget gates than from a memoryless fit, whose gates are closed)")
    ap.add_argument("--lr", type=float, default=0.0, help="peak learning rate (default 4e-3 LSTM, 3e-3 FiLM)")
    ap.add_argument("--alias-weight", type=float, default=0.0,
                    help="weight of the alias term (loud high tones at the 2x and 4x rates); 0 leaves it out")
    ap.add_argument("--alias-band", type=float, default=ALIAS_BAND,
                    help="the alias term counts what folds below this frequency in Hz; 0 counts up to the "
                         "Nyquist frequency")
    ap.add_argument("--alias-tones", type=int, default=2,
                    help="loud high tones the alias term draws a step (more: a steadier push, a slower step)")
    ap.add_argument("--alias-round", type=float, default=0.0,
                    help="share of the alias term's tones with a whole number of cycles in 32 or 64 samples")
    ap.add_argument("--alias-free", type=float, default=0.0,
                    help="share of the alias term's tones at any frequency, measured through a window")
    ap.add_argument("--mid-tones", type=float, default=0.0,
                    help="share of the material's clips that are loud steady tones at 100 Hz-1 kHz")
    ap.add_argument("--held-tones", type=float, default=0.0,
                    help="share of the other clips that are steady tones at 50 Hz-10 kHz and -42..-3 dBFS")
    ap.add_argument("--top-knob", type=float, default=0.0,
                    help="the material's high drive is drawn up to 1 + this and held at 1 above it: "
                         "0.1 puts a fifth of those clips at the top of the knob")
    ap.add_argument("--mixed-loud", type=float, default=0.0,
                    help="share of the loud material before silence that plays noise and then a "
                         "full-scale tone, at knob 1 (LSTM); the idle residual then includes the data check's")
    ap.add_argument("--level-weight", type=float, default=LEVEL_WEIGHT, help="weight of the level term")
    ap.add_argument("--aggregate-level", type=float, default=0.0,
                    help="weight of the level term over whole passages at high drive, per oversampling "
                         "order; 0 leaves it out")
    ap.add_argument("--idle-from", type=float, default=0.25,
                    help="fraction of the LSTM steps after which the term for silence after loud material "
                         "ramps in; 0 has it from the first step (for continuations)")
    ap.add_argument("--lstm-window", default="32,2048,768",
                    help="LSTM windows per step, samples of warm-up and samples learnt through, e.g. 8,4096,4096 "
                         "(longer windows reach slower memories)")
    ap.add_argument("--write-parity-fixture", metavar="PATH",
                    help="write small random networks, an input and torch's outputs for the C++ parity test")
    ap.add_argument("--check-determinism", action="store_true",
                    help="train two small networks twice from the same seed and compare the weights")
    args = ap.parse_args()
    if not 0 <= args.material_draw < 100:
        ap.error("--material-draw takes 0 to 99")
    args.refstage = os.path.abspath(args.refstage)

    torch.set_num_threads(4)
    torch.use_deterministic_algorithms(True)
    flush_denormals()
    started = time.time()

    def log(msg):
        print("[%6.1f s] %s" % (time.time() - started, msg), flush=True)

    if args.write_parity_fixture:
        write_parity_fixture(args.write_parity_fixture)
        return 0

    if args.check_determinism:
        data = Dataset("tube", args.refstage, 2.0, 7, None)
        sums = []
        for run in range(2):
            # With every term of the loss in play (the alias term draws its own tones).
            a = train_lstm(data, 32, 20, 11, batch=8, alias=1e4, idle_from=0.0, aggregate=1.0)
            b = train_film(data, 8, 10, 20, 12, batch=4, length=1024, alias=1e4, alias_round=0.25, alias_free=0.5,
                           aggregate=1.0)
            c = train_lstm(data, 16, 6, 13, batch=4, idle_from=0.0, idle_after=2000, mixed_loud=0.5)
            flat = torch.cat([p.detach().flatten() for p in list(a.parameters()) + list(b.parameters())
                              + list(c.parameters())])
            sums.append(flat)
            log("run %d: weight checksum %s" % (run + 1, hashlib.sha1(flat.numpy().tobytes()).hexdigest()))
        same = torch.equal(sums[0], sums[1])
        log("identical weights: %s" % same)
        # The level term over whole passages pulls a loud output down and a quiet one up, and
        # leaves one at the target's level alone.
        rng = np.random.default_rng(3)
        tt = torch.from_numpy(rng.standard_normal((4, 256)).astype(np.float32))
        kk = torch.full((4, 256), 0.95)
        pulls = []
        for scale in (1.2, 1.0, 0.8):
            term, g = AggregateLevel(1.0), torch.tensor(scale, requires_grad=True)
            term(g * tt, tt, kk, [0, 1, 2, 3]).backward()
            pulls.append(float(g.grad))
        pull_ok = pulls[0] > 0.1 and abs(pulls[1]) < 1e-6 and pulls[2] < -0.1
        log("level term over whole passages: gradient %+.3f loud, %+.1e level, %+.3f quiet: %s"
            % (pulls[0], pulls[1], pulls[2], pull_ok))
        same = same and pull_ok
        # The windowed alias measure: a clean tone off the grid with DC and its harmonics
        # beside it reads nothing; an added component at -40 dBc where no harmonic is reads it.
        n, m = 1024, 151.37
        t = np.arange(n)
        clean = 0.5 * np.sin(2 * np.pi * m * t / n) + 0.1 * np.sin(2 * np.pi * 2 * m * t / n) + 0.05
        folded = clean + 0.005 * np.sin(2 * np.pi * 61.7 * t / n)
        read = [10 * math.log10(float(alias_ratio(torch.from_numpy(y.astype(np.float32)).unsqueeze(0),
                                                   [(m, 400, True)])[0]) + 1e-30) for y in (clean, folded)]
        measure_ok = read[0] < -85.0 and abs(read[1] + 40.0) < 0.5
        log("windowed alias measure: clean %.1f dBc, -40 dBc added %.1f dBc: %s" % (read[0], read[1], measure_ok))
        same = same and measure_ok
        # Material without the mid tones is what earlier runs trained on (its checksum as
        # those runs' script made it); with them it is another.
        sums = [hashlib.sha1(b"".join(a.tobytes() for a in make_material(7000, 48000, 2.0, share))).hexdigest()
                for share in (0.0, 0.3)]
        material_ok = sums[0] == "deb5d485db03cf012011a5a0fe5167d96bab6977" and sums[1] != sums[0]
        log("material as earlier runs made it: %s" % material_ok)
        same = same and material_ok
        # Drive drawn up to the top of the knob changes the knobs of the high-drive clips
        # only: the clips are the same and a share of them sits at 1 exactly.
        plain, top = make_material(7000, 48000, 20.0), make_material(7000, 48000, 20.0, top=0.1)
        at_top = float(np.mean(top[1] == 1.0))
        top_ok = np.array_equal(plain[0], top[0]) and not np.any(plain[1] == 1.0) and 0.0 < at_top < 0.3
        log("material drawn up to the top of the knob: the same clips, %.0f %% at 1: %s" % (100 * at_top, top_ok))
        same = same and top_ok
        # Another draw of the material: as much of it at every rate, none of the same clips.
        other = Dataset("tube", args.refstage, 2.0, 7, None, draw=1)
        draw_ok = all(a[0].shape == b[0].shape and not torch.equal(a[0], b[0]) and not torch.equal(a[2], b[2])
                      for a, b in zip(data.parts, other.parts))
        log("another draw of the material: as long, other clips: %s" % draw_ok)
        same = same and draw_ok
        # A grown network must start with exactly the smaller one's output.
        u, k, _ = data.batch(np.random.default_rng(5), 2, 6000)
        gen = torch.Generator().manual_seed(3)
        with torch.no_grad():
            grown = [(a(u, k)[0], grow_lstm(a, 64, gen)(u, k)[0]),
                     (b(u, k), grow_film(b, 24, 20, gen)(u, k))]
        worst = max(float((x - y).abs().max()) for x, y in grown)
        log("grown networks differ from the smaller ones by at most %.1e" % worst)
        # The mean of a network with itself is that network, bit for bit, and networks of
        # other shapes are refused rather than averaged.
        docs = [lstm_document(a, "tube", {"esr": 0.0}), film_document(b, "tube", {"esr": 0.0})]
        itself = all({k: v for k, v in mean_document([d, d]).items() if k != "__metadata__"}
                     == {k: v for k, v in d.items() if k != "__metadata__"} for d in docs)
        try:
            mean_document([docs[0], lstm_document(grow_lstm(a, 64, torch.Generator().manual_seed(4)), "tube", {"esr": 0.0})])
            refused = False
        except ValueError:
            refused = True
        # The mean of two FiLM networks that differ is silent on silence again, to float
        # rounding: its biases are derived anew from the mean of the other weights.
        other = FilmNet(8, 10)
        with torch.no_grad():
            for (_, p), (_, q) in zip(other.named_parameters(), b.named_parameters()):
                p.copy_(q + 0.05 * torch.randn(q.shape, generator=torch.Generator().manual_seed(6)))
        other.constrain()
        mixed = load_into(FilmNet(8, 10), mean_document([docs[1], film_document(other, "tube", {"esr": 0.0})]))
        with torch.no_grad():
            n = mixed.receptive + 500  # from rest: silence as long as the stack looks back, then more
            mean_rest = float(mixed(torch.zeros(3, n), torch.tensor([0.0, 0.5, 1.0]).view(3, 1).expand(3, n))
                              [:, mixed.receptive:].abs().max())
        log("mean of runs: a network with itself is itself: %s, other shapes refused: %s, two others' mean "
            "on silence %.1e" % (itself, refused, mean_rest))
        same = same and itself and refused and mean_rest < 1e-6
        # Memory added to a fit starts with the fit's output, and training leaves the fit's
        # units and head weights as they were.
        added = add_memory(a, 48, gen)  # the default bound
        with torch.no_grad():
            start_gap = float((added(u, k)[0] - a(u, k)[0]).abs().max())
        added = train_lstm(data, 48, 3, 13, batch=4, start=added, idle_from=0.0)
        kept = all(torch.equal(getattr(added.lstm, n)[q * 48:q * 48 + 32], getattr(a.lstm, n)[q * 32:(q + 1) * 32])
                   for n in ("bias_ih_l0", "bias_hh_l0", "weight_ih_l0") for q in range(4))
        kept = kept and all(torch.equal(added.lstm.weight_hh_l0[q * 48:q * 48 + 32],
                                        F.pad(a.lstm.weight_hh_l0[q * 32:(q + 1) * 32], (0, 16))) for q in range(4))
        kept = kept and torch.equal(added.linear.weight[:, :32], a.linear.weight)
        # ...and its memory units' forget gates stay within the bound at rest at every knob.
        bounded = float(added.forget_at_rest().max()) <= FORGET_BOUND + 1e-5
        log("memory added to a fit: starts %.1e from it, its units kept through training: %s, "
            "its forget gates bounded: %s" % (start_gap, kept, bounded))
        # Grown to more memory units, it starts with its own output and still rests as the fit.
        more = grow_memory(a, added, 64, gen)
        zu = torch.zeros(3, 4000)  # silence at three knobs, for the checks of rest below too
        zk = torch.tensor([[0.0], [0.5], [1.0]]).expand(-1, 4000).contiguous()
        with torch.no_grad():
            grown_gap = float((more(u, k)[0] - added(u, k)[0]).abs().max())
        more = train_lstm(data, 64, 3, 13, batch=4, start=more, idle_from=0.0)
        with torch.no_grad():
            rest_gap = float((more(zu, zk)[0] - a(zu, zk)[0]).abs().max())
        log("memory grown: starts %.1e from the smaller network, rests %.1e from the fit after training"
            % (grown_gap, rest_gap))
        bounded = bounded and grown_gap < 1e-5 and rest_gap == 0.0
        # A thawed fit learns its input weights, and what it reads from the memory units,
        # but keeps what sets its rest: silence still gives the fit's residual at every knob.
        thawed = train_lstm(data, 48, 3, 13, batch=4, start=add_memory(a, 48, gen, thaw=0.5), idle_from=0.0)
        fit_rows = [slice(q * 48, q * 48 + 32) for q in range(4)]
        rest_kept = all(torch.equal(getattr(thawed.lstm, n)[r], getattr(a.lstm, n)[q * 32:(q + 1) * 32])
                        for n in ("bias_ih_l0", "bias_hh_l0") for q, r in enumerate(fit_rows))
        rest_kept = rest_kept and all(
            torch.equal(thawed.lstm.weight_ih_l0[r, 1], a.lstm.weight_ih_l0[q * 32:(q + 1) * 32, 1]) and
            torch.equal(thawed.lstm.weight_hh_l0[r, :32], a.lstm.weight_hh_l0[q * 32:(q + 1) * 32])
            for q, r in enumerate(fit_rows))
        rest_kept = rest_kept and torch.equal(thawed.linear.weight[:, :32], a.linear.weight)
        moved = not torch.equal(thawed.lstm.weight_ih_l0[:32, 0], a.lstm.weight_ih_l0[:32, 0])
        with torch.no_grad():
            silent_gap = float((thawed(zu, zk)[0] - a(zu, zk)[0]).abs().max())
        log("a thawed fit: learns its input weights: %s, keeps what sets its rest: %s, silence "
            "%.1e from the fit's" % (moved, rest_kept, silent_gap))
        thaw_ok = moved and rest_kept and silent_gap == 0.0
        # Thawed whole, the fit leaves its rest; settled afterwards, silence comes back.
        whole = train_lstm(data, 48, 3, 13, batch=4, idle_from=0.0,
                           start=add_memory(a, 48, gen, thaw=0.5, thaw_all=True, rest_weight=0.0))
        with torch.no_grad():
            left = float(whole(zu, zk)[0][:, -64:].abs().max())
            settled = float(settle_rest(whole, data, 13)(zu, zk)[0][:, -64:].abs().max())
        log("a fit thawed whole: silence %.1e from rest, %.1e once settled" % (left, settled))
        thaw_ok = thaw_ok and settled <= 1e-6
        # A run whose worker is killed ends, and says so, instead of waiting for it.
        ran = run_jobs(["a", "b"], 2, lambda m: None, job=finished_job)
        ended = not run_jobs(["a", "b"], 2, lambda m: None, job=killed_job)
        log("jobs: run to the end: %s, a killed worker ends the run: %s" % (ran, ended))
        return 0 if same and worst < 1e-5 and start_gap < 1e-5 and kept and bounded and thaw_ok and ran and ended else 1

    os.makedirs(args.out, exist_ok=True)
    kinds = args.only.split(",")
    stages = args.stages.split(",")
    shared = {"refstage": args.refstage, "seconds": args.seconds, "checkpoints": args.checkpoints,
              "start_from": os.path.abspath(args.start_from) if args.start_from else None, "lr": args.lr,
              "grow_from": os.path.abspath(args.grow_from) if args.grow_from else None,
              "memory_on": os.path.abspath(args.memory_on) if args.memory_on else None,
              "memory_span": args.memory_span, "forget_bound": args.forget_bound, "idle_after": args.idle_after,
              "thaw_fit": args.thaw_fit, "thaw_all": args.thaw_all, "rest_weight": args.rest_weight,
              "start_kinds": args.start_kinds.split(","), "alias": args.alias_weight,
              "level": args.level_weight, "alias_band": args.alias_band, "alias_tones": args.alias_tones,
              "alias_round": args.alias_round, "alias_free": args.alias_free, "mid_tones": args.mid_tones,
              "held_tones": args.held_tones, "mixed_loud": args.mixed_loud, "top_knob": args.top_knob,
              "material_draw": args.material_draw, "idle_from": args.idle_from, "aggregate_level": args.aggregate_level,
              "lstm_window": [int(v) for v in args.lstm_window.split(",")]}
    if args.average:
        for kind, shape, name, stage in selected_networks(stages, kinds, args.sizes):
            docs = []
            for folder in args.average.split(","):
                with open(os.path.join(folder, name)) as f:
                    docs.append(json.load(f))
            write_json(os.path.join(args.out, name), mean_document(docs))
            log("%s: mean of %d runs written" % (name, len(docs)))
        return 0

    os.makedirs(args.checkpoints, exist_ok=True)
    lstm_steps, film_steps = budgets(args.scale)
    for stage in stages:
        s = STAGES[stage]
        log("%s: rendering the reference" % stage)
        Dataset(stage, args.refstage, args.seconds, s["seed"], args.checkpoints, args.mid_tones, args.held_tones,
                args.top_knob, args.material_draw)  # fills the cache
    jobs = []
    for kind, shape, name, stage in selected_networks(stages, kinds, args.sizes):
        seed = STAGES[stage]["seed"] * 100 + (shape if kind == "lstm" else shape[0] * 10 + shape[1])
        steps = lstm_steps[shape] if kind == "lstm" else film_steps[shape[0]]
        jobs.append((kind, shape, name, stage, steps, seed, shared))
    names = [j[2] for j in jobs]
    todo = [j for j in jobs if args.fresh or not os.path.exists(os.path.join(args.checkpoints, j[2]))]
    for j in jobs:
        if j not in todo:
            log("%s: finished earlier, kept" % j[2])
    # The longest jobs first, so the workers finish together.
    cost = lambda j: j[4] * ((j[1] / 32.0) if j[0] == "lstm" else (j[1][0] * j[1][1] / 80.0))
    todo.sort(key=cost, reverse=True)
    if not run_jobs(todo, args.workers, log):
        return 1

    log("done; ESR of the stage output on 64 windows of the same material, another seed:")
    for name in names:
        with open(os.path.join(args.checkpoints, name)) as f:
            doc = json.load(f)
        write_json(os.path.join(args.out, name), doc)
        info = doc["__metadata__"]["training_info"]
        print("  %-34s %7.2f dB  idle %.1e  (%d steps, %.0f s)" % (
            name, 10 * math.log10(max(info["esr"], 1e-12)), info.get("idle_residual", float("nan")),
            info["steps"], info["seconds"]), flush=True)
    log("training took %.1f minutes" % ((time.time() - started) / 60.0))
    return 0


if __name__ == "__main__":
    # Large activations are allocated and freed every step; without this glibc maps and
    # unmaps them each time and the page faults cost more than the arithmetic.
    if os.environ.get("MALLOC_MMAP_THRESHOLD_") is None:
        os.environ.update(MALLOC_MMAP_THRESHOLD_="4294967296", MALLOC_TRIM_THRESHOLD_="17179869184",
                          OMP_NUM_THREADS="1")
        os.execv(sys.executable, [sys.executable] + sys.argv)
    sys.exit(main())
