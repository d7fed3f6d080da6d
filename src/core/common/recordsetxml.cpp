// The record-set XML form: a schema of typed columns and one z:row per row.
#include "recordset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "fileutil.h"
#include "textcodec.h"

namespace talvex {

namespace {

// The four namespace URIs the writer binds to the s, dt, rs and z prefixes; the reader matches
// elements and attributes by these URIs, not by prefix, so a file that uses other prefixes still
// loads.
constexpr const char* kNsSchema = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr const char* kNsDataType = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr const char* kNsRowset = "urn:schemas-microsoft-com:rowset";
constexpr const char* kNsRow = "#RowsetSchema";

// The part after the first colon, or all of it when there is none: "z:row" gives "row".
std::string_view LocalName(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The part before the first colon, empty for an unprefixed name; paired with LocalName to resolve
// a qualified name.
std::string_view Prefix(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

// The namespace a prefix is bound to at a node, looked up through its ancestors.
std::string NamespaceOf(pugi::xml_node node, std::string_view prefix) {
    // An empty prefix asks for the default namespace (xmlns), a prefix p for xmlns:p; the nearest
    // element declaring it wins, and an unbound prefix yields an empty string, which matches no
    // namespace constant.
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (n.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute a = n.attribute(attr.c_str()))
            return a.value();
    }
    return {};
}

// True only for an element whose local name matches and whose prefix resolves to ns, so <s:Schema>
// and <foo:Schema> match alike when both prefixes are bound to the schema namespace.
bool Is(pugi::xml_node node, const char* ns, std::string_view local) {
    return node.type() == pugi::node_element && LocalName(node.name()) == local &&
           NamespaceOf(node, Prefix(node.name())) == ns;
}

// An attribute by namespace and local name (unprefixed attributes have no namespace).
pugi::xml_attribute Attr(pugi::xml_node node, const char* ns, std::string_view local) {
    // Walks all attributes rather than looking one up by name, since the prefix a file uses is not
    // known in advance; the first one whose local name and resolved namespace fit is returned,
    // else an empty attribute whose value is an empty string.
    for (pugi::xml_attribute a : node.attributes()) {
        const std::string_view name = a.name();
        if (LocalName(name) != local)
            continue;
        const std::string_view prefix = Prefix(name);
        if (ns == nullptr ? prefix.empty() : (!prefix.empty() && NamespaceOf(node, prefix) == ns))
            return a;
    }
    return {};
}

// Compared in lower case, so "True", "TRUE" and "1" count; a missing attribute has an empty value
// and counts as false.
bool AttrTrue(pugi::xml_attribute a) {
    const std::string v = LowerAscii(a.value());
    return v == "true" || v == "1";
}

struct TTypeName {
    const char* dtType;
    TFieldType type;
    int width;
};

// dt:type names that map straight to a numeric field type, checked before the other names;
// TypeFromSchema does not read the width column.
const TTypeName kIntegerTypes[] = {
    {"i1", TFieldType::ftShortint, 1},   {"ui1", TFieldType::ftByte, 1},
    {"i2", TFieldType::ftSmallint, 2},   {"ui2", TFieldType::ftWord, 2},
    {"int", TFieldType::ftInteger, 4},   {"i4", TFieldType::ftInteger, 4},
    {"ui4", TFieldType::ftLongWord, 4},  {"i8", TFieldType::ftLargeint, 8},
    {"ui8", TFieldType::ftULargeint, 8}, {"r4", TFieldType::ftSingle, 4},
    {"float", TFieldType::ftFloat, 8},   {"r8", TFieldType::ftFloat, 8},
};

// Chooses a field type from a column's dt:type, rs:dbtype and rs:long, compared in lower case. For
// example string with dbtype str and long true gives ftMemo, the same without a dbtype gives
// ftWideMemo, and number with dbtype decimal gives ftBCD. A missing dt:type is read as string; an
// unknown one falls back to ftWideString.
TFieldType TypeFromSchema(const std::string& dtType, const std::string& dbType, bool isLong) {
    const std::string t = LowerAscii(dtType);
    const std::string db = LowerAscii(dbType);
    for (const auto& entry : kIntegerTypes)
        if (t == entry.dtType)
            return entry.type;
    if (t == "string" || t.empty())
        return isLong ? (db == "str" ? TFieldType::ftMemo : TFieldType::ftWideMemo)
                      : (db == "str" ? TFieldType::ftString : TFieldType::ftWideString);
    if (t == "number")
        return db == "currency"                       ? TFieldType::ftCurrency
               : (db == "numeric" || db == "decimal") ? TFieldType::ftBCD
                                                      : TFieldType::ftFloat;
    if (t == "datetime")
        return TFieldType::ftDateTime;
    if (t == "date")
        return TFieldType::ftDate;
    if (t == "time")
        return TFieldType::ftTime;
    if (t == "boolean")
        return TFieldType::ftBoolean;
    if (t == "uuid")
        return TFieldType::ftGuid;
    if (t == "bin.hex" || t == "bin.base64")
        return TFieldType::ftBytes;
    return TFieldType::ftWideString;
}

// Whether a field name can be written as it is as an attribute name: it must start with a letter,
// underscore or a byte from 0x80 up, go on with those or digits, hyphens and dots, and not begin
// with xml in any case. "Amount" passes; "2nd", "unit price" and "XmlText" do not. A colon is
// refused, so a written name is never read back as prefixed.
bool IsXmlName(std::string_view name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        const bool digit = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(letter || (i > 0 && digit)))
            return false;
    }
    if (name.size() >= 3 && LowerAscii(name.substr(0, 3)) == "xml")
        return false;
    return true;
}

// Values in the file form: dates with a "T", booleans as True/False, numbers with ".".
bool ParseStoredValue(const TFieldDef& def, const std::string& text, TVariant& value) {
    // Integer fields of any width are parsed, after trimming, into a 64-bit value; text that is
    // not an integer fails the whole load.
    if (IsIntegerField(def.type)) {
        int64_t n;
        if (!TryParseInteger(Trim(text), n))
            return false;
        value = TVariant(n);
        return true;
    }
    if (IsFloatField(def.type)) {
        double d;
        if (!TryParseFloat(Trim(text), d))
            return false;
        value = TVariant(d);
        return true;
    }
    if (IsDateTimeField(def.type)) {
        TDateTime d;
        std::string t = Trim(text);
        // A time field tries a time first and a date-time field a date-time first; either then
        // tries the other form, so a time stored with a date part, or a date with a time part,
        // still loads.
        if (def.type == TFieldType::ftTime ? !TryParseTime(t, d) : !TryParseDateTime(t, d)) {
            // A time may be written with a date part, and a date with a time part.
            if (!TryParseDateTime(t, d) && !TryParseTime(t, d))
                return false;
        }
        value = TVariant::FromDateTime(d);
        return true;
    }
    // Besides true and false in any case, 1 and -1 read as true and 0 as false; anything else
    // fails.
    if (def.type == TFieldType::ftBoolean) {
        const std::string b = LowerAscii(Trim(text));
        if (b == "true" || b == "1" || b == "-1")
            value = TVariant(true);
        else if (b == "false" || b == "0")
            value = TVariant(false);
        else
            return false;
        return true;
    }
    // All other field types, texts included, keep the attribute's text untrimmed.
    value = TVariant(text);
    return true;
}

// Turns a value into the text ParseStoredValue reads back: date fields as the date alone, time
// fields as the time, date-times as date, "T", time.
std::string StoredText(const TFieldDef& def, const TVariant& value) {
    if (IsDateTimeField(def.type)) {
        const TDateTime d = value.AsDateTime();
        if (def.type == TFieldType::ftDate)
            return FormatDate(d);
        // Milliseconds are written when there are any, so a save and a load keep the value.
        const int ms = DecodeDateTime(d).msec;
        char fraction[8] = "";
        if (ms)
            std::snprintf(fraction, sizeof fraction, ".%03d", ms);
        if (def.type == TFieldType::ftTime)
            return FormatTime(d) + fraction;
        return FormatDate(d) + "T" + FormatTime(d) + fraction;
    }
    if (IsFloatField(def.type))
        return FormatFloat(value.AsFloat());
    // Integers, booleans and texts use the variant's own text form.
    return value.AsString();
}

// Escapes text for an attribute written between single quotes. Newline, carriage return and tab go
// out as character references because an XML reader normalises literal ones in attribute values to
// spaces.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        case '\t':
            out += "&#x9;";
            break;
        case '\0':
            out += "&#xFFFD;"; // no XML reader can hand a NUL back: it shows as replaced, not lost
            break;
        default:
            // Other control bytes become a hex reference without a leading zero: 0x07 gives &#x7;
            // and 0x1B gives &#x1B;. Bytes from 0x80 up are copied unchanged, keeping UTF-8
            // sequences whole.
            if (static_cast<unsigned char>(c) < 0x20) {
                // Outside XML 1.0, but our reader restores it: a value reads back as it went.
                static const char hex[] = "0123456789ABCDEF";
                out += "&#x";
                if (c >= 0x10)
                    out += '1';
                out += hex[c & 0xF];
                out += ';';
                break;
            }
            out += c;
        }
    }
}

