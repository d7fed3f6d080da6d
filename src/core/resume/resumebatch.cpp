/*
 * Keeps a batch of resume files from one folder and decides, file by file, whether each may go to
 * the service. FilesOfFolder lists the candidates, and Analyse turns each into an entry holding
 * its format and the person's name, mobile, email and birthday. FetchServiceResumes pulls the
 * identities already on the service, and MarkDuplicates compares each pending entry with those and
 * with the other entries through SamePerson. UploadBatchEntry analyses a file again and sends it,
 * recording the outcome in the entry. Save and Load keep the entries as JSON between runs, with
 * each state stored by name.
 */
#include "resumebatch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/cpointer.h"
#include "common/datetime.h"
#include "common/fileutil.h"
#include "common/swsystem.h"
#include "common/textcodec.h"
#include "protocol/datasync.h"
#include "resume/resumeobj.h"
#include "resume/resumeupload.h"

namespace talvex {

namespace {

// Only ASCII digits survive, so "138-1234-5678" and "13812345678" both become "13812345678" and
// formatting cannot hide a match.
std::string Digits(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// These names are what Save writes and StateByName reads back. An unknown or missing name loads as
// Pending.
const char* StateName(TBatchState state) {
    switch (state) {
    case TBatchState::Pending:
        return "pending";
    case TBatchState::Unrecognised:
        return "unrecognised";
    case TBatchState::Duplicate:
        return "duplicate";
    case TBatchState::Uploaded:
        return "uploaded";
    case TBatchState::UploadFailed:
        return "failed";
    }
    return "pending";
}

TBatchState StateByName(const std::string& name) {
    for (TBatchState s : {TBatchState::Pending, TBatchState::Unrecognised, TBatchState::Duplicate,
                          TBatchState::Uploaded, TBatchState::UploadFailed})
        if (name == StateName(s))
            return s;
    return TBatchState::Pending;
}

// Compared exactly, dot included, with the extension already lowered, so ".PDF" counts and ".pdfx"
// does not.
constexpr const char* kResumeExtensions[] = {".html", ".htm",  ".mht", ".mhtml",
                                             ".doc",  ".docx", ".pdf", ".txt"};

} // namespace

// The three tests run in order and any one is enough. A mobile of "555-12" has 5 digits, so it
// fails the 7-digit floor and the email is tried next. An email without "@" never matches. Name
// and birthday match only when the name is not empty and a's birthday is not zero; birthdays
// compare by their whole-number part.
bool SamePerson(const TResumeIdentity& a, const TResumeIdentity& b) {
    const std::string mobileA = Digits(a.mobile), mobileB = Digits(b.mobile);
    // A few digits are an extension or a stray number, not a telephone.
    if (mobileA.size() >= 7 && mobileA == mobileB)
        return true;
    const std::string emailA = LowerAscii(Trim(a.email)), emailB = LowerAscii(Trim(b.email));
    if (!emailA.empty() && emailA.find('@') != std::string::npos && emailA == emailB)
        return true;
    const std::string nameA = Trim(a.name), nameB = Trim(b.name);
    return !nameA.empty() && nameA == nameB && a.birthday != 0 &&
           static_cast<long>(a.birthday) == static_cast<long>(b.birthday);
}

// The text shown for an entry. For a duplicate, reason is the other identity's where label, set by
// MarkDuplicates.
std::string TBatchEntry::StateText() const {
    switch (state) {
    case TBatchState::Pending:
        return "待核对";
    case TBatchState::Unrecognised:
        return "未识别（" + reason + "）";
    case TBatchState::Duplicate:
        return "疑似重复（与" + reason + "重复）";
    case TBatchState::Uploaded:
        return "已上传";
    case TBatchState::UploadFailed:
        return "上传失败（" + reason + "）";
    }
    return {};
}

std::string TResumeBatch::DefaultPath() {
    return TSWSystem::GetDataPath() + "resume-batch.json";
}

// A zero birthday is written as an empty string, which Load reads back as zero. where is not
// saved; Load rebuilds it from the path. The replace handler substitutes invalid UTF-8 in any
// field instead of failing the dump.
bool TResumeBatch::Save(const std::string& path, std::string& error) const {
    nlohmann::json files = nlohmann::json::array();
    for (const TBatchEntry& e : entries)
        files.push_back({{"path", e.path},
                         {"format", e.format},
                         {"resumeName", e.resumeName},
                         {"name", e.who.name},
                         {"mobile", e.who.mobile},
                         {"email", e.who.email},
                         {"birthday", e.who.birthday == 0 ? "" : FormatDate(e.who.birthday)},
                         {"state", StateName(e.state)},
                         {"reason", e.reason},
                         {"forced", e.forced}});
    const std::string text = nlohmann::json{{"version", 1}, {"files", files}}.dump(
        1, '\t', false, nlohmann::json::error_handler_t::replace);
    return WriteFileReplacing(path, text + "\n", 0600, error);
}

// Entries are cleared first, so on failure the batch is empty. A missing file is an empty batch,
// not an error.
bool TResumeBatch::Load(const std::string& path, std::string& error) {
    entries.clear();
    if (!FileExists(path))
        return true;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        error = "无法读取简历批次文件：" + path;
        return false;
    }
    // With exceptions off, bad JSON parses to a discarded value, which is not an object and is
    // reported as damaged.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object() || !doc.contains("files") || !doc["files"].is_array()) {
        error = "简历批次文件已损坏：" + path;
        return false;
    }
    const auto str = [](const nlohmann::json& o, const char* key) {
        return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
    };
    // Entries that are not objects or have no path are skipped. A missing or non-string field
    // reads as empty, and forced is true only for a boolean true.
    for (const nlohmann::json& f : doc["files"]) {
        if (!f.is_object())
            continue;
        TBatchEntry e;
        e.path = str(f, "path");
        if (e.path.empty())
            continue;
        e.format = str(f, "format");
        e.resumeName = str(f, "resumeName");
        e.who.name = str(f, "name");
        e.who.mobile = str(f, "mobile");
        e.who.email = str(f, "email");
        const std::string birthday = str(f, "birthday");
        e.who.birthday = birthday.empty() ? 0 : TSWSystem::ValidateDateTime(birthday, 0);
        e.who.where = "本批文件【" + std::filesystem::path(e.path).filename().string() + "】";
        e.state = StateByName(str(f, "state"));
        e.reason = str(f, "reason");
        e.forced = f.contains("forced") && f["forced"].is_boolean() && f["forced"].get<bool>();
        entries.push_back(std::move(e));
    }
    return true;
}

