#include "copyjob/PackageRules.h"

#include <array>
#include <fstream>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "copyjob/DescriptionLinks.h"
#include "copyjob/Pictures.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

// How a rule measures its column. Every rule of the table below is one of
// these; the limits and messages are the table's.
enum class Measure {
    ColumnCount,         // the record against the header
    Empty,               // the text is empty
    MaxBytes,            // GBK bytes
    MinChars,            // characters (a Chinese one counts once)
    MaxChars,
    Range,               // a decimal number in [low, high]; empty counts as outside
    MaxDecimals,         // digits after the point
    WholeRange,          // a whole number in [low, high]; empty counts as outside
    MaxCount,            // entries of a comma-separated list
    PictureMissing,      // an entry of the picture column without its .tbi file
    DescPictureMissing,  // a file:// picture of the description that is not there
    MainPictureBytes,    // a main picture's file size
    MainPictureType,     // a main picture that is not JPG, GIF or PNG
    MarketplaceLinks,    // <a href> to the marketplace's item, shop or search pages
};

// How an offending count is shown.
enum class Unit { Bytes, Chars, Entries, Columns };

struct Rule {
    Measure measure;
    std::string_view column;   // the name in the layout-5 and tab-separated headers
    std::string_view caption;  // the name in the layout-4 header
    double limit;              // the one limit, or the lower one
    double high;               // the upper limit of a range
    std::string_view message;  // UTF-8; shown in GBK
};

// The marketplace's published item limits (its SDK's checks for adding an
// item and its field rules), plus what the importer needs of the file
// itself. docs/package-check.md names where each one comes from.
constexpr std::array kRules{
    Rule{Measure::ColumnCount, "", "", 0, 0, "列数与表头不符"},
    Rule{Measure::Empty, "title", "宝贝名称", 0, 0, "标题为空"},
    Rule{Measure::MaxBytes, "title", "宝贝名称", 60, 0, "标题超过60字节"},
    Rule{Measure::MinChars, "description", "宝贝描述", 6, 0, "描述不足6个字符"},
    Rule{Measure::MaxChars, "description", "宝贝描述", 24999, 0, "描述超过24999个字符"},
    Rule{Measure::Range, "price", "宝贝价格", 0.01, 100000000, "价格不在0.01到100000000之间"},
    Rule{Measure::MaxDecimals, "price", "宝贝价格", 2, 0, "价格超过2位小数"},
    Rule{Measure::WholeRange, "num", "宝贝数量", 0, 999999, "数量不是0到999999之间的整数"},
    Rule{Measure::MaxBytes, "outer_id", "商家编码", 512, 0, "商家编码超过512字节"},
    Rule{Measure::MaxBytes, "propAlias", "销售属性别名", 511, 0, "销售属性别名超过511字节"},
    Rule{Measure::MaxBytes, "inputValues", "用户输入名-值对", 3999, 0,
         "用户输入名-值对超过3999字节"},
    Rule{Measure::MaxCount, "seller_cids", "店铺类目", 10, 0, "店铺类目超过10个"},
    Rule{Measure::PictureMissing, "picture", "新图片", 0, 0, "图片文件不存在"},
    Rule{Measure::DescPictureMissing, "description", "宝贝描述", 0, 0, "描述图片不存在"},
    Rule{Measure::MainPictureBytes, "picture", "新图片", 524288, 0, "主图超过500KB"},
    Rule{Measure::MainPictureType, "picture", "新图片", 0, 0, "主图不是JPG、GIF或PNG"},
    Rule{Measure::MarketplaceLinks, "description", "宝贝描述", 0, 0, "描述含链接"},
};

// Columns that hold a number (or nothing) in every layout; the importer
// refuses text there. The status columns whose values the gateway names
// in words are left out.
constexpr std::array<std::array<std::string_view, 2>, 25> kNumberColumns{{
    {"cid", "宝贝类目"},
    {"stuff_status", "新旧程度"},
    {"price", "宝贝价格"},
    {"auction_increment", "加价幅度"},
    {"num", "宝贝数量"},
    {"valid_thru", "有效期"},
    {"freight_payer", "运费承担"},
    {"post_fee", "平邮"},
    {"ems_fee", "EMS"},
    {"express_fee", "快递"},
    {"has_invoice", "发票"},
    {"has_warranty", "保修"},
    {"approve_status", "放入仓库"},
    {"has_showcase", "橱窗推荐"},
    {"postage_id", "邮费模版ID"},
    {"has_discount", "会员打折"},
    {"auction_point", "返点比例"},
    {"auto_fill", "代充类型"},
    {"num_id", "数字ID"},
    {"local_cid", "本地ID"},
    {"navigation_type", "宝贝分类"},
    {"syncStatus", "宝贝状态"},
    {"is_lighting_consigment", "闪电发货"},
    {"is_xinpin", "新品"},
    {"item_weight", "物流重量"},
}};

