/*
 * Turns a resume file into a TResumeDocument: its text as simple HTML and the pictures it carries,
 * for the later rules to read. ReadResumeDocument checks the size and reads the file.
 * ReadResumeBytes then sniffs the kind from signatures, markup and control bytes and hands it to
 * one decoder. Pages and plain text are decoded in-process to UTF-8. Single-file pages are walked
 * as MIME parts. A .docx is unzipped, and its document.xml is rendered as paragraphs and tables,
 * with pictures resolved through the relations part. PDF and old binary Word go through a
 * temporary file to a forked reader or an outside program, under the time and memory limits of
 * TResumeDecodeLimits. Every decoder resets the document first, and on failure it leaves a message
 * for the user in error.
 */
#include "resumedecode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <pugixml.hpp>
#include <zip.h>

#include "common/childprocess.h"
#include "common/cpointer.h"
#include "common/fileutil.h"
#include "common/textcodec.h"
#include "workbook/zippart.h"

namespace talvex {

namespace {

// Walk gives up on a multipart at depth 4 or deeper. The top part is depth 0, so multiparts at
// depths 0 to 3 are opened, and a multipart nested any deeper is dropped without an error.
constexpr int kMostMimeDepth = 4; // multipart inside multipart, as a mail client nests them

std::string Lower(std::string_view text) {
    return LowerAscii(text);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Only &, < and > are escaped. Every caller puts the result between tags and never into an
// attribute, so quotes can stay as they are.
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
        default:
            out += c;
        }
    }
}

// Lines of plain text as <p> lines; blank lines carry nothing for the rules.
std::string LinesToHtml(const std::string& text) {
    // The loop runs while start <= size, so a last line with no break is still read. For "a\r\nb",
    // the CRLF counts as one break, "b" ends at size, start becomes size+1, and the loop stops. A
    // lone \r or \f also ends a line.
    std::string out = "<html><body>\n";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n\f", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(std::string_view(text).substr(start, end - start));
        if (!line.empty()) {
            out += "<p>";
            AppendEscaped(out, line);
            out += "</p>\n";
        }
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    out += "</body></html>\n";
    return out;
}

// ---- MIME (a browser's single-file page) ----

struct TMimePart {
    std::map<std::string, std::string> headers; // names lowered, folded lines joined
    std::string body;                           // as it stands, transfer encoding not undone
};

// "text/html; charset=gbk" → the parameter's value, quotes removed; empty when absent.
std::string HeaderParam(const std::string& header, const std::string& name) {
    // The name is searched for in a lowered copy, so callers must pass it in lower case. The value
    // is cut from the original header at the same offsets, so its case is kept.
    const std::string lower = Lower(header);
    size_t at = 0;
    while ((at = lower.find(name, at)) != std::string::npos) {
        // The match must stand at the start or after ';' or a blank, and be followed by '='
        // (blanks allowed). This keeps "xboundary=" from being taken for "boundary=".
        const bool boundaryBefore =
            at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
        size_t eq = at + name.size();
        while (eq < lower.size() && (lower[eq] == ' ' || lower[eq] == '\t'))
            ++eq;
        if (!boundaryBefore || eq >= lower.size() || lower[eq] != '=') {
            at += name.size();
            continue;
        }
        size_t v = eq + 1;
        while (v < header.size() && (header[v] == ' ' || header[v] == '\t'))
            ++v;
        // For boundary="----=_Part" this returns ----=_Part. A quote that is never closed takes
        // the rest of the header.
        if (v < header.size() && header[v] == '"') {
            const size_t close = header.find('"', v + 1);
            return header.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
        }
        const size_t end = header.find_first_of("; \t\r\n", v);
        return header.substr(v, end == std::string::npos ? std::string::npos : end - v);
    }
    return {};
}

// "Text/HTML; charset=x" gives "text/html". With no ';', find returns npos and the whole value is
// used.
std::string MediaType(const std::string& contentType) {
    return Lower(Trim(contentType.substr(0, contentType.find(';'))));
}

// Splits a head (header lines up to the first blank line) from its body.
bool SplitHead(std::string_view text, TMimePart& part) {
    size_t pos = 0;
    std::string last;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end + 1;
        // The first empty line (after a trailing \r is dropped) ends the head, and everything
        // after it, as it stands, is the body.
        if (line.empty()) {
            part.body.assign(text.substr(std::min(pos, text.size())));
            return true;
        }
        // A line starting with a blank continues the header before it, joined with one space.
        if ((line[0] == ' ' || line[0] == '\t') && !last.empty()) {
            part.headers[last] += " " + Trim(line);
            continue;
        }
        const size_t colon = line.find(':');
        // The first line that is not "name: value" fails the whole split. This is how DecodeMhtml
        // refuses a file with no mail head.
        if (colon == std::string_view::npos || colon == 0)
            return false; // not a header: this is no MIME text
        last = Lower(Trim(line.substr(0, colon)));
        // A header that repeats overwrites the earlier value.
        part.headers[last] = Trim(line.substr(colon + 1));
    }
    // Text that ends before any blank line still counts as a head when it held at least one
    // header; the body stays empty.
    return !part.headers.empty(); // a head with no body
}

