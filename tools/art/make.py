# Draws the skin, icon and glyph pictures of appdata/resource.
# Run from the repository's top: python3 tools/art/make.py [groups...]
import sys, math, os
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from png2d import *

OUT = os.environ.get('OUT', os.path.join(HERE, '..', '..', 'appdata', 'resource'))
BLUE = hexc('1E88E5'); BLUE_D = hexc('1976D2'); BLUE_DD = hexc('1565C0'); BLUE_L = hexc('42A5F5')
TEAL = hexc('26A69A'); TEAL_D = hexc('00897B')
WHITE = (255, 255, 255, 255)
SLATE = hexc('546E7A'); INK = hexc('37474F')
RED = hexc('E53935')
GREY = hexc('8C8C8C')

def save(c, name):
    c.save(os.path.join(OUT, name))

# ------------------------------------------------------------ brand mark
def mark(c, x, y, s):
    """Rounded square, blue->teal, with a white figure whose arms and body form a 'T'."""
    c.fill(rrect(x, y + s * 0.03, x + s, y + s * 1.03, s * 0.24), (20, 60, 90, 40), soft=s * 0.06)
    c.fill(rrect(x, y, x + s, y + s, s * 0.24),
           lingrad(x, y, BLUE_L, x + s, y + s, TEAL, stops=[(0, hexc('2196F3')), (0.55, BLUE), (1, TEAL)]))
    # faint sheen in the upper-left corner
    c.fill(rrect(x, y, x + s, y + s, s * 0.24) & circle(x + s * 0.1, y - s * 0.35, s * 0.85), WHITE, alpha=0.10)
    cx = x + s * 0.5
    body = union(circle(cx, y + s * 0.27, s * 0.105),
                 line(x + s * 0.25, y + s * 0.49, x + s * 0.75, y + s * 0.49, s * 0.125),
                 line(cx, y + s * 0.49, cx, y + s * 0.78, s * 0.135))
    c.fill(body, WHITE)

# ------------------------------------------------------------ geometric wordmark
# centre-line glyphs in x-height units: baseline y = 0, x-height y = -1
CAP, ASC = 1.42, 1.46
def _glyphs():
    G = {}
    G['T'] = (1.0, lambda: [('l', 0, -CAP, 1.0, -CAP), ('l', 0.5, -CAP, 0.5, 0)])
    G['a'] = (1.0, lambda: [('c', 0.5, -0.5, 0.5), ('l', 1.0, -1.0, 1.0, 0)])
    G['l'] = (0.0, lambda: [('l', 0, -ASC, 0, 0)])
    G['v'] = (0.92, lambda: [('p', [(0, -1), (0.46, 0), (0.92, -1)])])
    G['e'] = (1.0, lambda: [('a', 0.5, -0.5, 0.5, 40, 360), ('l', 0.0, -0.5, 1.0, -0.5)])
    G['x'] = (0.9, lambda: [('l', 0, -1, 0.9, 0), ('l', 0, 0, 0.9, -1)])
    G['r'] = (0.62, lambda: [('l', 0, -1, 0, 0), ('a', 0.55, -0.45, 0.55, 180, 275)])
    G['d'] = (1.0, lambda: [('c', 0.5, -0.5, 0.5), ('l', 1.0, -ASC, 1.0, 0)])
    G['o'] = (1.0, lambda: [('c', 0.5, -0.5, 0.5)])
    return G
GLYPHS = _glyphs()

def word_width(text, w, gap):
    return sum(GLYPHS[ch][0] for ch in text) + (gap + w) * (len(text) - 1) + w

