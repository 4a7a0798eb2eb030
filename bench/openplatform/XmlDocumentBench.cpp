// Load of a taobao.item.get answer plus the reads an item worker makes,
// beside pugixml parsing the same bytes, and the same work on answers ten
// times larger. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "openplatform/XmlDocument.h"

using velmora::openplatform::XmlDocument;

namespace {

// A UTF-8 answer shaped like the gateway's: a long entity-encoded description,
// `skus` SKUs and `pictures` pictures, ending in the gateway's comment.
std::string ItemAnswer(int scale) {
    // The sizes grow with `scale`: scale 1 gives 50 SKUs, 10 pictures and 5 property pictures, and
    // scale 10 gives 500, 100 and 50.
    const int skus = 50 * scale;
    const int pictures = 10 * scale;
    std::string desc;
    // Whole paragraphs are appended until the description holds at least 185000 bytes per scale,
    // so it can overshoot by up to one paragraph; `i` goes into the image numbers and path, so
    // each paragraph differs from the others.
    for (int i = 0; desc.size() < static_cast<std::size_t>(185000 * scale); ++i) {
        desc += "&lt;p&gt;&lt;img src=&quot;https://img.alicdn.com/imgextra/i" +
                std::to_string(i % 4 + 1) + "/2206" + std::to_string(1000000 + i) +
                "/O1CN01AbCdEf" + std::to_string(i) +
                "_!!2206.jpg&quot; align=&quot;absmiddle&quot; style=&quot;max-width:750.0px;"
                "&quot;&gt;&lt;/p&gt;&lt;p&gt;&lt;span style=&quot;font-size:14.0px;color:#"
                "333333;&quot;&gt;纯棉面料，柔软亲肤，透气舒适；尺码 &le; XL 时请参考尺码表。"
                "&lt;/span&gt;&lt;/p&gt;\n";
    }
    // Every field sits under item_get_response/item, which is the prefix WorkerReads puts on each
    // path, so names added here must match kFields to be read.
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>";
    // The value is appended as it is, with no escaping, which is why the description is built
    // already entity-encoded.
    auto field = [&x](const char* name, const std::string& value) {
        x.append("<").append(name).append(">").append(value).append("</").append(name).append(">");
    };
    field("approve_status", "onsale");
    field("cid", "50000671");
    field("created", "2013-11-02 10:12:45");
    field("delist_time", "2013-12-09 10:12:45");
    field("desc", desc);
    field("detail_url", "http://item.taobao.com/item.htm?id=35812306011");
    field("ems_fee", "20.00");
    field("express_fee", "10.00");
    field("freight_payer", "buyer");
    field("has_showcase", "true");
    field("input_pids", "20000");
    field("input_str", "自有品牌");
    field("is_virtual", "false");
    // Picture, property-picture and SKU lists are containers of repeated children, which
    // WorkerReads counts with ChildCount and then reads by position.
    x += "<item_imgs>";
    for (int i = 0; i < pictures; ++i)
        x += "<item_img><id>" + std::to_string(900000 + i) + "</id><position>" + std::to_string(i) +
             "</position><url>http://img03.taobaocdn.com/bao/uploaded/i3/T1abc" +
             std::to_string(i) + "_040955.jpg</url></item_img>";
    x += "</item_imgs>";
    field("list_time", "2013-12-02 10:12:45");
    x += "<location><city>杭州</city><state>浙江</state></location>";
    field("modified", "2013-12-03 08:00:01");
    field("nick", "杭州服饰旗舰店");
    field("num", "1200");
    field("num_iid", "35812306011");
    field("outer_id", "A-2013-889");
    field("pic_url", "http://img03.taobaocdn.com/bao/uploaded/i3/T1main_040955.jpg");
    field("post_fee", "8.00");
    field("price", "89.00");
    x += "<prop_imgs>";
    for (int i = 0; i < 5 * scale; ++i)
        x += "<prop_img><id>" + std::to_string(700 + i) +
             "</id><properties>1627207:" + std::to_string(28320 + i) +
             "</properties><url>http://img01.taobaocdn.com/bao/uploaded/i1/T1prop" +
             std::to_string(i) + ".jpg</url></prop_img>";
    x += "</prop_imgs>";
    field("property_alias", "1627207:28320:深蓝色;1627207:28321:浅灰色");
    field("props", "20000:3275069;1627207:28320;1627207:28321;20509:28314;20509:28315");
    field("props_name",
          "20000:3275069:品牌:自有品牌;1627207:28320:颜色分类:深蓝色;1627207:28321:颜色分类:浅灰色;"
          "20509:28314:尺码:S;20509:28315:尺码:M");
    x += "<skus>";
    for (int i = 0; i < skus; ++i)
        x += "<sku><created>2013-11-02 10:12:45</created><modified>2013-12-03 08:00:01</modified>"
             "<outer_id>A-889-" +
             std::to_string(i) + "</outer_id><price>" + std::to_string(80 + i % 20) +
             ".00</price><properties>1627207:" + std::to_string(28320 + i % 5) +
             ";20509:" + std::to_string(28314 + i % 10) +
             "</properties><properties_name>1627207:" + std::to_string(28320 + i % 5) +
             ":颜色分类:深蓝色;20509:" + std::to_string(28314 + i % 10) +
             ":尺码:XL</properties_name><quantity>" + std::to_string(i * 3 % 50) +
             "</quantity><sku_id>" + std::to_string(2300000000LL + i) + "</sku_id></sku>";
    x += "</skus>";
    field("stuff_status", "new");
    field("title", "2013冬季新款 纯棉加厚男士长袖T恤 打底衫");
    field("type", "fixed");
    field("valid_thru", "7");
    // The comment comes after the root element closes, so both parsers must accept trailing
    // markup.
    x += "</item></item_get_response><!--top011081231219.cm3-->";
    return x;
}

// The reads an item worker makes after loading one answer.
std::size_t WorkerReads(const XmlDocument& doc) {
    // Nine of these (auction_point through is_fenxiao) are absent from the answer ItemAnswer
    // builds, so part of each pass is lookups for fields the answer lacks.
    static const char* const kFields[] = {
        "title",         "desc",          "price",          "num",
        "num_iid",       "cid",           "nick",           "pic_url",
        "props",         "props_name",    "property_alias", "input_pids",
        "input_str",     "outer_id",      "post_fee",       "express_fee",
        "ems_fee",       "freight_payer", "has_showcase",   "approve_status",
        "stuff_status",  "type",          "valid_thru",     "list_time",
        "delist_time",   "created",       "modified",       "location/state",
        "location/city", "detail_url",    "is_virtual",     "auction_point",
        "sell_promise",  "sub_stock",     "video_id",       "is_xinpin",
        "second_kill",   "violation",     "wap_desc",       "is_fenxiao"};
    // The sum of text lengths is returned so that DoNotOptimize gets a value that depends on every
    // read.
    std::size_t bytes = doc.GetText("@1/msg").size();
    for (const char* f : kFields)
        bytes += doc.GetText(std::string("item_get_response/item/") + f).size();
    const std::string skus = "item_get_response/item/skus/@";
    // Children are addressed by 1-based position as "@i", so the loop runs from 1 up to and
    // including the count.
    const int skuCount = doc.ChildCount("item_get_response/item/skus");
    for (int i = 1; i <= skuCount; ++i) {
        const std::string sku = skus + std::to_string(i);
        bytes += doc.GetText(sku + "/price").size() + doc.GetText(sku + "/quantity").size() +
                 doc.GetText(sku + "/properties").size() + doc.GetText(sku + "/outer_id").size() +
                 doc.GetText(sku + "/properties_name").size();
    }
    const int pictures = doc.ChildCount("item_get_response/item/item_imgs");
    for (int i = 1; i <= pictures; ++i)
        bytes +=
            doc.GetText("item_get_response/item/item_imgs/@" + std::to_string(i) + "/url").size();
    const int propPictures = doc.ChildCount("item_get_response/item/prop_imgs");
    for (int i = 1; i <= propPictures; ++i) {
        const std::string p = "item_get_response/item/prop_imgs/@" + std::to_string(i);
        bytes += doc.GetText(p + "/url").size() + doc.GetText(p + "/properties").size();
    }
    return bytes;
}

// Each scale's answer is built on first request and kept for the process; std::map never moves its
// nodes on insert, so returned references stay valid when another scale is added later.
const std::string& Answer(int scale) {
    static std::map<int, std::string> answers;
    auto it = answers.find(scale);
    if (it == answers.end()) it = answers.emplace(scale, ItemAnswer(scale)).first;
    return it->second;
}

// One document is reused across iterations, so each Load replaces the previous answer's content; a
// failed load only skips the benchmark with an error.
void XmlDocumentLoadAndRead(benchmark::State& state) {
    const std::string& answer = Answer(static_cast<int>(state.range(0)));
    XmlDocument doc;  // one per worker thread, reused for every answer
    for (auto _ : state) {
        if (!doc.Load(answer)) state.SkipWithError("answer did not load");
        benchmark::DoNotOptimize(WorkerReads(doc));
    }
    // Throughput is counted in bytes of XML answer per second, the same measure the other three
    // benchmarks use, so their rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
    state.counters["answer_kb"] = static_cast<double>(answer.size()) / 1024;
}

// Times the load alone, without the reads, to split the cost of the combined benchmark.
void XmlDocumentLoadOnly(benchmark::State& state) {
    const std::string& answer = Answer(static_cast<int>(state.range(0)));
    XmlDocument doc;
    for (auto _ : state) benchmark::DoNotOptimize(doc.Load(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

// The load happens once, before the timed loop, so only the reads are measured against a fixed
// document.
void XmlDocumentReadsOnly(benchmark::State& state) {
    XmlDocument doc;
    if (!doc.Load(Answer(static_cast<int>(state.range(0))))) state.SkipWithError("no load");
    for (auto _ : state) benchmark::DoNotOptimize(WorkerReads(doc));
}

// A fresh pugi document is built and destroyed in each iteration, so its construction and teardown
// are part of the time, unlike the reused XmlDocument.
void PugixmlParse(benchmark::State& state) {
    const std::string& answer = Answer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_buffer(answer.data(), answer.size());
        if (!result) state.SkipWithError("pugixml did not parse the answer");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

// The argument is the scale passed to Answer, which yields the x1 and x10 variants named "/1" and
// "/10" in the ratio lines.
BENCHMARK(XmlDocumentLoadAndRead)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(XmlDocumentLoadOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(XmlDocumentReadsOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(PugixmlParse)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration (the median when run with
// --benchmark_repetitions) so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // A median aggregate overwrites any time stored under the same name and marks that name, so
    // later single runs cannot replace it; without repetitions only single runs come, and the last
    // one stored for a name wins.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            // run_name.str() includes the argument, as in "PugixmlParse/1", which is the form the
            // ratio calls in main look up.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedCPUTime();
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = run.GetAdjustedCPUTime();
            }
        }
        // Forwarding the runs keeps the usual console table alongside the stored times.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Build the answers and let the converter learn their characters before
    // anything is timed.
    XmlDocument warmUp;
    // Besides warming the converter, this fills the Answer cache, so building the answers is never
    // inside a timed loop.
    warmUp.Load(Answer(1));
    warmUp.Load(Answer(10));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    // A line is printed only when both names were recorded and the denominator is positive, so
    // benchmarks left out by a filter or skipped with an error just drop their ratio; for example,
    // 3.0 over 1.5 prints 2.00.
    auto ratio = [&t](const char* a, const char* b) {
        if (t.count(a) && t.count(b) && t[b] > 0)
            std::printf("%-60s %.2f\n", (std::string(a) + " / " + b).c_str(), t[a] / t[b]);
    };
    std::printf(
        "\nratios of CPU time per iteration; answer sizes: %zu bytes (x1), %zu bytes (x10)\n",
        Answer(1).size(), Answer(10).size());
    // The first two lines compare against pugixml at the same size, and the rest compare x10 with
    // x1 of the same benchmark, showing how each cost grows with the answer.
    ratio("XmlDocumentLoadAndRead/1", "PugixmlParse/1");
    ratio("XmlDocumentLoadOnly/1", "PugixmlParse/1");
    ratio("XmlDocumentLoadAndRead/10", "XmlDocumentLoadAndRead/1");
    ratio("XmlDocumentLoadOnly/10", "XmlDocumentLoadOnly/1");
    ratio("XmlDocumentReadsOnly/10", "XmlDocumentReadsOnly/1");
    ratio("PugixmlParse/10", "PugixmlParse/1");
    // Shutdown runs only after the ratios are printed, since they read the reporter's stored
    // times.
    benchmark::Shutdown();
    return 0;
}
