"""Tiny pure-Python 2-D rasteriser: signed-distance shapes, analytic AA, PNG out."""
import math, struct, zlib

def clamp(v, a=0.0, b=1.0):
    return a if v < a else b if v > b else v

def hexc(s, a=255):
    s = s.lstrip('#')
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)

def mix(c0, c1, t):
    t = clamp(t)
    c0 = c0 if len(c0) == 4 else tuple(c0) + (255,)
    c1 = c1 if len(c1) == 4 else tuple(c1) + (255,)
    return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(4))

def lingrad(x0, y0, c0, x1, y1, c1, stops=None):
    dx, dy = x1 - x0, y1 - y0
    L = dx * dx + dy * dy or 1.0
    def f(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / L
        if stops:
            t = clamp(t)
            for (ta, ca), (tb, cb) in zip(stops, stops[1:]):
                if t <= tb:
                    return mix(ca, cb, (t - ta) / ((tb - ta) or 1))
            return stops[-1][1]
        return mix(c0, c1, t)
    return f

def radgrad(cx, cy, r, c0, c1):
    def f(x, y):
        return mix(c0, c1, math.hypot(x - cx, y - cy) / r)
    return f

# ---------------------------------------------------------------- shapes
class Shape:
    def __init__(self, sdf, bbox):
        self.sdf, self.bbox = sdf, bbox
    def __or__(self, o):
        a, b = self.sdf, o.sdf
        return Shape(lambda x, y: min(a(x, y), b(x, y)), _bunion(self.bbox, o.bbox))
    def __sub__(self, o):
        a, b = self.sdf, o.sdf
        return Shape(lambda x, y: max(a(x, y), -b(x, y)), self.bbox)
    def __and__(self, o):
        a, b = self.sdf, o.sdf
        return Shape(lambda x, y: max(a(x, y), b(x, y)), _bint(self.bbox, o.bbox))
    def stroke(self, w):
        a = self.sdf; h = w / 2.0
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: abs(a(x, y)) - h, (x0 - h, y0 - h, x1 + h, y1 + h))
    def grow(self, d):
        a = self.sdf
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: a(x, y) - d, (x0 - d, y0 - d, x1 + d, y1 + d))
    def move(self, dx, dy):
        a = self.sdf
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: a(x - dx, y - dy), (x0 + dx, y0 + dy, x1 + dx, y1 + dy))

def _bunion(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))

def _bint(a, b):
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))

def union(*ss):
    r = ss[0]
    for s in ss[1:]:
        r = r | s
    return r

def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))

def ellipse(cx, cy, rx, ry):
    m = min(rx, ry)
    def f(x, y):
        u, v = (x - cx) / rx, (y - cy) / ry
        k = math.hypot(u, v)
        if k == 0:
            return -m
        # gradient-normalised approximation
        g = math.hypot(u / rx, v / ry) / k
        return (k - 1.0) / g if g else -m
    return Shape(f, (cx - rx, cy - ry, cx + rx, cy + ry))

def rrect(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r
    def f(x, y):
        qx = abs(x - cx) - hx
        qy = abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return Shape(f, (x0, y0, x1, y1))

def line(ax, ay, bx, by, w, cap='round'):
    h = w / 2.0
    dx, dy = bx - ax, by - ay
    L2 = dx * dx + dy * dy or 1e-9
    L = math.sqrt(L2)
    if cap == 'round':
        def f(x, y):
            t = clamp(((x - ax) * dx + (y - ay) * dy) / L2)
            return math.hypot(x - ax - dx * t, y - ay - dy * t) - h
    else:
        ux, uy = dx / L, dy / L
        mx, my = (ax + bx) / 2.0, (ay + by) / 2.0
        def f(x, y):
            px, py = x - mx, y - my
            u = abs(px * ux + py * uy) - L / 2.0
            v = abs(-px * uy + py * ux) - h
            return math.hypot(max(u, 0), max(v, 0)) + min(max(u, v), 0)
    return Shape(f, (min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h))

def polyline(pts, w, closed=False):
    segs = [line(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], w) for i in range(len(pts) - 1)]
    if closed:
        segs.append(line(pts[-1][0], pts[-1][1], pts[0][0], pts[0][1], w))
    return union(*segs)

