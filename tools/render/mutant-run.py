#!/usr/bin/env python3
"""Mutant run: reads seeded, mutated WAV, AIFF/AIFC, FLAC and Ogg Vorbis files with vellaris-render
and with libsndfile, and counts how each reader answers each one: the samples the file really
holds, a refusal, wrong samples, a hang, a crash or running out of memory.

    python3 tools/render/mutant-run.py --tool build/.../vellaris-render [--sndfile READER]
        [--seed N] [--count N] [--keep DIR] [--jobs N] [--quick]

Without --sndfile, sndfile-reader.c (next to this script) is built with cc against libsndfile.
sox writes the FLAC and Ogg Vorbis bases; scripts/setup.sh --tests installs it and libsndfile's
development package. The same seed gives the same mutants, as long as sox stays at the same version.

--quick is the test suite's run: every structured mutant (one in four from standard input too)
and 100 random ones, seed 1, without libsndfile's verdicts, and an exit status of 1 when
vellaris-render reads wrong samples, hangs, crashes, runs out of memory or leaves files behind
(quick_run_faults says which Ogg mutants hold other audio than the clean file).
"""

import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import pickle
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from array import array
from typing import NamedTuple, Optional

RATE = 48000
FRAMES = 4800  # 0.1 s
TIMEOUT_SECONDS = 20
ADDRESS_SPACE_BYTES = 2 << 30
OGG_TOLERANCE = 1e-4
MEMORY_MARKERS = ("bad_alloc", "Cannot allocate memory", "out of memory", "malloc () failed")
TOOL_ARGS = ["--set", "mix=0", "--compensate-latency", "--tail", "0", "--quiet"]
SURROUND_ARGS = ["--input-layout", "same", "--layout", "5.1"]


# ---------------------------------------------------------------------------------------------
# Samples


class Coding(NamedTuple):
    kind: str  # pcm (signed), u8, float, alaw, ulaw
    bits: int
    big: bool = False


class Audio(NamedTuple):
    """Interleaved float32 samples (native byte order) with the rate and channels they play at."""

    rate: float
    channels: int
    mask: Optional[int]
    data: bytes

    @property
    def frames(self):
        return len(self.data) // (4 * self.channels)

    def prefix(self, frames):
        return self._replace(data=self.data[: frames * 4 * self.channels])


def _g711_tables():
    alaw, ulaw = [], []
    for code in range(256):
        a = code ^ 0x55
        t = (a & 0x0F) << 4
        seg = (a & 0x70) >> 4
        t = t + 8 if seg == 0 else (t + 0x108) << (seg - 1)
        alaw.append(t if a & 0x80 else -t)
        u = ~code & 0xFF
        t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)
        ulaw.append(0x84 - t if u & 0x80 else t - 0x84)
    return alaw, ulaw


ALAW, ULAW = _g711_tables()


def decode(coding, data, channels):
    """What a reader should make of these sample bytes: whole frames only."""
    size = coding.bits // 8
    count = len(data) // (size * channels) * channels if channels > 0 and size > 0 else 0
    data = data[: count * size]
    kind, bits, big = coding
    if kind == "float":
        raw = array("f" if bits == 32 else "d")
        raw.frombytes(data)
        if big:
            raw.byteswap()
        return array("f", raw).tobytes()
    if kind in ("alaw", "ulaw"):
        table = ALAW if kind == "alaw" else ULAW
        return array("f", (table[b] / 32768.0 for b in data)).tobytes()
    if kind == "u8":
        return array("f", ((b - 128) / 128.0 for b in data)).tobytes()
    if bits == 24:
        order = "big" if big else "little"
        values = (int.from_bytes(data[i : i + 3], order, signed=True) for i in range(0, len(data), 3))
        return array("f", (v / 8388608.0 for v in values)).tobytes()
    raw = array({8: "b", 16: "h", 32: "i"}[bits])
    raw.frombytes(data)
    if big:
        raw.byteswap()
    scale = 1.0 / (1 << (bits - 1))
    return array("f", (v * scale for v in raw)).tobytes()


def encode(coding, values):
    kind, bits, big = coding
    if kind in ("alaw", "ulaw"):
        return bytes(values)
    if kind == "u8":
        return bytes(v + 128 for v in values)
    if bits == 24:
        order = "big" if big else "little"
        return b"".join(v.to_bytes(3, order, signed=True) for v in values)
    raw = array({("float", 32): "f", ("float", 64): "d"}.get((kind, bits)) or {8: "b", 16: "h", 32: "i"}[bits], values)
    if big:
        raw.byteswap()
    return raw.tobytes()


def quantise(coding, noise, rng):
    kind, bits, _ = coding
    if kind == "float":
        return list(noise)
    if kind in ("alaw", "ulaw"):
        return [rng.randrange(256) for _ in noise]
    full = 1 << (bits - 1)
    return [max(-full, min(full - 1, round(x * full))) for x in noise]


def noise(seed, label, channels, frames=FRAMES):
    rng = random.Random(f"{seed}:noise:{label}")
    return [rng.uniform(-0.5, 0.5) for _ in range(channels * frames)]


