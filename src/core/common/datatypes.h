#pragma once

namespace talvex {

// What a window is opened for.
enum TOperate { opNew, opDelete, opModify, opBrowse };

// The six kinds of personnel import, by ordinal; the main panel's import images carry them as tags.
enum TClerkXlsType { xlsBase = 0, xlsCheckIn = 1, xlsPayment = 2, xlsTrain = 3, xlsEvaluate = 4, xlsReward = 5 };

} // namespace talvex
