#pragma once

#include <string>

#include "common/datatypes.h"
#include "common/recordmap.h"

namespace talvex {

class TDataSync;
class TRecordSet;
class TResumeObj;

// Writes the codes of the base row's coded columns (sex, degree, serviceYear)
// from their display texts, as the editor's pick lists do when it saves.
void ApplyResumeCodes(TRecordSet& base);

// Which template column fills which member of the service's records (the shipped-templates
// test reads these too): the base row, and a row of each detail set.
extern const TColumnMap<TResume> kResumeColumns[18];
extern const TColumnMap<TResumeEdu> kResumeEduColumns[9];
extern const TColumnMap<TResumeWork> kResumeWorkColumns[8];
extern const TColumnMap<TResumeLan> kResumeLanColumns[6];

// Copies the sets into the service's records and uploads them; false with the reason.
bool UploadResumeRecord(TDataSync& client, TResumeObj& resume, std::string& reason);

struct TResumeSaveResult {
    bool saved = false;       // the service accepted the resume
    bool closeEditor = false; // the editor closes after the resume request, whatever its outcome
    std::string message;      // what the editor shows
};

// The service side of saving a resume: the photo, then the attachment, then the
// resume with its rows. A failed file upload leaves the editor open.
TResumeSaveResult SaveResumeToService(TDataSync& client, TResumeObj& resume, const std::string& photoPath,
                                      const std::string& attachPath);

} // namespace talvex
