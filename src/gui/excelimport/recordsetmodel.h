#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <map>
#include <thread>
#include <string>
#include <vector>

namespace talvex {

class TRecordSet;

// A grid's view of a record set: one grid column per named field, the rows in
// view, edits written back through the set.
class TRecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TColumn {
        QString title;
        std::string fieldName;
        bool readOnly = false;
        QColor background = Qt::white;
        std::string displayFormat; // "yyyy-mm-dd" shows a date column without its time
    };

    explicit TRecordSetModel(QObject* parent = nullptr);
    void SetData(TRecordSet* data, std::vector<TColumn> columns);
    // The set changed under the grid (rows deleted or added).
    void Refresh();
    TRecordSet* Data() const { return FData; }
    // Cells marked by a check: painted red with the reason as their tooltip. Refresh (rows
    // gone or added) forgets them all; an edited cell loses its own mark.
    // Cells that pass as another text (a dictionary entry) show it, tinted, as hints.
    void SetCellNotes(std::map<std::pair<int, int>, QString> notes,
                      std::map<std::pair<int, int>, QString> hints = {});
    const std::map<std::pair<int, int>, QString>& CellNotes() const { return FNotes; }
    // The grid column showing a field, or -1.
    int ColumnOfField(const std::string& fieldName) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    // Forgets the marks; a check of a million rows leaves as many, freed on a thread of their own.
    void DropNotes();

    TRecordSet* FData = nullptr;
    std::vector<TColumn> FColumns;
    std::vector<int> FFieldIndex;
    std::map<std::pair<int, int>, QString> FNotes; // (row, column) → reason
    std::map<std::pair<int, int>, QString> FHints; // (row, column) → what the text is read as
    std::jthread FFreeing;                         // frees the marks dropped last; joined first
};

} // namespace talvex
