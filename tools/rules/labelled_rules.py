#!/usr/bin/env python3
"""Writes appdata/xml/labelled_组.xml, labelled_项.xml and the last index.xml row
(the generic rule set for labelled resumes, 通用简历) from readable parts.

    python3 tools/rules/labelled_rules.py [XMLDIR]

The rule files are ordinary rule files: a clerk may extend them by hand. This
script is for whoever changes the patterns wholesale; run
tests/data/resumes/emulate.py --check and the resume tests afterwards.

Speed. The analyser lowers an item's pattern and looks it up at every search, and
it searches each row item once per row, so in a long career the row items cost by
their length: they are kept short. A search that fails tries every place its first
character allows, so patterns begin with something rare: a label with its own
characters (what stands in front is checked by a look-behind), a row item at the
start of its row (where it either matches or gives up), and a section passes most
tags of its body without trying the heading words. Each pattern gives what its
plain form (front, label, separator, value; a row item anchored at its row's start)
gives; the comments below say why. Python's re reads them as PCRE2 does, so
tests/data/resumes/emulate.py can run them too."""
import os, sys

XML = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'appdata', 'xml')

B = '[ \\t　]'                                   # a blank: space, tab, ideographic space
YEARS = ('(?:[0-9]{1,2}(?![0-9])|[一二三四五六七八九十两]{1,3})' + B + '*+(?:[-~～至到]' + B +
         '*+(?:[0-9]{1,2}|[一二三四五六七八九十两]{1,3})' + B + '*+)?年')


def words(ws, tails=None):
    """An alternation of words, their common beginnings written once. No word may
    begin another, so at most one can match at a place and their order does not count.
    tails: a pattern that must follow a word."""
    tails = tails or {}
    for a in ws:
        assert not any(b != a and b.startswith(a) for b in ws), a
    out, seen = [], []
    for w in ws:
        if w[0] in seen:
            continue
        seen.append(w[0])
        same = [v for v in ws if v[0] == w[0]]
        if len(same) == 1:
            out.append(w + tails.get(w, ''))
            continue
        n = 1
        while all(len(v) > n and v[n] == same[0][n] for v in same):
            n += 1
        out.append(w[:n] + '(?:' + words([v[n:] for v in same], {v[n:]: tails[v] for v in same if v in tails}) + ')')
    return '|'.join(out)


# ---- section headings: the whole text of an element, maybe numbered or marked
# (every run of blanks is taken whole, so that a long run is never split two ways)
DECO = '(?:(?:(?:[一二三四五六七八九十]{1,3}|[0-9]{1,2})[、.．]|[■□●○◆◇★☆▶►▌▍|【\\[〖「]++)' + B + '*+)?'
DECO2 = ('(?:' + B + '*+[】\\]〗」])?(?:' + B + '*+(?:[/|｜]' + B + '*+)?[a-z]++(?: [a-z]++){0,5})?')
NOT_LABEL = '(?!' + B + '*+[：:]?(?:<[^<>]*>|' + B + ')*+(?:' + YEARS + '|无|暂无|应届))'
EDU = ['教育经历', '教育背景', '学习经历', '教育情况']
WORK = ['工作经历', '工作履历', '职业经历', '工作经验']
WORK_TAILS = {'工作经验': NOT_LABEL}             # 工作经验 is a label too: "工作经验：5年" is no heading
LANG = ['语言能力', '语言水平', '外语能力', '外语水平']
OTHER = ['实习经历', '实践经历', '社会实践', '校园经历', '项目经历', '项目经验', '培训经历', '培训经验', '专业技能',
         '职业技能', '技能特长', '个人技能', '计算机能力', '计算机水平', '资格证书', '所获证书', '获得证书', '技能证书',
         '获奖情况', '获奖经历', '荣誉奖项', '自我评价', '自我介绍', '个人评价', '求职意向', '期望工作', '基本信息',
         '个人信息', '个人资料', '兴趣爱好', '附加信息']
def head(alternation):
    return B + '*+' + DECO + '(?:' + alternation + ')' + DECO2 + B + '*+(?:[：:]' + B + '*+)?<'
