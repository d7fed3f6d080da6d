#pragma once

#include <functional>
#include <memory>

#include "common/swencrypt.h"
#include "excelimport/clerkobj.h"
#include "excelimport/importledger.h"
#include "excelimport/importfixture.h"
#include "excelimport/resolveclerkobj.h"
#include "excelimport/xlsupload.h"
#include "protocol/datasync.h"
#include "support/serviceprocess.h"
#include "support/demosignin.h"

namespace talvex::test {

// A signed-in client of a fresh talvex-service, and one workbook read for the runs of a test.
class UploadTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        service = std::make_unique<TServiceProcess>(dataDir.Path() + "data");
        ASSERT_TRUE(service->Running()) << service->Output();
        PointAt(service->Url());
        client = std::make_unique<TDataSync>(nullptr, service->Url(), service->Url());
        ASSERT_TRUE(SignInAsDemo(*client));
        firstName = Query("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    }

    // Opens the workbook, matches columns by title, and runs one upload.
    TUploadOutcome Run(TClerkXlsType kind, const TSheetRows& rows,
                       std::vector<std::pair<std::string, std::string>> matches,
                       const TXlsUploadRun::TStop& stop = {}, int concurrency = 1,
                       const TXlsUploadRun::TProgress& progress = {}) {
        if (!reader) {
            reader = std::make_unique<TResolveClerkObj>();
            reader->SetExcelType(kind);
            reader->SetClerkExcelFile(Workbook("upload.xlsx", rows));
            EXPECT_TRUE(reader->Actived()) << reader->GetLastError();
            EXPECT_GE(reader->DoOpenSheet("Sheet1"), 0);
            for (const auto& [xls, title] : matches)
                reader->AddMatchField(xls, title);
            clerks = std::make_unique<TClerkObj>();
            EXPECT_TRUE(clerks->BuildClerkStruct()) << clerks->GetLastError();
        }
        TXlsUploadRun run(*reader, *clerks, *client, concurrency);
        if (configure)
            configure(run);
        return run.Run(kind, progress, stop);
    }

    // A ledger of the test's own, used by every run from now on.
    void UseLedger(bool resendKnown = false) {
        ledger = std::make_unique<TImportLedger>();
        ASSERT_TRUE(ledger->Open(appDir.Path() + "ledger.db", 365)) << ledger->GetLastError();
        configure = [this, resendKnown](TXlsUploadRun& run) {
            run.SetLedger(ledger.get(), {service ? service->Url() : "", "demo", 0}, resendKnown);
        };
    }

    std::string Query(const std::string& sql) { return service->Query(sql); }

    // The service again, on a port no connection of another test can take while it is
    // down: for a test that stops it and starts it again at the same address.
    void MoveServiceToQuietPort() {
        service.reset();
        service = std::make_unique<TServiceProcess>(dataDir.Path() + "data",
                                                    std::vector<std::string>{"--port", QuietPort()});
        ASSERT_TRUE(service->Running()) << service->Output();
        PointAt(service->Url());
        client = std::make_unique<TDataSync>(nullptr, service->Url(), service->Url());
        ASSERT_TRUE(SignInAsDemo(*client));
    }

    TTempDir dataDir;
    std::unique_ptr<TServiceProcess> service;
    std::unique_ptr<TDataSync> client;
    std::unique_ptr<TResolveClerkObj> reader;
    std::unique_ptr<TClerkObj> clerks;
    std::unique_ptr<TImportLedger> ledger;
    std::function<void(TXlsUploadRun&)> configure; // called on each run before it starts
    std::string firstName;
};

} // namespace talvex::test
