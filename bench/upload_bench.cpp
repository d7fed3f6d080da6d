// Sequential uploads through the protocol client against talvex-service on
// loopback, side by side with a bare libcurl loop sending the same requests over
// one kept-alive connection: the limit for one-at-a-time uploads.
// Run: cmake --build build --target benchmarks && build/bench/upload_bench [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "protocol/datasync.h"
#include "protocol/requestparams.h"
#include "support/serviceprocess.h"

using namespace talvex;
using TClock = std::chrono::steady_clock;

namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

std::string CheckInUrl(const std::string& site, const TCheckIn& c) {
    const auto e = [](const std::string& s) { return EncodeParam(s); };
    return FillTemplate("%s/Service.nd?attDate=%s&attLocation=%s&employeeName=%s&employeeCode=%s&attComments=%s"
                        "&orgName=%s&attTime=%s&attStatus=%s&act=insertAttendance",
                        {site, e(c.attDate), e(c.attLocation), e(c.employeesName), e(c.employeesCode),
                         e(c.attComments), e(c.orgName), e(c.attTime), e(c.attStatus)});
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    char dirTemplate[] = "/tmp/talvex-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    TSWSystem::SetAppPath(dir);
    test::TServiceProcess service(dir + "/data");
    if (!service.Running()) {
        std::fprintf(stderr, "the service did not start: %s\n", service.Output().c_str());
        return 1;
    }
    const std::string site = service.Url();
    TWebUser user;
    TDataSync client(nullptr, site, site);
    if (!client.UserLogin("demo", MD5Hex("talvex123"), 0, user)) {
        std::fprintf(stderr, "sign-in failed: %s\n", client.GetLastError().c_str());
        return 1;
    }
    TClerk first;
    client.QueryClerk(1, first);
    auto row = [&](int i, const char* tag) {
        return TCheckIn{"2024-05-06", "总部", first.name, first.jobNo, std::string(tag) + std::to_string(i), "",
                        "09:00", "正常"};
    };

    auto start = TClock::now();
    for (int i = 0; i < rows; ++i)
        if (!client.UploadClerkCheckIn(row(i, "client-"))) {
            std::fprintf(stderr, "upload %d failed: %s\n", i, client.GetLastError().c_str());
            return 1;
        }
    const double clientSeconds = std::chrono::duration<double>(TClock::now() - start).count();

    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const std::string login = site + "/Service.nd?act=login&userName=demo&password=" + MD5Hex("talvex123");
    curl_easy_setopt(curl, CURLOPT_URL, login.c_str());
    curl_easy_perform(curl);
    start = TClock::now();
    for (int i = 0; i < rows; ++i) {
        const std::string url = CheckInUrl(site, row(i, "bare-"));
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(curl) != CURLE_OK) {
            std::fprintf(stderr, "bare request %d failed\n", i);
            return 1;
        }
    }
    const double bareSeconds = std::chrono::duration<double>(TClock::now() - start).count();
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    std::printf("%d attendance rows, one at a time, on loopback\n", rows);
    std::printf("TDataSync:   %.3f s, %.0f rows/s\n", clientSeconds, rows / clientSeconds);
    std::printf("bare libcurl: %.3f s, %.0f rows/s\n", bareSeconds, rows / bareSeconds);
    std::printf("client / bare time: %.2f\n", clientSeconds / bareSeconds);
    service.Stop();
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
