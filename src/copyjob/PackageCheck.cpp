#include "copyjob/PackageCheck.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "app/SavePath.h"
#include "copyjob/DescriptionLinks.h"
#include "copyjob/PackageFiles.h"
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

constexpr std::string_view kVersionLine = "version 1.00";

std::string G(std::string_view utf8) {
    return platform::Gbk(utf8);
}

// ---- reading the file ----------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16LE (without its byte-order mark) to UTF-8; a lone surrogate or an
// odd last byte becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : char32_t(u));
    }
    if (bytes.size() % 2 != 0) AppendUtf8(out, 0xFFFD);
    return out;
}

bool LooksUtf16Le(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return true;
    // Without a mark: "v\0e\0r\0..." of the version line.
    return bytes.size() >= 4 && bytes[0] == 'v' && bytes[1] == '\0' && bytes[3] == '\0';
}

using Record = std::vector<std::string>;

// A CSV reader for one separator: fields in double quotes may hold the
// separator, line breaks and doubled quotes. The separators, the quote and
// the line breaks are all below 0x40, so they are never the second byte of
// a GBK character and a byte-wise walk is exact.
class RecordReader {
public:
    RecordReader(std::string_view text, char separator) : text_(text), sep_(separator) {}

    bool Next(Record& record) {
        record.clear();
        if (pos_ >= text_.size()) return false;
        std::string field;
        bool quoted = false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (quoted) {
                if (c == '"') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                        field += '"';
                        pos_ += 2;
                        continue;
                    }
                    quoted = false;
                    ++pos_;
                    continue;
                }
                // The rest of a quoted field up to its next quote at once.
                std::size_t quote = text_.find('"', pos_);
                if (quote == std::string_view::npos) quote = text_.size();
                field.append(text_.substr(pos_, quote - pos_));
                pos_ = quote;
                continue;
            }
            if (c == '"') {
                quoted = true;
                ++pos_;
            } else if (c == sep_) {
                record.push_back(std::move(field));
                field.clear();
                ++pos_;
            } else if (c == '\r' || c == '\n') {
                pos_ += (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ? 2 : 1;
                break;
            } else {
                field += c;
                ++pos_;
            }
        }
        record.push_back(std::move(field));
        return true;
    }

private:
    std::string_view text_;
    char sep_;
    std::size_t pos_ = 0;
};

bool IsBlankRecord(const Record& r) {
    return r.size() == 1 && platform::IsBlank(r[0]);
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

double NumberOf(std::string_view number) {
    return std::strtod(std::string(number).c_str(), nullptr);
}

std::string Shown(std::string_view value, std::string_view emptyText) {
    return value.empty() ? std::string(emptyText) : std::string(value);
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

// One picture entry of the picture column: "name:kind:position:properties|".
struct PictureEntry {
    std::string name;
    bool main = false;
};

std::vector<PictureEntry> PictureEntries(std::string_view list, PackageForm form) {
    // Main pictures carry kind 0 in layout 4 and kind 1 in layout 5 (and in
    // the listing tool's own tab-separated files); property pictures one more.
    const std::string_view mainKind = form == PackageForm::Layout4 ? "0" : "1";
    std::vector<PictureEntry> entries;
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
        if (!e.name.empty()) entries.push_back(std::move(e));
    }
    return entries;
}

// The paths of the description's file:// pictures, as the description names
// them (a Windows drive path loses the "/" in front of its letter).
std::vector<std::string> DescriptionFiles(std::string_view desc) {
    std::vector<std::string> paths;
    const std::string lower = platform::AsciiLower(desc);
    std::size_t at = 0;
    while ((at = lower.find("file://", at)) != std::string::npos) {
        std::size_t start = at + 7;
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
        if (!path.empty()) paths.push_back(std::move(path));
        at = end;
    }
    return paths;
}

// The picture folder read once: name → size of every file in it.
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
    std::string TypeOf(const std::string& name) const {
        std::ifstream in(folder_ / platform::PathFromGbk(name), std::ios::binary);
        char head[10] = {};
        in.read(head, sizeof head);
        return SniffPictureType(std::string_view(head, static_cast<std::size_t>(in.gcount())));
    }

private:
    std::filesystem::path folder_;
    std::unordered_map<std::string, std::uintmax_t> files_;
};