def wordmark(c, x, base, h, text='Talvexredo', w=0.2, gap=0.3, color=INK, first=None):
    """x = left edge of ink, base = baseline y, h = x-height in pixels."""
    pen = x / h + w / 2
    for i, ch in enumerate(text):
        adv, prims = GLYPHS[ch]
        shapes = []
        for p in prims():
            if p[0] == 'l':
                shapes.append(line((pen + p[1]) * h, base + p[2] * h, (pen + p[3]) * h, base + p[4] * h, w * h))
            elif p[0] == 'c':
                shapes.append(circle((pen + p[1]) * h, base + p[2] * h, p[3] * h).stroke(w * h))
            elif p[0] == 'a':
                shapes.append(arc((pen + p[1]) * h, base + p[2] * h, p[3] * h, p[4], p[5], w * h))
            elif p[0] == 'p':
                shapes.append(polyline([((pen + a) * h, base + b * h) for a, b in p[1]], w * h))
        col = first if (i == 0 and first) else color
        c.fill(union(*shapes), col)
        pen += adv + gap + w

def logo(W, H, s, right, w=0.2, gap=0.3):
    c = Canvas(W, H)
    m = (H - s) / 2.0
    mark(c, m, m - s * 0.02, s)
    tx = m + s + s * 0.22
    h = (right - tx) / word_width('Talvexredo', w, gap)
    ww = word_width('Talvexredo', w, gap) * h
    base = H / 2.0 + (CAP * h) / 2.0
    wordmark(c, tx, base, h, w=w, gap=gap, first=BLUE_D)
    return c, tx + ww

def build_logos():
    c, right = logo(200, 70, 52, 195, w=0.22, gap=0.26)
    print('logo_big ink right edge', right)
    save(c, 'logo_big.png')
    c, right = logo(140, 50, 36, 136, w=0.25, gap=0.26)
    print('logo_small ink right edge', right)
    save(c, 'logo_small.png')
    c = Canvas(32, 32)
    mark(c, 1, 1, 30)
    save(c, 'logo.png')

# the program's icon for the desktop menu: the mark of logo.png at the hicolor theme's sizes
ICON_SIZES = (16, 32, 48, 64, 128, 256)
def build_icons():
    out = os.environ.get('ICON_OUT', os.path.join(HERE, '..', '..', 'packaging', 'icons'))
    os.makedirs(out, exist_ok=True)
    for n in ICON_SIZES:
        c = Canvas(n, n)
        k = n / 32.0
        mark(c, k, k, 30 * k)
        c.save(os.path.join(out, 'talvexredo-%d.png' % n))


def soft_blobs(c, items):
    for cx, cy, r, col, a in items:
        c.fill(circle(cx, cy, r), col, alpha=a, soft=2.0)

def build_splash():
    W, H = 464, 300
    c = Canvas(W, H)
    c.paint(lingrad(0, 0, hexc('FFFFFF'), W * 0.35, H, hexc('E6F0FA')))
    # soft abstract shapes kept to the upper right
    soft_blobs(c, [(440, 10, 190, BLUE, 0.07), (500, 170, 140, TEAL, 0.08),
                   (330, -60, 120, BLUE_L, 0.06), (392, 118, 46, TEAL, 0.10), (300, 70, 12, BLUE, 0.12)])
    # a gentle ribbon sweeping across the upper half
    c.fill(arc(250, 560, 520, 225, 312, 26), lingrad(120, 0, BLUE, 460, 0, TEAL), alpha=0.07)
    c.fill(arc(250, 560, 500, 232, 314, 2), lingrad(120, 0, BLUE, 460, 0, TEAL), alpha=0.25)
    # accent strip along the bottom edge and a hairline border
    c.fill(rect(0, H - 4, W, H), lingrad(0, 0, BLUE, W, 0, TEAL))
    c.fill(rect(0, 0, W, H).stroke(2), hexc('A7B4C0'))
    save(c, 'splash.png')

