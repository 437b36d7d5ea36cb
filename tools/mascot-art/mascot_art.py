#!/usr/bin/env python3
"""Draws the mascot's sprite sheets and still pictures into resources/mascot/.

Every frame is a 32 x 36 grid of palette letters (the mascot's 13 colours; "." is transparent)
scaled 5 times, so one cell is 160 x 180 pixels and a sheet is one row of cells. The little
ember creature is composed per frame from letter-grid stamps (eyes, mouths, arms, props) over a
body drawn into the grid; a pose (offsets, squash, expression, props) is chosen per frame from
the frame number, so every motion is a pure function of its index.

Output is reproducible byte for byte: palette PNGs written with zlib at a fixed level, no dates,
no randomness. Run:  tools/mascot-art/mascot_art.py [--out DIR] [--contact FILE.png]
"""

import argparse
import math
import os
import struct
import zlib

# The 13 colours of the mascot (sRGB, opaque). The same table lives in src/mascot/PixelPalette.cpp.
PALETTE = {
    "K": (58, 20, 16), "R": (232, 70, 54), "L": (255, 122, 92), "D": (176, 40, 32),
    "G": (255, 194, 51), "O": (255, 138, 42), "Y": (255, 232, 130), "W": (255, 255, 255),
    "C": (255, 213, 138), "B": (255, 176, 32), "T": (90, 170, 240), "P": (255, 105, 150),
    "S": (150, 150, 160),
}
LETTERS = list(PALETTE)
GW, GH, SCALE = 32, 36, 5

# --- stamps: letter grids; "." is left alone -----------------------------------------------------

STAMPS = {
    "heart": [".RR.RR.", "RLLRRRR", "RLRRRRR", "RRRRRRR", ".RRRRR.", "..RRR..", "...R..."],
    "heartS": [".P.P.", "PPPPP", ".PPP.", "..P.."],
    "zBig": ["TTTTT", "...T.", "..T..", ".T...", "TTTTT"],
    "zSmall": ["TTT", ".T.", "TTT"],
    "question": [".TTT.", "T...T", "...T.", "..T..", "..T..", ".....", "..T.."],
    "exclaim": ["RR", "RR", "RR", "RR", "..", "RR"],
    "tear": [".T.", "TTT", "TTT", ".T."],
    "sweat": [".T", "TT", "TT"],
    "signal": ["......S", ".....SS", "....S.S", "...S..S", "..S...S", ".S....S", "SSSSSSS"],
    "cross": ["R...R", ".R.R.", "..R..", ".R.R.", "R...R"],
    "wrench": ["S.S..", "SSS..", ".SS..", "..SS.", "...SS", "....S"],
    "hammer": ["SSSS", "SSSS", ".OO.", ".O..", ".O..", ".O.."],
    "spark": ["..Y..", ".YGY.", "YGWGY", ".YGY.", "..Y.."],
    "sparkS": [".Y.", "YWY", ".Y."],
    "note": ["..KK", "..KK", "..K.", "..K.", "KKK.", "KKK."],
    "swirl": [".SSS.", "S...S", "S.S.S", "S..S.", ".SS.."],
    "star": ["..G..", "..G..", "GGGGG", ".GGG.", ".G.G."],
    "confettiA": ["P"], "confettiB": ["T"], "confettiC": ["G"], "confettiD": ["W"],
    "steam": [".S.", "S.S", ".S.", "S.S"],
    "cap": ["..YYY..", ".YGGGY.", "BBBBBBB"],
    "bolt": ["..GG", ".GG.", "GGGG", ".GG.", "GG..", "G..."],
}


def mirror(rows):
    return [r[::-1] for r in rows]


class Grid:
    def __init__(self, w=GW, h=GH):
        self.w, self.h = w, h
        self.cells = [["."] * w for _ in range(h)]

    def put(self, x, y, ch):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.w and 0 <= y < self.h and ch != ".":
            self.cells[y][x] = ch

    def stamp(self, name, x, y, flip=False):
        rows = STAMPS[name]
        if flip:
            rows = mirror(rows)
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                self.put(x + i, y + j, ch)

    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.cells[y][x]
        return "."

    def mirrored(self):
        g = Grid(self.w, self.h)
        g.cells = [row[::-1] for row in self.cells]
        return g