// "=3D" becomes '='. "=\n" and "=\r\n" are soft breaks that join lines. An '=' followed by
// anything else, such as "=G1" or "=4" at the very end, is kept literally.
std::string QuotedPrintable(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '\n') { // a soft line break
            i += 1;
            continue;
        }
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 2;
            continue;
        }
        if (i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
            out += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
            i += 2;
            continue;
        }
        out += '='; // not an escape: kept as it stands
    }
    return out;
}

// Each letter adds 6 bits, and a byte is emitted whenever 8 are waiting. For "TWE=", T and W give
// 'M', then E gives 'a', and '=' stops decoding. The unsigned accumulator may wrap, but only its
// low bits are ever used.
std::string Base64(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 4 * 3);
    unsigned value = 0;
    int bits = 0;
    for (const char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            continue; // line breaks and blanks
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::string TransferDecoded(const TMimePart& part) {
    const auto it = part.headers.find("content-transfer-encoding");
    // Any other value, such as 7bit or 8bit, or no header at all, leaves the body unchanged.
    const std::string encoding = it == part.headers.end() ? "" : Lower(it->second);
    if (encoding == "quoted-printable")
        return QuotedPrintable(part.body);
    if (encoding == "base64")
        return Base64(part.body);
    return part.body;
}

// The charset a page names in its own <meta>, or empty.
std::string MetaCharset(const std::string& page) {
    // Only the first 8 KB is searched. The first <meta> naming a charset wins, whether it is
    // written as charset="utf-8" or as content="text/html; charset=gb2312". The result is lower
    // case.
    const std::string head = Lower(page.substr(0, 8192));
    for (size_t at = 0; (at = head.find("<meta", at)) != std::string::npos; at += 5) {
        const size_t end = head.find('>', at);
        const std::string tag = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t cs = tag.find("charset");
        if (cs == std::string::npos)
            continue;
        size_t v = tag.find_first_not_of(" \t=\"'", cs + 7);
        if (v == std::string::npos)
            continue;
        const size_t stop = tag.find_first_of(" \t\"';/>", v);
        return tag.substr(v, stop == std::string::npos ? std::string::npos : stop - v);
    }
    return {};
}

// Collects a MIME tree into doc. Only the first text/html part becomes the text; images are
// gathered up to limits.maxImages. havePage tells DecodeMhtml whether a page was found.
struct TMimeWalk {
    const TResumeDecodeLimits& limits;
    TResumeDocument& doc;
    bool havePage = false;

    void Walk(const TMimePart& part, int depth) {
        const auto typeIt = part.headers.find("content-type");
        // A part with no Content-Type counts as text/plain, which this walk does not keep.
        const std::string contentType = typeIt == part.headers.end() ? "text/plain" : typeIt->second;
        const std::string media = MediaType(contentType);
        if (StartsWith(media, "multipart/")) {
            const std::string boundary = HeaderParam(contentType, "boundary");
            // A multipart with no boundary is skipped without an error, and so is its whole
            // subtree.
            if (boundary.empty() || depth >= kMostMimeDepth)
                return;
            for (const std::string& body : Parts(part.body, boundary)) {
                TMimePart child;
                if (SplitHead(body, child))
                    Walk(child, depth + 1);
            }
            return;
        }
        // A later text/html part is ignored once havePage is set.
        if (media == "text/html" && !havePage) {
            havePage = true;
            const std::string page = TransferDecoded(part);
            std::string charset = HeaderParam(contentType, "charset");
            if (charset.empty())
                charset = MetaCharset(page);
            std::string text;
            // Without a charset that this system knows, the page is read as a saved .html is.
            doc.text = !charset.empty() && CharsetToUtf8(page, charset, text) ? std::move(text)
                                                                              : DecodeHtmlPage(page);
            return;
        }
        // An image is kept even when ImageSize cannot read its size. It then has width and height
        // 0, which Portrait never picks.
        if (StartsWith(media, "image/") && doc.images.size() < limits.maxImages) {
            TResumeImage image;
            const auto where = part.headers.find("content-location");
            image.name = where == part.headers.end() ? "" : where->second;
            image.mimeType = media;
            image.bytes = TransferDecoded(part);
            ImageSize(image.bytes, image.width, image.height);
            doc.images.push_back(std::move(image));
        }
    }

    // The bodies between "--boundary" lines, up to the closing "--boundary--".
    static std::vector<std::string> Parts(const std::string& body, const std::string& boundary) {
        // A line starting with "--boundary" opens a part at the next line. Text before the first
        // such line is dropped, and "--boundary--" ends the list.
        std::vector<std::string> parts;
        const std::string mark = "--" + boundary;
        size_t at = 0;
        bool inPart = false;
        size_t partStart = 0;
        while (at < body.size()) {
            size_t end = body.find('\n', at);
            if (end == std::string::npos)
                end = body.size();
            std::string_view line(body.data() + at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (StartsWith(line, mark)) {
                if (inPart) {
                    // The line break before the boundary belongs to the boundary.
                    size_t stop = at;
                    if (stop > partStart && body[stop - 1] == '\n')
                        --stop;
                    if (stop > partStart && body[stop - 1] == '\r')
                        --stop;
                    parts.push_back(body.substr(partStart, stop - partStart));
                }
                if (StartsWith(line.substr(mark.size()), "--"))
                    return parts;
                inPart = true;
                partStart = end + 1;
            }
            at = end + 1;
        }
        if (inPart && partStart < body.size())
            parts.push_back(body.substr(partStart)); // a file cut short keeps what it has
        return parts;
    }
};

// ---- .docx ----

using TZip = TCPtr<zip_t, zip_discard>;

// Streams an entry chunk by chunk into out, passing maxBytes to the stream. It returns true at
// End. On failure, damaged is false only when the entry is Missing, and out may hold a partial
// read.
bool ReadPart(zip_t* zip, const std::string& entry, size_t maxBytes, std::string& out, bool& damaged) {
    TZipPartStream part(zip, entry, maxBytes, false);
    out.clear();
    damaged = false;
    for (;;) {
        const char* data = nullptr;
        size_t size = 0;
        const auto status = part.Next(data, size);
        if (status == TZipPartStream::TStatus::Chunk) {
            out.append(data, size);
            continue;
        }
        if (status == TZipPartStream::TStatus::End)
            return true;
        damaged = status != TZipPartStream::TStatus::Missing;
        return false;
    }
}

// Matches on the text after the last ':', so "w:p" and "p" both match "p". The namespace prefix
// itself is never checked.
bool IsLocal(const char* name, const char* local) {
    const char* colon = std::strrchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

// Turns the body of word/document.xml into simple HTML, keeping paragraphs, tables,
// line breaks and the paragraphs of text boxes; notes the pictures' relation ids in order.
class TDocxWriter {
public:
    // html accumulates across calls to Block. pictures lists the relation ids in document order,
    // with repeats kept.
    std::string html;
    std::vector<std::string> pictures;

    // Paragraphs and tables are rendered. Content controls, custom XML and text-box contents are
    // descended into. Every other child element, such as section properties, is skipped.
    void Block(const pugi::xml_node& node, bool inCell) {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            if (IsLocal(name, "p"))
                Paragraph(child, inCell);
            else if (IsLocal(name, "tbl"))
                Table(child);
            else if (IsLocal(name, "sdt") || IsLocal(name, "sdtContent") || IsLocal(name, "customXml") ||
                     IsLocal(name, "txbxContent"))
                Block(child, inCell);
        }
    }

private:
    void Paragraph(const pugi::xml_node& p, bool inCell) {
        std::string text;
        std::vector<pugi::xml_node> boxes;
        Runs(p, text, boxes);
        // Inside a cell, non-empty paragraphs are joined with <br> rather than wrapped in <p>. For
        // example, paragraphs "A", "" and "B" give "A<br>B".
        if (inCell) {
            if (!text.empty()) {
                if (!FCellStarted)
                    FCellStarted = true;
                else
                    html += "<br>";
                html += text;
            }
        } else if (!text.empty()) {
            html += "<p>" + text + "</p>\n";
        }
        // A text box's paragraphs follow the paragraph that anchors it.
        for (const pugi::xml_node& box : boxes)
            Block(box, inCell);
    }

    // Descends into every element it does not know, so text inside runs and their wrappers is
    // collected at any depth. Text is escaped before the literal <br> tags are added, so those
    // tags survive.
    void Runs(const pugi::xml_node& node, std::string& text, std::vector<pugi::xml_node>& boxes) {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            if (IsLocal(name, "t")) {
                AppendEscaped(text, child.text().get());
            } else if (IsLocal(name, "tab")) {
                // A tab becomes two spaces.
                text += "  ";
            } else if (IsLocal(name, "br") || IsLocal(name, "cr")) {
                // A paragraph holding only a break is not empty, so it still yields a <p>.
                text += "<br>";
            } else if (IsLocal(name, "txbxContent")) {
                boxes.push_back(child);
            } else if (IsLocal(name, "blip")) {
                for (pugi::xml_attribute a : child.attributes())
                    if (IsLocal(a.name(), "embed"))
                        pictures.push_back(a.value());
            } else if (IsLocal(name, "imagedata")) { // a picture of the older VML kind
                for (pugi::xml_attribute a : child.attributes())
                    if (IsLocal(a.name(), "id"))
                        pictures.push_back(a.value());
            } else if (IsLocal(name, "delText") || IsLocal(name, "instrText")) {
                // deleted text and field codes are not what the reader sees
            } else if (child.type() == pugi::node_element) {
                Runs(child, text, boxes);
            }
        }
    }

    // Only tr rows and tc cells are read; table and row properties are skipped.
    void Table(const pugi::xml_node& table) {
        html += "<table>\n";
        for (pugi::xml_node row = table.first_child(); row; row = row.next_sibling()) {
            if (!IsLocal(row.name(), "tr"))
                continue;
            html += "<tr>";
            for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
                if (!IsLocal(cell.name(), "tc"))
                    continue;
                html += "<td>";
                // FCellStarted is saved and restored around each cell. A table nested in a cell
                // therefore does not disturb the outer cell's joining. With "A", then a nested
                // table, then "B", the "B" still gets its <br>.
                const bool outer = FCellStarted;
                FCellStarted = false;
                Block(cell, true);
                FCellStarted = outer;
                html += "</td>";
            }
            html += "</tr>\n";
        }
        html += "</table>\n";
    }

    bool FCellStarted = false;
};

