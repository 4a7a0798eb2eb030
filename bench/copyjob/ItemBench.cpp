// CPU time per item outside the network: load the gateway answer, read and
// rewrite every field, decode the description, format the package line.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "copyjob/ItemFields.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/Pictures.h"
#include "openplatform/XmlDocument.h"
#include "platform/Gbk.h"

using namespace velmora;

namespace {

class Answer final : public copyjob::FieldReader {
public:
    explicit Answer(const openplatform::XmlDocument& d) : d_(d) {}
    std::string GetText(std::string_view path) const override { return d_.GetText(path); }
    int ChildCount(std::string_view path) const override { return d_.ChildCount(path); }

private:
    const openplatform::XmlDocument& d_;
};

// An answer shaped like the gateway's: UTF-8, entity-encoded description of
// about `descBytes` bytes, four SKUs, three main and two sale-property
// pictures.
std::string MakeAnswer(std::size_t descBytes) {
    std::string desc;
    const std::string para =
        "&lt;p&gt;&lt;img src=&quot;http://img01.taobaocdn.com/imgextra/i1/123/T1abc.jpg&quot; "
        "align=&quot;absmiddle&quot;&gt;本店宝贝均为实物拍摄,颜色以实物为准。&amp;nbsp;"
        "&amp;ldquo;纯棉&amp;rdquo;面料&amp;hellip;&lt;/p&gt;\r\n";
    while (desc.size() < descBytes) desc += para;
    std::string skus;
    for (int i = 0; i < 4; ++i) {
        skus += "<sku><outer_id>o" + std::to_string(i) + "</outer_id><price>" +
                std::to_string(100 + i) + ".50</price><properties>1627207:2834" +
                std::to_string(i) + ";20509:28314</properties><quantity>" + std::to_string(i + 3) +
                "</quantity><sku_id>9" + std::to_string(i) + "</sku_id></sku>";
    }
    std::string imgs;
    for (int i = 0; i < 3; ++i) {
        imgs += "<item_img><url>http://img01.taobaocdn.com/bao/uploaded/i" + std::to_string(i) +
                "/T1xyz.jpg</url></item_img>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
           "<approve_status>onsale</approve_status><cid>162104</cid><desc>" +
           desc +
           "</desc><ems_fee>20.00</ems_fee><express_fee>10.00</express_fee>"
           "<freight_payer>buyer</freight_payer><has_warranty>true</has_warranty>"
           "<item_imgs list=\"true\">" +
           imgs +
           "</item_imgs><list_time>2013-11-03 07:30:00</list_time><location><city>上海</city>"
           "<state>上海</state></location><num>70</num><price>364.00</price>"
           "<prop_imgs list=\"true\"><prop_img><properties>1627207:28341</properties><url>"
           "http://img01.taobaocdn.com/p1.gif</url></prop_img><prop_img><properties>"
           "1627207:28338</properties><url>http://img01.taobaocdn.com/p2.bmp</url></prop_img>"
           "</prop_imgs><props>20000:3275069;1627207:28341</props><property_alias>1627207:28341:"
           "红色</property_alias><skus list=\"true\">" +
           skus +
           "</skus><title>特价包邮蕾丝拼接毛呢外套 *包邮* No.347</title></item>"
           "</item_get_response><!--top010.cm4-->";
}

void ProcessItem(benchmark::State& state) {
    const std::string answer = MakeAnswer(static_cast<std::size_t>(state.range(0)));
    copyjob::CopySettings settings;
    settings.adjustPrice = true;
    settings.price = "110";
    settings.uniformStock = true;
    settings.stock = "50";
    settings.replacements[0] = {platform::Gbk("包邮"), platform::Gbk("特价")};
    copyjob::FixedSettings reader(settings);
    openplatform::XmlDocument document;
    for (auto _ : state) {
        document.Load(answer, false, false);
        Answer fields(document);
        copyjob::ItemRecord record;
        record.itemId = "12345678901";
        copyjob::ReadItemFields(fields, reader, record);
        record.desc = copyjob::ReadDescription(fields, reader);
        std::string line = copyjob::FormatRecord(record, 5, "detail.tmall.com");
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}
BENCHMARK(ProcessItem)->Arg(2 << 10)->Arg(20 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);

// One item whose description holds state.range(0) pictures, each its own
// address: the description pass finds them, "downloads" each (at once, from
// memory), stores it and points the description at the file. The CPU time
// is the pass's own: matching, rewriting, naming, writing the files.
// Runs the description passes over `desc` until the state is done, each
// picture "downloaded" at once from memory.
void RunDescriptionPasses(benchmark::State& state, const std::string& desc) {
    std::string pattern = (std::filesystem::temp_directory_path() / "item-bench-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    copyjob::CopySettings settings;
    settings.downloadPictures = true;
    copyjob::FixedSettings reader(settings);
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'x');
    copyjob::PictureFetcher fetch = [&](const std::string&) { return jpeg; };
    copyjob::JobGate gate([](std::string_view) {});
    openplatform::PatternMatcher matcher1, matcher2;
    for (auto _ : state) {
        copyjob::ItemRecord record;
        record.title = platform::Gbk("蕾丝拼接毛呢外套");
        record.desc = desc;
        copyjob::PictureTask task{reader, fetch, gate, folder, 1, 1, 1};
        copyjob::CopyDescriptionPictures(record, task, matcher1, matcher2);
        benchmark::DoNotOptimize(record.desc);
    }
    std::filesystem::remove_all(folder);
}

// One item whose description holds state.range(0) pictures, each its own
// address: the description pass finds them, "downloads" each (at once, from
// memory), stores it and points the description at the file. The CPU time
// is the pass's own: matching, rewriting, naming, writing the files. With
// state.range(1) set, one of the addresses holds "FILE:" and another ends
// in half a two-byte character.
void DescriptionPictures(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string desc;
    for (int i = 0; i < count; ++i) {
        std::string odd;
        if (state.range(1) != 0 && i == count / 2) odd = "FILE:";
        if (state.range(1) != 0 && i == count / 3) odd = "\xB0";
        desc += "<p><img src=\"\"http://img01.taobaocdn.com/imgextra/i1/" + std::to_string(i) +
                "/T1abc" + std::to_string(i) + ".jpg" + odd + "\"\" align=\"\"absmiddle\"\">" +
                platform::Gbk("细节图") + "</p>";
    }
    RunDescriptionPasses(state, desc);
}
BENCHMARK(DescriptionPictures)
    ->Args({5000, 0})
    ->Args({10000, 0})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 1 MB descriptions shaped to be costly: addresses inside addresses, one
// address repeating itself, unclosed tags, very long addresses, addresses
// ending in half a character.
void HostileDescription(benchmark::State& state) {
    constexpr std::size_t kSize = 1 << 20;
    std::string desc;
    auto fill = [&](const std::string& piece) {
        while (desc.size() < kSize) desc += piece;
    };
    switch (state.range(0)) {
        case 0:  // every address begins the next one
            desc = "<img src=\"";
            fill("http://");
            desc += "\">";
            break;
        case 1:  // short addresses that are prefixes of each other, nested
            for (int i = 0; desc.size() < kSize; ++i)
                desc += "<img src=\"http://" + std::string(std::size_t(i % 300), 'a') + "\">";
            break;
        case 2:  // tags that never close
            fill("<IMG src=\"http://a/");
            break;
        case 3:  // a thousand 1 KB addresses sharing all but their end
            for (int i = 0; desc.size() < kSize; ++i)
                desc += "<img src=\"http://a/" + std::string(1000, 'x') + std::to_string(i) +
                        "\">http://a/" + std::string(1000, 'x');
            break;
        default:  // file: and half characters everywhere
            for (int i = 0; desc.size() < kSize; ++i)
                desc += "<img src=\"\"http://a/file:" + std::to_string(i) + "\xB0\"\">HTTP://A/FILE:";
            break;
    }
    RunDescriptionPasses(state, desc);
}
BENCHMARK(HostileDescription)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