# --- the pose of one frame ----------------------------------------------------------------------

class Pose:
    def __init__(self, **kw):
        self.dx = 0.0          # body shift, grid cells
        self.dy = 0.0
        self.squash = 0.0      # >0 wider and lower, <0 taller
        self.eyes = "open"     # open, closed, happy, wide, look, sad, spiral, half, shut, wink
        self.look = 0          # pupils shift for "look"
        self.mouth = "smile"   # smile, open, o, flat, frown, grin, wobble, pout, none
        self.arms = "down"     # down, up, wave1, wave2, hips, cover, tool, side
        self.cheeks = False
        self.tilt = 0          # head tuft lean
        self.flame = 0         # tuft flicker phase
        self.props = []        # (stamp, x, y, glyph) — glyph props read as text and stay unmirrored
        self.face = 0          # face shift for looking sideways
        self.__dict__.update(kw)


def ellipse_fill(g, cx, cy, rx, ry, fn):
    for y in range(g.h):
        for x in range(g.w):
            nx = (x + 0.5 - cx) / rx
            ny = (y + 0.5 - cy) / ry
            d = nx * nx + ny * ny
            if d <= 1.0:
                ch = fn(x, y, nx, ny, d)
                if ch:
                    g.put(x, y, ch)


def draw_body(g, p):
    cx = 16 + p.dx
    rx = 9.6 * (1 + p.squash * 0.5)
    ry = 9.4 * (1 - p.squash * 0.5)
    bottom = 33.6 + p.dy
    cy = bottom - ry
    # feet: two nubs under the body (drawn first, so the body covers their tops)
    for fx in (cx - 6, cx + 2):
        stamp_rows(g, [".KKK.", "KDDDK", "KDDDK", ".KKK."], fx, 31.6 + p.dy)
    # tuft: a small flame on the head, leaning with `tilt`, flickering with `flame`
    top = cy - ry
    lean = p.tilt
    fl = [0, 1, 0, -1][p.flame % 4]
    for j in range(6):
        w = [1, 2, 2, 3, 3, 4][j]
        yy = top - 5 + j
        xx = cx + lean * (5 - j) / 5.0 + (fl if j < 2 else 0) * 0.5
        for i in range(-w, w + 1):
            ch = "K" if abs(i) == w else ("Y" if abs(i) < w - 1 and j > 2 else ("G" if j < 3 else "O"))
            g.put(xx + i * 0.9, yy, ch)
    # body: outline, shade, fill, light, belly
    def body(x, y, nx, ny, d):
        if d > 0.80:
            return "K"
        if nx > 0.45 and ny > 0.2 or ny > 0.62:
            return "D"
        if nx < -0.35 and ny < -0.25:
            return "L"
        return "R"
    ellipse_fill(g, cx, cy, rx, ry, body)
    ellipse_fill(g, cx + 0.4, cy + ry * 0.42, rx * 0.52, ry * 0.42,
                 lambda x, y, nx, ny, d: "C" if d < 0.75 else None)
    return cx, cy, rx, ry


EYES = {
    "open": ["KK", "KW", "KK"],
    "wide": ["KKK", "KWK", "KKK", "KKK"],
    "closed": ["...", "KKK"],
    "happy": [".K.", "K.K"],
    "sad": ["K..", ".KK"],
    "half": ["KK", "KK"],
    "shut": ["KKK"],
    "spiral": ["KKK", "K.K", "KK."],
    "heart": ["P.P", "PPP", ".P."],
    "star": [".G.", "GGG", ".G."],
}
MOUTHS = {
    "smile": ["K...K", ".KKK."],
    "grin": ["KKKKK", "KWWWK", ".KKK."],
    "open": [".KKK.", "KDDDK", ".KKK."],
    "o": [".K.", "K.K", ".K."],
    "flat": ["KKKK"],
    "frown": [".KKK.", "K...K"],
    "wobble": ["K.K.K", ".K.K."],
    "pout": [".KK.", "K..K"],
    "small": ["KK"],
    "none": [],
}