std::string G(std::string_view utf8) {
    return platform::Gbk(utf8);
}

// ---- measuring -----------------------------------------------------------

std::size_t GbkChars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += platform::GbkCharLength(text, i)) ++count;
    return count;
}

// An optional minus, digits, an optional point with digits: what a number
// column may hold.
bool IsNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto digits = [](std::string_view s) {
        return s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(whole) || !digits(fraction)) return false;
    return !whole.empty() || !fraction.empty();
}

std::size_t Decimals(std::string_view number) {
    const std::size_t point = number.find('.');
    return point == std::string_view::npos ? 0 : number.size() - point - 1;
}

// The value of a text IsNumber accepts, read the same under every locale
// ("0.50" is half a yuan under de_DE too). A whole part of more digits than
// any limit has is beyond every range, however many digits follow.
double NumberOf(std::string_view number) {
    const bool negative = number.starts_with('-');
    std::string_view whole = number.substr(negative ? 1 : 0, number.find('.'));
    whole.remove_prefix(std::min(whole.size(), whole.find_first_not_of('0')));
    if (whole.size() > 15) return negative ? -1e300 : 1e300;
    return platform::LeadingNumber(number);
}

std::string WithUnit(std::size_t n, Unit unit) {
    switch (unit) {
        case Unit::Bytes: return std::to_string(n) + G("字节");
        case Unit::Chars: return std::to_string(n) + G("个字符");
        case Unit::Entries: return std::to_string(n) + G("个");
        case Unit::Columns: return std::to_string(n) + G("列");
    }
    return std::to_string(n);
}

// The picture folder read once: name → size of every file in it, and the
// type of each main picture the first time it is asked for.
class PictureFolder {
public:
    // The package names its pictures in GBK text: a file shows as that
    // text (platform::ShownPath) to be found by it.
    explicit PictureFolder(const std::filesystem::path& folder) : folder_(folder) {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code sizeError;
            const auto size = it->file_size(sizeError);
            if (sizeError) continue;
            files_.emplace(platform::ShownPath(it->path().filename()), size);
        }
    }
    std::optional<std::uintmax_t> SizeOf(const std::string& name) const {
        auto it = files_.find(name);
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    // Only asked for a name SizeOf knows, so the cache is no bigger than
    // the folder.
    const std::string& TypeOf(const std::string& name) {
        if (auto it = types_.find(name); it != types_.end()) return it->second;
        std::ifstream in(folder_ / platform::PathFromGbk(name), std::ios::binary);
        char head[10] = {};
        in.read(head, sizeof head);
        const auto n = static_cast<std::size_t>(in.gcount());
        return types_.emplace(name, SniffPictureType(std::string_view(head, n))).first->second;
    }

private:
    std::filesystem::path folder_;
    std::unordered_map<std::string, std::uintmax_t> files_;
    std::unordered_map<std::string, std::string> types_;
};

// Description paths whose answer is kept; a real package has a few
// thousand at most.
constexpr std::size_t kMaxRememberedPaths = 65536;

// At most `chars` characters of the text, "…" after it when cut: what a
// finding shows of an item's own data.
std::string Excerpt(std::string_view text, std::size_t chars) {
    std::size_t end = 0;
    for (std::size_t n = 0; end < text.size() && n < chars; ++n) {
        end += platform::GbkCharLength(text, end);
    }
    if (end >= text.size()) return std::string(text);
    return std::string(text.substr(0, end)) + G("…");
}

}  // namespace

void ForEachPictureEntry(std::string_view list, PackageForm form,
                         const std::function<void(const PictureEntry&)>& visit) {
    const std::string_view mainKind = form == PackageForm::Layout4 ? "0" : "1";
    while (!list.empty()) {
        std::size_t end = list.find("|;");
        std::string_view entry = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 2);
        if (entry.ends_with('|')) entry.remove_suffix(1);
        std::string trimmed = platform::TrimBlanks(entry);
        if (trimmed.empty()) continue;
        const std::size_t colon = trimmed.find(':');
        PictureEntry e;
        e.name = trimmed.substr(0, colon);
        if (colon != std::string::npos) {
            const std::size_t next = trimmed.find(':', colon + 1);
            e.main = trimmed.substr(colon + 1, next - colon - 1) == mainKind;
        }
        if (!e.name.empty()) visit(e);
    }
}