def build_login():
    W, H = 464, 300
    c = Canvas(W, H)
    c.paint(WHITE)
    # header zone below the title bar: light tint fading to white before the form
    c.fill(rect(0, 28, W, 150), lingrad(0, 28, hexc('E3F0FC'), 0, 150, hexc('FFFFFF')))
    soft_blobs(c, [(470, 40, 110, BLUE, 0.07), (400, 150, 50, TEAL, 0.07), (0, 128, 62, BLUE_L, 0.05),
                   (430, 260, 70, TEAL, 0.05)])
    c.fill(circle(372, 86, 8), TEAL, alpha=0.18)
    c.fill(circle(60, 64, 5), BLUE, alpha=0.14)
    # title bar
    c.fill(rect(0, 0, W, 28), lingrad(0, 0, hexc('2196F3'), 0, 28, BLUE_D))
    c.fill(rect(0, 0, W, 28), lingrad(W * 0.45, 0, (38, 166, 154, 0), W, 0, (38, 166, 154, 150)))
    c.fill(rect(0, 0, W, 1), WHITE, alpha=0.25)
    c.fill(rect(0, 27, W, 28), BLUE_DD, alpha=0.6)
    # hairline border
    c.fill(rect(0, 0, W, H).stroke(2), GREY)
    save(c, 'login.png')

def build_bars():
    c = Canvas(64, 24)
    c.paint(lingrad(0, 0, hexc('2196F3'), 0, 24, BLUE_D))
    c.fill(rect(0, 0, 64, 1), WHITE, alpha=0.28)
    c.fill(rect(0, 23, 64, 24), BLUE_DD)
    save(c, 'topbg.png')
    c = Canvas(4, 4, GREY)
    save(c, 'sidergray.png')

# main panel: 304 x 121 header drawn once then cut into three pieces
HEAD_H = 121
def build_panel():
    W = 304
    c = Canvas(W, HEAD_H)
    c.paint(lingrad(0, 27, hexc('E8F2FC'), 0, HEAD_H, hexc('FFFFFF')))
    soft_blobs(c, [(300, 40, 70, BLUE, 0.06), (250, 120, 34, TEAL, 0.07), (292, 104, 12, BLUE, 0.08)])
    c.fill(rect(0, HEAD_H - 1, W, HEAD_H), hexc('E3E9EF'))
    # title strip
    c.fill(rect(0, 0, W, 27), lingrad(0, 0, hexc('2196F3'), 0, 27, BLUE_D))
    c.fill(rect(0, 0, W, 27), lingrad(W * 0.4, 0, (38, 166, 154, 0), W, 0, (38, 166, 154, 150)))
    c.fill(rect(0, 0, W, 1), WHITE, alpha=0.25)
    c.fill(rect(0, 26, W, 27), BLUE_DD, alpha=0.6)
    # grey window edge on the outer sides
    c.fill(rect(0, 0, 1, HEAD_H), GREY); c.fill(rect(W - 1, 0, W, HEAD_H), GREY)
    c.fill(rect(0, 0, W, 1), GREY)
    save(c.crop(0, 0, 6, HEAD_H), 'upleft.png')
    save(c.crop(6, 0, 298, HEAD_H), 'upcenter.png')
    save(c.crop(298, 0, 304, HEAD_H), 'upright.png')
    for name, h, left in (('downleft.png', 402, True), ('downright.png', 404, False)):
        s = Canvas(20, h, WHITE)
        edge = 0 if left else 19
        s.fill(rect(0, 0, 20, h), lingrad(edge + 0.5, 0, hexc('EEF3F8'), (20 if left else 0), 0, hexc('FFFFFF')))
        s.fill(rect(edge, 0, edge + 1, h), GREY)
        save(s, name)
    f = Canvas(302, 7, WHITE)
    f.fill(rect(0, 0, 302, 7), lingrad(0, 0, hexc('FFFFFF'), 0, 6, hexc('EEF3F8')))
    f.fill(rect(0, 6, 302, 7), GREY)
    save(f, 'downfooter.png')

