// Resumes as clerks receive them: single-file pages, Word, PDF and plain text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/swsystem.h"
#include "resume/resolveresumeobj.h"
#include "resume/resumedecode.h"
#include "support/tempdir.h"
#include "support/zipfile.h"

using namespace talvex;
using namespace talvex::test;

namespace {

const std::string kData = TALVEX_RESUME_DATA;
const std::string kForms = kData + "/forms/";

// Reads a whole file as bytes. A missing file gives an empty string, which tests guard against
// with ASSERT_FALSE(empty()).
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shipped rules in a temporary application directory.
class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(std::string(TALVEX_APPDATA) + "/xml", dir.Path() + "xml",
                              std::filesystem::copy_options::recursive);
        // The analyser looks for rules under the application path, so it is pointed at the copied
        // folder.
        TSWSystem::SetAppPath(dir.Path());
    }
    void TearDown() override { TSWSystem::SetAppPath(""); }

    // The analyser's listing of a file, or the reason it gave none.
    std::string Listing(const std::string& path, std::string* format = nullptr,
                        std::string* title = nullptr) {
        // format is read after SetResumeFile but before analysis, so it is filled even when
        // analysis fails; title is filled only on success. Every line ends with "\n", so the
        // result compares directly with the .expected.txt files.
        TAnalyResume analyser;
        if (!analyser.SetResumeFile(path))
            return "unread: " + analyser.GetLastError();
        if (format)
            *format = analyser.Document().format;
        if (!analyser.StartAnalyResume())
            return "unrecognised: " + analyser.GetLastError();
        if (title)
            *title = analyser.resumeName();
        std::vector<std::string> lines;
        analyser.TraceAnalyResume(lines);
        std::string listing;
        for (const std::string& line : lines)
            listing += line + "\n";
        return listing;
    }

    TTempDir dir;
};

// A MIME message of one HTML part and the given part head and body.
std::string Mhtml(const std::string& partHead, const std::string& body) {
    // Content-Type is folded onto a tab-indented second line that carries boundary b1. Then come
    // the part head, a blank line, the body and the closing "--b1--".
    return "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\tboundary=\"b1\"; "
           "type=\"text/html\"\r\n\r\n"
           "--b1\r\n" +
           partHead + "\r\n\r\n" + body + "\r\n--b1--\r\n";
}

} // namespace

TEST_F(DecodeTest, APageSavedAsOneFileReadsAsThePageItself) {
    const struct {
        const char* page;
        const char* single;
    } samples[] = {{"div.html", "div.mht"},
                   {"table.html", "table.mht"},
                   {"table-gbk.html", "table-gbk.mht"}, // its charset only in the page's own <meta>
                   {"word.doc", "word.mht"}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.single);
        std::string format;
        // Each single-file page must list exactly like the expected listing of its page. word.mht
        // is checked against the sample saved from word.doc.
        const std::string listing = Listing(kForms + s.single, &format);
        EXPECT_EQ(format, "mht");
        EXPECT_EQ(listing, ReadFile(kData + "/" + s.page + ".expected.txt"));
    }
}

TEST_F(DecodeTest, EveryFormOfOneResumeGivesTheSameListing) {
    // One expected listing serves every form, so the format decoders must all hand the analyser
    // text that lists alike.
    const std::string expected = ReadFile(kForms + "person.expected.txt");
    ASSERT_FALSE(expected.empty());
    const struct {
        const char* file;
        const char* format;
    } forms[] = {{"person-gbk.txt", "txt"},    {"person-utf8.txt", "txt"}, {"person-utf16.txt", "txt"},
                 {"person.docx", "docx"},      {"person.pdf", "pdf"},      {"person.mht", "mht"},
                 {"person-export.doc", "html"}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.file);
        std::string format, title;
        EXPECT_EQ(Listing(kForms + f.file, &format, &title), expected);
        // person-export.doc reports "html", so the format follows the content rather than the
        // ".doc" ending.
        EXPECT_EQ(format, f.format);
        EXPECT_EQ(title, "通用简历");
    }
}

TEST_F(DecodeTest, TextWithoutResumeLabelsIsNotTakenForOne) {
    dir.Write("note.txt", "请于周五前把报销单交到财务室。\n谢谢！\n");
    // The note decodes, but no index pattern matches it, so the refusal comes from
    // StartAnalyResume with the index error.
    EXPECT_EQ(Listing(dir.File("note.txt")), "unrecognised: 当前简历未能找到匹配的解析配置文件！");
}