// Lists one level only. The error_code overloads make a missing or unreadable folder give an empty
// or partial list instead of throwing. Sorting by full path keeps the order stable between runs,
// and DuplicateOf relies on that order to keep the earlier file.
std::vector<std::string> TResumeBatch::FilesOfFolder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        const std::string ext = LowerAscii(entry.path().extension().string());
        if (std::find(std::begin(kResumeExtensions), std::end(kResumeExtensions), ext) !=
            std::end(kResumeExtensions))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Gives an empty identity when there is no active base record. A null birthday becomes zero, which
// SamePerson treats as unknown.
TResumeIdentity IdentityOf(TResumeObj& resume) {
    TResumeIdentity who;
    // The analysed row is the current one, still being inserted: it is read where it stands.
    TRecordSet* base = resume.baseData();
    if (!base || !base->Active())
        return who;
    who.name = Trim(base->GetValue("name").AsString());
    who.mobile = Trim(base->GetValue("mobile").AsString());
    who.email = Trim(base->GetValue("email").AsString());
    const TVariant birthday = base->GetValue("birthday");
    who.birthday = birthday.IsNull() ? 0 : birthday.AsDateTime();
    return who;
}

// A caller that passes resume keeps the analysed object; otherwise a local one is used and
// discarded. A failed analysis still records the format.
TBatchEntry TResumeBatch::Analyse(const std::string& path, TResumeObj* resume) {
    TBatchEntry entry;
    entry.path = path;
    entry.who.where = "本批文件【" + std::filesystem::path(path).filename().string() + "】";
    TResumeObj own;
    TResumeObj& target = resume ? *resume : own;
    if (!target.AnalyResume(path)) {
        entry.state = TBatchState::Unrecognised;
        entry.reason = target.GetLastError().empty() ? "未能识别" : target.GetLastError();
        entry.format = target.Format();
        return entry;
    }
    entry.format = target.Format();
    entry.resumeName = target.ResumeName();
    // IdentityOf returns a fresh identity with no where label, so the label set above is saved and
    // put back.
    const std::string where = entry.who.where;
    entry.who = IdentityOf(target);
    entry.who.where = where;
    return entry;
}