def arc(cx, cy, r, a0, a1, w):
    """Arc of the circle, angles in degrees (screen: 0 = right, 90 = down), a0 -> a1 clockwise-on-screen."""
    h = w / 2.0
    a0r, a1r = math.radians(a0), math.radians(a1)
    span = (a1r - a0r) % (2 * math.pi) or 2 * math.pi
    e0 = (cx + r * math.cos(a0r), cy + r * math.sin(a0r))
    e1 = (cx + r * math.cos(a1r), cy + r * math.sin(a1r))
    def f(x, y):
        ang = (math.atan2(y - cy, x - cx) - a0r) % (2 * math.pi)
        if ang <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - h
        return min(math.hypot(x - e0[0], y - e0[1]), math.hypot(x - e1[0], y - e1[1])) - h
    return Shape(f, (cx - r - h, cy - r - h, cx + r + h, cy + r + h))

def poly(v):
    n = len(v)
    def f(px, py):
        d = (px - v[0][0]) ** 2 + (py - v[0][1]) ** 2
        s = 1.0
        j = n - 1
        for i in range(n):
            ex, ey = v[j][0] - v[i][0], v[j][1] - v[i][1]
            wx, wy = px - v[i][0], py - v[i][1]
            t = clamp((wx * ex + wy * ey) / ((ex * ex + ey * ey) or 1e-9))
            bx, by = wx - ex * t, wy - ey * t
            d = min(d, bx * bx + by * by)
            c1 = py >= v[i][1]; c2 = py < v[j][1]; c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                s = -s
            j = i
        return s * math.sqrt(d)
    xs = [p[0] for p in v]; ys = [p[1] for p in v]
    return Shape(f, (min(xs), min(ys), max(xs), max(ys)))

def star(cx, cy, ro, ri, n=5, rot=-90):
    pts = []
    for k in range(2 * n):
        a = math.radians(rot + k * 180.0 / n)
        r = ro if k % 2 == 0 else ri
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return poly(pts)

def rect(x0, y0, x1, y1):
    return rrect(x0, y0, x1, y1, 0)

# ---------------------------------------------------------------- canvas
class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        bg = tuple(bg) + ((255,) if len(bg) == 3 else ())
        self.px = [[bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0] for _ in range(w * h)]

    def blend(self, x, y, c, cov):
        a = (c[3] / 255.0 if len(c) > 3 else 1.0) * cov
        if a <= 0:
            return
        p = self.px[y * self.w + x]
        da = p[3]
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i in range(3):
            p[i] = (c[i] / 255.0 * a + p[i] * da * (1 - a)) / oa
        p[3] = oa

    def fill(self, shape, color, alpha=1.0, soft=1.0):
        """soft: AA width in pixels (1 = crisp; larger = blurred edge, e.g. shadows)."""
        x0, y0, x1, y1 = shape.bbox
        pad = soft + 1
        xa, ya = max(0, int(math.floor(x0 - pad))), max(0, int(math.floor(y0 - pad)))
        xb, yb = min(self.w, int(math.ceil(x1 + pad)) + 1), min(self.h, int(math.ceil(y1 + pad)) + 1)
        sdf = shape.sdf
        fn = callable(color)
        for y in range(ya, yb):
            for x in range(xa, xb):
                d = sdf(x + 0.5, y + 0.5)
                if soft == 1.0:
                    cov = 0.5 - d
                else:
                    t = clamp(0.5 - d / soft)
                    cov = t * t * (3 - 2 * t)
                if cov <= 0:
                    continue
                if cov > 1:
                    cov = 1.0
                c = color(x + 0.5, y + 0.5) if fn else color
                self.blend(x, y, c, cov * alpha)

    def paint(self, color, alpha=1.0):
        self.fill(rect(0, 0, self.w, self.h), color, alpha)

    def crop(self, x0, y0, x1, y1):
        c = Canvas(x1 - x0, y1 - y0)
        for y in range(y0, y1):
            for x in range(x0, x1):
                c.px[(y - y0) * c.w + (x - x0)] = list(self.px[y * self.w + x])
        return c

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                if 0 <= x + ox < self.w and 0 <= y + oy < self.h and p[3] > 0:
                    self.blend(x + ox, y + oy, (p[0] * 255, p[1] * 255, p[2] * 255, p[3] * 255), 1.0)

    def raw_rows(self):
        rows = []
        for y in range(self.h):
            r = bytearray()
            for x in range(self.w):
                p = self.px[y * self.w + x]
                a = clamp(p[3])
                if a <= 0.0:
                    r += b'\0\0\0\0'
                else:
                    r += bytes((int(round(clamp(p[0]) * 255)), int(round(clamp(p[1]) * 255)),
                                int(round(clamp(p[2]) * 255)), int(round(a * 255))))
            rows.append(bytes(r))
        return rows

    def save(self, path):
        write_png(path, self.w, self.h, self.raw_rows())