HEADING = head(words(EDU + WORK + LANG + OTHER, WORK_TAILS))
def section(alternation):
    # a heading never starts with "<": a ">" followed by one is passed without trying the words
    return '>' + head(alternation) + '(?:[^>]++|>(?=<)|>(?!' + HEADING + '))*+'

# ---- label/value
# A label starts an element or follows a bar or a blank: "(> or bar or the first blank of a
# run) blanks label" holds exactly when the character in front of the label is one of FRONT.
# Most labels are found by a key, characters of their own that the search looks for first;
# FRONT and the label's characters before the key are checked behind it. A match then starts
# at the key, a few characters into the label. No label can begin inside another (the
# character in front of it would be a label character, not FRONT), so the first label found
# is still the first in the text; labels with the same first character share a key and keep
# their order.
FRONT = '[>|｜ \\t　]'
def key(k, *forms):
    """The labels before + k + after for each (before, after), found by k."""
    alts = ['(?<=' + FRONT + before + k + ')' + after for before, after in forms]
    return k + (alts[0] if len(alts) == 1 else '(?:' + '|'.join(alts) + ')')
INLC = '<(?!/?(?:t[rdh]|p|div|li|br|h[1-6]|table|tbody|ul|ol)(?![a-z0-9]))[^<>]*>' + B + '*+'
NOTTAB = '<(?!/?t(?:[rdh]|able)(?![a-z]))[^<>]*>' + B + '*+'
CELL = '(?:' + NOTTAB + ')*+</t[dh]>' + B + '*+<t[dh](?![a-z])[^<>]*>' + B + '*+(?:' + NOTTAB + ')*+'
# a colon (then inline tags, maybe a cell boundary), or a cell boundary
# (which begins with "<"; without one the value, which cannot begin with "<", fails)
SEP = B + '*+(?:[：:]' + B + '*+(?:' + INLC + ')*+|(?=<))(?:' + CELL + ')?'
# a value ends at a tag, at the line's end, at two blanks, or at a blank before another "label："
WORDCH = '[^<\\r\\n \\t　]'
VALUE = ('([^<> \\t　\\r\\n](?:(?:' + B + '(?![^<> \\t　\\r\\n：:]{1,8}[：:]))?' + WORDCH + ')*+)')
# a text ends at a tag or at the line's end
TEXT = '([^<> \\t　\\r\\n](?:' + B + '*+' + WORDCH + ')*+)'

def label(*keys):
    return '(?:' + '|'.join(keys) + ')' + SEP + VALUE

base = [
    ('name', label(key('姓', ('', B + '*+名'))), 1),
    ('sexName', label(key('性', ('', B + '*+别'))), 1),
    ('birthday', label(key('生', ('出', '(?:日期|年月日|年月)'), ('', B + '*+日'))), 1),
    ('mobile', label(key('手', ('', '(?:机号码?|' + B + '*+机)')), key('电话', ('移动', ''), ('联系', ''))), 1),
    ('email', label(key('邮', ('电子', '[件箱]'), ('', B + '*+箱')), key('mail', ('e-', ''), ('e', ''))), 1),
    # 居 and 住 are common in Chinese text: these labels are found by the character in front
    ('inhabit', FRONT + '(?:现(?:居住地|居地|住址)|居住地|住' + B + '*+址)' + SEP + VALUE, 1),
    ('degreeName', label(key('学', ('最高', '历'), ('', B + '*+历'))), 1),
    ('graduatedFrom', label(key('毕', ('', '业[院学]校'))), 1),
    ('major', label(key('专', ('所学', '业'), ('', B + '*+业'))), 1),
    # 工作经验 is also a section heading: as a label its value must be a number of years
    ('serviceYearName', key('工作', ('', '(?:年限|(经验))')) + SEP + '(?(1)(?=' + YEARS + '))' + VALUE, 2),
    ('selfEvaluation', '(?:' + key('自我', ('', '(?:评价|介绍)')) + '|' + key('个人', ('', '评价')) + ')' + B +
     '*+(?:[：:]|(?=<))' + B + '*+(?:<[^<>]*>' + B + '*+)*+(?!' + HEADING + ')' + TEXT, 1),
]

