#!/usr/bin/env python3
"""Reference model of the resume analyser, used to produce the expected
listings (<sample>.expected.txt) of the sample resumes in this directory.

    python3 emulate.py [--xml DIR] [--check] [sample ...]

Without sample arguments every *.html, *.htm and *.doc file of this directory
is analysed.  The rule files are read from appdata/xml of the source tree
(or from --xml DIR).  For each sample the listing is written next to it as
<sample>.expected.txt (UTF-8, lines ended by "\\n").  --check compares instead
of writing and exits with 1 on any difference.

What the model does, step by step:

* Text: the file bytes are decoded strictly as UTF-8; if that works and the
  text, trimmed of characters <= U+0020 at both ends, has at least 500 UTF-16
  code units, the untrimmed UTF-8 text is used.  Otherwise the bytes are read
  again: a byte-order mark selects UTF-8 / UTF-16LE / UTF-16BE, without one
  they are decoded as GBK (the ANSI code page of a Chinese system).  The text
  ends at its first NUL.  ASCII capitals are lowered (nothing else),
  "&nbsp;" is deleted, CR and LF are removed.  Searches run on that text
  followed by "\\r\\n".
* Patterns are lowered the same way before use.  The engine is PCRE in UTF
  mode with "any" newline convention: "." matches no CR, LF, VT, FF, NEL,
  U+2028 or U+2029.  This model rewrites every "." outside a character class
  accordingly, so that Python's re behaves the same on these inputs.
  Constructs whose meaning differs between the two engines (\\d \\s \\w \\b,
  ^ and $ outside classes, Python-only group syntax) are refused.
* Empty matches never count in the real engine (it retries for a non-empty
  one).  The model does not imitate that retry; it stops with an error if a
  pattern produces an empty match, so every shipped pattern must consume at
  least one character.
* index.xml: first row whose pattern is found chooses the rule set.  Group
  file rows in order: first match of sectionExp is the section; groupExp
  splits it (no groupExp: one piece); pieces from itemStartGroup on are
  used; each item's first match in the piece gives the value (valueTag <= 0:
  whole match, n: group n, empty when absent), trimmed.
* Listing: kinds in the order 0,1,2,3,4,5,6,9,8,7,10,11, each a heading
  (kind name + 54 "-", "证书" + 58 "-") followed by "<field>value" lines.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_XML = os.path.normpath(os.path.join(HERE, '..', '..', '..', 'appdata', 'xml'))

KIND_NAMES = {0: '基本信息', 1: '期望工作', 2: '教育经历', 3: '工作经历', 4: '项目经历',
              5: '培训经历', 6: '语言水平', 7: '计算机水平', 8: '社会实践', 9: '社会关系',
              10: '专业技能', 11: '证书'}
LISTING_ORDER = [0, 1, 2, 3, 4, 5, 6, 9, 8, 7, 10, 11]

NS_S = 'uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'
NS_RS = 'urn:schemas-microsoft-com:rowset'
NS_Z = '#RowsetSchema'

BLANKS = ''.join(chr(i) for i in range(33))
NOT_NEWLINE = '[^\\r\\n\\x0b\\x0c\\x85\\u2028\\u2029]'


class RuleError(Exception):
    pass


def lower_ascii(text):
    return ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in text)


def trim(text):
    return text.strip(BLANKS)


def utf16_len(text):
    return sum(2 if ord(c) > 0xFFFF else 1 for c in text)


# ---------------------------------------------------------------- text

def prepare_text(path):
    data = open(path, 'rb').read()
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError:
        text = ''
    if utf16_len(trim(text)) < 500:
        if data.startswith(b'\xef\xbb\xbf'):
            text = data[3:].decode('utf-8', errors='replace')
        elif data.startswith(b'\xff\xfe'):
            text = data[2:].decode('utf-16-le', errors='replace')
        elif data.startswith(b'\xfe\xff'):
            text = data[2:].decode('utf-16-be', errors='replace')
        else:
            text = data.decode('gbk', errors='replace')
    nul = text.find('\0')
    if nul >= 0:
        text = text[:nul]
    text = lower_ascii(text)
    text = text.replace('&nbsp;', '')
    text = text.replace('\r', '').replace('\n', '')
    odd = set(text) & set('\x0b\x0c\x85\u2028\u2029')
    if odd:
        # "." would behave differently in the two engines on these
        raise RuleError('%s: text holds line-break characters %r' % (path, odd))
    return text


# ---------------------------------------------------------------- patterns

def translate(pattern):
    """Lower the pattern and make Python's re treat it as PCRE would."""
    p = lower_ascii(pattern)
    out = []
    i, n = 0, len(p)
    in_class = False
    while i < n:
        c = p[i]
        if c == '\\':
            if i + 1 >= n:
                raise RuleError('pattern ends with a backslash: %r' % pattern)
            e = p[i + 1]
            if e in 'dswb':
                raise RuleError('\\%s differs between the engines, use an explicit class: %r' % (e, pattern))
            out.append(p[i:i + 2])
            i += 2
            continue
        if in_class:
            if c == ']' and not class_start:
                in_class = False
            if c != '^' or not class_start:
                class_start = False
            out.append(c)
        else:
            if c == '[':
                in_class = True
                class_start = True
                out.append(c)
            elif c == '.':
                out.append(NOT_NEWLINE)
            elif c in '^$':
                raise RuleError('%s outside a class is not used in rules: %r' % (c, pattern))
            elif c == '(' and p.startswith('(?p', i):
                raise RuleError('Python-only group syntax: %r' % pattern)
            else:
                out.append(c)
        i += 1
    return re.compile(''.join(out))