// Maps each relation Id to a zip entry name. "media/image1.png" becomes "word/media/image1.png",
// and "/word/media/x.png" loses its slash. A missing or unparsable relations part gives an empty
// map, so no pictures are read.
std::map<std::string, std::string> Relations(zip_t* zip, const TResumeDecodeLimits& limits) {
    std::map<std::string, std::string> targets;
    std::string rels;
    bool damaged = false;
    if (!ReadPart(zip, "word/_rels/document.xml.rels", limits.maxPartBytes, rels, damaged))
        return targets;
    pugi::xml_document xml;
    if (!xml.load_buffer(rels.data(), rels.size()))
        return targets;
    for (pugi::xml_node r : xml.document_element().children()) {
        std::string target = r.attribute("Target").value();
        if (StartsWith(target, "/"))
            target.erase(0, 1);
        else
            target = "word/" + target;
        targets[r.attribute("Id").value()] = target;
    }
    return targets;
}

// Guesses the type from the leading bytes; anything unrecognised is application/octet-stream.
std::string ImageMime(const std::string& bytes) {
    if (StartsWith(bytes, "\x89PNG"))
        return "image/png";
    if (StartsWith(bytes, "\xFF\xD8"))
        return "image/jpeg";
    if (StartsWith(bytes, "GIF8"))
        return "image/gif";
    if (StartsWith(bytes, "BM"))
        return "image/bmp";
    return "application/octet-stream";
}