struct TSchemaType {
    const char* dtType;
    const char* dbType;
    bool isLong;
    bool fixed;
};

// The writer's side of TypeFromSchema: each listed type maps to the dt:type and rs:dbtype that
// read back to the same type, such as ftCurrency to number with currency. fixed marks the types
// written with rs:fixedlength; a type not listed is written as a plain string.
TSchemaType SchemaTypeOf(TFieldType type) {
    switch (type) {
    case TFieldType::ftShortint:
        return {"i1", nullptr, false, true};
    case TFieldType::ftByte:
        return {"ui1", nullptr, false, true};
    case TFieldType::ftSmallint:
        return {"i2", nullptr, false, true};
    case TFieldType::ftWord:
        return {"ui2", nullptr, false, true};
    case TFieldType::ftInteger:
        return {"int", nullptr, false, true};
    case TFieldType::ftLongWord:
        return {"ui4", nullptr, false, true};
    case TFieldType::ftLargeint:
        return {"i8", nullptr, false, true};
    case TFieldType::ftULargeint:
        return {"ui8", nullptr, false, true};
    case TFieldType::ftSingle:
        return {"r4", nullptr, false, true};
    case TFieldType::ftFloat:
        return {"float", nullptr, false, true};
    case TFieldType::ftCurrency:
        return {"number", "currency", false, true};
    case TFieldType::ftBCD:
        return {"number", "numeric", false, true};
    case TFieldType::ftDate:
        return {"date", nullptr, false, true};
    case TFieldType::ftTime:
        return {"time", nullptr, false, true};
    // TypeFromSchema does not look at the variantdate dbtype; dt:type dateTime alone gives
    // ftDateTime.
    case TFieldType::ftDateTime:
        return {"dateTime", "variantdate", false, true};
    case TFieldType::ftString:
        return {"string", "str", false, false};
    case TFieldType::ftWideString:
        return {"string", nullptr, false, false};
    case TFieldType::ftMemo:
        return {"string", "str", true, false};
    case TFieldType::ftWideMemo:
        return {"string", nullptr, true, false};
    case TFieldType::ftBoolean:
        return {"boolean", nullptr, false, true};
    case TFieldType::ftGuid:
        return {"uuid", nullptr, false, true};
    case TFieldType::ftBytes:
        return {"bin.hex", nullptr, false, false};
    }
    return {"string", nullptr, false, false};
}

} // namespace

