// How long the upload page's grid holds the window with 100,000 rows: opening the
// page, scrolling to the end, deleting a row, and a refresh as the run makes them.
// Run: cmake --build build --target benchmarks && QT_QPA_PLATFORM=offscreen build/bench/grid_bench [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>

#include "common/swsystem.h"
#include "excelimport/resolveclerkobj.h"
#include "gui/common/guisystem.h"
#include "gui/excelimport/recordsetmodel.h"
#include "gui/excelimport/xlsclerk.h"

using namespace talvex;

namespace {

template <typename F> double Millis(F&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    TSWSystem::SetAppPath(TALVEX_APPDATA);
    TGuiSystem::SetTestMode(true);
    TResolveClerkObj reader;
    TRecordSet& data = reader.XlsData();
    for (int c = 0; c < 20; ++c)
        data.AddField("列" + std::to_string(c + 1), TFieldType::ftWideString, 255);
    data.CreateDataSet();
    for (int r = 0; r < rows; ++r) {
        std::vector<TVariant> values;
        for (int c = 0; c < 20; ++c)
            values.emplace_back("张" + std::to_string(r * 7 + c));
        data.AppendRecord(std::move(values));
    }
    for (int c = 0; c < 20; ++c)
        reader.AddMatchField("列" + std::to_string(c + 1), "");
    TFmXlsClerkData page;
    double longest = 0;
    const auto note = [&](const char* what, double ms) {
        longest = std::max(longest, ms);
        std::printf("%-34s %8.1f ms\n", what, ms);
    };
    note("open the page", Millis([&] {
             page.setResolveObj(&reader);
             page.show();
         }));
    note("scroll to the last row", Millis([&] { page.DBGridEhXls->scrollToBottom(); }));
    note("scroll back to the top", Millis([&] { page.DBGridEhXls->scrollToTop(); }));
    TGuiSystem::QueueAnswer(idYes);
    note("delete a row (Delete key)", Millis([&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
             QApplication::sendEvent(page.DBGridEhXls, &key);
         }));
    note("the run deletes a row and refreshes", Millis([&] {
             data.First();
             data.Delete();
             static_cast<TRecordSetModel*>(page.DBGridEhXls->model())->Refresh();
         }));
    std::printf("longest stall: %.1f ms with %d rows\n", longest, rows);
    return 0;
}