# ---- dated lines: "start - end  field  field ..."
DATE = '[0-9]{4}(?:(?:[./-][0-9]{1,2}(?![0-9])){1,2}|年(?:[0-9]{1,2}月(?:[0-9]{1,2}日)?)?)?'
DASH = B + '*+(?:(?:[-–—~～－]++|至(?!今)|到)' + B + '*+)?'
UNTIL = '至?今|现在|present'
# the end of the tag in front of a dated line (only whether a range starts there counts, so the
# end date is not written out)
ROW = '>(?=' + B + '*+' + DATE + DASH + '(?:[0-9]{4}|' + UNTIL + '))'
# A row (a piece after the first) therefore starts with blanks and a date range "DATE DASH
# (DATE or UNTIL)". Its first date is the first in the row. As a dash and UNTIL cannot start
# it, the range is also what DATES takes (with an empty first dash), where the date is written
# once. A row item that needs more than the range either matches at the row's start or takes
# its first character (OR_NONE, a blank or a digit) and gives no value.
# (A row holds no line break but the CR LF ending the text: the analyser joins the lines.)
DATES = '(?:' + DASH + '(?:' + DATE + '|' + UNTIL + ')){2}'
OR_NONE = '|[^<]'
INLTAG = '</?(?:t[dh]|span|b|strong|font|i|em)(?![a-z])[^<>]*>'
FSEP = '(?:[ \\t　|｜：:]|' + INLTAG + ')++'      # between fields: blanks, bars, a colon, cell or inline tags
FIELD = '[^<> \\t　|｜：:\\r\\n]++'
FEND = '(?![^<> \\t　|｜：:\\r\\n])'
DEG = ('(?:非?全日制|统招|在职)?(?:博士(?:研究生|后)?|硕士(?:研究生)?|研究生|本科|学士|大专|专科|高[职中]|中[专技]|'
       '技校|职高|初中|e?mba|mpa(?:cc)?)(?:学[位历]|生)?')   # only ever matched as a whole field
LINEEND = '(?:' + B + '|' + INLTAG + ')*+(?:</?(?:p|br|div|li|tr|h[1-6]|table|ul|ol)(?![a-z0-9])|(?![^\\r\\n]))'
LEAD = DATES + FSEP                              # the range and the separator after it

edu = [
    ('fromTime', DATE, 0),
    ('endTime', '(?:' + DASH + '(' + DATE + '|' + UNTIL + ')){2}', 1),
    ('school', LEAD + '(' + FIELD + ')' + OR_NONE, 1),
    ('specialty', LEAD + FIELD + FSEP + '(?:' + DEG + FEND + FSEP + ')?(?!' + DEG + FEND + ')(' + FIELD + ')' + OR_NONE, 1),
    ('degree', LEAD + '(?:' + FIELD + FSEP + '){0,8}?(' + DEG + ')' + FEND + OR_NONE, 1),
]
work = [
    ('company', LEAD + '(' + FIELD + ')' + OR_NONE, 1),
    ('fromTime', DATE, 0),
    ('endTime', '(?:' + DASH + '(' + DATE + '|' + UNTIL + ')){2}', 1),
    ('duty', DATES + '(?:' + FSEP + '(' + FIELD + ')){2,10}?' + LINEEND + OR_NONE, 1),
    # found by 作 位 主 责 (the characters before them checked behind), less common in Chinese
    # text than 工 and 职; of two labels that overlap only the later can be followed by a colon
    ('workDesc', '(?:作(?<=工作)(?:内容|描述|职责)|位(?<=岗位)职责|主要职责|责(?<=职责)描述)' + B + '*+[：:]' + B + '*+(?:<[^<>]*>' + B + '*+)*+' + TEXT, 1),
]