// ---- PDF, in a child process: a damaged file may crash or hang the library ----

bool PdfText(const std::string& path, const TResumeDecodeLimits& limits, std::string& text,
             std::string& error) {
    // The child loads the PDF, silences the library's debug output, and writes one reply to the
    // pipe. The reply is "T:" followed by each page's text and a newline, or "E:damaged", or
    // "E:locked". A failed write ends the child with status 1.
    TChildLimits childLimits;
    childLimits.time = std::chrono::milliseconds(limits.childTimeMs);
    childLimits.memoryBytes = limits.childMemoryBytes;
    const TChildResult result = RunForked(
        [&](int out) {
            poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
            std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path));
            std::string reply;
            if (!pdf) {
                reply = "E:damaged";
            } else if (pdf->is_locked()) {
                reply = "E:locked";
            } else {
                reply = "T:";
                for (int i = 0; i < pdf->pages(); ++i) {
                    std::unique_ptr<poppler::page> page(pdf->create_page(i));
                    if (!page)
                        continue;
                    const poppler::byte_array utf8 = page->text().to_utf8();
                    reply.append(utf8.begin(), utf8.end());
                    reply += '\n';
                }
            }
            for (size_t done = 0; done < reply.size();) {
                const ssize_t n = ::write(out, reply.data() + done, reply.size() - done);
                if (n <= 0)
                    return 1;
                done += static_cast<size_t>(n);
            }
            return 0;
        },
        childLimits);
    // Text is accepted only when the child ended normally and its reply starts with "T:".
    if (result.end == TChildEnd::Done && StartsWith(result.output, "T:")) {
        text = result.output.substr(2);
        return true;
    }
    // A locked file is named first. Otherwise a timeout, a child that never started, or anything
    // else (a crash, the memory limit, "E:damaged") is reported as damage. The timeout shows whole
    // seconds, so 15000 ms prints 15.
    if (result.output == "E:locked")
        error = "PDF文件有密码保护，无法读取";
    else if (result.end == TChildEnd::TimedOut)
        error = "读取PDF文件超时（" + std::to_string(limits.childTimeMs / 1000) + "秒），文件可能已损坏";
    else if (result.end == TChildEnd::NotStarted)
        error = "无法启动PDF读取进程";
    else
        error = "PDF文件已损坏，无法读取";
    return false;
}

