#pragma once

#include <string>

#include "db.h"

namespace talvex::service {

struct TServiceOptions;

// The employee columns, named as the requests and replies name them.
extern const char* const kEmployeeColumns[];
extern const size_t kEmployeeColumnCount;

bool CreateSchema(TDb& db);
// Seeds the demo company into an empty store; photos go to filesDir.
bool SeedDemoCompany(TDb& db, const TServiceOptions& options, const std::string& filesDir,
                     std::string& error);

// A tiny PNG (a head-and-shoulders figure on a coloured ground) for seeded photos.
std::string MakeAvatarPng(unsigned seed);

} // namespace talvex::service