void ForEachDescriptionFile(std::string_view desc,
                            const std::function<void(const std::string&)>& visit) {
    std::size_t at = 0;
    for (;;) {
        // Searched from where the last path ended, which is a character's
        // start: every stop below is ASCII.
        const int found = platform::Find(desc.substr(at), "file://", 1, true);
        if (found < 0) return;
        at += static_cast<std::size_t>(found - 1);
        const std::size_t start = at + 7;
        // A quoted address ends at its own quote only: a folder named after a
        // title may hold the other quote, blanks or brackets ("Lady's").
        const char opening = at > 0 ? desc[at - 1] : '\0';
        const char* stops = opening == '"'    ? "\"<>\r\n"
                            : opening == '\'' ? "'<>\r\n"
                                              : "\"'<> \t\r\n)";
        std::size_t end = desc.find_first_of(stops, start);
        if (end == std::string_view::npos) end = desc.size();
        std::string path(desc.substr(start, end - start));
        if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
        if (!path.empty()) visit(path);
        at = end;
    }
}

class PackageRules::Impl {
public:
    Impl(PackageForm form, const PackageColumns& columns, const std::filesystem::path& pictureFolder,
         const std::filesystem::path& packageDir)
        : form_(form), columns_(columns), pictures_(pictureFolder), packageDir_(packageDir) {
        for (const auto& [column, caption] : kNumberColumns) {
            if (auto i = columns_.Of(column, caption)) numberColumns_.push_back({*i, G(caption) + G("不是数字")});
        }
        for (const Rule& rule : kRules) {
            ruleColumns_.push_back(rule.measure == Measure::ColumnCount
                                       ? std::nullopt
                                       : columns_.Of(rule.column, rule.caption));
            messages_.push_back(G(rule.message));
        }
        idColumn_ = columns_.Of("num_id", "数字ID");
        titleColumn_ = columns_.Of("title", "宝贝名称");
    }

    void Check(const PackageRecord& record, CheckReport& report) {
        report_ = &report;
        record_ = &record;
        itemFindings_ = 0;
        if (!record.WholeRow(columns_)) {
            Add(messages_[0], WithUnit(record.fieldCount, Unit::Columns) + G("，表头") +
                                  WithUnit(columns_.Count(), Unit::Columns));
            // The columns are shifted: no value can be trusted in its place.
            return;
        }
        for (const auto& [index, message] : numberColumns_) {
            const std::string_view value = record.At(index);
            if (!value.empty() && !IsNumber(value)) Add(message, value);
        }
        for (std::size_t i = 0; i < kRules.size(); ++i) {
            if (ruleColumns_[i]) Apply(i, record.At(ruleColumns_[i]));
        }
    }

private:
    // The item as a finding names it: its number ID, else its title, both
    // cut short. Only made for an item that has a finding.
    std::string ItemOf() const {
        if (!record_->WholeRow(columns_)) return {};
        const std::string_view id = record_->At(idColumn_);
        if (!id.empty() && id != "0") return Excerpt(id, kShownTitleChars);
        return Excerpt(record_->At(titleColumn_), kShownTitleChars);
    }

    void Add(const std::string& message, std::string_view value) {
        ++report_->findingCount;
        if (itemFindings_++ == 0) {
            ++report_->itemsWithFindings;
            item_ = ItemOf();
        }
        if (itemFindings_ > kMaxFindingsPerItem || report_->findings.size() >= kMaxListedFindings) {
            return;
        }
        report_->findings.push_back(
            {record_->number, item_, message, Excerpt(value, kShownValueChars)});
    }