def stamp_rows(g, rows, x, y, flip=False):
    if flip:
        rows = mirror(rows)
    for j, row in enumerate(rows):
        for i, ch in enumerate(row):
            g.put(x + i, y + j, ch)


def draw_face(g, p, cx, cy, rx, ry):
    fx = cx + p.face
    ey = cy - ry * 0.28
    eyes = EYES[p.eyes]
    ew = len(eyes[0])
    left_x = fx - 4.5 - ew / 2 + 0.5
    right_x = fx + 3.5 - ew / 2 + 0.5
    if p.eyes == "open" and p.look:
        left_x += p.look
        right_x += p.look
    stamp_rows(g, eyes, left_x, ey)
    stamp_rows(g, eyes if p.eyes != "sad" else mirror(eyes), right_x, ey, flip=False)
    if p.eyes == "wink":
        pass
    if p.cheeks:
        for x0 in (fx - 7, fx + 5):
            stamp_rows(g, ["PP"], x0, ey + 3)
    m = MOUTHS[p.mouth]
    if m:
        mw = len(m[0])
        stamp_rows(g, m, fx - mw / 2 - 0.5 + 0.5, ey + 4)


ARMS = {
    "down": (["K.", "RK", "RK", "KK"], [".K", "KR", "KR", "KK"], 2),
    "side": (["KKK", "RRK", "KKK"], ["KKK", "KRR", "KKK"], 1),
    "up": (["KK", "RK", "RK", "K."], ["KK", "KR", "KR", ".K"], -5),
    "wave1": (["K.", "RK", "RK", "KK"], ["KK.", "KRK", ".KRK", "..KK"], None),
    "wave2": (["K.", "RK", "RK", "KK"], ["..KK", ".KRK", "KRK.", "KK.."], None),
    "hips": (["KK", "KRK", ".KK"], ["KK", "KRK", "KK."], 1),
    "cover": (["KK", "RK", "RK", "KK"], ["KK", "KR", "KR", "KK"], -3),
}


def draw_arms(g, p, cx, cy, rx, ry):
    if p.arms == "none":
        return
    left, right, yoff = ARMS[p.arms]
    ay = cy + (yoff if yoff is not None else 2)
    if p.arms == "cover":  # paws over the eyes
        stamp_rows(g, ["KKK", "RRK", "KKK"], cx - 6.5, cy - ry * 0.28)
        stamp_rows(g, ["KKK", "KRR", "KKK"], cx + 3, cy - ry * 0.28)
        return
    stamp_rows(g, left, cx - rx - 0.6, ay)
    if p.arms in ("wave1", "wave2"):
        stamp_rows(g, right, cx + rx - 1, cy - 6 + (0 if p.arms == "wave1" else 0))
    else:
        stamp_rows(g, right, cx + rx - 1.4 + (len(right[0]) - 2), ay)


def render(p, glyph_mirror=False):
    g = Grid()
    cx, cy, rx, ry = draw_body(g, p)
    draw_face(g, p, cx, cy, rx, ry)
    draw_arms(g, p, cx, cy, rx, ry)
    for prop in p.props:
        name, x, y = prop[0], prop[1], prop[2]
        glyph = len(prop) > 3 and prop[3]
        if glyph and glyph_mirror:
            # Drawn mirrored on the sheet, so it reads right once the picture is flipped.
            w = len(STAMPS[name][0])
            g.stamp(name, x, y, flip=True)
        else:
            g.stamp(name, x, y)
    return g


# --- motions: frame index -> pose -------------------------------------------------------------

def bob(i, period, amp=0.6):
    return amp * math.sin(2 * math.pi * i / period)


def blink(i, period=40, at=33):
    return "closed" if i % period in (at, at + 1) else "open"


