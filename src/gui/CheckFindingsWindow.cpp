/*
 * Shows one package check as a top-level, non-modal window that deletes itself on close. The
 * constructor turns the report into a summary label, a three-column table (item, rule, value) and,
 * at the same moment, the CSV bytes kept in csv_. Only the table and those bytes are kept, not the
 * report, so the caller's report may go away once the window exists. saveCsv later writes csv_
 * unchanged, whatever the seller has done to the table since.
 */
#include "gui/CheckFindingsWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/Dialogs.h"
#include "gui/GuiText.h"

namespace velmora::gui {

CheckFindingsWindow::CheckFindingsWindow(const copyjob::CheckReport& report, QWidget* parent)
    : QWidget(parent, Qt::Window), csv_(copyjob::FindingsCsv(report)) {
    setObjectName("上传检查");
    // Closing the window frees it, so a caller must not use its pointer, or table(), after it has
    // been closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("上传检查"));
    resize(640, 360);

    // The table lists a bounded number of findings; the rest are counted.
    QString countsText = FromGbk(copyjob::CheckSummaryLine(report));
    // The unlisted count is added after two blanks only when it is non-zero; otherwise the label
    // holds the summary line alone.
    if (report.Unlisted() != 0) countsText += "  " + FromGbk(copyjob::UnlistedLine(report));
    auto* counts = new QLabel(countsText, this);
    counts->setObjectName("检查统计");
    // The row count is fixed at findings.size() up front; the loop below fills rows 0 to n-1 in
    // the report's order.
    table_ = new QTableWidget(static_cast<int>(report.findings.size()), 3, this);
    table_->setObjectName("检查结果");
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("宝贝"), QStringLiteral("问题"), QStringLiteral("值")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    int row = 0;
    for (const copyjob::CheckFinding& f : report.findings) {
        table_->setItem(row, 0, new QTableWidgetItem(FromGbk(copyjob::FindingItem(f))));
        table_->setItem(row, 1, new QTableWidgetItem(FromGbk(f.rule)));
        auto* value = new QTableWidgetItem(FromGbk(f.value));
        // The last column stretches and long values are cut off, so the tooltip carries the whole
        // value.
        value->setToolTip(value->text());
        table_->setItem(row, 2, value);
        ++row;
    }
    table_->resizeColumnsToContents();

    auto* save = new QPushButton(QStringLiteral("保存为CSV"), this);
    save->setObjectName("保存为CSV");
    // With no findings there is nothing to write, so the button starts disabled; the slot itself
    // does not check this.
    save->setEnabled(!report.findings.empty());
    connect(save, &QPushButton::clicked, this, &CheckFindingsWindow::saveCsv);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(counts, 1);
    bottom->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(bottom);
}

bool CheckFindingsWindow::saveCsv() {
    const QString name = FileDialog::getSaveFileName(this, QStringLiteral("CSV 文件 (*.csv)"),
                                                     QStringLiteral("csv"));
    if (name.isEmpty()) return false;
    // Written beside the target and renamed over it: a failed save leaves
    // any earlier file as it was.
    QSaveFile file(name);
    // Each step runs only if the one before it succeeded: a short write skips commit(), and an
    // uncommitted QSaveFile is discarded, not renamed over the target.
    if (file.open(QIODevice::WriteOnly) &&
        file.write(csv_.data(), static_cast<qint64>(csv_.size())) ==
            static_cast<qint64>(csv_.size()) &&
        file.commit()) {
        return true;
    }
    // The reason comes from the QSaveFile, whichever of open, write or commit failed; the file
    // name is shown beside it.
    MessageBox::information(this, QStringLiteral("检查结果没有保存：%1\n%2").arg(name, file.errorString()),
                            QStringLiteral("提示"));
    return false;
}

}  // namespace velmora::gui
