#!/usr/bin/env python3
"""Makes a folder of mixed resume files for resume_bench: the fixture forms of
tests/data/resumes/forms as they are, and each text form grown to about 300 KB
by repeating its work-history lines (a long career, the worst a clerk meets).

    python3 bench/make_resume_folder.py OUTDIR
"""
import base64
import io
import pathlib
import shutil
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
FORMS = ROOT / "tests/data/resumes/forms"
SIZE = 300 * 1024
LINE = "2016.07 - 2019.04  云溪明达会计师事务所  审计助理"


def grown(text, line, size=SIZE):
    """text with copies of line after its first occurrence, to about size bytes."""
    at = text.index(line) + len(line)
    unit = text[text.rfind("\n", 0, text.index(line)) + 1:at] + "\n"
    copies = max(1, (size - len(text.encode("utf-8"))) // len(unit.encode("utf-8")))
    return text[:at] + "\n" + unit * copies + text[at:]


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name in ("person-gbk.txt", "person-utf8.txt", "person.docx", "person.pdf", "person.mht",
                 "person-export.doc", "div.mht", "table.mht"):
        shutil.copy(FORMS / name, out / name)
    for name in ("div.html", "table.html", "word.doc"):
        shutil.copy(FORMS.parent / name, out / name)

    text = (FORMS / "person-utf8.txt").read_text(encoding="utf-8-sig")
    (out / "big.txt").write_text(grown(text, LINE), encoding="utf-8")

    page = (FORMS / "person-export.doc").read_text(encoding="utf-8")
    row = '<p class="row">' + LINE + "</p>"
    big_page = grown(page.replace(row, row + "\n"), row)
    (out / "big.html").write_text(big_page, encoding="utf-8")

    body = base64.encodebytes(big_page.encode("utf-8")).decode("ascii").replace("\n", "\r\n")
    (out / "big.mht").write_bytes((
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"bench\"; type=\"text/html\"\r\n\r\n"
        "--bench\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + body + "\r\n--bench--\r\n").encode("ascii"))

    with zipfile.ZipFile(FORMS / "person.docx") as src, zipfile.ZipFile(out / "big.docx", "w",
                                                                         zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item)
            if item.filename == "word/document.xml":
                xml = data.decode("utf-8")
                para = xml[xml.rfind("<w:p>", 0, xml.index(LINE)) if "<w:p>" in xml else xml.rfind("<w:p ", 0, xml.index(LINE)):]
                para = para[:para.index("</w:p>") + len("</w:p>")]
                copies = max(1, (SIZE - len(data)) // len(para.encode("utf-8")))
                xml = xml.replace(para, para * copies, 1)
                data = xml.encode("utf-8")
            dst.writestr(item, data)
    print(out)


if __name__ == "__main__":
    main()
