#include "copyjob/PackageReader.h"

#include <utility>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

constexpr std::string_view kVersionLine = "version 1.00";

std::string G(std::string_view utf8) {
    return platform::Gbk(utf8);
}

bool LooksUtf16Le(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return true;
    // Without a mark: "v\0e\0r\0..." of the version line.
    return bytes.size() >= 4 && bytes[0] == 'v' && bytes[1] == '\0' && bytes[3] == '\0';
}

// A CSV reader for one separator: fields in double quotes may hold the
// separator, line breaks and doubled quotes. The separators, the quote and
// the line breaks are all below 0x40, so they are never the second byte of
// a GBK character and a byte-wise walk is exact. Runs between them are
// copied whole, and a line's fields beyond kMaxKeptFields are only counted,
// so a line of nothing but separators costs no more than its own bytes.
class RecordReader {
public:
    RecordReader(std::string_view text, char separator) : text_(text), sep_(separator) {}

    bool Next(PackageRecord& record) {
        record.fields.clear();
        record.fieldCount = 0;
        if (pos_ >= text_.size()) return false;
        std::string field;
        bool quoted = false;
        const char stops[] = {sep_, '"', '\r', '\n', '\0'};
        while (pos_ < text_.size()) {
            if (quoted) {
                std::size_t quote = text_.find('"', pos_);
                if (quote == std::string_view::npos) quote = text_.size();
                field.append(text_.substr(pos_, quote - pos_));
                pos_ = quote;
                if (pos_ >= text_.size()) break;
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                    field += '"';
                    pos_ += 2;
                } else {
                    quoted = false;
                    ++pos_;
                }
                continue;
            }
            std::size_t stop = text_.find_first_of(std::string_view(stops, 4), pos_);
            if (stop == std::string_view::npos) stop = text_.size();
            field.append(text_.substr(pos_, stop - pos_));
            pos_ = stop;
            if (pos_ >= text_.size()) break;
            const char c = text_[pos_];
            if (c == '"') {
                quoted = true;
                ++pos_;
            } else if (c == sep_) {
                Keep(record, field);
                ++pos_;
            } else {
                pos_ += (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ? 2 : 1;
                break;
            }
        }
        Keep(record, field);
        return true;
    }

private:
    static void Keep(PackageRecord& record, std::string& field) {
        if (record.fields.size() < kMaxKeptFields) record.fields.push_back(std::move(field));
        ++record.fieldCount;
        field.clear();
    }

    std::string_view text_;
    char sep_;
    std::size_t pos_ = 0;
};

bool IsBlankRecord(const PackageRecord& r) {
    return r.fieldCount == 1 && platform::IsBlank(r.fields[0]);
}

std::string_view FirstField(const PackageRecord& r) {
    return r.fields.empty() ? std::string_view() : std::string_view(r.fields[0]);
}

// The package's text: GBK as it is, the tab form converted from UTF-16LE.
// A UTF-8 file (a GBK package saved again by an editor) is no GBK text:
// read as GBK it would give a finding in every Chinese field.
bool PackageText(std::string& bytes, std::string& text, char& separator, std::string& failure) {
    if (LooksUtf16Le(bytes)) {
        std::string_view utf16 = bytes;
        if (utf16.starts_with("\xFF\xFE")) utf16.remove_prefix(2);
        text = platform::Utf16LeToGbk(utf16);
        separator = '\t';
    } else if (bytes.starts_with("\xEF\xBB\xBF") || platform::LooksLikeUtf8(bytes)) {
        failure = G("文件编码不是 GBK（可能是 UTF-8）");
        return false;
    } else {
        text = std::move(bytes);
        separator = ',';
    }
    std::string().swap(bytes);
    return true;
}

PackageHead ReadHeader(RecordReader& reader, char separator) {
    PackageHead head;
    PackageRecord first;
    if (!reader.Next(first)) {
        head.failure = G("文件是空的");
        return head;
    }
    if (platform::TrimBlanks(FirstField(first)).starts_with(kVersionLine)) {
        // The version line, the column names, and (in Velmora's files and the
        // listing tool's own) a line of their Chinese captions.
        head.form = separator == '\t' ? PackageForm::Tabbed : PackageForm::Layout5;
        PackageRecord names;
        if (!reader.Next(names) || IsBlankRecord(names)) {
            head.failure = G("version 1.00 之后没有表头");
            return head;
        }
        head.columns.Add(names.fields);
        head.columns.SetCount(names.fieldCount);
    } else if (separator == ',' && G("宝贝名称") == platform::TrimBlanks(FirstField(first))) {
        head.form = PackageForm::Layout4;
        head.columns.Add(first.fields);
        head.columns.SetCount(first.fieldCount);
    } else {
        head.failure = G("不是数据包：第一行既不是 version 1.00 也不是表头");
        return head;
    }
    if (!head.columns.Of("title", "宝贝名称")) {
        head.failure = G("表头里没有宝贝名称（title）一列");
        return head;
    }
    head.readable = true;
    return head;
}

}  // namespace

std::optional<std::size_t> PackageColumns::Of(std::string_view column,
                                              std::string_view captionUtf8) const {
    if (auto it = index_.find(std::string(column)); it != index_.end()) return it->second;
    if (auto it = index_.find(G(captionUtf8)); it != index_.end()) return it->second;
    return std::nullopt;
}

void PackageColumns::Add(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = platform::TrimBlanks(names[i]);
        if (!name.empty()) index_.emplace(name, i);
    }
}

std::string_view PackageRecord::At(std::optional<std::size_t> index) const {
    if (!index || *index >= fields.size()) return {};
    return fields[*index];
}

PackageHead ReadPackageBytes(std::string bytes, const PackageRecordVisitor& onRecord) {
    std::string text;
    char separator = ',';
    std::string failure;
    if (!PackageText(bytes, text, separator, failure)) {
        PackageHead head;
        head.failure = std::move(failure);
        return head;
    }
    RecordReader reader(text, separator);
    PackageHead head = ReadHeader(reader, separator);
    if (!head.readable) return head;

    PackageRecord record;
    bool firstAfterHeader = head.form != PackageForm::Layout4;
    int number = 0;
    while (reader.Next(record)) {
        if (IsBlankRecord(record)) continue;
        if (firstAfterHeader) {
            firstAfterHeader = false;
            // The caption line under the names.
            if (platform::TrimBlanks(FirstField(record)) == G("宝贝名称")) {
                head.columns.Add(record.fields);
                continue;
            }
        }
        record.number = ++number;
        if (!onRecord(record, head)) break;
    }
    return head;
}

PackageHead ReadPackage(const std::filesystem::path& path, const PackageRecordVisitor& onRecord) {
    std::string bytes;
    PackageHead head;
    // Whoever shows the failure names the path itself, as it was given.
    switch (platform::ReadRegularFile(path, kMaxPackageBytes, bytes)) {
        case platform::BoundedRead::Read:
            return ReadPackageBytes(std::move(bytes), onRecord);
        case platform::BoundedRead::CannotOpen:
            head.failure = G("文件打不开");
            return head;
        case platform::BoundedRead::NotAFile:
            head.failure = G("不是普通文件（文件夹、设备或管道），没有检查");
            return head;
        case platform::BoundedRead::TooLarge: {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(path, error);
            const std::string limit = std::to_string(kMaxPackageBytes) + G(" 字节");
            head.failure = error ? G("文件太大（超过 ") + limit + G("），没有检查")
                                 : G("文件太大（") + std::to_string(size) + G(" 字节，最多 ") +
                                       limit + G("），没有检查");
            return head;
        }
    }
    return head;
}

}  // namespace velmora::copyjob