def peak_db(data):
    values = array("f")
    values.frombytes(data[: len(data) // 4 * 4])
    if not values:
        return None
    peak = 0.0
    for v in values:
        if v != v or math.isinf(v):
            return "non-finite"
        peak = max(peak, abs(v))
    return round(20 * math.log10(peak), 2) if peak > 0 else "silent"


# ---------------------------------------------------------------------------------------------
# Containers


def u16le(v):
    return struct.pack("<H", v & 0xFFFF)


def u32le(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def u32be(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def chunk(cid, body, size=None, pad=True, big=False):
    declared = len(body) if size is None else size
    out = cid + (u32be if big else u32le)(declared) + body
    return out + b"\0" if pad and len(body) & 1 else out


def riff(chunks, size=None, form=b"RIFF"):
    body = b"WAVE" + b"".join(chunks)
    return form + u32le(len(body) if size is None else size) + body


GUID_TAIL = bytes.fromhex("000010008000 00aa00389b71".replace(" ", ""))
WAV_TAGS = {"pcm": 1, "u8": 1, "float": 3, "alaw": 6, "ulaw": 7}


def fmt_body(tag, channels, rate, bits, block=None, byte_rate=None, cb=None, valid=None, mask=0, sub=None, size=None):
    block = channels * bits // 8 if block is None else block
    byte_rate = rate * block if byte_rate is None else byte_rate
    body = struct.pack("<HHIIHH", tag, channels, rate & 0xFFFFFFFF, byte_rate & 0xFFFFFFFF, block, bits)
    if sub is not None:
        body += struct.pack("<HHI", 22 if cb is None else cb, bits if valid is None else valid, mask) + u32le(sub) + GUID_TAIL
    elif cb is not None:
        body += u16le(cb) + bytes(cb)
    return body if size is None else body[:size]


def ext80(x):
    """An IEEE 754 80-bit extended number, as AIFF stores its rate."""
    if x == 0:
        return bytes(10)
    mantissa, exponent = math.frexp(abs(x))
    return struct.pack(">HQ", (0x8000 if x < 0 else 0) | (exponent - 1 + 16383), int(mantissa * (1 << 64)))


def ext80_value(raw):
    sign_exponent, mantissa = struct.unpack(">HQ", raw)
    exponent = sign_exponent & 0x7FFF
    if exponent == 0x7FFF:
        return math.nan if mantissa << 1 & 0xFFFFFFFFFFFFFFFF else math.inf
    try:
        value = math.ldexp(mantissa, exponent - 16383 - 63)
    except OverflowError:
        value = math.inf
    return -value if sign_exponent & 0x8000 else value


def comm_body(channels, frames, bits, rate, compression=None, name=b"\x00\x00"):
    rate_bytes = rate if isinstance(rate, bytes) else ext80(rate)
    body = struct.pack(">hIh", channels, frames & 0xFFFFFFFF, bits) + rate_bytes
    return body if compression is None else body + compression + name


def ssnd_body(payload, offset=0, block=0, lead=b""):
    return struct.pack(">II", offset & 0xFFFFFFFF, block) + lead + payload


def form(kind, chunks, size=None):
    body = kind + b"".join(chunks)
    return b"FORM" + u32be(len(body) if size is None else size) + body


AIFC_VERSION = chunk(b"FVER", u32be(0xA2805140), big=True)
AIFC_CODES = {
    (("pcm", 16, False)): (b"sowt", b"\x0cLittle-endian\x00"),
    (("float", 32, True)): (b"fl32", b"\x0c32-bit float\x00"),
}

OGG_CRC = []
for _i in range(256):
    _r = _i << 24
    for _ in range(8):
        _r = (_r << 1) ^ 0x04C11DB7 if _r & 0x80000000 else _r << 1
    OGG_CRC.append(_r & 0xFFFFFFFF)


def ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ OGG_CRC[(crc >> 24) ^ b]
    return crc


class OggPage(NamedTuple):
    offset: int
    header_type: int
    granule: int
    serial: int
    sequence: int
    lacing: bytes
    body: bytes


def ogg_pages(data):
    pages, at = [], 0
    while at + 27 <= len(data) and data[at : at + 4] == b"OggS":
        count = data[at + 26]
        lacing = data[at + 27 : at + 27 + count]
        start = at + 27 + count
        body = data[start : start + sum(lacing)]
        if len(lacing) < count or len(body) < sum(lacing):
            break
        header_type, granule, serial, sequence = struct.unpack("<BqII", data[at + 5 : at + 22])
        pages.append(OggPage(at, header_type, granule, serial, sequence, lacing, body))
        at = start + len(body)
    return pages


def ogg_page_bytes(page, crc=None):
    head = b"OggS\0" + struct.pack("<BqII", page.header_type, page.granule, page.serial, page.sequence)
    raw = head + b"\0\0\0\0" + bytes([len(page.lacing)]) + page.lacing + page.body
    return raw[:22] + u32le(ogg_crc(raw) if crc is None else crc) + raw[26:]


def ogg_join(pages):
    return b"".join(ogg_page_bytes(p) for p in pages)


def ogg_recrc(data):
    """The same bytes with every page's checksum made right again, as far as the pages parse."""
    pages = ogg_pages(data)
    end = pages[-1].offset + 27 + len(pages[-1].lacing) + len(pages[-1].body) if pages else 0
    return ogg_join(pages) + data[end:]


def flac_blocks(data):
    """(offset, type, last, body) of each metadata block, and where the frames start."""
    at = data.find(b"fLaC")
    blocks, at = [], at + 4
    while at + 4 <= len(data):
        head, length = data[at], int.from_bytes(data[at + 1 : at + 4], "big")
        blocks.append((at, head & 0x7F, bool(head & 0x80), data[at + 4 : at + 4 + length]))
        at += 4 + length
        if head & 0x80:
            break
    return blocks, at


def flac_block(kind, body, last=False):
    return bytes([kind | (0x80 if last else 0)]) + len(body).to_bytes(3, "big") + body


def flac_with_info(data, rate=None, channels=None, bits=None, total=None, md5=None):
    blocks, _ = flac_blocks(data)
    at, _, _, info = blocks[0]
    packed = int.from_bytes(info[10:18], "big")
    old_rate, old_channels = packed >> 44, ((packed >> 41) & 7) + 1
    old_bits, old_total = ((packed >> 36) & 31) + 1, packed & ((1 << 36) - 1)
    packed = (
        (old_rate if rate is None else rate) << 44
        | ((old_channels if channels is None else channels) - 1) << 41
        | ((old_bits if bits is None else bits) - 1) << 36
        | (old_total if total is None else total)
    )
    info = info[:10] + packed.to_bytes(8, "big") + (info[18:] if md5 is None else md5)
    return data[: at + 4] + info + data[at + 4 + len(info) :]


def flac_frames(data):
    """Where each frame starts: a sync code whose header passes its CRC-8."""
    _, first = flac_blocks(data)
    frames = []
    for at in range(first, len(data) - 6):
        if data[at] != 0xFF or data[at + 1] & 0xFE != 0xF8:
            continue
        ones = 0
        while ones < 8 and data[at + 4] & (0x80 >> ones):
            ones += 1
        size = 4 + max(1, ones) + {6: 1, 7: 2}.get(data[at + 2] >> 4, 0) + {12: 1, 13: 2, 14: 2}.get(data[at + 2] & 15, 0)
        if at + size >= len(data):
            continue
        crc = 0
        for byte in data[at : at + size]:
            crc ^= byte
            for _ in range(8):
                crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
        if crc == data[at + size]:
            frames.append(at)
    return frames


# ---------------------------------------------------------------------------------------------
# Base files


class Base(NamedTuple):
    name: str
    container: str  # wav, aiff, flac, ogg
    coding: Optional[Coding]
    channels: int
    mask: Optional[int]
    style: str  # plain, ext, aiff, aifc, flac, ogg
    values: list  # samples as the coding stores them
    payload: bytes  # the sample bytes of a WAV or AIFF file
    file: bytes
    data_off: int
    data_len: int
    audio: Audio
    layout: list

    def fmt(self, **changes):
        tag = WAV_TAGS[self.coding.kind]
        options = dict(tag=tag, channels=self.channels, rate=RATE, bits=self.coding.bits)
        if self.style == "ext":
            options.update(tag=0xFFFE, sub=tag, mask=self.mask or 0)
        options.update(changes)
        return chunk(b"fmt ", fmt_body(**options))

    def data(self, payload=None, size=None, pad=True):
        return chunk(b"data", self.payload if payload is None else payload, size, pad)

    def wav(self, before=(), fmt=None, data=None, after=(), size=None, form=b"RIFF", order="fd"):
        fmt = self.fmt() if fmt is None else fmt
        data = self.data() if data is None else data
        parts = [fmt, data] if order == "fd" else [data, fmt]
        return riff([*before, *parts, *after], size, form)

    def comm(self, frames=None, **changes):
        options = dict(channels=self.channels, frames=FRAMES if frames is None else frames, bits=self.coding.bits, rate=RATE)
        if self.style == "aifc":
            options.update(compression=AIFC_CODES[self.coding][0], name=AIFC_CODES[self.coding][1])
        options.update(changes)
        return chunk(b"COMM", comm_body(**options), big=True)

    def ssnd(self, payload=None, size=None, pad=True, **changes):
        return chunk(b"SSND", ssnd_body(self.payload if payload is None else payload, **changes), size, pad, big=True)

    def aiff(self, before=(), comm=None, ssnd=None, after=(), size=None, order="cs"):
        comm = self.comm() if comm is None else comm
        ssnd = self.ssnd() if ssnd is None else ssnd
        head = [AIFC_VERSION] if self.style == "aifc" else []
        parts = [comm, ssnd] if order == "cs" else [ssnd, comm]
        return form(b"AIFC" if self.style == "aifc" else b"AIFF", [*head, *before, *parts, *after], size)

    def heard(self, coding=None, channels=None, rate=RATE, mask="same", payload=None):
        """Audio from this base's sample bytes (or others) read in a given way."""
        channels = self.channels if channels is None else channels
        mask = self.mask if mask == "same" else mask
        data = decode(coding or self.coding, self.payload if payload is None else payload, channels)
        return Audio(rate, channels, mask, data)


def make_base(name, container, coding, channels, style, seed, mask=None):
    values = quantise(coding, noise(seed, "base" if channels == 2 else f"base{channels}", channels), random.Random(f"{seed}:{name}"))
    payload = encode(coding, values)
    layout = SURROUND_ARGS if channels == 6 else []
    base = Base(name, container, coding, channels, mask, style, values, payload, b"", 0, len(payload), None, layout)
    base = base._replace(audio=base.heard())
    file = base.wav() if container == "wav" else base.aiff()
    return base._replace(file=file, data_off=file.find(payload))


def run_quiet(command, **options):
    result = subprocess.run(command, capture_output=True, **options)
    if result.returncode != 0:
        raise SystemExit(f"{command[0]} failed: {result.stderr.decode(errors='replace').strip()}")
    return result


def make_bases(seed, work, sndfile):
    bases = [
        make_base("wav-u8", "wav", Coding("u8", 8), 2, "plain", seed),
        make_base("wav-i16", "wav", Coding("pcm", 16), 2, "plain", seed),
        make_base("wav-i24", "wav", Coding("pcm", 24), 2, "plain", seed),
        make_base("wav-i32", "wav", Coding("pcm", 32), 2, "plain", seed),
        make_base("wav-f32", "wav", Coding("float", 32), 2, "plain", seed),
        make_base("wav-f64", "wav", Coding("float", 64), 2, "plain", seed),
        make_base("wav-f32x", "wav", Coding("float", 32), 2, "ext", seed, mask=0x3),
        make_base("wav-f64x", "wav", Coding("float", 64), 2, "ext", seed, mask=0x3),
        make_base("wav-i24x-6ch", "wav", Coding("pcm", 24), 6, "ext", seed, mask=0x3F),
        make_base("aiff-i16", "aiff", Coding("pcm", 16, True), 2, "aiff", seed),
        make_base("aiff-i24", "aiff", Coding("pcm", 24, True), 2, "aiff", seed),
        make_base("aifc-sowt", "aiff", Coding("pcm", 16, False), 2, "aifc", seed),
        make_base("aifc-fl32", "aiff", Coding("float", 32, True), 2, "aifc", seed),
    ]
    by_name = {b.name: b for b in bases}
    extras = {}
    source_dir = os.path.join(work, "sources")
    os.makedirs(source_dir, exist_ok=True)

    def path(name):
        return os.path.join(source_dir, name)

    for bits in (16, 24):
        source = by_name[f"wav-i{bits}"]
        with open(path(f"i{bits}.wav"), "wb") as f:
            f.write(source.file)
        run_quiet(["sox", path(f"i{bits}.wav"), "-C", "5", path(f"{bits}.flac")])
        with open(path(f"{bits}.flac"), "rb") as f:
            file = f.read()
        bases.append(source._replace(name=f"flac-{bits}", container="flac", style="flac", file=file, data_off=-1, data_len=0))
        # The same samples in blocks of 1152 frames (sox's lowest compression), enough of them to
        # lose one from the middle.
        run_quiet(["sox", path(f"i{bits}.wav"), "-C", "0", path(f"{bits}-blocks.flac")])
        with open(path(f"{bits}-blocks.flac"), "rb") as f:
            extras[f"flac-{bits}-blocks"] = f.read()

    # The longer one has pages enough to lose one from the middle; the second, of other noise and
    # its own serial number, follows the first in a chain.
    for label, frames in (("ogg", FRAMES), ("ogg-long", RATE), ("ogg-second", FRAMES)):
        source = by_name["wav-f32"]
        if label != "ogg":
            values = noise(seed, "long" if label == "ogg-long" else "second", 2, frames)
            source = source._replace(payload=encode(source.coding, values))
            source = source._replace(file=source.wav())
        serial = (seed + (label == "ogg-second")) & 0x7FFFFFFF
        with open(path(f"{label}.wav"), "wb") as f:
            f.write(source.file)
        # sox -R gives every stream the same serial number: each gets its own.
        run_quiet(["sox", "-R", path(f"{label}.wav"), "-C", "5", path(f"{label}.ogg")])
        with open(path(f"{label}.ogg"), "rb") as f:
            file = ogg_join(p._replace(serial=serial) for p in ogg_pages(f.read()))
        with open(path(f"{label}.ogg"), "wb") as f:
            f.write(file)
        # Lossy: what the file holds is what Vorbis decodes, taken from libsndfile's decoder.
        read = read_with_sndfile(sndfile, path(f"{label}.ogg"), path(f"{label}.raw"))
        if read is None:
            raise SystemExit(f"libsndfile cannot read the clean {label}.ogg")
        audio = Audio(read[1], read[0], None, read[2])
        ogg = source._replace(name=label, container="ogg", style="ogg", file=file, data_off=-1, data_len=0, audio=audio, coding=None)
        if label == "ogg":
            bases.append(ogg)
        else:
            extras[label] = ogg

    return bases, extras


# ---------------------------------------------------------------------------------------------
# Structured mutants: a table of cases, each with the verdict a careful reader should give.

SAMPLES, REFUSE, EITHER = "real samples", "refuse", "real samples or refuse"


class Mutant(NamedTuple):
    name: str
    set: str
    base: str
    ext: str
    data: bytes
    expect: str
    candidates: list  # (label, Audio): "real" for what the file holds, "alt:..." for a misreading
    layout: list
    shape: tuple  # (rate, channels) of the base: an output of another shape, matching nothing, is "other"
    prefix_ok: bool = False  # a cut file: any leading part of the real samples is what it holds
    tolerance: float = 0.0


def other_noise(base, seed):
    values = quantise(base.coding, noise(seed, "other", base.channels), random.Random(f"{seed}:other"))
    return encode(base.coding, values)


def trailers(seed):
    """(name, bytes) of what taggers and some writers leave after a file's audio."""
    id3v1 = b"TAG" + b"mutant".ljust(30, b"\0") + bytes(60) + b"2026" + bytes(30) + b"\x0c"
    items = struct.pack("<II", 6, 0) + b"Title\0mutant" + struct.pack("<II", 4, 0) + b"Year\x002026"

    def ape_frame(flags, version=2000, size=len(items) + 32):
        return b"APETAGEX" + struct.pack("<IIII", version, size, 2, flags) + bytes(8)

    apev2 = ape_frame(0xA0000000) + items + ape_frame(0x80000000)
    garbage = random.Random(f"{seed}:garbage").randbytes(500)
    return [("id3v1", id3v1), ("apev2", apev2), ("apev2-id3v1", apev2 + id3v1), ("apev2-no-header", items + ape_frame(0)),
            ("apev1", items + ape_frame(0, version=1000)), ("zeros", bytes(4096)), ("garbage", garbage), ("stray-byte", b"\x07"),
            # A footer alone, whose size reaches back into the audio: no items parse there.
            ("ape-false-footer", ape_frame(0, size=1000))]


TAGS = ("id3v1", "apev2", "apev2-id3v1", "apev2-no-header", "apev1")


def wav_cases(b, seed):
    """(name, bytes, expect, candidates) for a WAV base."""
    real = [("real", b.audio)]
    half = b.payload[: len(b.payload) // 2]
    other = other_noise(b, seed)
    size = b.coding.bits // 8
    frame = size * b.channels
    yield "clean", b.wav(), SAMPLES, real
    yield "data-size-0-at-end", b.wav(data=b.data(size=0)), SAMPLES, real
    yield "data-size-ffffffff", b.wav(data=b.data(size=0xFFFFFFFF)), SAMPLES, real
    yield "cut-inside-fmt", b.file[:30], REFUSE, []
    bext = chunk(b"bext", b"Description".ljust(256, b"\0") + bytes(346))
    info = chunk(b"LIST", b"INFOISFT" + u32le(14) + b"mutant-run.py\0")
    yield "junk-list-bext-before-fmt", b.wav(before=[chunk(b"JUNK", bytes(28)), info, bext]), SAMPLES, real
    yield "data-before-fmt", b.wav(order="df"), SAMPLES, real
    for name, trailer in trailers(seed):
        yield f"then-{name}", b.file + trailer, SAMPLES, real
    if b.name not in ("wav-i16", "wav-i24", "wav-f32x"):
        return

    yield "data-and-riff-size-0", b.wav(data=b.data(size=0), size=0), SAMPLES, real
    # A streamed sound runs to the file's end or to the tags there; other bytes are more of it.
    streamed = b.wav(data=b.data(size=0), size=0)
    for name, trailer in trailers(seed):
        if name in TAGS or name == "ape-false-footer":
            heard = b.audio if name in TAGS else b.heard(payload=b.payload + trailer)
            yield f"data-and-riff-size-0-then-{name}", streamed + trailer, SAMPLES, [("real", heard)]
    yield "data-and-riff-size-ffffffff", b.wav(data=b.data(size=0xFFFFFFFF), size=0xFFFFFFFF), SAMPLES, real
    yield "riff-size-past-end", b.wav(size=len(b.file) + 1000), SAMPLES, real
    yield "riff-size-4", b.wav(size=4), EITHER, real
    second = {"wav-i16": 24, "wav-i24": 16, "wav-f32x": 64}[b.name]
    second_coding = b.coding._replace(bits=second)
    # Two headers that disagree: neither reading is the file's, so each is only an alternative.
    first = [("alt:first-fmt", b.audio)]
    yield "fmt2-rate", b.wav(before=[b.fmt()], fmt=b.fmt(rate=44100)), REFUSE, first + [("alt:second-fmt", b.audio._replace(rate=44100))]
    mono = b.heard(channels=1, mask=0x4 if b.style == "ext" else None)
    yield "fmt2-channels", b.wav(before=[b.fmt()], fmt=b.fmt(channels=1, mask=0x4) if b.style == "ext" else b.fmt(channels=1)), REFUSE, first + [
        ("alt:second-fmt", mono)
    ]
    yield "fmt2-bits", b.wav(before=[b.fmt()], fmt=b.fmt(bits=second)), REFUSE, first + [("alt:second-fmt", b.heard(coding=second_coding))]
    yield "fmt2-after-data", b.wav(after=[b.fmt(rate=44100)]), EITHER, real + [("alt:second-fmt", b.audio._replace(rate=44100))]
    first = [("alt:first-data", b.audio)]
    yield "data2-length", b.wav(after=[b.data(payload=half)]), REFUSE, first + [("alt:second-data", b.heard(payload=half))]
    yield "data2-content", b.wav(after=[b.data(payload=other)]), REFUSE, first + [("alt:second-data", b.heard(payload=other))]
    cut_frames = FRAMES // 2
    yield "cut-mid-data-on-frame", b.file[: b.data_off + cut_frames * frame], EITHER, [("real", b.audio.prefix(cut_frames))]
    yield "cut-mid-data-in-frame", b.file[: b.data_off + cut_frames * frame + 1], EITHER, [("real", b.audio.prefix(cut_frames))]
    id3v1 = dict(trailers(seed))["id3v1"]
    yield "cut-mid-data-then-id3v1", b.file[: b.data_off + cut_frames * frame] + id3v1, EITHER, [("real", b.audio.prefix(cut_frames))]
    odd = chunk(b"LIST", b"INFOINAM" + u32le(5) + b"odd\0\0")
    yield "odd-chunk-padded", b.wav(before=[odd]), SAMPLES, real
    yield "odd-chunk-unpadded", b.wav(before=[chunk(b"LIST", b"INFOINAM" + u32le(5) + b"odd\0\0", pad=False)]), EITHER, real
    yield "odd-chunk-unpadded-after-data", b.wav(after=[chunk(b"LIST", b"INFOINAM" + u32le(5) + b"odd\0\0", pad=False), info]), SAMPLES, real
    yield "riff-ends-then-other-data", b.file + b.data(payload=other), SAMPLES, real
    yield "trailing-chunk-past-end", b.wav(after=[b"LIST" + u32le(1000) + b"INFO"]), EITHER, real
    yield "trailing-3-bytes", b.wav(after=[b"LI\0"]), SAMPLES, real
    extras = [chunk(b"fact", u32le(FRAMES)), chunk(b"PAD ", bytes(10)), chunk(b"cue ", u32le(0))]
    yield "fact-pad-cue-chunks", b.wav(before=extras), SAMPLES, real
    yield "block-align-0", b.wav(fmt=b.fmt(block=0)), EITHER, real
    yield "byte-rate-wrong", b.wav(fmt=b.fmt(byte_rate=12345)), SAMPLES, real
    yield "rate-0", b.wav(fmt=b.fmt(rate=0, byte_rate=0)), REFUSE, []
    yield "rate-7999", b.wav(fmt=b.fmt(rate=7999)), EITHER, [("real", b.audio._replace(rate=7999))]
    yield "rate-4000000", b.wav(fmt=b.fmt(rate=4000000)), EITHER, [("real", b.audio._replace(rate=4000000))]
    yield "channels-0", b.wav(fmt=b.fmt(channels=0, block=frame)), REFUSE, []
    yield "bits-0", b.wav(fmt=b.fmt(bits=0, block=frame)), REFUSE, []
    if b.coding.kind == "pcm":
        narrow = size * 8 - 4
        yield f"bits-{narrow}-in-{size * 8}", b.wav(fmt=b.fmt(bits=narrow, block=frame)), EITHER, real
        yield "float-tag-with-int-bits", b.wav(fmt=chunk(b"fmt ", fmt_body(3, 2, RATE, size * 8))), REFUSE, [("alt:as-int", b.audio)]
        yield "ext-float-with-int-bits", b.wav(fmt=chunk(b"fmt ", fmt_body(0xFFFE, 2, RATE, size * 8, mask=3, sub=3))), REFUSE, [
            ("alt:as-int", b.audio)
        ]
    if b.style == "plain":
        yield "fmt-size-18", b.wav(fmt=b.fmt(cb=0)), SAMPLES, real
        yield "fmt-size-20", b.wav(fmt=b.fmt(cb=2)), SAMPLES, real
    yield "data-size-0-then-chunk", b.wav(data=b.data(size=0), after=[info]), REFUSE, real
    yield "cut-at-data-header", b.file[: b.data_off], EITHER, [("real", b.audio.prefix(0))]


def ext_cases(b):
    """Damaged WAVE_FORMAT_EXTENSIBLE headers, for the extensible bases."""
    real = [("real", b.audio)]
    size = b.coding.bits // 8
    ambiguous = b.coding.kind == "float"
    expect = REFUSE if ambiguous else EITHER
    as_float = [("alt:as-float", b.audio)] if ambiguous else real
    yield "ext-cb-missing", b.wav(fmt=chunk(b"fmt ", fmt_body(0xFFFE, b.channels, RATE, size * 8))), expect, as_float
    yield "ext-cb-0-size-18", b.wav(fmt=chunk(b"fmt ", fmt_body(0xFFFE, b.channels, RATE, size * 8, cb=0))), expect, as_float
    yield "ext-cb-6-no-guid", b.wav(fmt=b.fmt(cb=6, size=24)), expect, as_float
    yield "ext-cb-0-guid-present", b.wav(fmt=b.fmt(cb=0)), EITHER, real
    yield "ext-mask-0", b.wav(fmt=b.fmt(mask=0)), SAMPLES, [("real", b.audio._replace(mask=None))]
    if b.channels == 2:
        yield "ext-mask-more-bits", b.wav(fmt=b.fmt(mask=0x3F)), EITHER, real
    else:
        yield "ext-mask-side-pair", b.wav(fmt=b.fmt(mask=0x60F)), SAMPLES, [("real", b.audio._replace(mask=0x60F))]
        yield "ext-mask-too-few", b.wav(fmt=b.fmt(mask=0x3)), EITHER, real
        yield "ext-valid-bits-20", b.wav(fmt=b.fmt(valid=20)), SAMPLES, real


def odd_shape_wav_cases(seed):
    """Files of other shapes: odd data sizes, G.711, RF64."""
    for name, coding, channels, frames in (("u8-mono-odd", Coding("u8", 8), 1, 4799), ("i24-mono-odd", Coding("pcm", 24), 1, 4799)):
        values = quantise(coding, noise(seed, name, channels, frames), random.Random(name))
        payload = encode(coding, values)
        audio = Audio(RATE, 1, None, decode(coding, payload, 1))
        fmt = chunk(b"fmt ", fmt_body(1, 1, RATE, coding.bits))
        info = chunk(b"LIST", b"INFOICMT" + u32le(4) + b"odd\0")
        yield name, "padded-then-chunk", riff([fmt, chunk(b"data", payload), info]), SAMPLES, [("real", audio)]
        yield name, "unpadded-then-chunk", riff([fmt, chunk(b"data", payload, pad=False), info]), EITHER, [("real", audio)]
        yield name, "unpadded-at-end", riff([fmt, chunk(b"data", payload, pad=False)]), SAMPLES, [("real", audio)]

    for kind in ("alaw", "ulaw"):
        coding = Coding(kind, 8)
        values = quantise(coding, noise(seed, kind, 2), random.Random(f"{seed}:{kind}"))
        payload = encode(coding, values)
        audio = Audio(RATE, 2, None, decode(coding, payload, 2))
        yield f"wav-{kind}", "clean", riff([chunk(b"fmt ", fmt_body(WAV_TAGS[kind], 2, RATE, 8, cb=0)), chunk(b"data", payload)]), EITHER, [
            ("real", audio)
        ]


def rf64_cases(b):
    """RF64 around the 16-bit base's samples."""
    real = [("real", b.audio)]
    frames = FRAMES

    n = len(b.payload)

    def rf64(ds64_data, data_size=0xFFFFFFFF, with_ds64=True, riff_size=None):
        ds64 = chunk(b"ds64", struct.pack("<QQQI", 0, ds64_data, frames, 0))
        body = [ds64] if with_ds64 else []
        whole = riff([*body, b.fmt(), b.data(size=data_size)], 0xFFFFFFFF, b"RF64")
        riff_size = len(whole) - 8 if riff_size is None else riff_size
        return whole.replace(ds64, chunk(b"ds64", struct.pack("<QQQI", riff_size, ds64_data, frames, 0))) if with_ds64 else whole

    yield "rf64-clean", rf64(n), SAMPLES, real
    yield "rf64-ds64-riff-size-0", rf64(n, riff_size=0), EITHER, real
    yield "rf64-ds64-past-end", rf64(n + 4000), EITHER, real
    yield "rf64-without-ds64", rf64(n, with_ds64=False), EITHER, real
    yield "rf64-ds64-0-size-in-data", rf64(0, n), EITHER, real
    # The rest of the file after the first half is no chunk: refusing it is as good as reading the half.
    yield "rf64-ds64-half", rf64(n // 2), EITHER, [("real", b.heard(payload=b.payload[: n // 2])), ("alt:data-chunk", b.audio)]


AIFF_RATES = [
    ("nan", struct.pack(">HQ", 0x7FFF, 0xC000000000000000)),
    ("inf", struct.pack(">HQ", 0x7FFF, 0x8000000000000000)),
    ("minus-inf", struct.pack(">HQ", 0xFFFF, 0x8000000000000000)),
    ("0", bytes(10)),
    ("minus-48000", ext80(-48000.0)),
    ("denormal", struct.pack(">HQ", 0, 1)),
    ("unnormal", ext80(48000.0)[:2] + struct.pack(">Q", int.from_bytes(ext80(48000.0)[2:], "big") >> 1)),
    ("1e30", ext80(1e30)),
]


def aiff_cases(b, seed):
    real = [("real", b.audio)]
    half = b.payload[: len(b.payload) // 2]
    other = other_noise(b, seed)
    size = b.coding.bits // 8
    frame = size * b.channels
    yield "clean", b.aiff(), SAMPLES, real
    first = [("alt:first-comm", b.audio)]
    yield "comm2-rate", b.aiff(before=[b.comm()], comm=b.comm(rate=44100.0)), REFUSE, first + [("alt:second-comm", b.audio._replace(rate=44100))]
    yield "comm2-channels", b.aiff(before=[b.comm()], comm=b.comm(channels=1, frames=FRAMES * 2)), REFUSE, first + [
        ("alt:second-comm", b.heard(channels=1, mask=None))
    ]
    first = [("alt:first-ssnd", b.audio)]
    yield "ssnd2-length", b.aiff(after=[b.ssnd(payload=half)]), REFUSE, first + [("alt:second-ssnd", b.heard(payload=half))]
    yield "ssnd2-content", b.aiff(after=[b.ssnd(payload=other)]), REFUSE, first + [("alt:second-ssnd", b.heard(payload=other))]
    # The rate's last two bytes are the next chunk's: a reader that takes them still reads the samples.
    yield "comm-size-16", b.aiff(comm=chunk(b"COMM", b.comm()[8:24], big=True)), REFUSE, real
    yield "comm-size-8", b.aiff(comm=chunk(b"COMM", b.comm()[8:16], big=True)), REFUSE, []
    yield "frames-ffffffff", b.aiff(comm=b.comm(frames=0xFFFFFFFF)), EITHER, real
    yield "frames-0", b.aiff(comm=b.comm(frames=0)), EITHER, real
    yield "cut-mid-ssnd", b.file[: b.data_off + (FRAMES // 2) * frame + 1], EITHER, [("real", b.audio.prefix(FRAMES // 2))]
    if b.name in ("aiff-i16", "aifc-fl32"):
        yield "rate-7999", b.aiff(comm=b.comm(rate=7999.0)), EITHER, [("real", b.audio._replace(rate=7999))]
        for name, raw in AIFF_RATES:
            yield f"rate-{name}", b.aiff(comm=b.comm(rate=raw)), REFUSE, []
    if b.name not in ("aiff-i16", "aifc-sowt"):
        return

    yield "form-size-4", b.aiff(size=4), EITHER, real
    yield "form-size-past-end", b.aiff(size=len(b.file) + 1000), SAMPLES, real
    yield "frames-half", b.aiff(comm=b.comm(frames=FRAMES // 2)), SAMPLES, [("real", b.audio.prefix(FRAMES // 2)), ("alt:whole-ssnd", b.audio)]
    yield "frames-more-than-ssnd", b.aiff(comm=b.comm(frames=FRAMES + 100)), EITHER, real
    yield "cut-inside-comm", b.file[: b.file.find(b"COMM") + 16], REFUSE, []

    yield "comm2-bits", b.aiff(before=[b.comm()], comm=b.comm(bits=24, frames=FRAMES * 2 // 3)), REFUSE, [("alt:first-comm", b.audio),
        ("alt:second-comm", b.heard(coding=b.coding._replace(bits=24)))
    ]
    yield "odd-chunk-padded", b.aiff(before=[chunk(b"NAME", b"odd", big=True)]), SAMPLES, real
    yield "odd-chunk-unpadded", b.aiff(before=[chunk(b"NAME", b"odd", pad=False, big=True)]), EITHER, real
    marks = chunk(b"MARK", struct.pack(">H", 0), big=True)
    others = [marks, chunk(b"COMT", struct.pack(">H", 0), big=True), chunk(b"ANNO", b"mutant", big=True), chunk(b"ID3 ", b"ID3\x04" + bytes(6), big=True)]
    yield "chunks-before-comm", b.aiff(before=others), SAMPLES, real
    yield "ssnd-before-comm", b.aiff(order="sc"), SAMPLES, real
    yield "ssnd-offset-4", b.aiff(ssnd=b.ssnd(offset=4, lead=bytes(4))), SAMPLES, real
    yield "ssnd-offset-past-chunk", b.aiff(ssnd=b.ssnd(offset=len(b.payload) + 100)), REFUSE, []
    yield "ssnd-block-size-4096", b.aiff(ssnd=b.ssnd(block=4096)), SAMPLES, real
    yield "ssnd-size-past-end", b.aiff(ssnd=b.ssnd(size=len(b.payload) + 8 + 10000)), EITHER, real
    yield "ssnd-size-0-at-end", b.aiff(ssnd=b.ssnd(size=0)), EITHER, real
    yield "channels-0", b.aiff(comm=b.comm(channels=0)), REFUSE, []
    yield "bits-0", b.aiff(comm=b.comm(bits=0)), REFUSE, []
    yield "bits-12", b.aiff(comm=b.comm(bits=12)), EITHER, real
    if b.style == "aifc":
        yield "aifc-comm-size-18", b.aiff(comm=chunk(b"COMM", b.comm()[8:26], big=True)), REFUSE, [("alt:as-NONE", b.heard(coding=b.coding._replace(big=True)))]
        yield "aifc-without-fver", form(b"AIFC", [b.comm(), b.ssnd()]), EITHER, real
        yield "aifc-unknown-coding", b.aiff(comm=b.comm(compression=b"XXXX")), REFUSE, []


def aifc_coding_cases(b):
    """AIFC codings other than the bases', from the 16-bit base's noise."""
    noise_values = [v / 32768 for v in b.values]
    for code, coding in (
        (b"NONE", Coding("pcm", 16, True)),
        (b"twos", Coding("pcm", 16, True)),
        (b"FL32", Coding("float", 32, True)),
        (b"fl64", Coding("float", 64, True)),
        (b"in24", Coding("pcm", 24, True)),
        (b"in32", Coding("pcm", 32, True)),
    ):
        values = quantise(coding, noise_values, None)
        payload = encode(coding, values)
        audio = Audio(RATE, 2, None, decode(coding, payload, 2))
        comm = chunk(b"COMM", comm_body(2, FRAMES, coding.bits, RATE, code, b"\x00\x00"), big=True)
        yield f"aifc-{code.decode().strip()}", form(b"AIFC", [AIFC_VERSION, comm, chunk(b"SSND", ssnd_body(payload), big=True)]), EITHER, [("real", audio)]


def flac_cases(b, extras, seed):
    real = [("real", b.audio)]
    data = b.file
    blocks, frames_at = flac_blocks(data)
    info_rate = 44100
    yield "clean", data, SAMPLES, real
    yield "total-samples-0", flac_with_info(data, total=0), SAMPLES, real
    yield "total-samples-larger", flac_with_info(data, total=FRAMES + 1000), EITHER, real
    yield "total-samples-smaller", flac_with_info(data, total=FRAMES - 1000), EITHER, real + [("alt:header-length", b.audio.prefix(FRAMES - 1000))]
    yield "info-rate-44100", flac_with_info(data, rate=info_rate), REFUSE, [("alt:header-rate", b.audio._replace(rate=info_rate))]
    yield "info-channels-1", flac_with_info(data, channels=1), REFUSE, []
    yield "info-bits-other", flac_with_info(data, bits=24 if b.coding.bits == 16 else 16), REFUSE, []
    yield "md5-zero", flac_with_info(data, md5=bytes(16)), SAMPLES, real
    yield "md5-wrong", flac_with_info(data, md5=bytes(range(16))), REFUSE, [("alt:unchecked", b.audio)]
    id3 = b"ID3\x04\x00\x00" + bytes([0, 0, 0, 20]) + bytes(20)
    yield "id3v2-before", id3 + data, SAMPLES, real
    last_at, last_kind, _, last_body = blocks[-1]
    extra = data[:last_at] + flac_block(last_kind, last_body) + flac_block(2, b"mtnt" + bytes(12)) + flac_block(1, bytes(100), last=True)
    yield "application-and-padding", extra + data[frames_at:], SAMPLES, real
    yield "cut-inside-streaminfo", data[:30], REFUSE, []
    middle = frames_at + (len(data) - frames_at) // 2
    yield "cut-mid-frames", data[:middle], EITHER, [("real", b.audio)]
    comment_at = next(at for at, kind, _, _ in blocks if kind == 4)
    longer = int.from_bytes(data[comment_at + 1 : comment_at + 4], "big") + 50
    yield "comment-length-too-long", data[: comment_at + 1] + longer.to_bytes(3, "big") + data[comment_at + 4 :], EITHER, real
    flipped = bytearray(data)
    flipped[middle] ^= 0x5A
    yield "frame-damaged", bytes(flipped), REFUSE, []
    no_last = bytearray(data)
    no_last[last_at] &= 0x7F
    yield "no-last-block-flag", bytes(no_last), EITHER, real

    # Whole frames left out or stored twice: every checksum still passes.
    blocked = extras[f"flac-{b.coding.bits}-blocks"]
    frames = flac_frames(blocked)
    ends = frames[1:] + [len(blocked)]
    size = 1152

    def without(i, total=None):
        return flac_with_info(blocked[: frames[i]] + blocked[ends[i] :], total=total)

    yield "blocks-1152-clean", blocked, SAMPLES, real
    yield "frame-missing-mid", without(2), REFUSE, []
    yield "frame-missing-mid-length-0", without(2, total=0), REFUSE, []
    yield "frame-missing-mid-length-0-md5-zero", flac_with_info(without(2, total=0), md5=bytes(16)), REFUSE, []
    yield "frame-missing-first-length-0", without(0, total=0), REFUSE, []
    twice = blocked[: ends[2]] + blocked[frames[2] :]
    yield "frame-twice-length-raised", flac_with_info(twice, total=FRAMES + size), REFUSE, []

    # Bytes after the last frame: read where the stream says its length or they are tags it knows.
    unknown_length = flac_with_info(data, total=0)
    for name, trailer in trailers(seed):
        yield f"then-{name}", data + trailer, SAMPLES, real
        expect = SAMPLES if name in TAGS else REFUSE if name == "ape-false-footer" else EITHER
        yield f"length-0-then-{name}", unknown_length + trailer, expect, real
    id3v1 = dict(trailers(seed))["id3v1"]
    yield "cut-mid-frames-then-id3v1", data[:middle] + id3v1, EITHER, [("real", b.audio)]
    yield "frame-missing-mid-then-id3v1", without(2) + id3v1, REFUSE, []
    yield "md5-wrong-then-id3v1", flac_with_info(data, md5=bytes(range(16))) + id3v1, REFUSE, [("alt:unchecked", b.audio)]

    # A second whole stream after one that says its length is bytes after its audio.
    both = [("alt:both-streams", b.audio._replace(data=b.audio.data * 2))]
    yield "then-second-stream", data + blocked, SAMPLES, real + both
    yield "length-0-then-second-stream", unknown_length + blocked, EITHER, real + both
    yield "md5-wrong-then-second-stream", flac_with_info(data, md5=bytes(range(16))) + blocked, REFUSE, [("alt:unchecked", b.audio)] + both

    # A stream that does not say its length, as flac writes into a pipe (without an MD5 signature)
    # or with one, cut at and inside its last two frames: whole only where the cut is at a frame's
    # end, and then only without the signature, which covers the whole. Its frames before a cut
    # inside a frame are no reading of it.
    last, second_last = frames[-1], frames[-2]
    cuts = [("at-last-frame", last), ("last-frame-plus-1", last + 1), ("mid-last-frame", (last + len(blocked)) // 2),
            ("end-minus-1", len(blocked) - 1), ("second-last-frame-plus-2", second_last + 2), ("mid-second-last-frame", (second_last + last) // 2)]
    for signature, md5 in (("no-md5", bytes(16)), ("md5", None)):
        stream = flac_with_info(blocked, total=0, md5=md5)
        for place, cut in cuts:
            whole = place == "at-last-frame"
            expect = SAMPLES if whole and signature == "no-md5" else REFUSE
            candidates = [("real", b.audio.prefix(size * (len(frames) - 1)) if whole else b.audio)]
            for tag_name, tag in (("", b""), ("-then-id3v1", id3v1)):
                yield f"length-0-{signature}-cut-{place}{tag_name}", stream[:cut] + tag, expect, candidates


def ogg_cases(b, extras):
    long_ogg, second = extras["ogg-long"], extras["ogg-second"]
    real = [("real", b.audio)]
    pages = ogg_pages(b.file)
    last = pages[-1]
    total = b.audio.frames

    def with_last(**changes):
        return ogg_join(pages[:-1] + [last._replace(**changes)])

    yield "clean", b.file, SAMPLES, real
    yield "last-granule-0", with_last(granule=0), EITHER, real
    yield "last-granule-minus-1", with_last(granule=-1), EITHER, real
    yield "last-granule-trims-100", with_last(granule=total - 100), SAMPLES, [("real", b.audio.prefix(total - 100)), ("alt:untrimmed", b.audio)]
    yield "last-granule-larger", with_last(granule=total + 10000), EITHER, real
    yield "eos-flag-missing", with_last(header_type=last.header_type & ~4), EITHER, real
    yield "last-serial-other", with_last(serial=last.serial ^ 1), EITHER, real
    yield "cut-mid-last-page", b.file[: last.offset + 27 + len(last.lacing) + len(last.body) // 2], EITHER, [("real", b.audio)]
    ident = pages[0].body
    rate_changed = ident[:12] + struct.pack("<I", 44100) + ident[16:]
    yield "ident-rate-44100", ogg_join([pages[0]._replace(body=rate_changed)] + pages[1:]), SAMPLES, [("real", b.audio._replace(rate=44100))]
    mono = ident[:11] + b"\x01" + ident[12:]
    yield "ident-channels-1", ogg_join([pages[0]._replace(body=mono)] + pages[1:]), REFUSE, []
    yield "junk-before-first-page", b"\0junk" * 20 + b.file, EITHER, real

    long_pages = ogg_pages(long_ogg.file)
    long_real = [("real", long_ogg.audio)]
    middle = len(long_pages) // 2
    yield "long-clean", long_ogg.file, SAMPLES, long_real
    yield "long-middle-page-missing", ogg_join(long_pages[:middle] + long_pages[middle + 1 :]), REFUSE, []
    bad = ogg_join(long_pages[:middle]) + ogg_page_bytes(long_pages[middle], crc=0xDEADBEEF) + ogg_join(long_pages[middle + 1 :])
    yield "long-middle-page-bad-crc", bad, REFUSE, []
    yield "long-middle-granule-minus-1", ogg_join(long_pages[:middle] + [long_pages[middle]._replace(granule=-1)] + long_pages[middle + 1 :]), EITHER, long_real

    # Chains: the second stream begins where the first ends by its own last position.
    def joined(*parts):
        return Audio(b.audio.rate, 2, None, b"".join(a.data for a in parts))

    second_pages = ogg_pages(second.file)
    yield "chain-clean", b.file + second.file, SAMPLES, [("real", joined(b.audio, second.audio))]
    yield "chain-first-trims-100", with_last(granule=total - 100) + second.file, SAMPLES, [
        ("real", joined(b.audio.prefix(total - 100), second.audio)), ("alt:untrimmed", joined(b.audio, second.audio))]
    swapped = ogg_join(pages[:-1] + [second_pages[0], last] + second_pages[1:])
    yield "chain-second-begins-before-first-ends", swapped, REFUSE, [("alt:first-cut", joined(b.audio.prefix(max(0, pages[-2].granule)), second.audio))]


def structured_mutants(bases, extras, seed):
    by_name = {b.name: b for b in bases}
    mutants = []

    def add(base_name, case, data, expect, candidates, ext, layout=(), prefix_ok=False, tolerance=0.0, shape=(RATE, 2)):
        mutants.append(Mutant(f"{base_name}/{case}", "structured", base_name, ext, data, expect, candidates, list(layout), shape, prefix_ok,
                              tolerance))

    for b in bases:
        if b.container == "wav":
            for case, data, expect, candidates in wav_cases(b, seed):
                add(b.name, case, data, expect, candidates, ".wav", b.layout, case.startswith("cut-mid"), shape=(RATE, b.channels))
            if b.style == "ext":
                for case, data, expect, candidates in ext_cases(b):
                    add(b.name, case, data, expect, candidates, ".wav", b.layout, shape=(RATE, b.channels))
        elif b.container == "aiff":
            for case, data, expect, candidates in aiff_cases(b, seed):
                add(b.name, case, data, expect, candidates, ".aiff")
        elif b.container == "flac":
            for case, data, expect, candidates in flac_cases(b, extras, seed):
                add(b.name, case, data, expect, candidates, ".flac", prefix_ok=case.startswith("cut-"))
        else:
            for case, data, expect, candidates in ogg_cases(b, extras):
                add("ogg", case, data, expect, candidates, ".ogg", prefix_ok=case.startswith("cut-"), tolerance=OGG_TOLERANCE)

    for base_name, case, data, expect, candidates in odd_shape_wav_cases(seed):
        add(base_name, case, data, expect, candidates, ".wav", shape=(RATE, candidates[0][1].channels))
    for case, data, expect, candidates in rf64_cases(by_name["wav-i16"]):
        add("wav-i16", case, data, expect, candidates, ".wav")
    for case, data, expect, candidates in aifc_coding_cases(by_name["wav-i16"]):
        add("aifc", case, data, expect, candidates, ".aiff")
    return mutants


# ---------------------------------------------------------------------------------------------
# Random mutants: flips, cuts and size edits; what the file holds is worked out from its bytes.


class Face(NamedTuple):
    coding: Coding
    channels: int
    rate: float
    mask: Optional[int]
    data_off: int
    data_bytes: int


def wav_face(data):
    """The first fmt and data chunks taken at their word, when they make a consistent header."""
    if len(data) < 12 or data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        return None
    at, fmt, found = 12, None, None
    while at + 8 <= len(data) and (fmt is None or found is None):
        cid, size = data[at : at + 4], struct.unpack("<I", data[at + 4 : at + 8])[0]
        if cid == b"fmt " and fmt is None and size >= 16 and at + 8 + min(size, 40) <= len(data):
            fmt = data[at + 8 : at + 8 + min(size, 40)]
        elif cid == b"data" and found is None:
            found = (at + 8, size)
            if size in (0, 0xFFFFFFFF):
                break
        at += 8 + size + (size & 1)
    if fmt is None or found is None:
        return None
    tag, channels, rate, _, block, bits = struct.unpack("<HHIIHH", fmt[:16])
    mask = None
    if tag == 0xFFFE:
        if len(fmt) < 40:
            return None
        mask = struct.unpack("<I", fmt[20:24])[0] or None
        tag = struct.unpack("<I", fmt[24:28])[0]
    kind = {1: "u8" if bits == 8 else "pcm", 3: "float"}.get(tag)
    valid = {"u8": (8,), "pcm": (16, 24, 32), "float": (32, 64)}.get(kind, ())
    if bits not in valid or channels < 1 or rate < 1 or block != channels * bits // 8:
        return None
    offset, size = found
    available = len(data) - offset
    size = available if size in (0, 0xFFFFFFFF) else min(size, available)
    return Face(Coding(kind, bits), channels, rate, mask, offset, size)


def aiff_face(data):
    if len(data) < 12 or data[:4] != b"FORM" or data[8:12] not in (b"AIFF", b"AIFC"):
        return None
    aifc = data[8:12] == b"AIFC"
    at, comm, ssnd = 12, None, None
    while at + 8 <= len(data) and (comm is None or ssnd is None):
        cid, size = data[at : at + 4], struct.unpack(">I", data[at + 4 : at + 8])[0]
        if cid == b"COMM" and comm is None:
            comm = data[at + 8 : at + 8 + size]
        elif cid == b"SSND" and ssnd is None and at + 16 <= len(data):
            ssnd = (at + 16 + struct.unpack(">I", data[at + 8 : at + 12])[0], size - 8)
        at += 8 + size + (size & 1)
    if comm is None or ssnd is None or len(comm) < (22 if aifc else 18):
        return None
    channels, frames, bits = struct.unpack(">hIh", comm[:8])
    rate = ext80_value(comm[8:18])
    code = comm[18:22] if aifc else b"NONE"
    kinds = {b"NONE": ("pcm", True), b"twos": ("pcm", True), b"sowt": ("pcm", False), b"fl32": ("float", True), b"FL32": ("float", True)}
    if code not in kinds or not (math.isfinite(rate) and rate > 0) or channels < 1:
        return None
    kind, big = kinds[code]
    if bits not in ((32,) if kind == "float" else (8, 16, 24, 32)):
        return None
    offset, size = ssnd
    available = max(0, min(len(data) - offset, size))
    return Face(Coding(kind, bits, big), channels, rate, None, offset, min(available, frames * channels * bits // 8))


def size_fields(b):
    """(offset, bytes, byte order) of each length field of a base file."""
    data, fields = b.file, []
    if b.container in ("wav", "aiff"):
        order = "little" if b.container == "wav" else "big"
        fields.append((4, 4, order))
        at = 12
        while at + 8 <= len(data):
            fields.append((at + 4, 4, order))
            size = int.from_bytes(data[at + 4 : at + 8], order)
            if data[at : at + 4] == b"COMM":
                fields.append((at + 10, 4, order))  # the frame count
            if data[at : at + 4] == b"SSND":
                fields.append((at + 8, 4, order))  # the offset
            at += 8 + size + (size & 1)
    elif b.container == "flac":
        blocks, _ = flac_blocks(data)
        fields += [(at + 1, 3, "big") for at, _, _, _ in blocks]
        fields.append((blocks[0][0] + 4 + 14, 4, "big"))  # the low 32 bits of total_samples
    else:
        for page in ogg_pages(data):
            fields += [(page.offset + 27 + i, 1, "big") for i in range(len(page.lacing))]
    return fields


def random_mutants(bases, seed, count):
    mutants = []
    for index, b in enumerate(bases):
        share = count // len(bases) + (1 if index < count % len(bases) else 0)
        fields = size_fields(b)
        for i in range(share):
            rng = random.Random(f"{seed}:random:{b.name}:{i}")
            data = bytearray(b.file)
            roll = rng.random()
            if roll < 0.6:
                kind = "flip"
                for _ in range(rng.randint(1, 8)):
                    data[rng.randrange(min(256, len(data)))] ^= rng.randrange(1, 256)
                if b.container == "ogg" and rng.random() < 0.5:
                    kind = "flip-crc-fixed"
                    data = bytearray(ogg_recrc(bytes(data)))
            elif roll < 0.8:
                kind = "cut"
                limit = min(len(data) - 1, 300) if rng.random() < 0.5 else len(data) - 1
                del data[rng.randint(0, limit) :]
            else:
                kind = "size"
                at, width, order = rng.choice(fields)
                old = int.from_bytes(data[at : at + width], order)
                top = (1 << (8 * width)) - 1
                frame = b.channels * (b.coding.bits // 8 if b.coding else 1)
                new = rng.choice([0, 1, old - 1, old + 1, old // 2, old * 2, old + frame, old - frame, 0x7FFFFFFF, 0x80000000, top, top - 1,
                                  rng.getrandbits(8 * width), old + rng.randrange(2, 64), old - rng.randrange(2, 64)]) & top
                data[at : at + width] = new.to_bytes(width, order)
                if b.container == "ogg":
                    data = bytearray(ogg_recrc(bytes(data)))
            data = bytes(data)
            ext = {"wav": ".wav", "aiff": ".aiff", "flac": ".flac", "ogg": ".ogg"}[b.container]
            candidates = random_candidates(b, data) if b.container in ("wav", "aiff") else [("real", b.audio)]
            mutants.append(Mutant(f"{b.name}/{kind}-{i:04d}", "random", b.name, ext, data, EITHER, candidates, b.layout,
                                  (b.audio.rate, b.channels), prefix_ok=kind == "cut" and b.container in ("flac", "ogg"),
                                  tolerance=OGG_TOLERANCE if b.container == "ogg" else 0.0))
    return mutants


def random_candidates(b, data):
    """What a damaged WAV or AIFF holds: the base's sample bytes as far as they are still there, read
    as the base codes them; and what its header says, when that is a consistent header."""
    candidates = []
    if len(data) >= b.data_off:
        region = data[b.data_off : b.data_off + b.data_len]
        candidates.append(("real", b.heard(payload=region)))
    face = wav_face(data) if b.container == "wav" else aiff_face(data)
    if face is not None:
        payload = data[face.data_off : face.data_off + face.data_bytes]
        audio = Audio(face.rate, face.channels, face.mask, decode(face.coding, payload, face.channels))
        if all(audio != c for _, c in candidates):
            candidates.append(("real", audio))
    return candidates


# ---------------------------------------------------------------------------------------------
# Running the readers


def limit_resources():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_BYTES, ADDRESS_SPACE_BYTES))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Run(NamedTuple):
    exit: Optional[int]
    signal: Optional[int]
    hung: bool
    seconds: float
    stdout: bytes
    stderr: str
    leftovers: list


def run_limited(command, folder, stdin_data=None, timeout=TIMEOUT_SECONDS):
    """Runs a reader in a folder of its own, with its own HOME and TMPDIR, and reports what it left."""
    home, tmp = os.path.join(folder, "home"), os.path.join(folder, "tmp")
    os.makedirs(home)
    os.makedirs(tmp)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "TMPDIR": tmp, "LANG": "C.UTF-8"}
    start = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.PIPE if stdin_data is not None else subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, cwd=folder, preexec_fn=limit_resources, start_new_session=True)
    hung = False
    try:
        out, err = process.communicate(stdin_data, timeout=timeout)
    except subprocess.TimeoutExpired:
        hung = True
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
    seconds = time.monotonic() - start
    code = process.returncode
    leftovers = sorted(os.listdir(tmp))
    return Run(None if code < 0 else code, -code if code < 0 else None, hung, seconds, out, err.decode(errors="replace"), leftovers)


def read_wav_output(path):
    """(rate, channels, float32 data) of the tool's output, or None when it is no WAV of floats."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    face = wav_face(data)
    if face is None or face.coding != Coding("float", 32):
        return None
    return face.rate, face.channels, data[face.data_off : face.data_off + face.data_bytes]


def clean_reference_wav(audio):
    """A plain 32-bit float WAV of these samples; extensible only to carry a speaker mask."""
    rate = audio.rate
    if rate != int(rate) or not 1 <= rate <= 0xFFFFFFFF:
        return None
    rate = int(rate)
    if audio.mask is None:
        fmt = fmt_body(3, audio.channels, rate, 32)
    else:
        fmt = fmt_body(0xFFFE, audio.channels, rate, 32, mask=audio.mask, sub=3)
    return riff([chunk(b"fmt ", fmt), chunk(b"data", audio.data)])


class Context(NamedTuple):
    tool: str
    sndfile: str
    work: str
    timeout: float = TIMEOUT_SECONDS
    with_sndfile: bool = True


def tool_command(context, source, output, layout):
    return [context.tool, "--input", source, "--output", output, *TOOL_ARGS, *layout]


def reference_render(context, audio, layout):
    """The tool's render of a clean file holding these samples: (rate, data), or None when the tool
    cannot take such a file (a rate outside its range, say). Cached across workers."""
    key = hashlib.sha1(repr((audio.rate, audio.channels, audio.mask, layout)).encode() + audio.data).hexdigest()
    cache = os.path.join(context.work, "references", key + ".pickle")
    if os.path.exists(cache):
        with open(cache, "rb") as f:
            return pickle.load(f)
    wav = clean_reference_wav(audio)
    result = None
    if wav is not None:
        folder = tempfile.mkdtemp(dir=os.path.join(context.work, "runs"))
        source, output = os.path.join(folder, "reference.wav"), os.path.join(folder, "out.wav")
        with open(source, "wb") as f:
            f.write(wav)
        run = run_limited(tool_command(context, source, output, layout), folder, timeout=context.timeout)
        read = read_wav_output(output) if run.exit == 0 else None
        result = (read[0], read[2]) if read else None
        shutil.rmtree(folder)
    partial = cache + f".{os.getpid()}"
    with open(partial, "wb") as f:
        pickle.dump(result, f)
    os.replace(partial, cache)
    return result


def same_floats(a, b, tolerance):
    if len(a) != len(b):
        return False
    if tolerance == 0.0:
        return a == b
    x, y = array("f"), array("f")
    x.frombytes(a)
    y.frombytes(b)
    return all(abs(p - q) <= tolerance for p, q in zip(x, y))


def candidate_list(mutant, frames):
    """The candidates an output of this many frames is to be compared with."""
    for label, audio in mutant.candidates:
        if audio.frames == frames:
            yield label, audio
        elif mutant.prefix_ok and label == "real" and 0 < frames < audio.frames:
            yield "real", audio.prefix(frames)


def verdict_of_failure(run):
    if run.hung:
        return "hung"
    if any(marker in run.stderr for marker in MEMORY_MARKERS):
        return "memory"
    if run.signal is not None:
        return "crashed"
    return None


def judge_tool(context, mutant, run, output):
    result = {"exit": run.exit, "signal": run.signal, "seconds": round(run.seconds, 3), "stderr": run.stderr.strip().splitlines()[:3],
              "leftovers": run.leftovers}
    failure = verdict_of_failure(run)
    if failure:
        result["verdict"] = failure
        return result
    lines = run.stderr.strip().splitlines()
    if run.exit in (1, 2):
        one_line = len(lines) == 1 and lines[0].startswith("vellaris-render: ")
        result["verdict"] = "refused" if one_line else "other"
        if os.path.exists(output):
            result["leftovers"].append("output written")
        return result
    if run.exit not in (0, 3):
        result["verdict"] = "crashed"
        return result
    read = read_wav_output(output)
    if read is None:
        result["verdict"] = "other"
        result["note"] = "output is no float WAV"
        return result
    rate, channels, data = read
    frames = len(data) // (4 * channels)
    result.update(rate=rate, channels=channels, frames=frames, peak_db=peak_db(data))
    rates, undefined = set(), False
    for label, audio in candidate_list(mutant, frames):
        reference = reference_render(context, audio, mutant.layout)
        if reference is None:
            undefined = True
            continue
        rates.add(reference[0])
        if reference[0] == rate and same_floats(reference[1], data, mutant.tolerance):
            result["verdict"] = "right" if label == "real" else "wrong"
            result["match"] = label
            break
    else:
        expected_rates = {a.rate for _, a in mutant.candidates} | {mutant.shape[0]}
        result["verdict"] = "wrong" if (rate in expected_rates or rate in rates) and not undefined else "other"
        if undefined:
            result["note"] = "no clean file holds what this one does (a rate WAV cannot carry)"
        if run.exit == 3:
            result["verdict"] = "other"
            result["note"] = "non-finite output (exit 3)"
    return result


def read_with_sndfile(reader, source, raw_path, folder=None):
    """(channels, rate, float32 data) as libsndfile reads the file, or None when it refuses."""
    owned = folder is None
    folder = folder or tempfile.mkdtemp()
    run = run_limited([reader, source, raw_path], os.path.join(folder, "sf"))
    if owned:
        shutil.rmtree(folder)
    if run.exit != 0:
        return None
    channels, rate = (int(v) for v in run.stdout.split()[:2])
    with open(raw_path, "rb") as f:
        return channels, rate, f.read()


def judge_sndfile(mutant, run, raw_path):
    result = {"exit": run.exit, "signal": run.signal, "seconds": round(run.seconds, 3), "stderr": run.stderr.strip().splitlines()[:3],
              "leftovers": run.leftovers}
    failure = verdict_of_failure(run)
    if failure:
        result["verdict"] = failure
        return result
    if run.exit != 0:
        result["verdict"] = "refused" if run.exit == 1 else "crashed"
        return result
    fields = run.stdout.split()
    channels, rate, frames_said, fmt = int(fields[0]), int(fields[1]), int(fields[2]), fields[3].decode()
    with open(raw_path, "rb") as f:
        data = f.read()
    frames = len(data) // (4 * channels)
    result.update(rate=rate, channels=channels, frames=frames, frames_said=frames_said, format=fmt, peak_db=peak_db(data))
    for label, audio in candidate_list(mutant, frames):
        if audio.channels == channels and int(audio.rate) == rate and same_floats(audio.data, data, mutant.tolerance):
            result["verdict"] = "right" if label == "real" else "wrong"
            result["match"] = label
            return result
    shapes = {(a.channels, int(a.rate)) for _, a in mutant.candidates} | {(mutant.shape[1], int(mutant.shape[0]))}
    result["verdict"] = "wrong" if (channels, rate) in shapes else "other"
    return result


def measure(context, mutant, path, with_stdin):
    results = {}
    runs = os.path.join(context.work, "runs")

    folder = tempfile.mkdtemp(dir=runs)
    output = os.path.join(folder, "out.wav")
    run = run_limited(tool_command(context, path, output, mutant.layout), folder, timeout=context.timeout)
    results["tool"] = judge_tool(context, mutant, run, output)
    results["tool"]["leftovers"] += [n for n in os.listdir(folder) if n not in ("home", "tmp", "out.wav")]
    shutil.rmtree(folder)

    if with_stdin:
        folder = tempfile.mkdtemp(dir=runs)
        output = os.path.join(folder, "out.wav")
        run = run_limited(tool_command(context, "-", output, mutant.layout), folder, stdin_data=mutant.data, timeout=context.timeout)
        results["tool-stdin"] = judge_tool(context, mutant, run, output)
        results["tool-stdin"]["leftovers"] += [n for n in os.listdir(folder) if n not in ("home", "tmp", "out.wav")]
        shutil.rmtree(folder)

    if context.with_sndfile:
        folder = tempfile.mkdtemp(dir=runs)
        raw = os.path.join(folder, "out.raw")
        run = run_limited([context.sndfile, path, raw], os.path.join(folder, "sf"), timeout=context.timeout)
        results["libsndfile"] = judge_sndfile(mutant, run, raw)
        shutil.rmtree(folder)
    return results


def measure_one(context, mutant, path, with_stdin):
    results = measure(context, mutant, path, with_stdin)
    return {"name": mutant.name, "set": mutant.set, "base": mutant.base, "format": FORMATS[mutant.ext], "expect": mutant.expect,
            "sha1": hashlib.sha1(mutant.data).hexdigest(), "bytes": len(mutant.data), **results}


# ---------------------------------------------------------------------------------------------
# Set-up and report


def ensure_programs(need_compiler):
    wanted = ["sox"] + (["cc"] if need_compiler else [])
    missing = [program for program in wanted if shutil.which(program) is None]
    if missing:
        raise SystemExit("missing: " + " ".join(missing) + " (scripts/setup.sh --tests installs them)")


def build_sndfile_reader(folder):
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sndfile-reader.c")
    binary = os.path.join(folder, "sndfile-reader")
    run_quiet(["cc", "-O2", "-Wall", "-o", binary, source, "-lsndfile"])
    return binary


COLUMNS = ["right", "refused", "wrong", "loud", "hung", "crashed", "memory", "other", "leftovers"]
FORMATS = {".wav": "WAV", ".aiff": "AIFF", ".flac": "FLAC", ".ogg": "Ogg"}


def fits(expect, verdict):
    if expect == SAMPLES:
        return verdict == "right"
    if expect == REFUSE:
        return verdict == "refused"
    return verdict in ("right", "refused")


def is_loud(result):
    peak = result.get("peak_db")
    return peak == "non-finite" or (isinstance(peak, (int, float)) and peak > 0)


def summarise(results):
    table = {}
    for r in results:
        for reader in ("tool", "tool-stdin", "libsndfile"):
            if reader not in r:
                continue
            row = table.setdefault((reader, r["set"]), dict.fromkeys(["mutants"] + COLUMNS, 0))
            verdict = r[reader]["verdict"]
            row["mutants"] += 1
            row[verdict] += 1
            if verdict == "wrong" and is_loud(r[reader]):
                row["loud"] += 1
            if r[reader]["leftovers"]:
                row["leftovers"] += 1
    return table


def short(result):
    verdict = result["verdict"]
    if verdict == "right":
        return "real samples"
    if verdict == "wrong":
        text = result.get("match") or "WRONG"
        text += f" {result['frames']}fr@{result['rate']:g}"
        return text + (" LOUD" if is_loud(result) else "")
    if verdict == "refused":
        return "refused"
    if verdict == "other":
        note = result.get("note") or (f"{result.get('frames')}fr@{result.get('rate')}" if "rate" in result else f"exit {result['exit']}")
        return f"other ({note})"
    return verdict


def print_report(results, seconds, out):
    table = summarise(results)
    print(f"{'reader':<11} {'set':<10} {'mutants':>7} " + " ".join(f"{c:>9}" for c in COLUMNS), file=out)
    for (reader, group), row in sorted(table.items(), key=lambda kv: (["tool", "tool-stdin", "libsndfile"].index(kv[0][0]), kv[0][1] != "structured")):
        print(f"{reader:<11} {group:<10} {row['mutants']:>7} " + " ".join(f"{row[c]:>9}" for c in COLUMNS), file=out)
    print("(loud: wrong samples peaking above 0 dBFS or non-finite; a sub-count of wrong)", file=out)

    print("\nstructured mutants where either reader misses the expected verdict:", file=out)
    print(f"{'mutant':<44} {'expected':<24} {'vellaris-render':<30} libsndfile", file=out)
    for r in results:
        if r["set"] != "structured":
            continue
        sndfile = r.get("libsndfile")
        if not fits(r["expect"], r["tool"]["verdict"]) or (sndfile and not fits(r["expect"], sndfile["verdict"])):
            print(f"{r['name']:<44} {r['expect']:<24} {short(r['tool']):<30} {short(sndfile) if sndfile else '-'}", file=out)

    print("\nvellaris-render by format, by path / from standard input:", file=out)
    verdicts = [("right",), ("refused",), ("wrong",), ("other",), ("hung", "crashed", "memory")]
    print(f"{'format':<7} " + " ".join(f"{'/'.join(v) if len(v) == 1 else 'failed':>13}" for v in verdicts), file=out)
    for name in FORMATS.values():
        counts = {reader: [sum(r["format"] == name and reader in r and r[reader]["verdict"] in v for r in results) for v in verdicts]
                  for reader in ("tool", "tool-stdin")}
        print(f"{name:<7} " + " ".join(f"{f'{a} / {b}':>13}" for a, b in zip(counts["tool"], counts["tool-stdin"])), file=out)

    disagreements = [r["name"] for r in results if "tool-stdin" in r and r["tool-stdin"]["verdict"] != r["tool"]["verdict"]]
    print(f"\nstandard input and file verdicts differ for {len(disagreements)} mutants" + (": " + ", ".join(disagreements[:20]) if disagreements else ""), file=out)
    print(f"run time: {seconds:.0f} s", file=out)
    return table


# The quick run reads every structured mutant by path, one in four of them from standard input
# too, and leaves libsndfile out but for the Ogg bases' samples: about 850 renders in all.
QUICK_RANDOM = 100
QUICK_STRUCTURED_STDIN_EVERY = 4
QUICK_TIMEOUT_SECONDS = 60  # the test suite runs beside other tests: a slow render is no hang


def quick_run_faults(results):
    """What fails the quick run: vellaris-render hangs, crashes, runs out of memory or leaves files
    behind, or reads wrong samples. Two kinds of Ogg mutant hold other audio than the clean file,
    so that wrong samples there are no fault of the reader: a random edit of a page's lacing or
    bytes whose checksum is then made right again is a valid stream of other packets; and a last
    page whose position is 0, none or past what the packets decode to no longer says how much of
    the last block to keep (libvorbis keeps less of it for 0 and all of it otherwise: the clean
    file's samples cut short, or followed by the rest of that block). Against the clean file's
    samples libsndfile's readings of them count as wrong too."""
    open_ended = {"ogg/last-granule-0", "ogg/last-granule-minus-1", "ogg/last-granule-larger"}
    faults = []
    for r in results:
        edited_pages = r["format"] == "Ogg" and r["set"] == "random" and ("/size-" in r["name"] or "/flip-crc-fixed-" in r["name"])
        other_audio = edited_pages or r["name"] in open_ended
        for reader, how in (("tool", "by path"), ("tool-stdin", "from standard input")):
            result = r.get(reader)
            if result is None:
                continue
            wrong = result["verdict"] == "wrong" and not other_audio
            if wrong or result["verdict"] in ("hung", "crashed", "memory") or result["leftovers"]:
                left = f", left {', '.join(result['leftovers'])}" if result["leftovers"] else ""
                faults.append(f"{r['name']} {how}: {short(result)}{left}")
    return faults


def run_mutants(args, work, started):
    """Makes the mutants in `work`, has each reader read them, prints the report and returns the results."""
    for sub in ("mutants", "references", "runs"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)
    sndfile = os.path.abspath(args.sndfile) if args.sndfile else build_sndfile_reader(work)
    context = Context(os.path.abspath(args.tool), sndfile, work, QUICK_TIMEOUT_SECONDS if args.quick else TIMEOUT_SECONDS, not args.quick)

    bases, extras = make_bases(args.seed, work, sndfile)
    mutants = structured_mutants(bases, extras, args.seed) + random_mutants(bases, args.seed, args.count)
    fingerprint = hashlib.sha1(b"".join(hashlib.sha1(m.data).digest() for m in mutants)).hexdigest()
    print(f"{len(bases)} bases, {sum(m.set == 'structured' for m in mutants)} structured and "
          f"{sum(m.set == 'random' for m in mutants)} random mutants (fingerprint {fingerprint[:12]}); {args.jobs} jobs", file=sys.stderr)

    jobs = []
    for index, mutant in enumerate(mutants):
        path = os.path.join(work, "mutants", f"{index:05d}-{mutant.name.replace('/', '--')}{mutant.ext}")
        with open(path, "wb") as f:
            f.write(mutant.data)
        stdin_every = (QUICK_STRUCTURED_STDIN_EVERY if args.quick else 1) if mutant.set == "structured" else args.stdin_every
        with_stdin = index % stdin_every == 0
        jobs.append((mutant, path, with_stdin))

    results = [None] * len(jobs)
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(measure_one, context, *job): i for i, job in enumerate(jobs)}
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            results[futures[future]] = future.result()
            if done % 250 == 0:
                print(f"  {done}/{len(jobs)} in {time.monotonic() - started:.0f} s", file=sys.stderr)

    seconds = time.monotonic() - started
    table = print_report(results, seconds, sys.stdout)
    if args.keep:
        summary = {f"{reader}/{group}": row for (reader, group), row in table.items()}
        meta = {"seed": args.seed, "count": args.count, "tool": context.tool, "fingerprint": fingerprint, "seconds": round(seconds, 1),
                "timeout_seconds": context.timeout, "address_space_bytes": ADDRESS_SPACE_BYTES}
        with open(os.path.join(work, "results.json"), "w") as f:
            json.dump({"meta": meta, "summary": summary, "results": results}, f, indent=1)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the vellaris-render binary")
    parser.add_argument("--sndfile", help="a built sndfile-reader (default: build sndfile-reader.c)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=3000, help="random mutants in all (default 3000)")
    parser.add_argument("--keep", help="a folder to keep the mutants and results.json in")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--stdin-every", type=int, default=10, help="every Nth random mutant also goes through standard input")
    parser.add_argument("--quick", action="store_true",
                        help=f"the test suite's run: seed 1, {QUICK_RANDOM} random mutants, without libsndfile's verdicts; exit "
                             "status 1 on a fault of vellaris-render")
    args = parser.parse_args()
    if args.quick:
        args.seed, args.count = 1, QUICK_RANDOM

    started = time.monotonic()
    ensure_programs(args.sndfile is None)
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="mutant-run-")
    try:
        results = run_mutants(args, work, started)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    if args.quick:
        faults = quick_run_faults(results)
        print(f"\nfaults of vellaris-render: {len(faults)}" + "".join(f"\n  {f}" for f in faults))
        sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