def _filter_row(ft, row, prev, bpp=4):
    n = len(row)
    out = bytearray(n)
    if ft == 0:
        return bytes(row)
    for i in range(n):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if ft == 1:
            v = a
        elif ft == 2:
            v = b
        elif ft == 3:
            v = (a + b) >> 1
        else:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            v = a if (pa <= pb and pa <= pc) else (b if pb <= pc else c)
        out[i] = (row[i] - v) & 0xFF
    return bytes(out)

def write_png(path, w, h, rows):
    prev = bytes(w * 4)
    data = bytearray()
    for row in rows:
        best = None
        for ft in range(5):
            f = _filter_row(ft, row, prev)
            score = sum(v if v < 128 else 256 - v for v in f)
            if best is None or score < best[0]:
                best = (score, ft, f)
        data.append(best[1]); data += best[2]
        prev = row
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(data), 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as fh:
        fh.write(png)

def read_png(path):
    """Reads back the 8-bit RGBA non-interlaced PNGs this module writes."""
    with open(path, 'rb') as fh:
        b = fh.read()
    pos = 8; idat = b''; w = h = 0
    while pos < len(b):
        ln, = struct.unpack('>I', b[pos:pos + 4]); t = b[pos + 4:pos + 8]; d = b[pos + 8:pos + 8 + ln]
        if t == b'IHDR':
            w, h, bd, ct = struct.unpack('>IIBB', d[:10]); assert bd == 8 and ct == 6
        elif t == b'IDAT':
            idat += d
        pos += 12 + ln
    raw = zlib.decompress(idat); stride = w * 4; rows = []; prev = bytearray(stride); i = 0
    for y in range(h):
        ft = raw[i]; i += 1
        cur = bytearray(raw[i:i + stride]); i += stride
        for k in range(stride):
            a = cur[k - 4] if k >= 4 else 0; bb = prev[k]; c = prev[k - 4] if k >= 4 else 0
            if ft == 1: cur[k] = (cur[k] + a) & 255
            elif ft == 2: cur[k] = (cur[k] + bb) & 255
            elif ft == 3: cur[k] = (cur[k] + ((a + bb) >> 1)) & 255
            elif ft == 4:
                p = a + bb - c; pa, pb, pc = abs(p - a), abs(p - bb), abs(p - c)
                cur[k] = (cur[k] + (a if (pa <= pb and pa <= pc) else (bb if pb <= pc else c))) & 255
        rows.append(bytes(cur)); prev = cur
    return w, h, rows
