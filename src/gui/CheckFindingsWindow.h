#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "copyjob/PackageCheck.h"

class QTableWidget;

namespace velmora::gui {

// "上传检查": the findings of a package's check as a table (宝贝, 问题, 值),
// which "保存为CSV" writes as a spreadsheet opens it. Not modal.
class CheckFindingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit CheckFindingsWindow(const copyjob::CheckReport& report, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }

public slots:
    // Asks for a file (through the dialog seam) and writes it whole; false
    // when cancelled or not written (then the seller is told).
    bool saveCsv();

private:
    QTableWidget* table_;
    std::string csv_;  // the bytes "保存为CSV" writes
};

}  // namespace velmora::gui