def m_idle(i, n):
    return Pose(dy=round(bob(i, 20, 0.7)), squash=0.04 * math.sin(2 * math.pi * i / 20),
                eyes=blink(i), flame=i // 3)


def m_lookAround(i, n):
    look = [0, -1, -1, -1, -1, 0, 1, 1, 1, 1, 0][min(10, i * 11 // n)]
    return Pose(eyes="open", look=look, face=look, flame=i // 3, mouth="small" if look else "smile")


def m_preen(i, n):
    t = i / n
    return Pose(arms="cover" if 0.2 < t < 0.7 else "down", eyes="closed", mouth="smile",
                tilt=round(2 * math.sin(2 * math.pi * t * 2)), flame=i // 2, cheeks=True,
                props=[("sparkS", 24, 8 + (i % 4))] if t > 0.6 else [])


def m_stretch(i, n):
    t = math.sin(math.pi * i / n)
    return Pose(arms="up" if t > 0.35 else "down", squash=-0.14 * t, eyes="closed" if t > 0.5 else "open",
                mouth="o" if t > 0.5 else "smile", flame=i // 3)


def m_dance(i, n):
    side = 1 if (i // 4) % 2 else -1
    return Pose(dx=side, dy=-abs(round(bob(i, 8, 1.5))), tilt=side * 2, arms="up" if (i // 4) % 2 else "hips",
                eyes="happy", mouth="grin", flame=i,
                props=[("note", 3 if side > 0 else 25, 4 + (i % 8) // 2)])


def m_happy(i, n):
    hop = -abs(round(2.4 * math.sin(math.pi * i / 12)))
    return Pose(dy=hop, squash=0.12 if hop == 0 else -0.05, eyes="happy", mouth="grin", arms="up" if hop < -1 else "down",
                cheeks=True, flame=i, props=[("sparkS", 4, 9 + (i % 3)), ("sparkS", 26, 7 + ((i + 1) % 3))])


def m_proud(i, n):
    return Pose(squash=-0.06, eyes="closed", mouth="smile", arms="hips", tilt=-1, flame=i // 2,
                props=[("star", 24, 3 + (i % 6 > 2)), ("sparkS", 5, 6)])


def m_love(i, n):
    beat = 1 if i % 8 < 4 else 0
    return Pose(eyes="heart", mouth="smile", cheeks=True, squash=0.05 * beat, flame=i // 2,
                props=[("heart", 12 + (i % 2), 1 - beat + (i % 12 > 6)), ("heartS", 4, 10 - (i % 6) // 2),
                       ("heartS", 24, 9 - ((i + 3) % 6) // 2)])


def m_surprised(i, n):
    jump = -2 if 2 <= i % 24 < 8 else 0
    return Pose(dy=jump, squash=-0.1 if jump else 0.05, eyes="wide", mouth="o", arms="up" if jump else "side",
                props=[("exclaim", 24, 3 + (1 if jump else 0), True)])


def m_dizzy(i, n):
    sway = round(1.5 * math.sin(2 * math.pi * i / 12))
    return Pose(dx=sway, tilt=-sway * 2, eyes="spiral", mouth="wobble", arms="side", flame=i,
                props=[("swirl", 13 + sway, 1), ("star", 4 + (i % 12) // 3, 6), ("sparkS", 25 - (i % 12) // 3, 6)])


def m_wave(i, n):
    return Pose(eyes="happy", mouth="open", arms="wave1" if (i // 3) % 2 else "wave2", cheeks=True, flame=i // 2)


def m_celebrate(i, n):
    hop = -abs(round(3 * math.sin(math.pi * i / 8)))
    conf = [("confettiA", (3 + 7 * k + i * (k + 1)) % 30, (i * 2 + k * 5) % 14) for k in range(4)]
    conf += [("confettiB", (9 + 5 * k + i * 2) % 30, (i * 3 + k * 4 + 2) % 13) for k in range(3)]
    conf += [("confettiC", (5 + 11 * k + i) % 30, (i + k * 6 + 1) % 12) for k in range(3)]
    return Pose(dy=hop, eyes="star", mouth="grin", arms="up", cheeks=True, flame=i,
                props=conf + [("cap", 12, 0 + hop)])


def m_shy(i, n):
    t = i / n
    return Pose(eyes="closed", mouth="small", arms="cover" if 0.15 < t < 0.85 else "down", cheeks=True,
                dx=-1 if 0.15 < t < 0.85 else 0, face=1, flame=i // 3,
                props=[("heartS", 24, 8 - (i % 6) // 3)])


def m_huff(i, n):
    puff = 0.1 if i % 6 < 3 else 0.0
    return Pose(squash=puff, eyes="half", mouth="pout", arms="hips", flame=i,
                props=[("steam", 3, 5 - (i % 6) // 2), ("steam", 26, 5 - ((i + 3) % 6) // 2)])


def m_thinking(i, n):
    return Pose(eyes="open", look=-1 if i < 10 else (-1 if (i // 5) % 2 else 0), face=-1, mouth="flat",
                arms="hips" if i >= 4 else "down", tilt=1, flame=i // 3,
                props=[("question", 23, 1 + ((i // 4) % 2), True)] if i >= 3 else [])


def m_worried(i, n):
    shake = [0, 1, 0, -1][i % 4] if i >= 16 else 0
    return Pose(dx=shake * 0.5, eyes="sad", mouth="wobble", arms="side", flame=i // 2,
                props=[("sweat", 24, 10 + (i % 9) // 3)] if i >= 6 else [])


def m_sleepy(i, n):
    if i < 13:
        eyes = "half" if i < 7 else "shut"
        props = [("zSmall", 23, 9, True)] if i >= 9 else []
        sq = 0.02 * i
    else:
        k = (i - 13) % 12
        eyes = "shut"
        sq = 0.18 + 0.05 * math.sin(2 * math.pi * k / 12)
        props = [("zSmall", 22, 9 - k // 4, True), ("zBig", 25, 3 - k // 6, True)]
    return Pose(squash=sq, eyes=eyes, mouth="small", tilt=2, flame=0, props=props)


def m_crying(i, n):
    drop = (i % 6)
    return Pose(eyes="shut", mouth="frown", squash=0.06 if i % 4 < 2 else 0.0, flame=0,
                arms="cover" if i < 4 else "side",
                props=[("tear", 8, 20 + drop), ("tear", 22, 20 + ((drop + 3) % 6))] if i >= 4 else [])


def m_offline(i, n):
    fade = i % 16
    return Pose(eyes="sad", mouth="flat", squash=0.04, flame=0, tilt=-1,
                props=[("signal", 22, 1, True)] + ([("cross", 26, 3, True)] if i >= 5 and (i < 9 or fade < 12) else []))


def m_alarm(i, n):
    shake = [1, -1][i % 2]
    return Pose(dx=shake * 0.5, eyes="wide", mouth="open", arms="up", flame=i,
                props=[("exclaim", 5, 3, True), ("exclaim", 25, 3, True)])


def m_working(i, n):
    hit = i % 8 < 4
    return Pose(eyes="half" if hit else "open", mouth="flat", arms="side", flame=i // 2, dy=1 if hit else 0,
                props=[("hammer", 25, 12 - (2 if not hit else 0)), ("wrench", 2, 15),
                       ("sparkS", 24, 17)] + ([("bolt", 27, 20)] if hit else []))


def m_turn(i, n):
    # A quick spin: squeeze thin, show the back (no face), widen again.
    t = i / (n - 1)
    width = abs(math.cos(math.pi * t))
    p = Pose(squash=-0.55 * (1 - width), flame=i, eyes="open" if width > 0.6 else "shut",
             mouth="smile" if width > 0.6 else "none", arms="down" if width > 0.5 else "none",
             face=(-2 if t < 0.5 else 2) * (1 - width))
    return p


MOTIONS = [
    ("idle", m_idle, 40), ("lookAround", m_lookAround, 32), ("preen", m_preen, 24), ("stretch", m_stretch, 32),
    ("dance", m_dance, 32), ("happy", m_happy, 24), ("proud", m_proud, 24), ("love", m_love, 24),
    ("surprised", m_surprised, 24), ("dizzy", m_dizzy, 24), ("wave", m_wave, 24), ("celebrate", m_celebrate, 32),
    ("shy", m_shy, 24), ("huff", m_huff, 24), ("thinking", m_thinking, 25), ("worried", m_worried, 25),
    ("sleepy", m_sleepy, 25), ("crying", m_crying, 25), ("offline", m_offline, 25), ("alarm", m_alarm, 25),
    ("working", m_working, 24), ("turn", m_turn, 16),
]
MIRRORED = ["thinking", "sleepy", "offline"]


def still_wave():
    return render(Pose(eyes="happy", mouth="open", arms="wave2", cheeks=True, flame=1,
                       props=[("sparkS", 3, 9), ("heartS", 25, 2)]))


def still_sit():
    g = render(Pose(eyes="closed", mouth="smile", arms="side", cheeks=True, squash=0.12, flame=2,
                    props=[("sparkS", 4, 8)]))
    return g


# --- PNG writing ------------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, grids, scale=SCALE):
    """Writes the grids side by side as one indexed PNG (index 0 transparent)."""
    index = {ch: k + 1 for k, ch in enumerate(LETTERS)}
    cw, ch_ = grids[0].w * scale, grids[0].h * scale
    width, height = cw * len(grids), ch_
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        gy = y // scale
        for g in grids:
            row = g.cells[gy]
            for gx in range(g.w):
                raw.extend(bytes([index.get(row[gx], 0)]) * scale)
    plte = bytes([0, 0, 0]) + b"".join(bytes(PALETTE[c]) for c in LETTERS)
    trns = bytes([0])
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += png_chunk(b"PLTE", plte)
    data += png_chunk(b"tRNS", trns)
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def contact_sheet(path, sheets, step=1, scale=2):
    """Every step-th frame of each sheet in one picture, a row per sheet (for looking, not shipped)."""
    sheets = [(name, frames[::step]) for name, frames in sheets]
    cols = max(len(frames) for _, frames in sheets)
    rows = []
    blank = Grid()
    for _, frames in sheets:
        rows.append(frames + [blank] * (cols - len(frames)))
    index = {c: k + 1 for k, c in enumerate(LETTERS)}
    bg = len(LETTERS) + 1
    width, height = cols * GW * scale, len(rows) * GH * scale
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        r, gy = divmod(y // scale, GH)
        for g in rows[r]:
            for gx in range(GW):
                v = index.get(g.cells[gy][gx], 0)
                if v == 0:
                    v = bg if gx == 0 or gy == 0 else 0
                raw.extend(bytes([v]) * scale)
    plte = bytes([236, 236, 240]) + b"".join(bytes(PALETTE[c]) for c in LETTERS) + bytes([200, 200, 210])
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += png_chunk(b"PLTE", plte)
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "mascot"))
    ap.add_argument("--contact", help="also write a contact sheet of the frames to this PNG")
    ap.add_argument("--contact-step", type=int, default=1, help="every n-th frame on the contact sheet")
    ap.add_argument("--contact-scale", type=int, default=2, help="pixels per grid cell on the contact sheet")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    sheets = []
    for name, fn, n in MOTIONS:
        frames = [render(fn(i, n)) for i in range(n)]
        write_png(os.path.join(args.out, "MascotSprite_%s.png" % name), frames)
        sheets.append((name, frames))
        if name in MIRRORED:
            mframes = [render(fn(i, n), glyph_mirror=True) for i in range(n)]
            write_png(os.path.join(args.out, "MascotSprite_%s_m.png" % name), mframes)
            sheets.append((name + "_m", [f.mirrored() for f in mframes]))
    write_png(os.path.join(args.out, "MascotWave.png"), [still_wave()])
    write_png(os.path.join(args.out, "MascotSit.png"), [still_sit()])
    if args.contact:
        contact_sheet(args.contact, sheets + [("stills", [still_wave(), still_sit()])], args.contact_step, args.contact_scale)


if __name__ == "__main__":
    main()
