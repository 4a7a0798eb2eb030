// The upload check of a full package: 1000 records (the job limit), each
// with five main and five sale-property pictures (10,000 .tbi files) and a
// description of about 8 KB showing three stored pictures. Goal: under 1 s.
// The files are made once, in a temporary folder, before the timing.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "copyjob/ItemRecord.h"
#include "copyjob/PackageCheck.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/Pictures.h"
#include "platform/Gbk.h"

using namespace velmora;

namespace {

// Matches the record count the check must report; a report with any other count marks the run as
// an error.
constexpr int kRecords = 1000;
constexpr int kPicturesPerItem = 10;

// Truncates, so a rerun overwrites any earlier file of the same name.
void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class Package {
public:
    Package() {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to sit in a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "checkbench-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        const std::filesystem::path pictures = dir_ / "pkg";
        std::filesystem::create_directories(pictures / "desc");
        const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2048, 'j');
        for (int d = 0; d < 3; ++d) Write(pictures / "desc" / (std::to_string(d) + ".jpg"), jpeg);

        const std::string para = platform::Gbk(
            "<p>本店宝贝均为实物拍摄，颜色以实物为准。纯棉面料，舒适透气，做工精细。</p>\r\n");
        std::string desc;
        while (desc.size() < 8000) desc += para;
        for (int d = 0; d < 3; ++d) {
            desc += "<img src=\"file://" + (pictures / "desc" / (std::to_string(d) + ".jpg")).string() +
                    "\">";
        }
        // The same 5 goes to the header, to every picture entry and to every package line.
        std::string csv = copyjob::PackageHeader(5);
        for (int i = 1; i <= kRecords; ++i) {
            copyjob::ItemRecord r;
            r.itemId = std::to_string(500000 + i);
            r.title = platform::Gbk("2014夏季新款韩版修身显瘦连衣裙 ") + std::to_string(i);
            r.cid = "50010850";
            r.seller_cids = "1,2,3";
            r.price = "129.90";
            r.num = "200";
            r.desc = desc;
            r.property_alias = "1627207:28341:黑色;";
            for (int p = 0; p < kPicturesPerItem; ++p) {
                const std::string name = r.itemId + "_" + std::to_string(p);
                // Each picture is stored next to the CSV as itemId_p.tbi, e.g. 500001_0.tbi up to
                // 500001_9.tbi.
                Write(pictures / (name + ".tbi"), jpeg);
                // p 0 to 4 become main pictures at positions 1 to 5; p 5 to 9 become sale-property
                // pictures under one property.
                r.pictures += p < 5 ? copyjob::MainPictureEntry(name, p + 1, 5)
                                    : copyjob::PropPictureEntry(name, "1627207:28341", 5);
            }
            csv += copyjob::PackageLine(r, 5, "detail.tmall.com");
        }
        path_ = (dir_ / "pkg.csv").string();
        Write(path_, csv);
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~Package() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::string path_;
};

void BM_CheckFullPackage(benchmark::State& state) {
    // Being static, the package is built on the first call before the timed loop and removed at
    // program exit.
    static Package package;
    for (auto _ : state) {
        copyjob::CheckReport report = copyjob::CheckPackage(package.Path());
        // An unreadable package, a wrong record count or any finding ends the run with an error
        // instead of a timing.
        if (!report.readable || report.records != kRecords || !report.findings.empty()) {
            state.SkipWithError("the package did not check clean");
            break;
        }
        benchmark::DoNotOptimize(report);
    }
    state.counters["records"] = kRecords;
    state.counters["pictures"] = kRecords * kPicturesPerItem;
}
BENCHMARK(BM_CheckFullPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