// Service identities are checked first, so a service match is reported ahead of one in the batch.
// Unrecognised entries never count. Earlier entries count in any other state, but later ones only
// once uploaded. With files 0 and 3 sharing a mobile and both pending, 3 is marked as a duplicate
// of 0 and 0 stays pending. If 3 was already uploaded, 0 is marked too. The pointer returned
// points into service or entries.
const TResumeIdentity* TResumeBatch::DuplicateOf(const TResumeIdentity& who,
                                                 const std::vector<TResumeIdentity>& service,
                                                 size_t self) const {
    for (const TResumeIdentity& other : service)
        if (SamePerson(who, other))
            return &other;
    // Within the batch, the earlier file is the one kept; one already sent counts too.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == self || entries[i].state == TBatchState::Unrecognised)
            continue;
        if ((i < self || entries[i].state == TBatchState::Uploaded) && SamePerson(who, entries[i].who))
            return &entries[i].who;
    }
    return nullptr;
}

// Only Pending and Duplicate entries are judged again, so a fresh service list can turn an old
// Duplicate back into Pending. Forced, uploaded and failed entries keep their state.
void TResumeBatch::MarkDuplicates(const std::vector<TResumeIdentity>& service) {
    for (size_t i = 0; i < entries.size(); ++i) {
        TBatchEntry& e = entries[i];
        if (e.forced || (e.state != TBatchState::Pending && e.state != TBatchState::Duplicate))
            continue;
        if (const TResumeIdentity* match = DuplicateOf(e.who, service, i)) {
            e.state = TBatchState::Duplicate;
            e.reason = match->where;
        } else {
            e.state = TBatchState::Pending;
            e.reason.clear();
        }
    }
}

// With total 60, pages return 25, 50 and then 60 identities, and the third stops the loop. The
// page bound also ends the loop if the service keeps sending rows past its count. When a page
// fails, identities from earlier pages stay in resumes.
bool FetchServiceResumes(TDataSync& client, std::vector<TResumeIdentity>& resumes, std::string& error) {
    resumes.clear();
    // The service sends 25 a page; the count it gives bounds the pages asked for.
    for (int64_t page = 1;; ++page) {
        TResumes list;
        int32_t total = 0;
        if (!client.DownloadResume(-1, page, 25, list, total)) {
            error = client.GetLastError();
            return false;
        }
        for (const TResume& r : list.datas) {
            TResumeIdentity who;
            who.name = r.name;
            who.mobile = r.mobile;
            who.email = r.email;
            who.birthday = r.dateOfBirth;
            who.where = "服务端简历【" + r.name + (r.mobile.empty() ? "" : " " + r.mobile) + "】";
            resumes.push_back(std::move(who));
        }
        if (list.datas.empty() || static_cast<int64_t>(resumes.size()) >= total || page > total / 25 + 1)
            return true;
    }
}

// The file is analysed afresh from its path rather than taken from the entry, so it may fail here
// even if it passed Analyse.
bool UploadBatchEntry(TDataSync& client, TBatchEntry& entry) {
    TResumeObj resume;
    if (!resume.AnalyResume(entry.path)) {
        entry.state = TBatchState::UploadFailed;
        entry.reason = resume.GetLastError();
        return false;
    }
    ApplyResumeCodes(*resume.baseData());
    // The portrait goes up from a file of its own, as a photo the clerk chose does.
    std::string photoPath;
    if (const TResumeImage* photo = resume.ProposedPhoto()) {
        // mkstemps fills the six X's and keeps the suffix, whose length it is given. Any MIME type
        // other than PNG or GIF gets ".jpg".
        std::string pattern = (std::filesystem::temp_directory_path() / "talvex-photo-XXXXXX").string();
        const std::string suffix = photo->mimeType == "image/png"   ? ".png"
                                   : photo->mimeType == "image/gif" ? ".gif"
                                                                    : ".jpg";
        pattern += suffix;
        TFd fd(::mkstemps(pattern.data(), static_cast<int>(suffix.size())));
        if (fd) {
            // One write must take every byte and the close must succeed; otherwise the file is
            // removed and the resume goes up without a portrait.
            const bool written = ::write(fd.Get(), photo->bytes.data(), photo->bytes.size()) ==
                                     static_cast<ssize_t>(photo->bytes.size()) &&
                                 fd.Close();
            if (written)
                photoPath = pattern;
            else
                ::unlink(pattern.c_str());
        }
    }
    // The temporary portrait is removed whether or not the save succeeded. The reason is cleared
    // on success and holds the service's message on failure.
    const TResumeSaveResult result = SaveResumeToService(client, resume, photoPath, entry.path);
    if (!photoPath.empty())
        ::unlink(photoPath.c_str());
    entry.state = result.saved ? TBatchState::Uploaded : TBatchState::UploadFailed;
    entry.reason = result.saved ? std::string() : result.message;
    return result.saved;
}

} // namespace talvex
