#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/datatypes.h"

namespace talvex {

class TDataSync;
class TResumeObj;

// Who a resume is about, as far as telling two resumes of one person apart needs.
struct TResumeIdentity {
    std::string name, mobile, email;
    TDateTime birthday = 0;
    std::string where; // how a match is named: "服务端简历【张三 13800000000】", "本批文件【a.docx】"
};

// Two resumes are of one person when the mobile numbers (digits only), the mail
// addresses (letter case aside), or the name together with the birth date agree.
bool SamePerson(const TResumeIdentity& a, const TResumeIdentity& b);

enum class TBatchState { Pending, Unrecognised, Duplicate, Uploaded, UploadFailed };

// One file of a batch and where it stands.
struct TBatchEntry {
    std::string path, format, resumeName;
    TResumeIdentity who;
    TBatchState state = TBatchState::Pending;
    std::string reason;  // why unrecognised or failed; for a duplicate, whom it matches
    bool forced = false; // the clerk chose to send a suspected duplicate anyway

    // "待核对", "未识别（原因）", "疑似重复（与…重复）", "已上传", "上传失败（原因）"
    std::string StateText() const;
};

// Many resume files taken in at once and reviewed one by one. The batch is kept in the
// per-user data folder, so that the clerk finds it as it was left.
class TResumeBatch {
public:
    std::vector<TBatchEntry> entries;

    static std::string DefaultPath(); // resume-batch.json in the data folder
    bool Save(const std::string& path, std::string& error) const;
    // A missing file is an empty batch; a damaged one fails and leaves the batch empty.
    bool Load(const std::string& path, std::string& error);

    // The resume files of a folder, not of its subfolders, in name order.
    static std::vector<std::string> FilesOfFolder(const std::string& folder);
    // Analyses one file into an entry (待核对 or 未识别); resume receives the record sets when given.
    static TBatchEntry Analyse(const std::string& path, TResumeObj* resume = nullptr);
    // Marks every entry still 待核对 that matches a resume of the service or an earlier entry
    // of the batch; an entry the clerk forced through is left alone.
    void MarkDuplicates(const std::vector<TResumeIdentity>& service);
    // The first match of who among the service's resumes and the batch's other entries, or null.
    const TResumeIdentity* DuplicateOf(const TResumeIdentity& who,
                                       const std::vector<TResumeIdentity>& service, size_t self) const;
};

// Every resume the service holds, over all pages of its list.
bool FetchServiceResumes(TDataSync& client, std::vector<TResumeIdentity>& resumes, std::string& error);

// The identity in an analysed resume's base row.
TResumeIdentity IdentityOf(TResumeObj& resume);

// Sends one entry's resume: analysed again from its file, with the file as attachment and
// the portrait found in it as the photo. The entry becomes 已上传 or 上传失败（原因）.
bool UploadBatchEntry(TDataSync& client, TBatchEntry& entry);

} // namespace talvex
