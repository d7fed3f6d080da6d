/*
 * Presents a TRecordSet to a Qt view. Each TColumn names a field, and SetData looks up that
 * field's index in the set once, keeping it in FFieldIndex by grid column. Cells are read and
 * written through that index. Marks from a check live in two maps keyed by (row, column); FNotes
 * wins over FHints for both colour and tooltip. Refresh and SetCellNotes drop all marks through
 * DropNotes, while a successful edit drops only its own cell's marks.
 */
#include "recordsetmodel.h"

#include "common/datetime.h"
#include "common/recordset.h"
#include "gui/common/guisystem.h"

namespace talvex {

TRecordSetModel::TRecordSetModel(QObject* parent) : QAbstractTableModel(parent) {}

void TRecordSetModel::SetData(TRecordSet* data, std::vector<TColumn> columns) {
    beginResetModel();
    FData = data;
    FColumns = std::move(columns);
    FFieldIndex.clear();
    for (const TColumn& c : FColumns)
        FFieldIndex.push_back(FData ? FData->FieldIndex(c.fieldName) : -1);
    endResetModel();
}

void TRecordSetModel::DropNotes() {
    // Small sets are cleared in place. Example: 8000 notes plus 3000 hints (11000) move into the
    // lambda's captures, which are destroyed on the new thread, while 5000 marks are simply
    // cleared.
    constexpr size_t kFreedAside = 10'000;
    if (FNotes.size() + FHints.size() > kFreedAside) {
        // Assigning joins the thread before: at most one freeing at a time.
        FFreeing = std::jthread([notes = std::move(FNotes), hints = std::move(FHints)] {});
    }
    // Moved-from maps are valid but unspecified, so clearing makes them empty in both cases.
    FNotes.clear();
    FHints.clear();
}

void TRecordSetModel::Refresh() {
    beginResetModel();
    DropNotes();
    endResetModel();
}

void TRecordSetModel::SetCellNotes(std::map<std::pair<int, int>, QString> notes,
                                   std::map<std::pair<int, int>, QString> hints) {
    DropNotes();
    FNotes = std::move(notes);
    FHints = std::move(hints);
    // Only background and tooltip roles are announced, over the whole grid; an empty grid is
    // skipped because index(-1, ...) would be invalid.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ToolTipRole});
}

int TRecordSetModel::ColumnOfField(const std::string& fieldName) const {
    for (size_t c = 0; c < FColumns.size(); ++c)
        if (FColumns[c].fieldName == fieldName)
            return static_cast<int>(c);
    return -1;
}

int TRecordSetModel::rowCount(const QModelIndex& parent) const {
    // Row count is read live from the set, so any change to its records needs Refresh to reset the
    // view.
    return parent.isValid() || !FData ? 0 : FData->RecordCount();
}

int TRecordSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TRecordSetModel::data(const QModelIndex& index, int role) const {
    if (!FData || !index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return Qt::AlignCenter;
    if (role == Qt::BackgroundRole || role == Qt::ToolTipRole) {
        const auto note = FNotes.find({index.row(), index.column()});
        const auto hint = FHints.find({index.row(), index.column()});
        if (role == Qt::ToolTipRole)
            return note != FNotes.end()   ? QVariant(note->second)
                   : hint != FHints.end() ? QVariant(hint->second)
                                          : QVariant();
        // Red for a note, then blue for a hint, else the column's own background.
        return note != FNotes.end()   ? QColor(255, 190, 190)
               : hint != FHints.end() ? QColor(220, 235, 255)
                                      : FColumns[static_cast<size_t>(index.column())].background;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const TVariant value = FData->GetValueAt(index.row(), FFieldIndex[static_cast<size_t>(index.column())]);
    // Only the display role with exactly this format string is shortened to the date; the edit
    // role gets AsString, so an editor opens on the full value.
    if (role == Qt::DisplayRole && value.Kind() == TVarKind::DateTime &&
        FColumns[static_cast<size_t>(index.column())].displayFormat == "yyyy-mm-dd")
        return QString::fromStdString(FormatDate(value.AsDateTime()));
    return QString::fromStdString(value.AsString());
}

QVariant TRecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < static_cast<int>(FColumns.size()) ? FColumns[static_cast<size_t>(section)].title
                                                           : QVariant();
    // The vertical header numbers rows from 1.
    return section + 1;
}

Qt::ItemFlags TRecordSetModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    if (!index.isValid() || FColumns[static_cast<size_t>(index.column())].readOnly)
        return base;
    return base | Qt::ItemIsEditable;
}

bool TRecordSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!FData || role != Qt::EditRole || !index.isValid())
        return false;
    const int field = FFieldIndex[static_cast<size_t>(index.column())];
    // Any failed step, including a column whose field is not in the set, reports the set's last
    // error and cancels the edit.
    if (field < 0 || !FData->MoveTo(index.row()) || !FData->Edit() ||
        !FData->SetValue(field, value.toString().toStdString()) || !FData->Post()) {
        // A refused value is said aloud, as the grid gives no other sign of it.
        const std::string why = FData->GetLastError();
        FData->Cancel();
        TGuiSystem::MessageBox(QString::fromStdString(why), mbIconInformation);
        return false;
    }
    // Only this cell's marks go; the rest of the check's marks stay painted.
    FNotes.erase({index.row(), index.column()});
    FHints.erase({index.row(), index.column()});
    emit dataChanged(index, index);
    return true;
}

} // namespace talvex