bool WordBinaryText(const std::string& path, const TResumeDecodeLimits& limits, std::string& text,
                    std::string& error) {
    // The same time and memory limits apply as for PDF. A successful run's output goes through
    // RepairUtf8 before it is used.
    TChildLimits childLimits;
    childLimits.time = std::chrono::milliseconds(limits.childTimeMs);
    childLimits.memoryBytes = limits.childMemoryBytes;
    // antiword from Debian; "-w 0" keeps a paragraph on one line.
    const TChildResult result = RunProgram({"antiword", "-m", "UTF-8.txt", "-w", "0", path}, childLimits);
    if (result.end == TChildEnd::Done) {
        text = RepairUtf8(result.output);
        return true;
    }
    // Exit status 127 gets the message asking the user to save the file as .docx; every other
    // failure is a timeout or damage.
    if (result.end == TChildEnd::Failed && result.exitStatus == 127)
        error = "这是Word 97-2003格式的文件，请另存为.docx后再导入";
    else if (result.end == TChildEnd::TimedOut)
        error = "读取Word文件超时，文件可能已损坏";
    else
        error = "Word文件已损坏，无法读取";
    return false;
}

// The bytes through a temporary file, for the readers that take a path.
template <typename Read>
bool ThroughFile(const std::string& bytes, const char* suffix, Read read, std::string& error) {
    // mkstemps replaces XXXXXX and keeps the strlen(suffix) characters after it, so the file ends
    // in .pdf or .doc for the reader.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvex-resume-XXXXXX").string() + suffix;
    TFd fd(::mkstemps(pattern.data(), static_cast<int>(std::strlen(suffix))));
    if (!fd) {
        error = "无法创建临时文件";
        return false;
    }
    bool written = true;
    // Partial writes are continued, and the first failed write stops the loop.
    for (size_t done = 0; done < bytes.size() && written;) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    written = fd.Close() && written;
    // The reader runs only when every byte was written and the descriptor closed; an error it
    // reports stays in error. The file is unlinked whatever happened, once it was created.
    const bool ok = written ? read(pattern) : false;
    if (!written)
        error = "无法写入临时文件";
    ::unlink(pattern.c_str());
    return ok;
}

enum class TKind { Html, Mhtml, Docx, Pdf, Text, WordBinary, Unknown };

// Takes the head of the first 4 KB, up to the first blank line (LF LF first, then CRLF CRLF; with
// neither, the whole sample). The text must start with a usual mail header and its head must
// declare a multipart or text/html Content-Type.
bool LooksLikeMime(std::string_view head) {
    const std::string lower = Lower(head.substr(0, 4096));
    const size_t blank =
        lower.find("\n\n") != std::string::npos ? lower.find("\n\n") : lower.find("\r\n\r\n");
    const std::string headers = lower.substr(0, blank);
    return (StartsWith(lower, "mime-version:") || StartsWith(lower, "from:") ||
            StartsWith(lower, "content-type:") || StartsWith(lower, "subject:") ||
            StartsWith(lower, "date:") || StartsWith(lower, "message-id:") || StartsWith(lower, "x-")) &&
           headers.find("content-type:") != std::string::npos &&
           (headers.find("multipart/") != std::string::npos ||
            headers.find("text/html") != std::string::npos);
}

// Any one marker in the first 4 KB is enough. Even "<?xml" counts, so XML text is taken for HTML.
bool LooksLikeHtml(std::string_view bytes) {
    const std::string lower = Lower(bytes.substr(0, 4096));
    for (const char* tag : {"<html", "<!doctype html", "<head", "<body", "<meta", "<table", "<div", "<?xml"})
        if (lower.find(tag) != std::string::npos)
            return true;
    return false;
}