    void Apply(std::size_t i, std::string_view value) {
        const Rule& rule = kRules[i];
        const std::string& message = messages_[i];
        switch (rule.measure) {
            case Measure::ColumnCount:
                break;
            case Measure::Empty:
                if (platform::IsBlank(value)) Add(message, G("空"));
                break;
            case Measure::MaxBytes:
                if (value.size() > rule.limit) Add(message, WithUnit(value.size(), Unit::Bytes));
                break;
            case Measure::MinChars:
            case Measure::MaxChars: {
                const std::size_t n = GbkChars(value);
                const bool broken = rule.measure == Measure::MinChars ? n < rule.limit
                                                                      : n > rule.limit;
                if (broken) Add(message, WithUnit(n, Unit::Chars));
                break;
            }
            case Measure::Range:
            case Measure::WholeRange: {
                // Text in a number column is that column's finding already.
                if (!value.empty() && !IsNumber(value)) break;
                const bool whole = rule.measure == Measure::WholeRange;
                const bool broken = value.empty() || (whole && Decimals(value) > 0) ||
                                    NumberOf(value) < rule.limit || NumberOf(value) > rule.high;
                if (broken) Add(message, value.empty() ? G("空") : std::string(value));
                break;
            }
            case Measure::MaxDecimals:
                if (IsNumber(value) && Decimals(value) > rule.limit) Add(message, value);
                break;
            case Measure::MaxCount: {
                std::size_t n = 0;
                for (std::string_view rest = value; !rest.empty();) {
                    const std::size_t comma = rest.find(',');
                    if (!platform::IsBlank(rest.substr(0, comma))) ++n;
                    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
                }
                if (n > rule.limit) Add(message, WithUnit(n, Unit::Entries));
                break;
            }
            case Measure::PictureMissing:
            case Measure::MainPictureBytes:
            case Measure::MainPictureType:
                ForEachPictureEntry(value, form_, [&](const PictureEntry& entry) {
                    ApplyToPicture(rule, message, entry);
                });
                break;
            case Measure::DescPictureMissing:
                ForEachDescriptionFile(value, [&](const std::string& path) {
                    if (!Exists(path)) Add(message, path);
                });
                break;
            case Measure::MarketplaceLinks:
                if (const int n = MarketplaceLinkCount(value); n > 0) {
                    Add(message, std::to_string(n) + G(" 个"));
                }
                break;
        }
    }

    void ApplyToPicture(const Rule& rule, const std::string& message, const PictureEntry& entry) {
        const std::string file = entry.name + ".tbi";
        const auto size = pictures_.SizeOf(file);
        if (rule.measure == Measure::PictureMissing) {
            if (!size) Add(message, file);
        } else if (size && entry.main) {
            if (rule.measure == Measure::MainPictureBytes) {
                if (*size > rule.limit) Add(message, WithUnit(*size, Unit::Bytes));
            } else if (const std::string& type = pictures_.TypeOf(file);
                       type != "jpg" && type != "gif" && type != "png") {
                Add(message, Excerpt(file, kShownValueChars) + " " + type);
            }
        }
    }

    bool Exists(const std::string& path) {
        if (auto it = seen_.find(path); it != seen_.end()) return it->second;
        // The description names the file in GBK text.
        std::filesystem::path fs = platform::PathFromGbk(path);
        if (fs.is_relative()) fs = packageDir_ / fs;
        std::error_code ec;
        const bool exists = std::filesystem::is_regular_file(fs, ec);
        // A description of millions of different paths would grow the cache
        // beyond the file; past this many it is asked of the disk each time.
        if (seen_.size() < kMaxRememberedPaths) seen_.emplace(path, exists);
        return exists;
    }

    PackageForm form_;
    const PackageColumns& columns_;
    PictureFolder pictures_;
    std::filesystem::path packageDir_;
    std::vector<std::pair<std::optional<std::size_t>, std::string>> numberColumns_;
    std::vector<std::optional<std::size_t>> ruleColumns_;  // per rule of kRules
    std::vector<std::string> messages_;                    // per rule, in GBK
    std::optional<std::size_t> idColumn_, titleColumn_;
    std::unordered_map<std::string, bool> seen_;
    CheckReport* report_ = nullptr;
    const PackageRecord* record_ = nullptr;
    int itemFindings_ = 0;
    std::string item_;
};

PackageRules::PackageRules(PackageForm form, const PackageColumns& columns,
                           const std::filesystem::path& pictureFolder,
                           const std::filesystem::path& packageDir)
    : impl_(std::make_unique<Impl>(form, columns, pictureFolder, packageDir)) {}

PackageRules::~PackageRules() = default;

void PackageRules::Check(const PackageRecord& record, CheckReport& report) {
    impl_->Check(record, report);
}

}  // namespace velmora::copyjob