TEST(ResumeDecode, ThePortraitIsProposedAndTheLogoPassedOver) {
    const std::string portrait = ReadFile(kForms + "portrait.jpg");
    ASSERT_FALSE(portrait.empty());
    for (const char* file : {"person.docx", "person.mht"}) {
        SCOPED_TRACE(file);
        TResumeDocument doc;
        std::string error;
        ASSERT_TRUE(ReadResumeDocument(kForms + file, doc, error)) << error;
        // Both images are kept in document order. Portrait must be the second one, byte for byte
        // the JPEG sample, and not the first.
        ASSERT_EQ(doc.images.size(), 2u);
        EXPECT_EQ(doc.images[0].width, 60) << "the logo comes first";
        ASSERT_NE(doc.Portrait(), nullptr);
        EXPECT_EQ(doc.Portrait()->bytes, portrait);
        EXPECT_EQ(doc.Portrait()->mimeType, "image/jpeg");
    }
    TResumeDocument text;
    std::string error;
    ASSERT_TRUE(ReadResumeDocument(kForms + "person-gbk.txt", text, error));
    // Plain text carries no images, so there is no portrait.
    EXPECT_EQ(text.Portrait(), nullptr);
}

TEST(ResumeDecode, SingleFilePagesAreReadPartByPart) {
    const std::string page = "<html><body><p>姓名：张三</p></body></html>";
    // "张" in UTF-8 is E5 BC A0: the soft break falls inside it.
    const std::string qp = "<html><body><p>=E5=\r\n=BC=A0=E4=B8=89</p></body></html>";
    // Quoted-printable bytes are joined across the soft break before the charset is applied. A
    // part without a charset takes the page's meta, but a part's own charset wins over the meta.
    // The HTML part is found past a text/plain part in a nested multipart, a missing closing
    // boundary still yields the page, and meta tags stay in the text.
    const struct {
        const char* name;
        std::string message;
        std::string text; // what the page reads as, or the refusal
        bool read;
    } cases[] = {
        {"quoted-printable with a soft break inside a character",
         Mhtml("Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable",
               qp),
         "<html><body><p>张三</p></body></html>", true},
        {"base64",
         Mhtml("Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64",
               "PGh0bWw+PGJvZHk+PHA+5aeT5ZCN77ya5byg5LiJPC9wPjwvYm9keT48L2h0bWw+"),
         page, true},
        {"the charset from the page's own meta",
         Mhtml("Content-Type: text/html", "<meta charset=gbk><p>\xD5\xC5\xC8\xFD</p>"),
         "<meta charset=gbk><p>张三</p>", true},
        {"the part's charset before the page's",
         Mhtml("Content-Type: text/html; charset=gb2312", "<meta charset=utf-8><p>\xD5\xC5\xC8\xFD</p>"),
         "<meta charset=utf-8><p>张三</p>", true},
        {"a page inside a nested multipart",
         "Content-Type: multipart/related; boundary=outer\r\n\r\n--outer\r\n"
         "Content-Type: multipart/alternative; boundary=inner\r\n\r\n--inner\r\n"
         "Content-Type: text/plain\r\n\r\nplain\r\n--inner\r\nContent-Type: text/html; "
         "charset=utf-8\r\n\r\n" +
             page + "\r\n--inner--\r\n--outer--\r\n",
         page, true},
        {"a file cut short keeps what it has",
         "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: text/html; "
         "charset=utf-8\r\n\r\n" +
             page,
         page, true},
        {"no page in it",
         Mhtml("Content-Type: image/png\r\nContent-Transfer-Encoding: base64", "iVBORw0KGgo="),
         "单文件网页中没有网页内容", false},
        {"no head at all", "<p>not mime</p>", "单文件网页已损坏：找不到邮件头", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TResumeDocument doc;
        std::string error;
        // The return value says whether a page was found. The text compared is doc.text on success
        // and the error otherwise.
        EXPECT_EQ(DecodeMhtml(c.message, doc, error), c.read);
        EXPECT_EQ(c.read ? doc.text : error, c.text);
    }
}

TEST(ResumeDecode, WordDocumentsKeepTheirStructure) {
    const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    // A paragraph becomes a <p> line with its runs joined, a tab becomes two spaces and a break
    // becomes <br>. Table cells become <td>, with a cell's paragraphs joined by <br>. Text-box
    // paragraphs follow their anchoring paragraph, escaped markup stays escaped, and deleted text
    // is dropped.
    const struct {
        const char* name;
        std::string body;
        std::string html;
    } cases[] = {
        {"paragraphs, a tab and a line break",
         "<w:p><w:r><w:t>姓名：</w:t></w:r><w:r><w:t>张三</w:t></w:r></w:p>"
         "<w:p><w:r><w:t>英语</w:t><w:tab/><w:t>熟练</w:t><w:br/><w:t>日语</w:t></w:r></w:p>",
         "<p>姓名：张三</p>\n<p>英语  熟练<br>日语</p>\n"},
        {"a table of label and value cells",
         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>姓名</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:p><w:r><w:t>张三</w:t></w:r></w:p><w:p><w:r><w:t>又名</w:t></w:r></w:p></w:tc></w:tr></"
         "w:tbl>",
         "<table>\n<tr><td>姓名</td><td>张三<br>又名</td></tr>\n</table>\n"},
        {"a text box follows the paragraph that anchors it",
         "<w:p><w:r><w:t>正文</w:t><w:pict><w:txbxContent><w:p><w:r><w:t>框中</w:t></w:r></w:p></"
         "w:txbxContent>"
         "</w:pict></w:r></w:p>",
         "<p>正文</p>\n<p>框中</p>\n"},
        {"markup in the text is text", "<w:p><w:r><w:t>a&lt;b&amp;c</w:t></w:r></w:p>",
         "<p>a&lt;b&amp;c</p>\n"},
        {"deleted text is not read", "<w:p><w:r><w:delText>旧</w:delText><w:t>新</w:t></w:r></w:p>",
         "<p>新</p>\n"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A zip holding only word/document.xml is enough to be read as docx.
        ASSERT_TRUE(WriteZip(
            dir.File("r.docx"),
            {{"word/document.xml", "<w:document " + w + "><w:body>" + c.body + "</w:body></w:document>"}}));
        TResumeDocument doc;
        std::string error;
        ASSERT_TRUE(ReadResumeDocument(dir.File("r.docx"), doc, error)) << error;
        EXPECT_EQ(doc.format, "docx");
        // The converted body is wrapped in "<html><body>\n" and "</body></html>\n".
        EXPECT_EQ(doc.text, "<html><body>\n" + c.html + "</body></html>\n");
    }
}

TEST(ResumeDecode, PlainTextInEveryEncodingReadsAlike) {
    // Lines are ended by \r\n and by \n, with one blank line between. Blank lines are dropped, and
    // each remaining line becomes a <p>.
    const std::string utf8 = "姓名：张三\r\n\r\n性别：男\n";
    const std::string expected = "<html><body>\n<p>姓名：张三</p>\n<p>性别：男</p>\n</body></html>\n";
    const std::string gbk =
        "\xD0\xD5\xC3\xFB\xA3\xBA\xD5\xC5\xC8\xFD\r\n\r\n\xD0\xD4\xB1\xF0\xA3\xBA\xC4\xD0\n";
    // A UTF-16 little-endian text: the byte-order mark, then the low byte before the high byte of
    // each code unit.
    std::string utf16 = "\xFF\xFE";
    for (const char16_t c : std::u16string(u"姓名：张三\r\n\r\n性别：男\n")) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    for (const auto& [name, bytes] :
         std::vector<std::pair<const char*, std::string>>{{"UTF-8", utf8},
                                                          {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8},
                                                          {"GBK", gbk},
                                                          {"UTF-16", utf16}}) {
        SCOPED_TRACE(name);
        TResumeDocument doc;
        std::string error;
        ASSERT_TRUE(ReadResumeBytes(bytes, "r.txt", doc, error)) << error;
        EXPECT_EQ(doc.format, "txt");
        EXPECT_EQ(doc.text, expected);
    }
}

TEST(ResumeDecode, WhatIsNoResumeIsRefusedWithWhatItIs) {
    TTempDir dir;
    // The zip has no word/document.xml, so below, under the name r.docx, it is refused as an
    // archive.
    ASSERT_TRUE(WriteZip(dir.File("a.zip"), {{"readme.txt", "hi"}}));
    // Each refusal names what the content is, not what the name claims: a picture named .html, an
    // archive named .docx, a program named .pdf. Only unrecognised binary falls back to naming its
    // extension.
    const struct {
        const char* name;
        std::string bytes;
        const char* file;
        std::string error;
    } cases[] = {
        {"an empty file", "", "r.doc", "无法识别的简历文件格式（空文件）"},
        {"a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "r.html",
         "无法识别的简历文件格式（图片）"},
        {"an archive", ReadFile(dir.File("a.zip")), "r.docx", "无法识别的简历文件格式（压缩文件）"},
        {"a program",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0",
                     8) +
             std::string(64, '\0'),
         "r.pdf", "无法识别的简历文件格式（程序文件）"},
        {"binary data with a made-up name", std::string("\x01\x02\x00\x03", 4), "r.xyz",
         "无法识别的简历文件格式（.xyz文件）"},
        {"a PDF with no text (a scan)", ReadFile(kForms + "person-empty.pdf"), "scan.pdf",
         "PDF文件没有可提取的文字（可能是扫描件）"},
        {"a damaged PDF", "%PDF-1.4\n" + std::string(300, 'x'), "r.pdf", "PDF文件已损坏，无法读取"},
        {"a Word 97 file that is damaged",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), "r.doc",
         "Word文件已损坏，无法读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TResumeDocument doc;
        std::string error;
        EXPECT_FALSE(ReadResumeBytes(c.bytes, c.file, doc, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ResumeDecode, AWord97FileWithoutAConverterSaysHowToGoOn) {
    // PATH is saved and restored right after the one call, so later tests keep their search path.
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    ::setenv("PATH", "/nonexistent", 1); // no antiword to be found
    TResumeDocument doc;
    std::string error;
    const bool read = ReadResumeBytes(
        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), "r.doc", doc, error);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(read);
    // These are the same bytes as the damaged Word 97 case, but with no converter reachable the
    // message tells the user to save as .docx.
    EXPECT_EQ(error, "这是Word 97-2003格式的文件，请另存为.docx后再导入");
}

TEST(ResumeDecode, HostileWordFilesAreBounded) {
    TTempDir dir;
    // Forty megabytes of one letter inflate from a few kilobytes.
    ASSERT_TRUE(WriteZip(dir.File("bomb.docx"), {{"word/document.xml", std::string(40u << 20, 'a')}}));
    // 40u << 20 is 41,943,040 inflated bytes against a 1u << 20 (1,048,576) limit. The oversized
    // part is reported with the damaged-file message.
    TResumeDecodeLimits limits;
    limits.maxPartBytes = 1u << 20;
    TResumeDocument doc;
    std::string error;
    EXPECT_FALSE(ReadResumeDocument(dir.File("bomb.docx"), doc, error, limits));
    EXPECT_EQ(error, "Word文件已损坏，无法读取");

    // A document.xml whose body never closes, read under the default limits, is also reported as
    // damaged.
    ASSERT_TRUE(WriteZip(dir.File("nobody.docx"), {{"word/document.xml", "<w:document><w:body>"}}));
    EXPECT_FALSE(ReadResumeDocument(dir.File("nobody.docx"), doc, error));
    EXPECT_EQ(error, "Word文件已损坏，无法读取");
}

TEST(ResumeDecode, PictureSizesComeFromTheirHeaders) {
    const std::string portrait = ReadFile(kForms + "portrait.jpg");
    const std::string logo = ReadFile(kForms + "logo.png");
    const struct {
        const char* name;
        std::string bytes;
        int width, height;
    } cases[] = {
        {"JPEG", portrait, 90, 120},
        {"PNG", logo, 60, 20},
        {"GIF", std::string("GIF89a\x50\x00\x64\x00", 10), 80, 100},
        {"BMP", std::string("BM") + std::string(16, '\0') + std::string("\x50\0\0\0\x9C\xFF\xFF\xFF", 8), 80,
         100},
        {"not a picture", "hello world, this is text", 0, 0},
        {"a JPEG cut short", portrait.substr(0, 20), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // width and height start at -1, and the failing cases expect 0, so ImageSize sets both to
        // 0 when it cannot read a size. Its result must be true exactly when a positive width is
        // expected.
        int width = -1, height = -1;
        EXPECT_EQ(ImageSize(c.bytes, width, height), c.width > 0);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}