// What a file that is none of the resume formats seems to be, for the refusal.
std::string WhatItIs(const std::string& bytes, const std::string& name) {
    // Names the kind for the refusal message: empty file, picture, archive or program, by
    // signature. Otherwise it uses the extension, so "notes.dat" gives ".dat文件", and with no
    // extension, unknown format.
    if (bytes.empty())
        return "空文件";
    if (StartsWith(bytes, "\x89PNG") || StartsWith(bytes, "\xFF\xD8\xFF") || StartsWith(bytes, "GIF8") ||
        StartsWith(bytes, "BM"))
        return "图片";
    if (StartsWith(bytes, "PK\x03\x04") || StartsWith(bytes, "Rar!") || StartsWith(bytes, "7z\xBC\xAF") ||
        StartsWith(bytes, "\x1F\x8B"))
        return "压缩文件";
    if (StartsWith(bytes, "\x7F"
                          "ELF") ||
        StartsWith(bytes, "MZ"))
        return "程序文件";
    const std::string ext = Lower(std::filesystem::path(name).extension().string());
    return ext.empty() ? "未知格式" : ext + "文件";
}

// The order of the tests matters. Signatures come first, then a byte-order mark, then a mail head,
// then markup, and only then the control-byte test and the file name.
TKind Sniff(const std::string& bytes, const std::string& name) {
    const std::string ext = Lower(std::filesystem::path(name).extension().string());
    // A file under 1024 bytes is taken for PDF when "%PDF" appears anywhere in it, not only at the
    // start.
    if (StartsWith(bytes, "%PDF") || (bytes.size() < 1024 && bytes.find("%PDF") != std::string::npos))
        return TKind::Pdf;
    // Zip entry names are stored in the clear, so a raw search tells a Word package from other
    // zips, such as a spreadsheet. Other zips are Unknown.
    if (StartsWith(bytes, "PK\x03\x04"))
        return bytes.find("word/document.xml") != std::string::npos ? TKind::Docx : TKind::Unknown;
    if (StartsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return TKind::WordBinary;
    const bool htmlName = ext == ".htm" || ext == ".html";
    // A file with a byte-order mark is decided here, before the NUL test below could refuse it.
    if (DetectBom(bytes) != TByteOrderMark::None)
        return htmlName || LooksLikeHtml(DecodeTextFile(bytes)) ? TKind::Html : TKind::Text;
    if (LooksLikeMime(bytes))
        return TKind::Mhtml;
    if (LooksLikeHtml(bytes))
        return TKind::Html;
    // Text with no markup: a NUL or a control character says it is something else.
    const size_t sample = std::min<size_t>(bytes.size(), 8192);
    size_t controls = 0;
    for (size_t i = 0; i < sample; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0)
            return TKind::Unknown;
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f')
            ++controls;
    }
    // More than 1% control bytes refuses the file. In an 8192-byte sample, 82 controls give 8200 >
    // 8192 and the file is Unknown, while 81 pass. An empty file is Unknown too.
    if (bytes.empty() || controls * 100 > sample)
        return TKind::Unknown;
    // A .mht name with no mail head is still sent to DecodeMhtml, which reports that it has no
    // mail head.
    if (ext == ".mht" || ext == ".mhtml")
        return TKind::Mhtml;
    return htmlName ? TKind::Html : TKind::Text;
}

} // namespace

// Picks the first image at least 80 wide and 100 high that is taller than wide. 120×160 is chosen,
// but 160×120 and 100×100 are not.
const TResumeImage* TResumeDocument::Portrait() const {
    for (const TResumeImage& image : images)
        if (image.width >= 80 && image.height >= 100 && image.height > image.width)
            return &image;
    return nullptr;
}

namespace {

// Whether the UTF-8 text, without the spaces and controls at its ends, is under 500 UTF-16
// units: no code point takes more than three bytes a unit, so 1,500 bytes settle it unread.
bool ShortText(std::string_view text) {
    // Bytes of 0x80 and above are not trimmed, so multi-byte characters at the ends are kept.
    // Empty text counts as short.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return e - b < 1500 && Utf16Length(text.substr(b, e - b)) < 500;
}

} // namespace

