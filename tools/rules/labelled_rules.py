#!/usr/bin/env python3
"""Writes appdata/xml/labelled_组.xml, labelled_项.xml and the last index.xml row
(the generic rule set for labelled resumes, 通用简历) from readable parts.

    python3 tools/rules/labelled_rules.py [XMLDIR]

The rule files are ordinary rule files: a clerk may extend them by hand. This
script is for whoever changes the patterns wholesale; run
tests/data/resumes/emulate.py --check and the resume tests afterwards."""
import os, sys

XML = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'appdata', 'xml')

B = '[ \\t　]'                                   # a blank: space, tab, ideographic space
NB = '(?<![ \\t　])'                              # the first blank of a run
START = '(?<![^\\r\\n])'                          # the start of a piece
YEARS = ('(?:[0-9]{1,2}(?![0-9])|[一二三四五六七八九十两]{1,3})' + B + '*+(?:[-~～至到]' + B +
         '*+(?:[0-9]{1,2}|[一二三四五六七八九十两]{1,3})' + B + '*+)?年')

# ---- section headings: the whole text of an element, maybe numbered or marked
# (every run of blanks is taken whole, so that a long run is never split two ways)
DECO = '(?:(?:(?:[一二三四五六七八九十]{1,3}|[0-9]{1,2})[、.．]|[■□●○◆◇★☆▶►▌▍|【\\[〖「]++)' + B + '*+)?'
DECO2 = ('(?:' + B + '*+[】\\]〗」])?(?:' + B + '*+(?:[/|｜]' + B + '*+)?[a-z]++(?: [a-z]++){0,5})?')
NOT_LABEL = '(?!' + B + '*+[：:]?(?:<[^<>]*>|' + B + ')*+(?:' + YEARS + '|无|暂无|应届))'
EDU = '教育经历|教育背景|学习经历|教育情况'
WORK = '工作经历|工作履历|职业经历|工作经验' + NOT_LABEL
LANG = '语言能力|语言水平|外语能力|外语水平'
OTHER = ('实习经历|实践经历|社会实践|校园经历|项目经历|项目经验|培训经历|培训经验|专业技能|职业技能|技能特长|个人技能|'
         '计算机能力|计算机水平|资格证书|所获证书|获得证书|技能证书|获奖情况|获奖经历|荣誉奖项|自我评价|自我介绍|个人评价|'
         '求职意向|期望工作|基本信息|个人信息|个人资料|兴趣爱好|附加信息')
def head(words):
    return B + '*+' + DECO + '(?:' + words + ')' + DECO2 + B + '*+(?:[：:]' + B + '*+)?<'
ALL = '|'.join([EDU, WORK, LANG, OTHER])
HEADING = head(ALL)
def section(words):
    return '>' + head(words) + '(?:[^>]++|>(?!' + HEADING + '))*+'

# ---- label/value
PRE = '(?:>|[|｜]|' + NB + B + ')' + B + '*+'      # a label starts an element or follows a blank
INLC = '<(?!/?(?:t[rdh]|p|div|li|br|h[1-6]|table|tbody|ul|ol)(?![a-z0-9]))[^<>]*>' + B + '*+'
NOTTAB = '<(?!/?t[rdh](?![a-z])|/?table(?![a-z]))[^<>]*>' + B + '*+'
CELL = '(?:' + NOTTAB + ')*+</t[dh]>' + B + '*+<t[dh](?![a-z])[^<>]*>' + B + '*+(?:' + NOTTAB + ')*+'
SEP = B + '*+(?:[：:]' + B + '*+(?:' + INLC + ')*+(?:' + CELL + ')?|' + CELL + ')'
# a value ends at a tag, at the line's end, at two blanks, or at a blank before another "label："
WORDCH = '[^<\\r\\n \\t　]'
VALUE = ('([^<> \\t　\\r\\n](?:' + WORDCH + '|' + B + '(?=' + WORDCH + ')(?![^<> \\t　\\r\\n：:]{1,8}[：:]))*+)')
# a text ends at a tag or at the line's end
TEXT = '([^<> \\t　\\r\\n](?:' + WORDCH + '|' + B + '++(?=' + WORDCH + '))*+)'

def label(words):
    return PRE + '(?:' + words + ')' + SEP + VALUE

base = [
    ('name', label('姓' + B + '*+名'), 1),
    ('sexName', label('性' + B + '*+别'), 1),
    ('birthday', label('出生日期|出生年月日|出生年月|生' + B + '*+日'), 1),
    ('mobile', label('手机号码|手机号|手' + B + '*+机|移动电话|联系电话'), 1),
    ('email', label('电子邮件|电子邮箱|邮' + B + '*+箱|e-mail|email'), 1),
    ('inhabit', label('现居住地|居住地|现居地|现住址|住' + B + '*+址'), 1),
    ('degreeName', label('最高学历|学' + B + '*+历'), 1),
    ('graduatedFrom', label('毕业院校|毕业学校'), 1),
    ('major', label('所学专业|专' + B + '*+业'), 1),
    # 工作经验 is also a section heading: as a label its value must be a number of years
    ('serviceYearName', PRE + '(?:工作年限|(工作经验))' + SEP + '(?(1)(?=' + YEARS + '))' + VALUE, 2),
    ('selfEvaluation', PRE + '(?:自我评价|自我介绍|个人评价)' + B + '*+(?:[：:]|(?=<))' + B +
     '*+(?:<[^<>]*>' + B + '*+)*+(?!' + HEADING + ')' + TEXT, 1),
]