# ---- language lines: "英语  熟练"
LNAME = '[一-龥]{1,4}[语文]|普通话|english|japanese|french|german|korean|russian|spanish'
LSEP = '(?:[ \\t　|｜：:，,；;、]|' + INLTAG + ')'
LFIELD = '[^<> \\t　|｜：:，,；;、（(\\r\\n]++'
LEVEL = '精通|熟练|良好|一般|较好|流利|熟悉|掌握|入门|基础|母语|优秀|初级|中级|高级'
LROW = ('<(?:p|br|li|tr|div)(?![a-z0-9])[^<>]*>(?=(?:<(?:span|b|strong|font|i|em|td|th)(?![a-z])[^<>]*>|' + B +
        ')*+(?:' + LNAME + '))')
# a language row starts with tags or blanks and the language's name (so never with ">"): the
# name is found there, and the level either there or nowhere
LHEAD = '(?:<[^<>]*>|' + B + ')*+'
lang = [
    ('language', LHEAD + '(' + LNAME + ')', 1),
    ('degree', LHEAD + '(?:' + LNAME + ')(?:' + B + '*+[（(][^）)<]*+[）)])?' + LSEP + '*+(?:(?:' + LFIELD +
     LSEP + '++){1,6}?(?=' + LEVEL + '))?(' + LFIELD + ')|[^>]', 1),
]

groups = [
    (1, '基本信息', 0, '[^\\r\\n]++', '', 0),
    (2, '教育经历', 2, section(words(EDU)), ROW, 1),
    (3, '工作经历', 3, section(words(WORK, WORK_TAILS)), ROW, 1),
    (4, '语言能力', 6, section(words(LANG)), LROW, 1),
]
items = [(1, f) for f in base] + [(2, f) for f in edu] + [(3, f) for f in work] + [(4, f) for f in lang]

# recognition: a 姓名 label, or an education heading and a work heading (short element texts)
def brief(alternation):
    return B + '*+[^<>]{0,4}?(?:' + alternation + ')[^<>]{0,12}<'
E, W = brief(words(EDU)), brief(words(WORK, WORK_TAILS))
codeExp = ('[> \\t　]姓' + B + '*+名' + B + '*+(?:[：:]|(?:' + NOTTAB + ')*+</t[dh]>)'
           '|>(?:' + E + '(?:[^>]*+>(?!' + E + '))*?' + W + '|' + W + '(?:[^>]*+>(?!' + W + '))*?' + E + ')')

def esc(s):
    return (s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
             .replace('"', '&quot;').replace("'", '&apos;'))

def check(p):
    assert p == p.lower(), p
    assert len(p) < 2000, (len(p), p)
    return p

def header(model):
    text = open(os.path.join(XML, model), encoding='utf-8').read()
    return text[:text.index('<rs:data>\n') + len('<rs:data>\n')]

out = header('divlayout_组.xml')
for gid, name, typ, sec, gexp, start in groups:
    out += ("\t<z:row resumeId='4' id='%d' name='%s' type='%d' sectionExp='%s' groupExp='%s' itemStartGroup='%d'/>\n"
            % (gid, name, typ, esc(check(sec)), esc(check(gexp)) if gexp else '', start))
out += '</rs:data>\n</xml>\n'
open(os.path.join(XML, 'labelled_组.xml'), 'w', encoding='utf-8', newline='\n').write(out)

out = header('divlayout_项.xml')
for gid, (field, rx, tag) in items:
    out += "\t<z:row groupId='%d' fieldName='%s' regExp='%s' valueTag='%d'/>\n" % (gid, field, esc(check(rx)), tag)
out += '</rs:data>\n</xml>\n'
open(os.path.join(XML, 'labelled_项.xml'), 'w', encoding='utf-8', newline='\n').write(out)

idx = os.path.join(XML, 'index.xml')
text = open(idx, encoding='utf-8').read()
text = '\n'.join(l for l in text.split('\n') if "fileName='labelled'" not in l)
row = "\t<z:row codeExp='%s' title='通用简历' fileName='labelled'/>\n" % esc(check(codeExp))
text = text.replace('</rs:data>', row + '</rs:data>')
open(idx, 'w', encoding='utf-8', newline='\n').write(text)
print('codeExp', len(codeExp))
for g in groups:
    print('group', g[0], len(g[3]), len(g[4]))
for gid, (f, rx, t) in items:
    print('item', gid, f, len(rx))
