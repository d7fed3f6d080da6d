#pragma once

#include <memory>
#include <string>

#include "excelimport/importcheck.h"
#include "excelimport/importledger.h"
#include "excelimport/xlsupload.h"

namespace talvex {

class TClerkObj;
class TResolveClerkObj;

// What a check found, and what it could not compare with.
struct TCheckOutcome {
    TCheckResult result;
    std::string referenceError; // the service's lists that did not come: the check is not complete
    std::string ledgerError;    // the ledger could not be looked at
    bool Complete() const { return referenceError.empty(); }
};

// One import of the open sheet, as the wizard and talvex-import make it: the ledger opened
// before anything is sent, the check against the service's lists and the ledger, the
// upload run with its run log, and the rows left.
class TImportSession {
public:
    TImportSession(TResolveClerkObj& reader, TClerkObj& clerks, std::string url, std::string dicUrl,
                   std::string account);
    ~TImportSession();
    TImportSession(const TImportSession&) = delete;
    TImportSession& operator=(const TImportSession&) = delete;

    // False, with the reason, when the ledger cannot be opened: then nothing may be sent.
    bool OpenLedger();
    const std::string& GetLastError() const { return FLastError; }

    // The rows the ledger knows as stored, or as sent without an answer.
    TSentBefore SentBefore(const TRowProgress& progress = {});
    // The service's lists a check compares with; safe on a thread of its own (its own client).
    TReferenceData DownloadReference() const;
    // Every row converted and compared with the lists and the ledger; nothing is sent. The
    // ledger is looked at first (lookingUp hears how far), then the rows (checking).
    TCheckOutcome Check(const TReferenceData& reference, const TRowProgress& lookingUp = {},
                        const TRowProgress& checking = {});
    // One upload run; rows the ledger knows are skipped unless resendKnown. The run log is
    // written as it goes, and the outcome names it (logFile) or says why not (logError).
    TUploadOutcome Upload(bool resendKnown, const TXlsUploadRun::TProgress& progress = {},
                          const TXlsUploadRun::TStop& stop = {}, TXlsUploadRun::TWait wait = {},
                          TXlsUploadRun::TServiceGone serviceGone = {},
                          TXlsUploadRun::TWaitingForRun waitingForRun = {});

private:
    TLedgerScope Scope() const;

    TResolveClerkObj& FReader;
    TClerkObj& FClerks;
    std::string FUrl, FDicUrl, FAccount;
    TImportLedger FLedger;
    std::string FLastError;
};

} // namespace talvex
