#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talvex {

// A picture found in a resume document, for the photo.
struct TResumeImage {
    std::string name;     // where the document keeps it ("word/media/image2.jpeg", a Content-Location)
    std::string mimeType; // "image/jpeg", "image/png", ...
    std::string bytes;
    int width = 0, height = 0; // 0 when the format's header could not be read
};

// A resume file turned into the text the rules read.
struct TResumeDocument {
    std::string format; // "html", "mht", "docx", "pdf", "txt", "doc"
    // Decoded to UTF-8: the page itself for html and mht, simple HTML made from the
    // content for the others (paragraphs as <p>, tables as <table><tr><td>).
    std::string text;
    std::vector<TResumeImage> images; // in document order

    // The first picture that looks like a portrait: at least 80 × 100 pixels and taller
    // than wide, so that spacers and logos are passed over. Null when there is none.
    const TResumeImage* Portrait() const;
};

struct TResumeDecodeLimits {
    size_t maxFileBytes = 32u << 20; // a larger file is refused
    size_t maxPartBytes = 64u << 20; // one part of a .docx, inflated
    size_t maxImages = 32;
    long childTimeMs = 10000; // a .pdf or Word 97 file is read by a child process in this time
    size_t childMemoryBytes = size_t{1} << 30;
};

// Reads a resume file: the first bytes decide what it is (a MIME header, a zip with
// word/document.xml, %PDF, an OLE compound file, a byte-order mark, HTML), the name
// only where the content does not. False with the reason in the clerk's words.
bool ReadResumeDocument(const std::string& path, TResumeDocument& doc, std::string& error,
                        const TResumeDecodeLimits& limits = {});

// The same for bytes already read; name stands in for the file's name (its extension).
// A .pdf or Word 97 file is handed to a child process through a temporary file.
bool ReadResumeBytes(const std::string& bytes, const std::string& name, TResumeDocument& doc,
                     std::string& error, const TResumeDecodeLimits& limits = {});

// The parts of the decoding, for tests and fuzzing; each fills doc.text and doc.images.
bool DecodeMhtml(const std::string& bytes, TResumeDocument& doc, std::string& error,
                 const TResumeDecodeLimits& limits = {});
bool DecodeDocx(const std::string& bytes, TResumeDocument& doc, std::string& error,
                const TResumeDecodeLimits& limits = {});
// A saved page's bytes as the analyser reads an .html file: UTF-8 when it is valid and
// has 500 characters or more, else by its byte-order mark, else GBK.
std::string DecodeHtmlPage(const std::string& bytes);
// Plain text (UTF-8 with or without its mark, UTF-16 with its mark, else GBK) as <p> lines.
std::string TextToHtml(const std::string& bytes);

// The width and height in a PNG, JPEG, GIF or BMP header; false for anything else.
bool ImageSize(const std::string& bytes, int& width, int& height);

} // namespace talvex