struct Columns {
    std::unordered_map<std::string, std::size_t> index;
    std::size_t count = 0;

    std::optional<std::size_t> Of(std::string_view column, std::string_view caption) const {
        if (auto it = index.find(std::string(column)); it != index.end()) return it->second;
        if (auto it = index.find(G(caption)); it != index.end()) return it->second;
        return std::nullopt;
    }
    void Add(const Record& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string name = platform::TrimBlanks(names[i]);
            if (!name.empty()) index.emplace(name, i);
        }
    }
};

class Checker {
public:
    Checker(PackageForm form, const Columns& columns, const std::filesystem::path& pictureFolder,
            const std::filesystem::path& packageDir)
        : form_(form), columns_(columns), pictures_(pictureFolder), packageDir_(packageDir) {
        for (const auto& [column, caption] : kNumberColumns) {
            if (auto i = columns_.Of(column, caption)) numberColumns_.push_back({*i, caption});
        }
    }

    void Check(int number, const Record& record, std::vector<CheckFinding>& out) {
        number_ = number;
        item_ = ItemOf(record);
        out_ = &out;
        if (record.size() != columns_.count) {
            Add(kRules[0], WithUnit(record.size(), Unit::Columns) + G("，表头") +
                               WithUnit(columns_.count, Unit::Columns));
            // The columns are shifted: no value can be trusted in its place.
            return;
        }
        for (const auto& [index, caption] : numberColumns_) {
            if (!IsNumber(record[index]) && !record[index].empty()) {
                out.push_back({number_, item_, G(caption) + G("不是数字"), record[index]});
            }
        }
        for (const Rule& rule : kRules) {
            if (rule.measure == Measure::ColumnCount) continue;
            auto index = columns_.Of(rule.column, rule.caption);
            if (!index) continue;
            Apply(rule, record[*index]);
        }
    }

private:
    std::string ItemOf(const Record& record) const {
        if (record.size() == columns_.count) {
            auto id = columns_.Of("num_id", "数字ID");
            if (id && !record[*id].empty() && record[*id] != "0") return record[*id];
            auto title = columns_.Of("title", "宝贝名称");
            if (title) return record[*title];
        }
        return {};
    }

    void Add(const Rule& rule, std::string value) {
        out_->push_back({number_, item_, G(rule.message), std::move(value)});
    }

    void Apply(const Rule& rule, const std::string& value) {
        switch (rule.measure) {
            case Measure::ColumnCount:
                break;
            case Measure::Empty:
                if (platform::IsBlank(value)) Add(rule, G("空"));
                break;
            case Measure::MaxBytes:
                if (value.size() > rule.limit) Add(rule, WithUnit(value.size(), Unit::Bytes));
                break;
            case Measure::MinChars:
            case Measure::MaxChars: {
                const std::size_t n = GbkChars(value);
                const bool broken = rule.measure == Measure::MinChars ? n < rule.limit
                                                                      : n > rule.limit;
                if (broken) Add(rule, WithUnit(n, Unit::Chars));
                break;
            }
            case Measure::Range:
            case Measure::WholeRange: {
                // Text in a number column is that column's finding already.
                if (!value.empty() && !IsNumber(value)) break;
                const bool whole = rule.measure == Measure::WholeRange;
                const bool broken = value.empty() || (whole && Decimals(value) > 0) ||
                                    NumberOf(value) < rule.limit || NumberOf(value) > rule.high;
                if (broken) Add(rule, Shown(value, G("空")));
                break;
            }
            case Measure::MaxDecimals:
                if (IsNumber(value) && Decimals(value) > rule.limit) Add(rule, value);
                break;
            case Measure::MaxCount: {
                std::size_t n = 0;
                for (std::string_view rest = value; !rest.empty();) {
                    const std::size_t comma = rest.find(',');
                    if (!platform::IsBlank(rest.substr(0, comma))) ++n;
                    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
                }
                if (n > rule.limit) Add(rule, WithUnit(n, Unit::Entries));
                break;
            }
            case Measure::PictureMissing:
            case Measure::MainPictureBytes:
            case Measure::MainPictureType:
                for (const PictureEntry& entry : PictureEntries(value, form_)) {
                    const std::string file = entry.name + ".tbi";
                    const auto size = pictures_.SizeOf(file);
                    if (rule.measure == Measure::PictureMissing) {
                        if (!size) Add(rule, file);
                    } else if (size && entry.main) {
                        if (rule.measure == Measure::MainPictureBytes) {
                            if (*size > rule.limit) Add(rule, WithUnit(*size, Unit::Bytes));
                        } else if (const std::string type = pictures_.TypeOf(file);
                                   type != "jpg" && type != "gif" && type != "png") {
                            Add(rule, file + " " + type);
                        }
                    }
                }
                break;
            case Measure::DescPictureMissing:
                for (const std::string& path : DescriptionFiles(value)) {
                    if (!Exists(path)) Add(rule, path);
                }
                break;
            case Measure::MarketplaceLinks:
                if (const int n = MarketplaceLinkCount(value); n > 0) {
                    Add(rule, std::to_string(n) + G(" 个"));
                }
                break;
        }
    }

