#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/datatypes.h"
#include "common/swobject.h"
#include "protocol/httpclient.h"
#include "protocol/jsonreply.h"
#include "protocol/requestparams.h"

namespace talvex {

// The dictionary site's access key when system.webconfig names none ([web] dicKey).
extern const char* const kDefaultDicKey;

// The one client of the HR service: one public operation per service
// operation. Each returns true when the service accepted the request and
// keeps the reason of a false result in GetLastError.
class TDataSync : public TSWObject {
public:
    TDataSync(TSWObject* AOwner, const std::string& url, const std::string& dicURL);
    ~TDataSync() override;

    const std::string& WebSite() const { return FWebSite; }
    void SetWebSite(const std::string& value) { FWebSite = value; }
    const std::string& DicSite() const { return FDicSite; }
    void SetDicSite(const std::string& value) { FDicSite = value; }
    const std::string& GetLastError() const { return FLastErr; }

    // What the last request met when it failed, beside its text.
    enum class TFailure {
        None,    // accepted
        Refused, // the service answered and refused it
        // No reply came (no connection, time-out, connection lost). It may still have
        // reached the service: libcurl sends a request again on a new connection when a
        // kept one dies under it, so even "could not connect" may follow a first try.
        NoAnswer,
        NotSent,     // no connection ever carried it: the service cannot have acted on it
        SessionLost, // the session is gone and signing in again did not help
        HeldBack,    // the before-send hook kept it here
    };
    TFailure LastFailure() const { return FLastFailure; }
    // Why no reply came, in the clerk's words ("连接被拒绝：127.0.0.1:8765"); the last
    // error carries it too, in brackets.
    const std::string& LastTransportError() const { return FTransportError; }

    // Called with each request just before it leaves; a non-empty answer keeps the
    // request here and becomes its error.
    using TBeforeSend = std::function<std::string(const std::string& url, const std::string& body)>;
    void SetBeforeSend(TBeforeSend hook) { FBeforeSend = std::move(hook); }

    // Signs in again with the run's remembered sign-in (SessionSignIn), unless some client
    // has done so since generationSeen (SessionGeneration before the refused request).
    bool RenewSession(uint64_t generationSeen);

    // Session and reference data.
    bool UserLogin(const std::string& account, const std::string& password, int32_t channel, TWebUser& user);
    bool ModPassword(const std::string& oldPass, const std::string& newPass);
    bool DownloadDic(const std::string& dicName, TDics& dics);
    bool DownloadOrg(TOrgs& orgs);
    bool DownloadDuty(TDutys& dutys);
    bool DownloadCompanySalaryStruct(TSalaryColumns& SalaryCols);
    bool DownloadResumeState(TResumeStates& states);

    // Personnel records.
    bool DownloadClerk(double opt, double orgId, TClerks& clerks);
    bool QueryClerk(double clerkId, TClerk& clerk);
    bool UploadClerk(const TClerk& clerk);
    bool UploadClerkCheckIn(const TCheckIn& checkIn);
    bool UploadClerkPayment(const TPayment& payment);
    bool UploadClerkTrain(const TTrain& train);
    bool UploadClerkEvaluation(const TEvaluation& evaluation);
    bool UploadClerkReward(const TReward& reward);
    // Sends a request that one of the six uploads above built on another client (caught
    // there with SetBeforeSend) and judges its reply as that upload would: each of them is
    // one request and its verdict, so a row's request is built once.
    bool SendPrepared(const std::string& url, const std::string& body);

    // File transfer.
    bool UploadFile(const std::string& fileName, std::string& url);
    bool DownloadFile(const std::string& url, std::string& fileName, const std::string& defaultFile);

    // Resumes.
    bool DownloadResume(int64_t opt, int64_t pageIndex, int64_t pageRows, TResumes& resumes, int32_t& rows);
    bool DownloadResumeDetail(int32_t resumeId, TResumeWorks& works, TResumeEdus& edus, TResumeLans& lans);
    bool UploadResume(TResume& resume, TResumeEdus& edus, TResumeWorks& works, TResumeLans& lans);
    bool DeleteResume(int32_t resumeId);

protected:
    void SetLastErr(const std::string& text) { FLastErr = text; }
    // Sends one POST; the reply stays empty when the transfer fails, the status
    // is 300 or above (500 excepted) or the content type is bare text or HTML.
    // A reply that says the session is gone is followed by one sign-in with the
    // run's remembered sign-in (SessionSignIn) and the same request again.
    bool PostRequest(const std::string& url, const std::string& body, std::string& reply);
    bool SendRequest(const std::string& url, std::string& reply);
    void DoBeforePost(std::vector<std::string>& headers);
    // Judges the reply envelope and sets the last error.
    bool CheckResponse(const std::string& reply);

private:
    bool Exchange(const std::string& url, const std::string& body, std::string& reply);
    // The reply's data array after an accepted envelope; null when it has none.
    const nlohmann::json* ReplyData(const std::string& reply, nlohmann::json& parsed);
    TQuery Query() const { return TQuery(FWebSite, "/Service.nd"); }
    // Runs a request's work. What it throws (a reply value that is not what it must be,
    // JSON that cannot be read, memory running out) fails it, with failure as the last
    // error when one is given.
    template <typename TWork> bool Guarded(const char* failure, TWork&& work);
    // Asks for a list and, once the service accepts the request, stores what read makes of
    // each element of its data; failure is the message when the reply cannot be read.
    template <typename TItem, typename TRead>
    bool DownloadList(const std::string& url, const char* failure, int32_t& count, std::vector<TItem>& items,
                      TRead read);
    template <typename TRow> void SendResumeRows(std::vector<TRow>& rows, int32_t resumeSyncId);

    std::string FWebSite;
    std::string FDicSite;
    std::unique_ptr<THttpClient> FHttpReq;
    std::string FLastErr;
    TFailure FLastFailure = TFailure::None;
    std::string FTransportError;
    TBeforeSend FBeforeSend;
    std::string FEmptyReplyReason; // what an empty reply says when the service did answer
    THttpSettings FSettings;
    std::string FDicKey;
};

} // namespace talvex