std::string DecodeHtmlPage(const std::string& bytes) {
    // Invalid UTF-8 leaves text empty, which ShortText calls short. A page is therefore kept as it
    // is only when it is valid UTF-8 and at least 500 UTF-16 units long once trimmed. Otherwise it
    // is decoded by its byte-order mark, or else as GBK.
    std::string text = IsValidUtf8(bytes) ? bytes : std::string();
    if (ShortText(text))
        text = DetectBom(bytes) != TByteOrderMark::None ? DecodeTextFile(bytes) : GbkToUtf8(bytes);
    // Everything from the first NUL on is dropped.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

std::string TextToHtml(const std::string& bytes) {
    // Unlike DecodeHtmlPage, there is no length test: valid UTF-8 without a byte-order mark is
    // always kept as it is.
    size_t mark = 0;
    const TByteOrderMark bom = DetectBom(bytes, &mark);
    std::string text;
    if (bom != TByteOrderMark::None)
        text = DecodeTextFile(bytes);
    else if (IsValidUtf8(bytes))
        text = bytes;
    else
        text = GbkToUtf8(bytes);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return LinesToHtml(text);
}

bool DecodeMhtml(const std::string& bytes, TResumeDocument& doc, std::string& error,
                 const TResumeDecodeLimits& limits) {
    // The format is "mht" even when decoding fails.
    doc = TResumeDocument();
    doc.format = "mht";
    TMimePart top;
    if (!SplitHead(bytes, top)) {
        error = "单文件网页已损坏：找不到邮件头";
        return false;
    }
    TMimeWalk walk{limits, doc};
    walk.Walk(top, 0);
    // A file with no page fails and loses the images gathered so far.
    if (!walk.havePage) {
        error = "单文件网页中没有网页内容";
        doc.images.clear();
        return false;
    }
    return true;
}

bool DecodeDocx(const std::string& bytes, TResumeDocument& doc, std::string& error,
                const TResumeDecodeLimits& limits) {
    doc = TResumeDocument();
    doc.format = "docx";
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The buffer is not handed over (freep 0), so bytes must outlive zip, which it does within
    // this function. When the open fails, the source is freed here.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    TZip zip(source ? zip_open_from_source(source, ZIP_RDONLY, &zipError) : nullptr);
    zip_error_fini(&zipError);
    if (!zip) {
        if (source)
            zip_source_free(source);
        error = "Word文件已损坏，无法读取";
        return false;
    }
    std::string xmlText;
    bool damaged = false;
    if (!ReadPart(zip.get(), "word/document.xml", limits.maxPartBytes, xmlText, damaged)) {
        // A zip with no document.xml is "not a Word document". A read that fails for any other
        // reason is damage.
        error = damaged ? "Word文件已损坏，无法读取" : "这不是Word文档（找不到正文）";
        return false;
    }
    pugi::xml_document xml;
    // No document type is read, so no entity can be expanded.
    if (!xml.load_buffer(xmlText.data(), xmlText.size(), pugi::parse_default & ~pugi::parse_doctype)) {
        error = "Word文件已损坏，无法读取";
        return false;
    }
    pugi::xml_node body;
    // When the root has no body child, body stays a null node and Block adds nothing, so the text
    // is only the empty html frame.
    for (pugi::xml_node n = xml.document_element().first_child(); n; n = n.next_sibling())
        if (IsLocal(n.name(), "body"))
            body = n;
    TDocxWriter writer;
    writer.html = "<html><body>\n";
    writer.Block(body, false);
    writer.html += "</body></html>\n";
    doc.text = std::move(writer.html);

    const std::map<std::string, std::string> targets = Relations(zip.get(), limits);
    std::vector<std::string> seen;
    // Ids with no relation are skipped, and so is a target already read, so a picture shown twice
    // counts once. An unreadable target is still marked seen. Reading stops at limits.maxImages.
    for (const std::string& id : writer.pictures) {
        const auto it = targets.find(id);
        if (it == targets.end() || std::find(seen.begin(), seen.end(), it->second) != seen.end())
            continue;
        if (doc.images.size() >= limits.maxImages)
            break;
        seen.push_back(it->second);
        TResumeImage image;
        image.name = it->second;
        if (!ReadPart(zip.get(), image.name, limits.maxPartBytes, image.bytes, damaged))
            continue;
        image.mimeType = ImageMime(image.bytes);
        ImageSize(image.bytes, image.width, image.height);
        doc.images.push_back(std::move(image));
    }
    return true;
}

bool ReadResumeBytes(const std::string& bytes, const std::string& name, TResumeDocument& doc,
                     std::string& error, const TResumeDecodeLimits& limits) {
    doc = TResumeDocument();
    error.clear();
    // The message shows whole megabytes, so 10,485,760 bytes prints 10.
    if (bytes.size() > limits.maxFileBytes) {
        error = "简历文件过大（最多" + std::to_string(limits.maxFileBytes >> 20) + " MB）";
        return false;
    }
    switch (Sniff(bytes, name)) {
    case TKind::Html:
        doc.format = "html";
        doc.text = DecodeHtmlPage(bytes);
        return true;
    case TKind::Mhtml:
        return DecodeMhtml(bytes, doc, error, limits);
    case TKind::Docx:
        return DecodeDocx(bytes, doc, error, limits);
    case TKind::Text:
        doc.format = "txt";
        doc.text = TextToHtml(bytes);
        return true;
    case TKind::Pdf: {
        std::string text;
        const bool ok = ThroughFile(
            bytes, ".pdf", [&](const std::string& path) { return PdfText(path, limits, text, error); },
            error);
        if (!ok)
            return false;
        // A PDF whose pages yield only blanks is refused as a probable scan, while an empty .doc
        // text is still accepted.
        if (Trim(text).empty()) {
            error = "PDF文件没有可提取的文字（可能是扫描件）";
            return false;
        }
        doc.format = "pdf";
        doc.text = LinesToHtml(text);
        return true;
    }
    case TKind::WordBinary: {
        std::string text;
        const bool ok = ThroughFile(
            bytes, ".doc", [&](const std::string& path) { return WordBinaryText(path, limits, text, error); },
            error);
        if (!ok)
            return false;
        doc.format = "doc";
        doc.text = LinesToHtml(text);
        return true;
    }
    case TKind::Unknown:
        break;
    }
    // Unknown kinds are refused with what the file seems to be.
    error = "无法识别的简历文件格式（" + WhatItIs(bytes, name) + "）";
    return false;
}

bool ReadResumeDocument(const std::string& path, TResumeDocument& doc, std::string& error,
                        const TResumeDecodeLimits& limits) {
    doc = TResumeDocument();
    std::error_code ec;
    // The size is checked before reading, so an oversized file is never loaded. If the size cannot
    // be read, ec makes the read fail with the path in the message.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > limits.maxFileBytes) {
        error = "简历文件过大（最多" + std::to_string(limits.maxFileBytes >> 20) + " MB）";
        return false;
    }
    std::string bytes;
    if (ec || !ReadWholeFile(path, bytes)) {
        error = "无法读取简历文件：" + path;
        return false;
    }
    // Only the file name is passed on, for the extension tests in Sniff and WhatItIs.
    return ReadResumeBytes(bytes, std::filesystem::path(path).filename().string(), doc, error, limits);
}

