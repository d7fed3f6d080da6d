#pragma once

#include <cstddef>
#include <string>

#include <httplib.h>

namespace talvex::service {

// What a request head says about the body and the connection after it.
struct TRequestFraming {
    size_t contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
    bool multipart = false; // multipart/form-data: an upload, with its own size limit
};

// Parses a request head (request line and header lines, without the blank line
// that ends it) into req: method, target, path, version, headers and the query
// arguments. Returns 0 when the head is sound, else the status to refuse it with.
int ParseRequestHead(const std::string& head, httplib::Request& req, TRequestFraming& framing);

// The parts of a multipart/form-data body by name; false when the body is not well formed.
bool ParseMultipart(const std::string& contentType, const std::string& body,
                    httplib::MultipartFormDataMap& parts);

// The status line and headers of a reply carrying res.body, framed by Content-Length.
std::string ReplyHead(const httplib::Response& res, bool close);
// A whole reply without a body that ends the connection: what a refused request gets.
std::string Refusal(int status);

} // namespace talvex::service