def build_portrait():
    c = Canvas(54, 74)
    c.fill(rrect(1, 1.5, 54, 74, 3), (30, 50, 70, 70), soft=2.2)
    c.fill(rrect(0, 0, 53, 73, 3), WHITE)
    c.fill(rrect(0.5, 0.5, 52.5, 72.5, 3).stroke(1), hexc('C5D0DA'))
    save(c, 'portraitback.png')
    u = Canvas(48, 68)
    u.paint(lingrad(0, 0, hexc('E9F1F8'), 0, 68, hexc('D4E1EC')))
    sil = hexc('A9BCCC')
    u.fill(circle(24, 27, 10.5), sil)
    u.fill(rrect(7, 42, 41, 80, 15), sil)
    u.fill(line(24, 36, 24, 44, 8), sil)
    save(u, 'userhead.png')
    t = Canvas(58, 58)
    t.fill(rrect(1, 1, 57, 57, 10), BLUE, alpha=0.14)
    t.fill(rrect(1.5, 1.5, 56.5, 56.5, 9.5).stroke(1), BLUE, alpha=0.45)
    save(t, 't2.png')


# ------------------------------------------------------------ small window buttons
def cross(cx, cy, r, w):
    return line(cx - r, cy - r, cx + r, cy + r, w) | line(cx - r, cy + r, cx + r, cy - r, w)

def build_buttons():
    for hover in (False, True):
        suf = '-1' if hover else ''
        m = Canvas(30, 27)
        if hover:
            m.fill(rect(0, 0, 30, 27), WHITE, alpha=0.25)
        m.fill(line(10, 14, 20, 14, 2, cap='butt'), WHITE)
        save(m, 'mini%s.png' % suf)
        c = Canvas(30, 27)
        if hover:
            c.fill(rect(0, 0, 30, 27), RED)
        c.fill(cross(15, 13.5, 4.6, 1.6), WHITE)
        save(c, 'close%s.png' % suf)
        s = Canvas(25, 15)
        if hover:
            s.fill(rrect(0, 0, 25, 15, 3), RED)
        s.fill(cross(12.5, 7.5, 3.6, 1.5), WHITE)
        save(s, 'closesmall-%d.png' % (2 if hover else 1))

# ------------------------------------------------------------ navigation icons 22x22
def nav_home(col):
    house = poly([(11, 4.2), (18.2, 10.6), (16.6, 10.6), (16.6, 18), (5.4, 18), (5.4, 10.6), (3.8, 10.6)])
    door = rrect(9.3, 12.6, 12.7, 18.5, 0.8)
    return [(house - door, col)]

def nav_key(col):
    ring = circle(8, 8.5, 4.2).stroke(2.0)
    shaft = line(10.9, 11.4, 17.6, 18.1, 2.0)
    teeth = line(14.3, 14.8, 16.4, 12.7, 1.9) | line(16.3, 16.8, 17.9, 15.2, 1.9)
    return [(ring | shaft | teeth, col)]

def nav_info(col):
    ring = circle(11, 11, 7.6).stroke(1.7)
    dot = circle(11, 7.3, 1.25)
    stem = line(11, 10.2, 11, 15.2, 2.0)
    return [(ring | dot | stem, col)]

def build_nav():
    for name, fn in (('1', nav_home), ('key', nav_key), ('7', nav_info)):
        c = Canvas(22, 22)
        for sh, col in fn(SLATE):
            c.fill(sh, col)
        save(c, name + '.png')
        c = Canvas(22, 22)
        c.fill(rrect(0, 0, 22, 22, 5), lingrad(0, 0, hexc('2196F3'), 22, 22, BLUE_D))
        for sh, col in fn(WHITE):
            c.fill(sh, col)
        save(c, name + '-1.png')


# ------------------------------------------------------------ import tiles 48x48
def tile(col, col2):
    c = Canvas(48, 48)
    c.fill(rrect(2, 3, 46, 47, 11), (20, 40, 60, 60), soft=2.0)
    c.fill(rrect(2, 2, 46, 46, 11), lingrad(0, 2, col2, 0, 46, col))
    return c

