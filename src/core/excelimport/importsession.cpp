/*
 * Ties one import of a sheet to the ledger and the service. Each step that needs the ledger opens
 * it through OpenLedger first, and when that fails it returns the ledger's reason before any
 * client is made. SentBefore builds a run only to look rows up in the ledger. Check passes the
 * rows found that way on to CheckImportRows. Upload builds a full run with the caller's callbacks
 * and a run log, then reports the log's file name or its error.
 */
#include "importsession.h"

#include "excelimport/resolveclerkobj.h"
#include "excelimport/runlog.h"
#include "protocol/datasync.h"

namespace talvex {

TImportSession::TImportSession(TResolveClerkObj& reader, TClerkObj& clerks, std::string url,
                               std::string dicUrl, std::string account)
    : FReader(reader), FClerks(clerks), FUrl(std::move(url)), FDicUrl(std::move(dicUrl)),
      FAccount(std::move(account)) {}

TImportSession::~TImportSession() = default;

// Open is tried only while the ledger is closed, so calls after a success cost nothing, and a
// failed Open is tried again on the next call.
bool TImportSession::OpenLedger() {
    if (FLedger.IsOpen() || FLedger.Open())
        return true;
    FLastError = FLedger.GetLastError();
    return false;
}

// The scope keys entries by service address, account and the sheet's record kind, so the same row
// sent for another account or kind does not match.
TLedgerScope TImportSession::Scope() const {
    return {FUrl, FAccount, static_cast<int>(FReader.ExcelType())};
}

TSentBefore TImportSession::SentBefore(const TRowProgress& progress) {
    TSentBefore sent;
    if (!OpenLedger()) {
        sent.error = FLastError;
        return sent;
    }
    TDataSync client(nullptr, FUrl, FDicUrl);
    // This run is used only for its ledger lookup; nothing is sent through it.
    TXlsUploadRun lookup(FReader, FClerks, client);
    lookup.SetLedger(&FLedger, Scope(), false);
    return lookup.FindSentBefore(FReader.ExcelType(), progress);
}

TReferenceData TImportSession::DownloadReference() const {
    TDataSync client(nullptr, FUrl, FDicUrl);
    return DownloadReferenceData(client);
}

TCheckOutcome TImportSession::Check(const TReferenceData& reference, const TRowProgress& lookingUp,
                                    const TRowProgress& checking) {
    TCheckOutcome outcome;
    outcome.referenceError = reference.error;
    // A ledger that cannot be opened only sets ledgerError: byRow stays empty and the check still
    // runs on every row.
    const TSentBefore sent = SentBefore(lookingUp);
    outcome.ledgerError = sent.error;
    outcome.result = CheckImportRows(FReader, FClerks, reference, &sent.byRow, checking);
    return outcome;
}

TUploadOutcome TImportSession::Upload(bool resendKnown, const TXlsUploadRun::TProgress& progress,
                                      const TXlsUploadRun::TStop& stop, TXlsUploadRun::TWait wait,
                                      TXlsUploadRun::TServiceGone serviceGone,
                                      TXlsUploadRun::TWaitingForRun waitingForRun) {
    TUploadOutcome outcome;
    if (!OpenLedger()) {
        outcome.abortMessage = FLastError; // nothing was sent
        return outcome;
    }
    TDataSync client(nullptr, FUrl, FDicUrl);
    TXlsUploadRun run(FReader, FClerks, client, UploadConcurrency());
    run.SetLedger(&FLedger, Scope(), resendKnown);
    run.SetWait(std::move(wait));
    run.SetOnServiceGone(std::move(serviceGone));
    run.SetOnWaitingForRun(std::move(waitingForRun));
    const TClerkXlsType kind = FReader.ExcelType();
    TRunLog log;
    // A log that fails to open does not stop the run. It is then never set on the run, and
    // logError carries its reason.
    const bool logged = log.Open(RunLogDirectory(), kind);
    if (logged)
        run.SetLog(&log);
    outcome = run.Run(kind, progress, stop);
    // The log is closed before its error is read, so a failure while closing is reported as
    // logError too.
    log.Close();
    if (logged && log.GetLastError().empty())
        outcome.logFile = log.FileName();
    else
        outcome.logError = log.GetLastError();
    return outcome;
}

} // namespace talvex
