// The journal's key of a job (declared in CopyJob.h): what a later job
// compares to tell whether it may continue the leftovers.
#include "copyjob/CopyJob.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/Gbk.h"
#include "platform/Md5.h"

namespace velmora::copyjob {
namespace {

constexpr std::string_view kKeyVersion = "2";

struct KeyPart {
    const char* name;
    const char* difference;  // UTF-8
};
constexpr KeyPart kKeyParts[] = {
    {"list", "宝贝列表不同"},          {"layout", "配置不同：数据包格式"},
    {"price", "配置不同：价格调整"},   {"stock", "配置不同：库存统一"},
    {"replace", "配置不同：替换设置"}, {"pictures", "配置不同：图片下载"},
    {"title", "配置不同：标题截断"},
};

// "name=value" fields after the version; empty for another kind of key.
std::vector<std::pair<std::string, std::string>> KeyFields(std::string_view key) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= key.size();) {
        std::size_t end = key.find(' ', start);
        if (end == std::string_view::npos) end = key.size();
        words.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    if (words.empty() || words[0] != kKeyVersion) return {};
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) return {};
        fields.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
    }
    return fields;
}

}  // namespace

std::string JournalKey(const std::vector<JobRow>& rows, const CopySettings& s,
                       std::string_view mallHost) {
    std::vector<std::string> ids;
    for (const JobRow& row : rows) ids.push_back(row.id);
    std::sort(ids.begin(), ids.end());
    std::string list;
    for (const std::string& id : ids) list += id + "\n";
    const bool four = s.packageFormat == 4;
    // Layout 4 links every record to the Tmall host.
    const std::string layout = four ? "4\n" + std::string(mallHost) : "5";
    const std::string price = s.adjustPrice ? "1\n" + s.price + "\n" + s.priceDecimals : "0";
    const std::string stock = s.uniformStock ? "1\n" + s.stock : "0";
    std::string replace;
    for (const ReplacementPair& pair : s.replacements)
        replace += pair.find + "\n" + pair.with + "\n";
    // Taking the links out rewrites the description as the pairs do; off,
    // the key is the one it always was.
    if (s.stripLinks) replace += "strip_links\n";
    const std::string pictures = s.downloadPictures ? "1\n" + std::to_string(s.taobaoOnly) + "\n" +
                                                          std::to_string(s.picFailMode)
                                                    : "0";
    const std::string title = s.cutTitle ? "1" : "0";
    const std::string values[] = {list, layout, price, stock, replace, pictures, title};
    std::string key(kKeyVersion);
    for (std::size_t i = 0; i < std::size(kKeyParts); ++i) {
        key += " " + std::string(kKeyParts[i].name) + "=" + platform::Md5Hex(values[i]);
    }
    return key;
}

std::string JournalKeyDifference(std::string_view found, std::string_view expected) {
    const auto a = KeyFields(found), b = KeyFields(expected);
    if (a.size() != b.size()) return {};
    std::string difference;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first) return {};
        if (a[i].second == b[i].second) continue;
        if (!difference.empty()) difference += platform::Gbk("，");
        difference += platform::Gbk(kKeyParts[i].difference);
    }
    return difference;
}

}  // namespace velmora::copyjob