def build_tiles():
    # employee base data: an ID card with a person and text lines
    base, lite = hexc('1E88E5'), hexc('4FA9F5')
    c = tile(base, lite)
    c.fill(rrect(10, 14, 38, 34, 3.5), WHITE)
    c.fill(circle(17.5, 21.3, 3.2), base)
    c.fill(rrect(12.2, 25.6, 22.8, 32.4, 4.5) & rect(12, 25, 23, 30.2), base)
    for y, x1 in ((20.5, 34.5), (25, 34.5), (29.5, 31)):
        c.fill(line(25.5, y, x1, y, 2.0), base, alpha=0.55)
    c.fill(rrect(20, 10.5, 28, 15.5, 1.8), WHITE)
    c.fill(rrect(22, 12.2, 26, 13.8, 0.8), base)
    save(c, 'clerk.png')

    # attendance: a calendar page with a check mark and a little clock
    base, lite = hexc('26A69A'), hexc('4DC3B6')
    c = tile(base, lite)
    c.fill(rrect(11, 13, 37, 37, 3.5), WHITE)
    c.fill(rrect(11, 13, 37, 19.5, 3.5) | rect(11, 16, 37, 19.5), hexc('B2DFDB'))
    c.fill(line(17, 10.5, 17, 15.5, 2.6) | line(31, 10.5, 31, 15.5, 2.6), WHITE)
    c.fill(line(17, 10.5, 17, 15.5, 1.2) | line(31, 10.5, 31, 15.5, 1.2), hexc('B2DFDB'))
    c.fill(polyline([(17.2, 27.5), (21.6, 31.6), (30.5, 22.8)], 3.0), base)
    save(c, 'checkin.png')

    # salary: a banknote behind a coin with a yuan sign
    base, lite = hexc('F59E0B'), hexc('FBBF3C')
    c = tile(base, lite)
    note = rrect(8.5, 12, 32.5, 28, 2.5)
    c.fill(note, WHITE, alpha=0.6)
    c.fill(circle(16.5, 20, 3.4), base, alpha=0.8)
    c.fill(rect(11, 14.5, 13, 15.5), base, alpha=0.6)
    c.fill(circle(29.5, 28.5, 9.6) , hexc('B45309'), alpha=0.35, soft=1.6)
    c.fill(circle(29, 28, 9.5), WHITE)
    c.fill(circle(29, 28, 7.3).stroke(1.1), base, alpha=0.5)
    yuan = union(line(25.6, 23.2, 29, 27.4, 1.8), line(32.4, 23.2, 29, 27.4, 1.8),
                 line(29, 27.4, 29, 33.2, 1.8, cap='butt'),
                 line(25.9, 28.4, 32.1, 28.4, 1.4, cap='butt'), line(25.9, 30.8, 32.1, 30.8, 1.4, cap='butt'))
    c.fill(yuan, hexc('D97706'))
    save(c, 'payment.png')

    # training: graduation cap over an open book
    base, lite = hexc('5C6BC0'), hexc('7F8CD8')
    c = tile(base, lite)
    c.fill(poly([(24, 35), (11, 31), (11, 34), (24, 38), (37, 34), (37, 31)]), WHITE, alpha=0.55)
    c.fill(poly([(16, 20.5), (32, 20.5), (32, 28.5), (24, 31.5), (16, 28.5)]) , hexc('E8EAF6'))
    c.fill(poly([(24, 11), (39, 17.5), (24, 24), (9, 17.5)]), WHITE)
    c.fill(line(35, 19, 35, 26, 1.4) | circle(35, 26.8, 1.7), hexc('FFD54F'))
    save(c, 'train.png')

    # evaluation: a rising bar chart with a star
    base, lite = hexc('FB8C00'), hexc('FFA94D')
    c = tile(base, lite)
    c.fill(rrect(12, 29, 17.5, 37, 1.2), WHITE, alpha=0.7)
    c.fill(rrect(20, 24, 25.5, 37, 1.2), WHITE, alpha=0.85)
    c.fill(rrect(28, 19, 33.5, 37, 1.2), WHITE)
    c.fill(line(11, 37.6, 37, 37.6, 1.2, cap='butt'), WHITE, alpha=0.6)
    c.fill(star(17, 16.5, 6.8, 2.9).grow(0.6), WHITE)
    c.fill(star(17, 16.5, 4.8, 2.0), hexc('FFC107'))
    save(c, 'evaluate.png')

    # rewards and punishments: a medal on a ribbon
    base, lite = hexc('E53935'), hexc('F26461')
    c = tile(base, lite)
    c.fill(poly([(17, 9), (22.5, 9), (27, 21), (21.5, 21)]), hexc('FFCDD2'))
    c.fill(poly([(31, 9), (25.5, 9), (21, 21), (26.5, 21)]), WHITE)
    c.fill(circle(24, 28.5, 9.8), hexc('8E1B18'), alpha=0.3, soft=1.6)
    c.fill(circle(24, 28, 9.5), hexc('FFD54F'))
    c.fill(circle(24, 28, 7.2), hexc('FFC107'))
    c.fill(star(24, 28.4, 5.4, 2.3), WHITE)
    save(c, 'reward.png')

    # resume: a document with a portrait and text lines
    base, lite = hexc('00ACC1'), hexc('33C4D6')
    c = tile(base, lite)
    page = poly([(13, 9.5), (29, 9.5), (35, 15.5), (35, 38.5), (13, 38.5)])
    c.fill(page.grow(1.2) & page.grow(1.2), WHITE)
    c.fill(poly([(29, 9.5), (29, 15.5), (35, 15.5)]), hexc('B2EBF2'))
    c.fill(circle(20, 17.5, 3.1), base)
    c.fill(rrect(15, 21.5, 25, 28, 4.3) & rect(14, 21, 26, 25.8), base)
    for y, x0, x1 in ((17, 27, 30), (21.5, 27, 31), (30, 17, 31), (34, 17, 27.5)):
        c.fill(line(x0, y, x1, y, 2.0), base, alpha=0.55)
    save(c, 'resume.png')

