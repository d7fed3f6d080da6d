// How long the upload page's grid holds the window with 100,000 rows (or as many as
// asked, up to Excel's 1,048,576): opening the page, scrolling to the end, the check
// (检查), deleting a row, and a refresh as the run makes them.
// Run: cmake --build build --target benchmarks && QT_QPA_PLATFORM=offscreen build/bench/grid_bench [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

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
    // Attendance columns, matched in order: every cell is checked as a clerk's would be.
    reader.SetExcelType(xlsCheckIn);
    const auto& fields = reader.DicFields().fields;
    for (int c = 0; c < 20; ++c)
        reader.AddMatchField("列" + std::to_string(c + 1), static_cast<size_t>(c) < fields.size()
                                                               ? fields[static_cast<size_t>(c)].sName
                                                               : "");
    TFmXlsClerkData page;
    QString prepareError;
    if (!page.Prepare(prepareError))
        std::fprintf(stderr, "the page cannot check: %s\n", prepareError.toStdString().c_str());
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
    // The check's longest stall: the window's events are timed while it runs.
    {
        QElapsedTimer sinceEvent;
        double stall = 0;
        QTimer beat;
        beat.setInterval(10);
        QObject::connect(&beat, &QTimer::timeout,
                         [&] { stall = std::max(stall, static_cast<double>(sinceEvent.restart())); });
        beat.start();
        sinceEvent.start();
        const double whole = Millis([&] { page.btnCheck->click(); });
        stall = std::max(stall, static_cast<double>(sinceEvent.elapsed()));
        beat.stop();
        std::printf("%-34s %8.1f ms (%s)\n", "check every row (检查), in all", whole,
                    page.lblCheck->text().toStdString().c_str());
        note("check: longest the window waited", stall);
    }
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
