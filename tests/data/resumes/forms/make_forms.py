#!/usr/bin/python3
"""Writes the resume fixtures of tests/data/resumes/forms/.

One fictitious person's labelled resume, with the same content in each form a
clerk receives by mail:

    person-gbk.txt      GBK text, CRLF
    person-utf8.txt     UTF-8 text with BOM, LF
    person-utf16.txt    UTF-16 LE text with BOM, CRLF
    person.docx         Word document: base fields in a label|value table,
                        a logo and a portrait picture before it
    person.pdf          one page, embedded subset of WenQuanYi Zen Hei
    person.mht          single-file web page, GBK, quoted-printable
    person-export.doc   a job site's "download as Word": UTF-8 HTML named .doc
    person-empty.pdf    one page without any text (a scanned resume)
    logo.png            the logo picture used by the .docx and .mht
    portrait.jpg        the portrait picture used by the .docx and .mht files

and a single-file web page (<stem>.mht) of each sample page in the folder
above: div.html, table.html, table-gbk.html and word.doc.

Needs the system python and these Debian packages: python3-docx,
python3-reportlab, python3-pil and fonts-wqy-zenhei.

    /usr/bin/python3 tests/data/resumes/forms/make_forms.py

The output is checked before the script ends (the PDF text can be mapped back
to Unicode, every .mht parses into the expected parts and gives back the exact
page bytes).  Expected readings of these files live with the tests that use
them; change both together.
"""
import base64
import datetime
import email
import email.policy
import io
import os
import re
import sys
import zipfile
import zlib

import docx
from PIL import Image, ImageDraw
from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.dirname(HERE)
FONT_FILE = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"

# Fixed moments keep the output the same from run to run.
SAVED_AT = datetime.datetime(2021, 3, 6, 9, 30, 0)
ZIP_TIME = (2021, 3, 6, 9, 30, 0)
MAIL_DATE = "Sat, 6 Mar 2021 09:30:00 +0800"

NAME = "苏婉清"
FIELDS = [
    ("姓名", NAME),
    ("性别", "女"),
    ("出生日期", "1991年3月8日"),
    ("手机", "139-0000-1234"),
    ("电子邮件", "suwanqing1991@example.com"),
    ("最高学历", "硕士"),
    ("毕业院校", "南屏财经大学"),
    ("专业", "会计学"),
    ("现居住地", "浙江省云溪市梧桐路36号"),
    ("工作年限", "6年"),
    ("自我评价", "六年企业财务工作经验，熟悉总账、税务申报与财务分析，做事细致，善于沟通。"),
]
SECTIONS = [
    ("教育经历", [
        "2013.09 - 2016.07  南屏财经大学  会计学  硕士",
        "2009.09 - 2013.07  东岳财经学院  会计学  本科",
    ]),
    ("工作经历", [
        "2019.05 - 至今  云溪恒丰贸易有限公司  财务主管",
        "2016.07 - 2019.04  云溪明达会计师事务所  审计助理",
    ]),
    ("语言能力", [
        "英语  熟练",
        "日语  一般",
    ]),
]


def text_lines():
    """The resume as lines; an empty string is a blank line between blocks."""
    lines = [NAME, ""]
    lines += ["%s：%s" % field for field in FIELDS]
    for heading, rows in SECTIONS:
        lines += ["", heading] + rows
    return lines