# ---- dated lines: "start - end  field  field ..."
DATE = ('[0-9]{4}(?:[./-][0-9]{1,2}(?![0-9])(?:[./-][0-9]{1,2}(?![0-9]))?|年(?:[0-9]{1,2}月(?:[0-9]{1,2}日)?)?)?')
DASH = B + '*+(?:(?:[-–—~～－]++|至(?!今)|到)' + B + '*+)?'
UNTIL = '至今|今|现在|present'
RANGE = DATE + DASH + '(?:' + DATE + '|' + UNTIL + ')'
ROW = '>(?=' + B + '*+' + RANGE + ')'            # the end of the tag in front of a dated line
LINE = START + B + '*+'
INLTAG = '</?(?:td|th|span|b|strong|font|i|em)(?![a-z])[^<>]*>'
FSEP = '(?:[ \\t　|｜：:]|' + INLTAG + ')++'      # between fields: blanks, bars, a colon, cell or inline tags
FIELD = '[^<> \\t　|｜：:\\r\\n]++'
FEND = '(?![^<> \\t　|｜：:\\r\\n])'
DEG = ('(?:全日制|统招|非全日制|在职)?(?:博士研究生|硕士研究生|博士后|博士|硕士|研究生|本科|学士|大专|专科|高职|中专|中技|技校|'
       '高中|职高|初中|mba|emba|mpa|mpacc)(?:学位|学历|生)?')
LINEEND = B + '*+(?:' + INLTAG + B + '*+)*+(?:</?(?:p|br|div|li|tr|h[1-6]|table|ul|ol)(?![a-z0-9])|(?![^\\r\\n]))'

edu = [
    ('fromTime', LINE + '(' + DATE + ')', 1),
    ('endTime', LINE + DATE + DASH + '(' + DATE + '|' + UNTIL + ')', 1),
    ('school', LINE + RANGE + FSEP + '(' + FIELD + ')', 1),
    ('specialty', LINE + RANGE + FSEP + FIELD + FSEP + '(?:' + DEG + FEND + FSEP + ')?(?!' + DEG + FEND + ')(' + FIELD + ')', 1),
    ('degree', LINE + RANGE + '(?:' + FSEP + FIELD + '){0,8}?' + FSEP + '(' + DEG + ')' + FEND, 1),
]
work = [
    ('company', LINE + RANGE + FSEP + '(' + FIELD + ')', 1),
    ('fromTime', LINE + '(' + DATE + ')', 1),
    ('endTime', LINE + DATE + DASH + '(' + DATE + '|' + UNTIL + ')', 1),
    ('duty', LINE + RANGE + FSEP + FIELD + '(?:' + FSEP + FIELD + '){0,8}?' + FSEP + '(' + FIELD + ')' + LINEEND, 1),
    ('workDesc', '(?:工作内容|工作描述|工作职责|职责描述|主要职责|岗位职责)' + B + '*+[：:]' + B + '*+(?:<[^<>]*>' + B + '*+)*+' + TEXT, 1),
]

# ---- language lines: "英语  熟练"
LNAME = '[一-龥]{1,4}[语文]|普通话|english|japanese|french|german|korean|russian|spanish'
LSEP = '(?:[ \\t　|｜：:，,；;、]|' + INLTAG + ')'
LFIELD = '[^<> \\t　|｜：:，,；;、（(\\r\\n]++'
LEVEL = '精通|熟练|良好|一般|较好|流利|熟悉|掌握|入门|基础|母语|优秀|初级|中级|高级'
LROW = ('<(?:p|br|li|tr|div)(?![a-z0-9])[^<>]*>(?=(?:<(?:span|b|strong|font|i|em|td|th)(?![a-z])[^<>]*>|' + B +
        ')*+(?:' + LNAME + '))')
LHEAD = START + '(?:<[^<>]*>|' + B + ')*+'
lang = [
    ('language', LHEAD + '(' + LNAME + ')', 1),
    ('degree', LHEAD + '(?:' + LNAME + ')(?:' + B + '*+[（(][^）)<]*+[）)])?' + LSEP + '*+(?:(?:' + LFIELD +
     LSEP + '++){1,6}?(?=' + LEVEL + '))?(' + LFIELD + ')', 1),
]

groups = [
    (1, '基本信息', 0, '[^\\r\\n]++', '', 0),
    (2, '教育经历', 2, section(EDU), ROW, 1),
    (3, '工作经历', 3, section(WORK), ROW, 1),
    (4, '语言能力', 6, section(LANG), LROW, 1),
]
items = [(1, f) for f in base] + [(2, f) for f in edu] + [(3, f) for f in work] + [(4, f) for f in lang]

# recognition: a 姓名 label, or an education heading and a work heading (short element texts)
def brief(words):
    return B + '*+[^<>]{0,4}?(?:' + words + ')[^<>]{0,12}<'
codeExp = ('(?:>|' + NB + B + ')' + B + '*+姓' + B + '*+名' + B + '*+(?:[：:]|(?:' + NOTTAB + ')*+</t[dh]>)'
           '|>' + brief(EDU) + '(?:[^>]*+>(?!' + brief(EDU) + '))*?' + brief(WORK) +
           '|>' + brief(WORK) + '(?:[^>]*+>(?!' + brief(WORK) + '))*?' + brief(EDU))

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
