#pragma once

#include <QWidget>
#include <array>

#include "app/Settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace velmora::gui {

// Page "配置": the tab "宝贝采集设置" (选择夹2) with every setting of the
// copy job and the button "保存配置". Every edit is handed to the settings
// store at once, so the next job starts with it; a running job keeps the
// copy it started with.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    app::Settings settings() const;
    void setSettings(const app::Settings& settings);

public slots:
    // Reads options.ini into the page (once, at start-up).
    void load();
    // "保存配置".
    void save();

signals:
    // "连接设置…".
    void connectionSettingsClicked();

private:
    QGroupBox* buildPictureGroup(QWidget* tab);
    QGroupBox* buildInfoGroup(QWidget* tab);
    QGroupBox* buildReplaceGroup(QWidget* tab);
    QGroupBox* buildOutputGroup(QWidget* tab);
    // Every box's change reaches the settings the next job reads.
    void publishEveryChange();
    void publish();

    QCheckBox* downloadPictures_;
    QCheckBox* taobaoOnly_;
    QCheckBox* adjustPrice_;
    QCheckBox* uniformStock_;
    QComboBox* failMode_;
    QLineEdit* price_;
    QLineEdit* priceDecimals_;
    QLineEdit* stock_;
    QLineEdit* proxy_;  // [SERVER] proxy, its password shown masked
    std::array<QLineEdit*, 3> find_{};
    std::array<QLineEdit*, 3> replaceWith_{};
    QRadioButton* format4_;
    QRadioButton* format5_;
    QCheckBox* cutTitle_;  // "标题超过60字节时自动截断"
    QCheckBox* stripLinks_;  // "去除描述中的链接"
    QCheckBox* newOnly_;     // "只复制新宝贝"
    bool loading_ = false;
};

}  // namespace velmora::gui
