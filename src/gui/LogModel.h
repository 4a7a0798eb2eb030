#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <deque>

namespace velmora::gui {

// The lines the activity log view shows: the latest `capacity` lines, one
// row each. Adding lines costs the same however long the log has grown, and
// a list view with rows of one height lays out only the rows in sight (a
// text box lays out every line it takes, which stalled the window during
// fast jobs).
class LogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogModel(int capacity, QObject* parent = nullptr);

    // Whole lines, without their line ends.
    void append(const QStringList& lines);
    void clear();
    int capacity() const { return capacity_; }
    // The lines shown, each followed by "\n".
    QString text() const;
    QString line(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    int capacity_;
    std::deque<QString> lines_;
};

}  // namespace velmora::gui
