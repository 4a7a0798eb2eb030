#pragma once

#include <QAbstractTableModel>
#include <set>
#include <string>

#include "app/ItemList.h"

namespace velmora::gui {

// The list view's model: a view over the engine's ItemList, told of every
// change by the store itself. The store changes only on the GUI thread.
class ItemListModel : public QAbstractTableModel, private app::ItemListObserver {
    Q_OBJECT
public:
    explicit ItemListModel(app::ItemList& list, QObject* parent = nullptr);

    // A name as shown: HTML character references ("A&amp;B", "&#26149;")
    // decoded. Display only: the list, its files and packages keep the
    // name's bytes.
    static QString DecodeEntities(const QString& text);
    ~ItemListModel() override;

    app::ItemList& list() { return list_; }

    // Marks the rows with these IDs (the failed items of the last job) until
    // the list next changes.
    void markFailed(std::set<std::string> ids);
    bool isMarked(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void BeforeInsert(int first, int last) override;
    void AfterInsert() override;
    void BeforeRemove(int first, int last) override;
    void AfterRemove() override;
    void BeforeReset() override;
    void AfterReset() override;

    app::ItemList& list_;
    std::set<std::string> failedIds_;
};

}  // namespace velmora::gui