# ------------------------------------------------------------ 16x16 button glyphs
def build_glyphs():
    # report document
    c = Canvas(16, 16)
    pg = poly([(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)])
    c.fill(pg, hexc('1E88E5'))
    c.fill(pg.grow(-1), WHITE)
    c.fill(poly([(9.5, 1), (9.5, 4.5), (13, 4.5)]), hexc('1E88E5'))
    for y, x1 in ((7, 11), (9.5, 11), (12, 9)):
        c.fill(rect(5, y - 0.5, x1, y + 0.5), hexc('1E88E5'), alpha=0.8)
    save(c, 'doc.png')
    # table grid
    c = Canvas(16, 16)
    c.fill(rrect(1, 2, 15, 14, 1.5), hexc('1E88E5'))
    c.fill(rect(2, 6, 14, 13), WHITE)
    for x in (6, 10):
        c.fill(rect(x, 6, x + 1, 13), hexc('90CAF9'))
    c.fill(rect(2, 9, 14, 10), hexc('90CAF9'))
    save(c, 'table.png')
    # spreadsheet (green)
    c = Canvas(16, 16)
    g = hexc('2E9D4F')
    c.fill(rrect(1, 1, 15, 15, 2), g)
    c.fill(rect(2, 5, 14, 14), WHITE)
    c.fill(rect(2, 5, 5, 14), hexc('C8E6C9'))
    for y in (8, 11):
        c.fill(rect(2, y, 14, y + 1), g, alpha=0.55)
    for x in (5, 9):
        c.fill(rect(x, 5, x + 1, 14), g, alpha=0.55)
    c.fill(rect(3, 2.5, 8, 3.5), WHITE, alpha=0.85)
    save(c, 'excel.png')
    # delete: red rounded square with a white cross
    c = Canvas(16, 16)
    c.fill(circle(8, 8, 7), RED)
    c.fill(cross(8, 8, 2.9, 1.8), WHITE)
    save(c, 'delete.png')
    # preview: magnifier
    c = Canvas(16, 16)
    c.fill(circle(6.8, 6.8, 4.4), hexc('E3F2FD'))
    c.fill(circle(6.8, 6.8, 4.4).stroke(1.8), hexc('1E88E5'))
    c.fill(line(10.2, 10.2, 14, 14, 2.6), hexc('1565C0'))
    save(c, 'preview.png')

if __name__ == '__main__':
    for name in sys.argv[1:]:
        globals()['build_' + name]()
