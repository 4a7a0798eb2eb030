#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora::copyjob {

struct ReplacementPair {
    std::string find;  // 价格1..价格3; an empty find text leaves the pair out
    std::string with;  // 价格11..价格33
    bool operator==(const ReplacementPair&) const = default;
};

// The settings a worker reads, named as the shell's settings store names
// them. Texts are GBK and unvalidated: the treatments take what they need.
struct CopySettings {
    bool downloadPictures = false;  // 选择框6 "下载描述图片"
    bool taobaoOnly = false;        // 选择框7 "只下载淘宝空间图片"
    bool adjustPrice = false;       // 选择框1 "价格调整"
    bool uniformStock = false;      // 选择框2 "库存统一为"
    std::string price;              // 编辑框4, percentage
    std::string priceDecimals;      // 编辑框6
    std::string stock;              // 编辑框5
    std::array<ReplacementPair, 3> replacements;
    bool cutTitle = false;  // a title over the marketplace's 60 bytes is cut
    bool stripLinks = false;  // "去除描述中的链接": the description's <a>, <area>, <map> go
    int picFailMode = 3;    // 1..3, changes only when the settings are loaded or saved
    int packageFormat = 5;  // 4 or 5, likewise

    bool operator==(const CopySettings&) const = default;
};

// Where settings are read. A copy job reads them once when it starts and
// keeps that copy, so a change made on the settings page during a job never
// reaches it. Implementations must be safe to call from any thread.
class SettingsReader {
public:
    virtual ~SettingsReader() = default;
    virtual CopySettings Read() const = 0;
};

// A reader that always gives the same settings (the CLI, tests).
class FixedSettings final : public SettingsReader {
public:
    explicit FixedSettings(CopySettings settings) : settings_(std::move(settings)) {}
    // Only while no thread reads it.
    void Replace(CopySettings settings) { settings_ = std::move(settings); }
    CopySettings Read() const override { return settings_; }

private:
    CopySettings settings_;
};

// The two queries the worker makes of an item's answer, so the field
// treatments can run over any document reader.
class FieldReader {
public:
    virtual ~FieldReader() = default;
    // "" for a path that names nothing.
    virtual std::string GetText(std::string_view path) const = 0;
    // 0 for a path that names nothing.
    virtual int ChildCount(std::string_view path) const = 0;
};

}  // namespace velmora::copyjob