    bool Exists(const std::string& path) {
        if (auto it = seen_.find(path); it != seen_.end()) return it->second;
        // The description names the file in GBK text.
        std::filesystem::path fs = platform::PathFromGbk(path);
        if (fs.is_relative()) fs = packageDir_ / fs;
        std::error_code ec;
        const bool exists = std::filesystem::is_regular_file(fs, ec);
        seen_.emplace(path, exists);
        return exists;
    }

    PackageForm form_;
    const Columns& columns_;
    PictureFolder pictures_;
    std::filesystem::path packageDir_;
    std::vector<std::pair<std::size_t, std::string_view>> numberColumns_;
    std::unordered_map<std::string, bool> seen_;
    int number_ = 0;
    std::string item_;
    std::vector<CheckFinding>* out_ = nullptr;
};

}  // namespace

int CheckReport::ItemsWithFindings() const {
    int items = 0;
    int last = 0;
    for (const CheckFinding& f : findings) {
        if (f.record != last) ++items;
        last = f.record;
    }
    return items;
}

namespace {

// Reads the package's form and header into `report` and hands every record
// after them to `onRecord` (numbered from 1 in report.records).
using RecordVisitor = std::function<void(const Columns&, const Record&, CheckReport&)>;

CheckReport ReadRecords(std::string_view bytes, const RecordVisitor& onRecord) {
    CheckReport report;
    std::string text;
    char separator = ',';
    if (LooksUtf16Le(bytes)) {
        if (bytes.starts_with("\xFF\xFE")) bytes.remove_prefix(2);
        text = platform::Utf8ToGbk(Utf16LeToUtf8(bytes));
        separator = '\t';
    } else {
        text = std::string(bytes);
    }

    RecordReader reader(text, separator);
    Record first;
    if (!reader.Next(first) || first.empty()) {
        report.failure = G("文件是空的");
        return report;
    }
    Columns columns;
    Record names;
    if (platform::TrimBlanks(first[0]).starts_with(kVersionLine)) {
        // The version line, the column names, and (in Velmora's files and the
        // listing tool's own) a line of their Chinese captions.
        report.form = separator == '\t' ? PackageForm::Tabbed : PackageForm::Layout5;
        if (!reader.Next(names) || IsBlankRecord(names)) {
            report.failure = G("version 1.00 之后没有表头");
            return report;
        }
        columns.Add(names);
        columns.count = names.size();
    } else if (separator == ',' && G("宝贝名称") == platform::TrimBlanks(first[0])) {
        report.form = PackageForm::Layout4;
        columns.Add(first);
        columns.count = first.size();
    } else {
        report.failure = G("不是数据包：第一行既不是 version 1.00 也不是表头");
        return report;
    }
    if (!columns.Of("title", "宝贝名称")) {
        report.failure = G("表头里没有宝贝名称（title）一列");
        return report;
    }
    report.readable = true;

    Record record;
    bool firstAfterHeader = report.form != PackageForm::Layout4;
    while (reader.Next(record)) {
        if (IsBlankRecord(record)) continue;
        if (firstAfterHeader) {
            firstAfterHeader = false;
            // The caption line under the names.
            if (!record.empty() && platform::TrimBlanks(record[0]) == G("宝贝名称")) {
                columns.Add(record);
                continue;
            }
        }
        ++report.records;
        onRecord(columns, record, report);
    }
    return report;
}

}  // namespace