bool ImageSize(const std::string& b, int& width, int& height) {
    width = height = 0;
    // u8 returns 0 past the end, so short input reads zeros rather than out of range.
    const auto u8 = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u; };
    const auto be16 = [&](size_t i) { return static_cast<int>(u8(i) << 8 | u8(i + 1)); };
    const auto be32 = [&](size_t i) {
        return static_cast<long>(u8(i)) << 24 | static_cast<long>(u8(i + 1)) << 16 | u8(i + 2) << 8 |
               u8(i + 3);
    };
    const auto le16 = [&](size_t i) { return static_cast<int>(u8(i) | u8(i + 1) << 8); };
    // A PNG stores width and height as big-endian values at offsets 16 and 20. Sizes outside 1 to
    // 1,000,000 are refused.
    if (StartsWith(b, "\x89PNG\r\n\x1A\n") && b.size() >= 24) {
        const long w = be32(16), h = be32(20);
        if (w <= 0 || h <= 0 || w > 1000000 || h > 1000000)
            return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    }
    if (StartsWith(b, "GIF8") && b.size() >= 10) {
        width = le16(6);
        height = le16(8);
        return width > 0 && height > 0;
    }
    if (StartsWith(b, "BM") && b.size() >= 26) {
        // A BMP width is read from three bytes only. The height is a signed 32-bit value, and a
        // negative one (rows stored top-down) is made positive.
        width = static_cast<int>(u8(18) | u8(19) << 8 | u8(20) << 16);
        const long h =
            static_cast<int32_t>(u8(22) | u8(23) << 8 | u8(24) << 16 | static_cast<uint32_t>(u8(25)) << 24);
        height = static_cast<int>(h < 0 ? -h : h);
        return width > 0 && height > 0;
    }
    if (StartsWith(b, "\xFF\xD8")) {
        // Walks the segments to the first frame header, which holds the size.
        for (size_t i = 2; i + 9 < b.size();) {
            if (u8(i) != 0xFF)
                return false;
            const unsigned marker = u8(i + 1);
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                i += 2;
                continue;
            }
            const int length = be16(i + 2);
            if (length < 2)
                return false;
            // A frame header (C0 to CF, without C4, C8 and CC) holds the height at +5 and the
            // width at +7. For FF C0 00 11 08 01 E0 02 80, the height is 480 and the width 640.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                height = be16(i + 5);
                width = be16(i + 7);
                return width > 0 && height > 0;
            }
            i += 2 + static_cast<size_t>(length);
        }
    }
    return false;
}

} // namespace talvex