// Parses a document into its own fields and rows and hands them to the record set only when
// everything succeeded, which is how a failed load leaves the set unchanged. One reader serves one
// Read call, since its fields and rows are moved out at the end.
class TRecordSetXmlReader {
public:
    using TRow = TRecordSet::TRow;

    bool Read(std::string_view xml, TRecordSet& target) {
        pugi::xml_document doc;
        // parse_doctype keeps a DOCTYPE as a node, so the next loop can find and reject it instead
        // of it passing unseen.
        const pugi::xml_parse_result parsed = doc.load_buffer(
            xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
        if (!parsed)
            return Fail(std::string("not well-formed XML: ") + parsed.description() + " at offset " +
                        std::to_string(parsed.offset));
        for (pugi::xml_node n : doc.children())
            if (n.type() == pugi::node_doctype)
                return Fail("document type declarations are not accepted");
        // The encoding check runs on the raw bytes after a successful parse; either failure stops
        // the load before any schema is read.
        if (!IsValidUtf8(xml))
            return Fail("the file is not UTF-8 text");
        const pugi::xml_node root = doc.document_element();
        // Only the root's local name is checked, not its namespace.
        if (!root || LocalName(root.name()) != "xml")
            return Fail("the root element is not <xml>");

        pugi::xml_node schema, data;
        // When several children match, the last Schema and the last data element are the ones
        // used.
        for (pugi::xml_node child : root.children()) {
            if (Is(child, kNsSchema, "Schema"))
                schema = child;
            else if (Is(child, kNsRowset, "data"))
                data = child;
        }
        if (!schema)
            return Fail("the file has no record-set schema");
        if (!ReadSchema(schema))
            return false;
        // A file without a data element loads as its columns with no rows.
        if (data && !ReadData(data))
            return false;
        // Only here is the target touched; every earlier return leaves it as it was.
        target.ReplaceContents(std::move(FFields), std::move(FRows));
        return true;
    }

    const std::string& Error() const { return FError; }

private:
    bool Fail(std::string message) {
        FError = std::move(message);
        return false;
    }

    // Takes the first ElementType and reads each AttributeType in it as a column; the column's
    // name attribute is the XML name rows use, and rs:name, when present, the field's real name.
    bool ReadSchema(pugi::xml_node schema) {
        pugi::xml_node rowType;
        for (pugi::xml_node child : schema.children())
            if (Is(child, kNsSchema, "ElementType")) {
                rowType = child;
                break;
            }
        if (!rowType)
            return Fail("the schema has no row type");
        struct TColumn {
            long number;
            size_t order;
            std::string xmlName;
            TFieldDef def;
        };
        std::vector<TColumn> columns;
        for (pugi::xml_node col : rowType.children()) {
            if (!Is(col, kNsSchema, "AttributeType"))
                continue;
            TColumn c;
            c.xmlName = col.attribute("name").value();
            if (c.xmlName.empty())
                return Fail("a column of the schema has no name");
            const pugi::xml_attribute realName = Attr(col, kNsRowset, "name");
            c.def.name = realName ? realName.value() : c.xmlName;
            const pugi::xml_attribute number = Attr(col, kNsRowset, "number");
            // A column without rs:number, or with one that does not parse, gets 0 and so sorts
            // ahead of the numbered ones.
            c.number = number ? number.as_int(0) : 0;
            c.order = columns.size();
            // A column is read-only unless rs:write or rs:writeunknown is true, and nullable if
            // rs:nullable or rs:maybenull is true.
            c.def.readOnly =
                !(AttrTrue(Attr(col, kNsRowset, "write")) || AttrTrue(Attr(col, kNsRowset, "writeunknown")));
            c.def.nullable =
                AttrTrue(Attr(col, kNsRowset, "nullable")) || AttrTrue(Attr(col, kNsRowset, "maybenull"));

            // The type sits on a s:datatype child, or on the column itself.
            pugi::xml_node typeNode = col;
            // The last datatype child wins; with none, the type attributes are read from the
            // column itself.
            for (pugi::xml_node t : col.children())
                if (Is(t, kNsSchema, "datatype"))
                    typeNode = t;
            const std::string dtType = Attr(typeNode, kNsDataType, "type").value();
            const std::string dbType = Attr(typeNode, kNsRowset, "dbtype").value();
            const bool isLong = AttrTrue(Attr(typeNode, kNsRowset, "long"));
            c.def.type = TypeFromSchema(dtType, dbType, isLong);
            c.def.size = Attr(typeNode, kNsDataType, "maxLength").as_int(0);
            // A missing maxLength, or one of zero or below, falls back to the type's fixed size.
            if (c.def.size <= 0)
                c.def.size = FixedFieldSize(c.def.type);
            c.def.precision = Attr(typeNode, kNsRowset, "precision").as_int(0);
            c.def.scale = Attr(typeNode, kNsRowset, "scale").as_int(0);
            // A datatype child's own maybenull can only make the column nullable, never take that
            // away.
            if (typeNode != col && AttrTrue(Attr(typeNode, kNsRowset, "maybenull")))
                c.def.nullable = true;
            columns.push_back(std::move(c));
        }
        if (columns.empty())
            return Fail("the schema has no columns");
        // Sorts by rs:number, then by document order: columns numbered 2, none and 1 come out as
        // none, 1, 2.
        std::stable_sort(columns.begin(), columns.end(), [](const TColumn& a, const TColumn& b) {
            return a.number != b.number ? a.number < b.number : a.order < b.order;
        });
        // Real names must differ when case is ignored, as the record set matches them that way;
        // XML names must differ exactly. FXmlNames maps each XML name to its field's index.
        for (TColumn& c : columns) {
            for (const TFieldDef& existing : FFields)
                if (SameTextAscii(existing.name, c.def.name))
                    return Fail("the schema names the column " + c.def.name + " twice");
            if (FXmlNames.count(c.xmlName))
                return Fail("the schema names the column " + c.xmlName + " twice");
            FXmlNames[c.xmlName] = FFields.size();
            FFields.push_back(std::move(c.def));
        }
        return true;
    }

    // Reads one z:row into FRows. Without merge the row starts all null, so a missing attribute
    // means null; with merge the base row is kept and only attributes present overwrite it. Each
    // attribute must name a known column by its XML name, and the first value that does not parse
    // fails the load.
    bool ReadRow(pugi::xml_node rowNode, TRow base, bool merge) {
        TRow row = merge ? std::move(base) : TRow(FFields.size(), TVariant::Null());
        for (pugi::xml_attribute a : rowNode.attributes()) {
            const std::string_view name = a.name();
            // Namespace declarations sit among the attributes and are skipped, as is any attribute
            // whose name starts with xmlns.
            if (name.substr(0, 5) == "xmlns")
                continue;
            const auto it = FXmlNames.find(std::string(name));
            if (it == FXmlNames.end())
                return Fail("a row names the unknown column " + std::string(name));
            const TFieldDef& def = FFields[it->second];
            if (!ParseStoredValue(def, a.value(), row[it->second]))
                return Fail("the value '" + std::string(a.value()) + "' does not fit the column " + def.name);
        }
        FRows.push_back(std::move(row));
        return true;
    }

    // Plain rows and rows inside rs:insert are added in order, an update adds its merged row and
    // deleted rows are dropped; text and comment children are skipped, but any other element fails
    // the load.
    bool ReadData(pugi::xml_node data) {
        for (pugi::xml_node child : data.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (Is(child, kNsRow, "row")) {
                if (!ReadRow(child, {}, false))
                    return false;
            } else if (Is(child, kNsRowset, "insert")) {
                for (pugi::xml_node r : child.children())
                    if (Is(r, kNsRow, "row") && !ReadRow(r, {}, false))
                        return false;
            } else if (Is(child, kNsRowset, "update")) {
                if (!ReadUpdate(child))
                    return false;
            } else if (Is(child, kNsRowset, "delete")) {
                continue; // deleted rows are gone
            } else {
                return Fail(std::string("unexpected element ") + child.name() + " in the data");
            }
        }
        return true;
    }

    // An updated row: the new values over the original ones. The original may be
    // a sibling of the new row or a child of it.
    bool ReadUpdate(pugi::xml_node update) {
        // Finds the new row and the original, which may sit in an rs:original sibling or be nested
        // in the new row; when several are present, the last one found is used.
        pugi::xml_node original, current;
        for (pugi::xml_node n : update.children()) {
            if (Is(n, kNsRowset, "original")) {
                for (pugi::xml_node r : n.children())
                    if (Is(r, kNsRow, "row"))
                        original = r;
            } else if (Is(n, kNsRow, "row")) {
                current = n;
                for (pugi::xml_node inner : n.children())
                    if (Is(inner, kNsRowset, "original"))
                        for (pugi::xml_node r : inner.children())
                            if (Is(r, kNsRow, "row"))
                                original = r;
            }
        }
        if (!current && !original)
            return Fail("an update holds no row");
        // An update with only a new row merges it over an all-null base; one with only an original
        // keeps the original as it was.
        TRow base(FFields.size(), TVariant::Null());
        if (original) {
            // ReadRow always appends, so the original is read into FRows and taken back off the
            // end to serve as the base.
            if (!ReadRow(original, {}, false))
                return false;
            base = std::move(FRows.back());
            FRows.pop_back();
        }
        if (!current) {
            FRows.push_back(std::move(base));
            return true;
        }
        return ReadRow(current, std::move(base), true);
    }

    // The fields, the map from XML name to field index and the rows built up by Read, moved into
    // the target only on success; FError holds the failure's text.
    std::vector<TFieldDef> FFields;
    std::map<std::string, size_t> FXmlNames;
    std::list<TRow> FRows;
    std::string FError;
};

// A fresh reader per call, so nothing of an earlier load carries over; its error becomes the set's
// last error.
bool TRecordSet::LoadFromXml(std::string_view xml) {
    TRecordSetXmlReader reader;
    if (!reader.Read(xml, *this))
        return Fail(reader.Error());
    return true;
}

// Writes the schema, then every row in FRows, whatever the filter lets through, with values in
// field order and attributes in single quotes.
std::string TRecordSet::SaveToXml() const {
    std::string out;
    out += "<xml xmlns:s='";
    out += kNsSchema;
    out += "'\n\txmlns:dt='";
    out += kNsDataType;
    out += "'\n\txmlns:rs='";
    out += kNsRowset;
    out += "'\n\txmlns:z='";
    out += kNsRow;
    out += "'>\n<s:Schema id='RowsetSchema'>\n\t<s:ElementType name='row' content='eltOnly' "
           "rs:updatable='true'>\n";
    // A name that cannot be an XML name is written under a made-up one, which must
    // not clash with a real field's name or the file would not load again.
    std::set<std::string> taken;
    // Names that are already valid XML names are reserved first, so a made-up name never takes one
    // of them.
    for (const TFieldDef& def : FFields)
        if (IsXmlName(def.name))
            taken.insert(def.name);
    std::vector<std::string> xmlNames;
    for (size_t i = 0; i < FFields.size(); ++i) {
        const TFieldDef& def = FFields[i];
        const bool plain = IsXmlName(def.name);
        // A field at index 3 that cannot be an XML name becomes c3, or c3_ when another field is
        // really named c3; its real name then goes in rs:name.
        std::string xmlName = plain ? def.name : "c" + std::to_string(i);
        while (!plain && !taken.insert(xmlName).second)
            xmlName += "_";
        xmlNames.push_back(std::move(xmlName));
        out += "\t\t<s:AttributeType name='";
        AppendEscaped(out, xmlNames.back());
        out += "'";
        if (!plain) {
            out += " rs:name='";
            AppendEscaped(out, def.name);
            out += "'";
        }
        // rs:number is the one-based field order, which the reader sorts by to restore the
        // columns' order.
        out += " rs:number='" + std::to_string(i + 1) + "'";
        if (def.nullable)
            out += " rs:nullable='true'";
        if (!def.readOnly)
            out += " rs:write='true'";
        out += ">\n\t\t\t<s:datatype dt:type='";
        const TSchemaType st = SchemaTypeOf(def.type);
        out += st.dtType;
        out += "'";
        if (st.dbType)
            out += std::string(" rs:dbtype='") + st.dbType + "'";
        // A field with no size writes its type's fixed size; when that is also zero, maxLength is
        // left out.
        const int width = def.size > 0 ? def.size : FixedFieldSize(def.type);
        if (width > 0)
            out += " dt:maxLength='" + std::to_string(width) + "'";
        if (def.type == TFieldType::ftBCD) {
            out += " rs:scale='" + std::to_string(def.scale) + "'";
            out += " rs:precision='" + std::to_string(def.precision) + "'";
        }
        if (st.fixed)
            out += " rs:fixedlength='true'";
        if (st.isLong)
            out += " rs:long='true'";
        if (!def.nullable)
            out += " rs:maybenull='false'";
        out += "/>\n\t\t</s:AttributeType>\n";
    }
    out += "\t\t<s:extends type='rs:rowbase'/>\n\t</s:ElementType>\n</s:Schema>\n<rs:data>\n";
    const auto writeRow = [&](const TRow& row) {
        out += "\t<z:row";
        for (size_t i = 0; i < FFields.size(); ++i) {
            // Empty and null values write no attribute; the reader starts each row as null, so
            // both load back as null.
            if (row[i].IsEmptyOrNull())
                continue;
            out += " ";
            out += xmlNames[i];
            out += "='";
            AppendEscaped(out, StoredText(FFields[i], row[i]));
            out += "'";
        }
        out += "/>\n";
    };
    for (const TPackedRow& row : FRows)
        writeRow(row.Unpack(FFields.size()));
    out += "</rs:data>\n</xml>\n";
    return out;
}

bool TRecordSet::LoadFromFile(const std::string& path) {
    std::string bytes;
    // A read failure's text names only the path; a parse failure carries the reader's own message.
    if (!ReadWholeFile(path, bytes))
        return Fail("cannot read " + path);
    return LoadFromXml(bytes);
}

bool TRecordSet::SaveToFile(const std::string& path) {
    // CheckBrowseMode must succeed before anything is written; on failure its result is returned
    // as it is.
    if (!CheckBrowseMode())
        return false;
    std::string error;
    // The whole document is built in memory first, then handed over with file mode 0644; the
    // writer's error text becomes the last error.
    if (!WriteFileReplacing(path, SaveToXml(), 0644, error))
        return Fail(error);
    return true;
}

} // namespace talvex