def search(pattern, subject):
    if pattern == '':
        raise RuleError('empty pattern')
    m = translate(pattern).search(subject)
    if m is not None and m.end() == m.start():
        raise RuleError('pattern gives an empty match: %r' % pattern)
    return m


def split(pattern, subject):
    rx = translate(pattern)
    pieces, last = [], 0
    for m in rx.finditer(subject):
        if m.end() == m.start():
            raise RuleError('pattern gives an empty match: %r' % pattern)
        pieces.append(subject[last:m.start()])
        last = m.end()
    pieces.append(subject[last:])
    return pieces


def group_text(m, n):
    if n <= 0:
        return m.group(0)
    if n > (m.re.groups):
        return ''
    return m.group(n) or ''


# ---------------------------------------------------------------- record sets

def load_recordset(path):
    """Rows of a record-set XML file as dicts keyed by lowered column name."""
    root = ET.parse(path).getroot()
    cols = []
    for at in root.iter('{%s}AttributeType' % NS_S):
        real = at.get('{%s}name' % NS_RS) or at.get('name')
        cols.append((at.get('name'), real.lower()))
    rows = []
    data = root.find('{%s}data' % NS_RS)
    if data is not None:
        for row in data.iter('{%s}row' % NS_Z):
            d = {}
            for attr, real in cols:
                d[real] = row.get(attr)
            rows.append(d)
    return rows


def col_text(row, name):
    v = row.get(name.lower())
    return '' if v is None else v


def col_int(row, name):
    v = row.get(name.lower())
    return 0 if v in (None, '') else int(v)


# ---------------------------------------------------------------- analysis

def analyse(sample, xml_dir):
    subject = prepare_text(sample) + '\r\n'
    chosen = None
    for row in load_recordset(os.path.join(xml_dir, 'index.xml')):
        code = lower_ascii(col_text(row, 'codeExp'))
        if code and search(code, subject):
            chosen = row
            break
    if chosen is None or not col_text(chosen, 'fileName'):
        raise RuleError('%s: no rule set recognises it' % sample)
    stem = col_text(chosen, 'fileName')
    groups = load_recordset(os.path.join(xml_dir, stem + '_组.xml'))
    items = load_recordset(os.path.join(xml_dir, stem + '_项.xml'))
    results = {k: [] for k in KIND_NAMES}
    for g in groups:
        m = search(col_text(g, 'sectionExp'), subject)
        if m is None:
            continue
        kind = col_int(g, 'type')
        if kind not in KIND_NAMES:
            continue
        section = m.group(0)
        gitems = [it for it in items if col_int(it, 'groupId') == col_int(g, 'id')]
        group_exp = lower_ascii(col_text(g, 'groupExp'))
        pieces = split(group_exp, section) if group_exp else [section]
        used = pieces[col_int(g, 'itemStartGroup'):] if col_int(g, 'itemStartGroup') >= 0 else pieces
        rows = results[kind]
        if kind == 0:
            if not rows:
                rows.append([])
            if len(used) > 1:
                print('warning: %s: base group %r gives %d pieces' % (sample, col_text(g, 'name'), len(used)))
            targets = [rows[0]] * len(used)
        else:
            if rows:
                print('warning: %s: kind %d filled by more than one group' % (sample, kind))
            targets = []
            for _ in used:
                rows.append([])
                targets.append(rows[-1])
        for piece, row in zip(used, targets):
            for it in gitems:
                im = search(col_text(it, 'regExp'), piece)
                value = '' if im is None else trim(group_text(im, col_int(it, 'valueTag')))
                row.append((col_text(it, 'fieldName'), value))
    return col_text(chosen, 'title'), stem, results


def listing(results):
    lines = []
    for kind in LISTING_ORDER:
        lines.append(KIND_NAMES[kind] + '-' * (58 if kind == 11 else 54))
        for row in results[kind]:
            for field, value in row:
                lines.append('<' + field + '>' + value)
    return '\n'.join(lines) + '\n'


def main(argv):
    xml_dir = DEFAULT_XML
    check = False
    samples = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == '--xml':
            xml_dir = args.pop(0)
        elif a == '--check':
            check = True
        else:
            samples.append(a)
    if not samples:
        samples = sorted(os.path.join(HERE, f) for f in os.listdir(HERE)
                         if f.lower().endswith(('.html', '.htm', '.doc')))
    status = 0
    for sample in samples:
        title, stem, results = analyse(sample, xml_dir)
        text = listing(results)
        target = sample + '.expected.txt'
        empty = [f for k in (0, 2, 3, 6) for row in results[k] for f, v in row
                 if not v and f != 'remark']
        print('%s: rule set %s (%s); rows: edu %d, work %d, language %d%s' % (
            os.path.basename(sample), stem, title, len(results[2]), len(results[3]),
            len(results[6]), '; EMPTY: ' + ', '.join(empty) if empty else ''))
        if check:
            old = open(target, encoding='utf-8').read() if os.path.exists(target) else None
            if old != text:
                print('  differs from', os.path.basename(target))
                status = 1
        else:
            with open(target, 'w', encoding='utf-8', newline='\n') as f:
                f.write(text)
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