def escape_html(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# ---------------------------------------------------------------- pictures

def make_logo():
    """60x20 PNG, wider than tall, so that it is not taken for the photo."""
    im = Image.new("RGB", (60, 20), (18, 94, 120))
    d = ImageDraw.Draw(im)
    d.ellipse((3, 3, 16, 16), fill=(250, 190, 40))
    d.rectangle((21, 5, 56, 8), fill=(255, 255, 255))
    d.rectangle((21, 12, 46, 14), fill=(200, 230, 240))
    out = io.BytesIO()
    im.save(out, "PNG", dpi=(96, 96))
    return out.getvalue()


def make_portrait():
    """90x120 JPEG, taller than wide: a head and shoulders on a plain ground."""
    im = Image.new("RGB", (90, 120), (170, 200, 230))
    d = ImageDraw.Draw(im)
    d.ellipse((10, 82, 80, 150), fill=(40, 50, 70))      # shoulders
    d.rectangle((38, 62, 52, 90), fill=(236, 200, 170))   # neck
    d.ellipse((25, 18, 65, 70), fill=(236, 200, 170))     # face
    d.chord((22, 12, 68, 50), 180, 360, fill=(30, 25, 20))  # hair
    out = io.BytesIO()
    im.save(out, "JPEG", quality=85, dpi=(96, 96))
    return out.getvalue()


# ---------------------------------------------------------------- text files

def write_texts(lines):
    write("person-gbk.txt", "".join(l + "\r\n" for l in lines).encode("gbk"))
    write("person-utf8.txt", b"\xef\xbb\xbf" + "".join(l + "\n" for l in lines).encode("utf-8"))
    write("person-utf16.txt", b"\xff\xfe" + "".join(l + "\r\n" for l in lines).encode("utf-16-le"))


# ---------------------------------------------------------------- .docx

def write_docx(logo, portrait):
    doc = docx.Document()
    props = doc.core_properties
    props.author = NAME
    props.last_modified_by = NAME
    props.title = "个人简历"
    props.created = SAVED_AT
    props.modified = SAVED_AT
    props.last_printed = SAVED_AT
    props.revision = 1
    props.comments = ""

    doc.add_heading(NAME, level=1)
    # The logo comes first so that "the first picture" is not the photo.
    add_picture(doc, logo, "logo.png")
    add_picture(doc, portrait, "portrait.jpg")

    table = doc.add_table(rows=0, cols=2)
    table.style = "Table Grid"
    for label, value in FIELDS:
        row = table.add_row().cells
        row[0].text = label
        row[1].text = value

    for heading, rows in SECTIONS:
        doc.add_heading(heading, level=2)
        if heading == "语言能力":
            # Both lines in one paragraph, split by a line break (<w:br/>).
            p = doc.add_paragraph()
            for i, row in enumerate(rows):
                run = p.add_run(row)
                if i + 1 < len(rows):
                    run.add_break()
        else:
            for row in rows:
                doc.add_paragraph(row)

    out = io.BytesIO()
    doc.save(out)
    write("person.docx", fixed_zip(out.getvalue()))


def add_picture(doc, data, name):
    stream = io.BytesIO(data)
    stream.name = name
    doc.add_paragraph().add_run().add_picture(stream)


THUMBNAIL = "docProps/thumbnail.jpeg"


def fixed_zip(data):
    """The same archive with fixed entry dates and attributes, less the
    template's page thumbnail (a tall JPEG that would pass for a photo)."""
    src = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            if info.filename == THUMBNAIL:
                continue
            body = src.read(info.filename)
            if info.filename == "_rels/.rels":
                body = re.sub(rb'<Relationship [^>]*Target="%s"/>' % THUMBNAIL.encode(), b"", body)
            zi = zipfile.ZipInfo(info.filename, date_time=ZIP_TIME)
            zi.compress_type = zipfile.ZIP_DEFLATED
            zi.create_system = 0
            zi.external_attr = 0
            dst.writestr(zi, body, compresslevel=6)
    return out.getvalue()


# ---------------------------------------------------------------- .pdf

def write_pdf(lines):
    pdfmetrics.registerFont(TTFont("WenQuanYiZenHei", FONT_FILE, subfontIndex=0))
    out = io.BytesIO()
    c = canvas.Canvas(out, pagesize=A4, invariant=1)
    c.setTitle("个人简历")
    c.setAuthor(NAME)
    c.setCreator("make_forms.py")
    c.setFont("WenQuanYiZenHei", 11)
    y = A4[1] - 72
    for line in lines:
        if line:
            c.drawString(72, y, line)
        y -= 20
    c.showPage()
    c.save()
    write("person.pdf", out.getvalue())


def write_empty_pdf():
    out = io.BytesIO()
    c = canvas.Canvas(out, pagesize=A4, invariant=1)
    c.setCreator("make_forms.py")
    c.setFillGray(0.85)
    c.rect(60, 300, A4[0] - 120, A4[1] - 380, stroke=1, fill=1)
    c.showPage()
    c.save()
    write("person-empty.pdf", out.getvalue())


# ---------------------------------------------------------------- HTML forms

LOGO_URL = "file:///C:/resumes/suwanqing_files/logo.png"
PORTRAIT_URL = "file:///C:/resumes/suwanqing_files/portrait.jpg"


def person_page():
    """The resume as the page a browser saved: <p>label：value</p> lines."""
    out = [
        "<!DOCTYPE html>",
        "<html>",
        "<head>",
        '<meta http-equiv="Content-Type" content="text/html; charset=gbk">',
        "<title>%s的个人简历</title>" % NAME,
        # Keeps the two-space gaps between a line's fields on screen.
        "<style>p.row{white-space:pre}</style>",
        "</head>",
        "<body>",
        '<p><img src="%s" width="60" height="20" alt="logo"></p>' % LOGO_URL,
        "<h1>%s</h1>" % NAME,
        '<p><img src="%s" width="90" height="120" alt="照片"></p>' % PORTRAIT_URL,
    ]
    out += ["<p>%s：%s</p>" % (label, escape_html(value)) for label, value in FIELDS]
    for heading, rows in SECTIONS:
        out.append("<h2>%s</h2>" % heading)
        out += ['<p class="row">%s</p>' % escape_html(row) for row in rows]
    out += ["</body>", "</html>", ""]
    return "\r\n".join(out).encode("gbk")


def export_doc():
    """A job site's "download as Word": HTML in UTF-8 under a .doc name."""
    out = [
        '<html xmlns:o="urn:schemas-microsoft-com:office:office" '
        'xmlns:w="urn:schemas-microsoft-com:office:word" '
        'xmlns="http://www.w3.org/TR/REC-html40">',
        "<head>",
        '<meta charset="utf-8">',
        "<title>%s - 简历 - 青禾人才网</title>" % NAME,
        "<style>td.label{width:90px;color:#888}p.row{white-space:pre}</style>",
        "</head>",
        "<body>",
        "<h1>%s</h1>" % NAME,
        '<table border="1" cellspacing="0" cellpadding="4">',
    ]
    for label, value in FIELDS:
        out.append('<tr><td class="label">%s：</td><td>%s</td></tr>' % (label, escape_html(value)))
    out.append("</table>")
    for heading, rows in SECTIONS:
        out.append("<p><b>%s</b></p>" % heading)
        out += ['<p class="row">%s</p>' % escape_html(row) for row in rows]
    out += ["</body>", "</html>", ""]
    write("person-export.doc", "\n".join(out).encode("utf-8"))


# ---------------------------------------------------------------- MIME

def qp_encode(data):
    """Quoted-printable with hard CRLF line breaks and soft breaks ("=\\r\\n")
    keeping every line at 76 columns at most.  A soft break may fall between
    the bytes of one character, as browsers write it."""
    out = []
    lines = data.split(b"\r\n")
    for n, line in enumerate(lines):
        tokens = []
        for i, b in enumerate(line):
            last = i == len(line) - 1
            if (33 <= b <= 126 and b != 61) or (b in (9, 32) and not last):
                tokens.append(chr(b))
            else:
                tokens.append("=%02X" % b)
        cur = ""
        for t in tokens:
            if len(cur) + len(t) > 75:
                out.append(cur + "=\r\n")
                cur = ""
            cur += t
        out.append(cur)
        if n + 1 < len(lines):
            out.append("\r\n")
    return "".join(out).encode("ascii")


def qp_decode(data):
    """Strict decoder used to check that the page bytes come back exactly."""
    data = data.replace(b"=\r\n", b"")
    return re.sub(rb"=([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), data)


def b64_lines(data):
    s = base64.b64encode(data).decode("ascii")
    return "".join(s[i:i + 76] + "\r\n" for i in range(0, len(s), 76)).encode("ascii")


def encoded_word(text, charset):
    return "=?%s?B?%s?=" % (charset, base64.b64encode(text.encode(charset)).decode("ascii"))


def mht(boundary, subject, parts, folded):
    """parts: (content type, transfer encoding, location, body bytes)."""
    if folded:
        ctype = 'multipart/related;\r\n\ttype="text/html";\r\n\tboundary="%s"' % boundary
    else:
        ctype = 'multipart/related; boundary="%s"; type="text/html"' % boundary
    head = [
        "From: <Saved by a web browser>",
        "Subject: " + subject,
        "Date: " + MAIL_DATE,
        "MIME-Version: 1.0",
        "Content-Type: " + ctype,
        "",
        "This is a multi-part message in MIME format.",
        "",
    ]
    out = [("\r\n".join(head) + "\r\n").encode("ascii")]
    for content_type, encoding, location, body in parts:
        out.append(("--%s\r\n" % boundary).encode("ascii"))
        out.append(("Content-Type: %s\r\n" % content_type).encode("ascii"))
        out.append(("Content-Transfer-Encoding: %s\r\n" % encoding).encode("ascii"))
        out.append(("Content-Location: %s\r\n\r\n" % location).encode("ascii"))
        out.append(qp_encode(body) if encoding == "quoted-printable" else b64_lines(body))
        # The CRLF before a delimiter belongs to it: the page keeps its exact end.
        out.append(b"\r\n")
    out.append(("--%s--\r\n" % boundary).encode("ascii"))
    return b"".join(out)


def write_person_mht(page, logo, portrait):
    data = mht("----=_Boundary_person_5A17C0DE", encoded_word(NAME + "的个人简历", "gbk"), [
        ('text/html; charset="gbk"', "quoted-printable", "file:///C:/resumes/suwanqing.htm", page),
        ("image/png", "base64", LOGO_URL, logo),
        ("image/jpeg", "base64", PORTRAIT_URL, portrait),
    ], folded=False)
    write("person.mht", data)


# Each sample page: charset of its part header (None: left to the page's own
# <META>), transfer encoding, the page's address and its picture's address.
PAGES = [
    ("div.html", "utf-8", "base64", "https://www.mumian-job.example/resume/8841027.html",
     "https://img.mumian-job.example/avatar/8841027.jpg"),
    ("table.html", "utf-8", "quoted-printable", "http://www.qiwu-rc.example/resume/QW1907230418.html",
     "http://www.qiwu-rc.example/resume/photo/QW1907230418.jpg"),
    ("table-gbk.html", None, "quoted-printable", "http://www.qiwu-rc.example/resume/QW1811050732.html",
     "http://www.qiwu-rc.example/resume/photo/QW1811050732.jpg"),
    ("word.doc", "gb2312", "base64", "file:///C:/resumes/word.htm",
     "file:///C:/resumes/word_files/image001.jpg"),
]


def write_page_mhts(portrait):
    for n, (name, charset, encoding, location, picture) in enumerate(PAGES, 1):
        page = read(os.path.join(SAMPLES, name))
        title = re.search(rb"<title>\s*(.*?)\s*</title>", page, re.I | re.S).group(1)
        title = title.decode(charset or "gbk")
        ctype = 'text/html; charset="%s"' % charset if charset else "text/html"
        stem = os.path.splitext(name)[0]
        data = mht("----=_Boundary_page_%04d_%s" % (n, stem.upper()), encoded_word(title, charset or "gbk"), [
            (ctype, encoding, location, page),
            ("image/jpeg", "base64", picture, portrait),
        ], folded=True)
        write(stem + ".mht", data)


# ---------------------------------------------------------------- checks

def check_pdf(name, want_text):
    data = read(os.path.join(HERE, name))
    assert data.startswith(b"%PDF-"), name
    assert len(re.findall(rb"/Type\s*/Page[^s]", data)) == 1, name + ": not one page"
    if want_text:
        assert b"/ToUnicode" in data, name + ": no ToUnicode map"
        assert b"/FontFile2" in data, name + ": font not embedded"
    # ReportLab opens an empty BT..ET block on every page; only Tj/TJ show text.
    shows = [s for s in pdf_streams(data) if re.search(rb"T[jJ]\b", s)]
    assert bool(shows) == want_text, name + (": no text" if want_text else ": has text")


def pdf_streams(data):
    """The decoded streams of a ReportLab PDF (ASCII85 and Flate filters)."""
    out = []
    for m in re.finditer(rb"<<(.*?)>>\s*stream\r?\n(.*?)endstream", data, re.S):
        dictionary, body = m.groups()
        if b"/ASCII85Decode" in dictionary:
            body = base64.a85decode(body.strip(), adobe=True)
        if b"/FlateDecode" in dictionary:
            body = zlib.decompress(body)
        out.append(body)
    return out


def check_mht(name, want_types, page=None, charset=None):
    data = read(os.path.join(HERE, name))
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    assert msg.get_content_type() == "multipart/related", name
    assert msg.get_param("type") == "text/html", name
    parts = msg.get_payload()
    assert [p.get_content_type() for p in parts] == want_types, name
    assert parts[0].get_param("charset") == charset, name
    for p in parts[1:]:
        assert p.get_payload(decode=True)[:2] in (b"\x89P", b"\xff\xd8"), name
    body = parts[0].get_payload(decode=False).encode("ascii")
    if parts[0]["Content-Transfer-Encoding"] == "quoted-printable":
        assert all(len(l) <= 76 for l in body.split(b"\r\n")), name + ": line too long"
        assert qp_decode(body) == page, name + ": page bytes differ"
        assert parts[0].get_payload(decode=True) == page, name + ": Python's decoder disagrees"
        assert split_characters(body, page.decode(charset or "gbk"), charset or "gbk"), \
            name + ": no character split by a soft break"
    else:
        assert parts[0].get_payload(decode=True) == page, name + ": page bytes differ"


def split_characters(body, text, charset):
    """True if a soft break falls between the bytes of one character."""
    starts, at = set(), 0
    for ch in text:
        starts.add(at)
        at += len(ch.encode(charset))
    pos = 0
    for piece in body.split(b"=\r\n")[:-1]:
        pos += len(qp_decode(piece))
        if pos not in starts:
            return True
    return False


def check(lines, page, logo, portrait):
    check_pdf("person.pdf", True)
    check_pdf("person-empty.pdf", False)
    check_mht("person.mht", ["text/html", "image/png", "image/jpeg"], page, "gbk")
    for name, charset, _, _, _ in PAGES:
        check_mht(os.path.splitext(name)[0] + ".mht", ["text/html", "image/jpeg"],
                  read(os.path.join(SAMPLES, name)), charset)
    d = docx.Document(os.path.join(HERE, "person.docx"))
    cells = [(r.cells[0].text, r.cells[1].text) for r in d.tables[0].rows]
    assert cells == FIELDS, "person.docx table"
    assert len(d.inline_shapes) == 2
    names = zipfile.ZipFile(os.path.join(HERE, "person.docx")).namelist()
    assert [n for n in names if n.endswith((".png", ".jpg", ".jpeg"))] == \
        ["word/media/image1.png", "word/media/image2.jpg"], names
    assert read(os.path.join(HERE, "person-utf16.txt")).decode("utf-16").splitlines() == lines
    assert Image.open(io.BytesIO(logo)).size == (60, 20)
    assert Image.open(io.BytesIO(portrait)).size == (90, 120)


# ---------------------------------------------------------------- main

def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    lines = text_lines()
    logo, portrait = make_logo(), make_portrait()
    write("logo.png", logo)
    write("portrait.jpg", portrait)
    write_texts(lines)
    write_docx(logo, portrait)
    write_pdf(lines)
    write_empty_pdf()
    page = person_page()
    write_person_mht(page, logo, portrait)
    export_doc()
    write_page_mhts(portrait)
    check(lines, page, logo, portrait)
    return 0


if __name__ == "__main__":
    sys.exit(main())