CheckReport CheckPackageBytes(std::string_view bytes, const std::filesystem::path& pictureFolder,
                              const std::filesystem::path& packageDir) {
    std::optional<Checker> checker;
    return ReadRecords(bytes, [&](const Columns& columns, const Record& record, CheckReport& r) {
        if (!checker) checker.emplace(r.form, columns, pictureFolder, packageDir);
        checker->Check(r.records, record, r.findings);
    });
}

PackageIds ReadPackageIds(const std::filesystem::path& path) {
    PackageIds result;
    std::string bytes;
    if (!platform::ReadFileBytes(path, bytes)) {
        result.failure = G("文件打不开");
        return result;
    }
    const CheckReport report =
        ReadRecords(bytes, [&](const Columns& columns, const Record& record, CheckReport&) {
            const auto id = columns.Of("num_id", "数字ID");
            // A record whose columns are shifted names no trustworthy ID.
            if (!id || record.size() != columns.count) return;
            const std::string value = platform::TrimBlanks(record[*id]);
            if (!value.empty() && value != "0") result.ids.push_back(value);
        });
    result.readable = report.readable;
    result.failure = report.failure;
    return result;
}

CheckReport CheckPackage(const std::filesystem::path& path) {
    std::string bytes;
    if (!platform::ReadFileBytes(path, bytes)) {
        CheckReport report;
        // Whoever shows the failure names the path itself, as it was given.
        report.failure = G("文件打不开");
        return report;
    }
    const app::SavePathParts parts = app::SplitSavePath(path);
    const std::filesystem::path dir = parts.dir.empty() ? std::filesystem::path(".") : parts.dir;
    return CheckPackageBytes(bytes, parts.dir.native() + parts.baseName.native(), dir);
}

bool CutTitle(std::string& title) {
    if (title.size() <= kTitleMaxBytes) return false;
    std::size_t end = 0;
    while (end < title.size()) {
        const std::size_t next = end + platform::GbkCharLength(title, end);
        if (next > kTitleMaxBytes) break;
        end = next;
    }
    title.resize(end);
    return true;
}

std::string FindingItem(const CheckFinding& f) {
    std::string line = G("第") + std::to_string(f.record) + G("个宝贝");
    if (!f.item.empty()) line += G("（") + f.item + G("）");
    return line;
}

std::string FindingLine(const CheckFinding& f) {
    return FindingItem(f) + G("：") + f.rule + G("（") + f.value + G("）");
}

std::string CheckSummaryLine(const CheckReport& r) {
    return G("检查宝贝： ") + std::to_string(r.records) + G(" 个，有问题： ") +
           std::to_string(r.ItemsWithFindings()) + G(" 个，问题： ") +
           std::to_string(r.findings.size()) + G(" 条");
}

std::string UploadCheckLine(const CheckReport& r) {
    return G("上传检查：") + std::to_string(r.ItemsWithFindings()) + G(" 个宝贝有问题");
}

std::string FindingsCsv(const CheckReport& report) {
    auto cell = [](std::string_view gbk) {
        std::string utf8 = platform::GbkToUtf8(gbk);
        std::string out = "\"";
        // The values come from the item's data: one that a spreadsheet would
        // take for a formula is shown as text.
        if (!utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos) {
            out += '\'';
        }
        for (char c : utf8) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    };
    std::string csv = "\xEF\xBB\xBF";
    csv += "宝贝,问题,值\r\n";
    for (const CheckFinding& f : report.findings) {
        csv += cell(FindingItem(f)) + "," + cell(f.rule) + "," + cell(f.value) + "\r\n";
    }
    return csv;
}

}  // namespace velmora::copyjob
