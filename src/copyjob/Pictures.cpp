#include "copyjob/Pictures.h"

#include "platform/Files.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <set>
#include <vector>

#include "copyjob/DescriptionRewrite.h"
#include "copyjob/LogLines.h"
#include "copyjob/PackageFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

using platform::Replace;

constexpr std::string_view kItemImgs = "item_get_response/item/item_imgs";
constexpr std::string_view kPropImgs = "item_get_response/item/prop_imgs";

std::string Child(std::string_view list, int i, std::string_view field) {
    return std::string(list) + "/@" + std::to_string(i) + "/" + std::string(field);
}

std::string WithoutAmp(std::string_view addr) {
    return "http://" + Replace(addr, "amp;", "");
}

// One pass over the description with one picture pattern.
class DescriptionPass {
public:
    DescriptionPass(ItemRecord& record, PictureTask& task, openplatform::PatternMatcher& chinese,
                    bool background)
        : r_(record), t_(task), chinese_(chinese), background_(background) {}

    // False once the job is stopped.
    bool Run(openplatform::PatternMatcher& matcher, std::string_view pattern) {
        matcher.Create(pattern);
        int n = matcher.Execute(r_.desc);
        if (n <= 0) return true;
        if (t_.start) StartDownloads(matcher, n);
        folderName_ = DescriptionFolderName(r_.title);
        folder_ = t_.packageFolder / platform::PathFromGbk(folderName_);
        t_.gate.Guarded([&] { EnsureFolder(folder_); });
        std::vector<std::string> finds;
        finds.reserve(std::size_t(n));
        for (int i = 1; i <= n; ++i) finds.push_back("http://" + matcher.SubMatch(i, 1));
        DescriptionRewrite rewrite(std::move(r_.desc), finds);
        rewrite_ = &rewrite;
        bool stopped = false;
        for (int i = 1; i <= n; ++i) {
            if (!t_.gate.Proceed()) {
                stopped = true;
                break;
            }
            std::string addr = matcher.SubMatch(i, 1);
            // What the walk did with an address it met before (stored,
            // removed or kept remote) already stands at every place of it:
            // fetching it again changes nothing, and a description may
            // repeat one picture a hundred thousand times.
            if (!handled_.insert(addr).second) {
                LogRepeat(addr, i, n);
                continue;
            }
            if (t_.settings.Read().taobaoOnly) {
                OnlyPictureSpace(addr, i, n);
            } else {
                AnyPicture(addr, i, n);
            }
        }
        rewrite_ = nullptr;
        r_.desc = rewrite.Result();
        return !stopped && !t_.gate.Leaving();
    }

private:
    // The first download of each picture the walk below makes, in its
    // order; a retry after a failure is a download of its own, made when
    // the failure is known.
    void StartDownloads(openplatform::PatternMatcher& matcher, int n) {
        const bool taobaoOnly = t_.settings.Read().taobaoOnly;
        for (int i = 1; i <= n; ++i) {
            std::string addr = matcher.SubMatch(i, 1);
            if (taobaoOnly && !platform::Contains(addr, "taobao")) continue;
            std::string typeAddress = WithoutAmp(addr);
            t_.start(typeAddress);
            if (taobaoOnly) continue;
            std::string contentAddress = ContentAddress(addr, chinese_);
            if (contentAddress != typeAddress) t_.start(contentAddress);
        }
    }

    void Log(std::string (*line)(int, int, int, int, int), int i, int n) {
        t_.gate.Log(line(t_.threadNumber, t_.item, t_.total, i, n));
    }

    void Store(std::string_view addr, const std::string& file, const std::string& data) {
        const std::filesystem::path path = folder_ / file;
        // The same address again (a description may repeat one picture
        // thousands of times) brings the same bytes: the file is there. A
        // picture that did not arrive leaves no file; the description
        // points where it would be, as for any failed picture.
        bool written = stored_.contains(file) || data.empty();
        platform::WriteFailure failure;
        if (!written) {
            t_.gate.Guarded([&] { written = platform::WriteFileBytes(path, data, &failure, false); });
        }
        // A full or read-only disk takes no later picture or record either:
        // the job ends there.
        if (!written && platform::IsLocalStorageFailure(failure.error)) {
            t_.gate.EndItself(SelfEndCause::LocalWrite, failure.reason);
            return;
        }
        if (written && !data.empty()) stored_.insert(file);
        // The description keeps the remote address rather than pointing at
        // a file that is not there.
        if (!written) {
            t_.gate.Log(lines::PictureNotWritten(t_.threadNumber, t_.item, t_.total, path));
            return;
        }
        rewrite_->ReplaceAll("http://" + std::string(addr),
                             DescriptionReference(t_.packageFolder, folderName_, file));
    }

    void LogRepeat(const std::string& addr, int i, int n) {
        const bool skipped = t_.settings.Read().taobaoOnly && !platform::Contains(addr, "taobao");
        Log(skipped ? lines::DescPictureSkipped : lines::DescPictureFetching, i, n);
    }

    void Remove(std::string_view addr) { rewrite_->ReplaceAll("http://" + std::string(addr), ""); }

    void OnlyPictureSpace(const std::string& addr, int i, int n) {
        if (!platform::Contains(addr, "taobao")) {
            Log(lines::DescPictureSkipped, i, n);
            return;
        }
        Log(lines::DescPictureFetching, i, n);
        // The type and the content come from the same address: one fetch
        // serves both.
        std::string data = t_.fetch(WithoutAmp(addr));
        Store(addr, platform::Md5Hex(addr, true) + "." + SniffPictureType(data), data);
    }

    void AnyPicture(const std::string& addr, int i, int n) {
        Log(lines::DescPictureFetching, i, n);
        std::string typeAddress = WithoutAmp(addr);
        std::string typeData = t_.fetch(typeAddress);
        std::string file = platform::Md5Hex(addr, true) + "." + SniffPictureType(typeData);
        std::string contentAddress = ContentAddress(addr, chinese_);
        std::string data =
            contentAddress == typeAddress ? std::move(typeData) : t_.fetch(contentAddress);
        if (!data.empty()) {
            Store(addr, file, data);
            return;
        }
        switch (t_.settings.Read().picFailMode) {
            case 2:
                Remove(addr);
                Log(lines::DescPictureRemoved, i, n);
                break;
            case 3:
                Log(lines::DescPictureRetrying, i, n);
                if (!t_.gate.Proceed()) return;
                data = t_.fetch(ContentAddress(addr, chinese_));
                if (!data.empty()) {
                    Store(addr, file, data);
                } else {
                    Remove(addr);
                    if (background_) Log(lines::DescPictureRetryFailed, i, n);
                }
                break;
            default:  // 1 and unknown modes keep the remote address
                break;
        }
    }

    ItemRecord& r_;
    PictureTask& t_;
    openplatform::PatternMatcher& chinese_;
    bool background_;
    std::string folderName_;
    std::filesystem::path folder_;
    DescriptionRewrite* rewrite_ = nullptr;  // the description while Run walks it
    std::set<std::string> stored_;           // files this pass wrote
    std::set<std::string> handled_;          // addresses this pass has dealt with
};

}  // namespace

std::string SniffPictureType(std::string_view bytes) {
    std::string signature;
    for (std::size_t i = 0; i < bytes.size() && i < 10; ++i) {
        unsigned value = static_cast<unsigned char>(bytes[i]);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%X", value);
        signature += value == 0 ? "00" : hex;
    }
    struct Row {
        std::string_view prefix;
        std::string_view type;
    };
    static constexpr std::array<Row, 11> kRows{{
        {"FFD8", "jpg"},
        {"0000100000", "tga"},
        {"474946383961", "gif"},
        {"474946383761", "gif"},
        {"89504E47", "png"},
        {"424D", "bmp"},
        {"4D4D", "tiff"},
        {"4949", "tiff"},
        {"00001001002020", "ico"},
        {"464F524D", "iff"},
        {"52494646", "ani"},
    }};
    for (const Row& row : kRows) {
        if (signature.starts_with(row.prefix)) return std::string(row.type);
    }
    return signature.substr(0, 10) + ".JPG";
}

std::string DescriptionFolderName(std::string_view title) {
    std::string name(title);
    for (std::string_view c : {"/", "\\", ".", "%", " "}) name = Replace(name, c, "");
    if (platform::GbkToUtf8(name).size() <= kMaxFolderNameBytes) return name;
    // Most file systems allow 255 bytes per name; a title of 85 Chinese
    // characters is past that in UTF-8, and its pictures could not be stored.
    const std::string tag = "_" + platform::Md5Hex(name).substr(0, 8);
    std::string cut;
    std::size_t bytes = tag.size();
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = platform::GbkCharLength(name, pos);
        const std::string_view character = std::string_view(name).substr(pos, length);
        bytes += platform::GbkToUtf8(character).size();
        if (bytes > kMaxFolderNameBytes) break;
        cut += character;
        pos += length;
    }
    return cut + tag;
}

std::string DescriptionReference(const std::filesystem::path& packageFolder,
                                 std::string_view folderName, std::string_view fileName) {
    std::string path = platform::ShownPath(packageFolder) + std::string(kSeparator) +
                       std::string(folderName) + std::string(kSeparator) + std::string(fileName);
#ifdef _WIN32
    return "file:///" + path;
#else
    // An absolute POSIX path brings its own leading "/".
    return "file://" + path;
#endif
}

std::string ContentAddress(std::string_view addr, openplatform::PatternMatcher& chineseChars) {
    // Compiled once per matcher, not once per picture.
    if (chineseChars.GetPattern() != kChineseCharPattern) chineseChars.Create(kChineseCharPattern);
    int count = chineseChars.Execute(addr);
    if (count <= 0) return WithoutAmp(addr);
    std::string encoded(addr);
    for (int j = 1; j <= count; ++j) {
        std::string c = chineseChars.SubMatch(j, 1);
        encoded = Replace(encoded, c, platform::PercentEncodeBytes(c));
    }
    return "http://" + encoded;
}

std::string MainPictureEntry(std::string_view name, int index, int packageFormat) {
    return std::string(name) + (packageFormat == 4 ? ":0:" : ":1:") + std::to_string(index - 1) +
           ":|;";
}

std::string PropPictureEntry(std::string_view name, std::string_view properties,
                             int packageFormat) {
    return std::string(name) + (packageFormat == 4 ? ":1:0:" : ":2:0:") + std::string(properties) +
           "|;";
}

std::string PictureFileName(std::string_view title, std::string_view itemId) {
    // The clock alone does not tell pictures apart: an item's pictures, and
    // the five workers' items, are named within the same millisecond. A
    // number that never repeats in the process closes the hashed text, so no
    // picture of a job takes another one's name (and its file).
    static std::atomic<unsigned long long> sequence{0};
    return platform::Md5Hex(platform::UnixTimeText() + std::string(title) + std::string(itemId) +
                            "#" + std::to_string(sequence.fetch_add(1) + 1));
}

void CopyDescriptionPictures(ItemRecord& record, PictureTask& task,
                             openplatform::PatternMatcher& matcher1,
                             openplatform::PatternMatcher& matcher2) {
    if (!task.settings.Read().downloadPictures) return;
    if (!DescriptionPass(record, task, matcher2, false).Run(matcher1, kImgPattern)) return;
    DescriptionPass(record, task, matcher2, true).Run(matcher1, kBackgroundPattern);
}

void StartItemPictures(const FieldReader& answer, PictureTask& task) {
    if (!task.start) return;
    for (std::string_view list : {kItemImgs, kPropImgs}) {
        int n = answer.ChildCount(list);
        for (int i = 1; i <= n; ++i) task.start(answer.GetText(Child(list, i, "url")));
    }
}

void CopyItemPictures(ItemRecord& record, const FieldReader& answer, PictureTask& task) {
    record.pictures.clear();
    JobGate& gate = task.gate;
    // False (and one log line) when the file cannot be written: the picture
    // list then leaves it out instead of naming a file the disk refused.
    auto store = [&](const std::string& name, const std::string& url) {
        std::string data = task.fetch(url);
        // A picture that did not arrive whole leaves no file behind; the
        // picture list still names it, as for any failed picture.
        if (data.empty()) return true;
        const std::filesystem::path path = task.packageFolder / (name + ".tbi");
        bool written = false;
        platform::WriteFailure failure;
        gate.Guarded([&] { written = platform::WriteFileBytes(path, data, &failure, false); });
        if (!written && platform::IsLocalStorageFailure(failure.error)) {
            gate.EndItself(SelfEndCause::LocalWrite, failure.reason);
            return false;
        }
        if (!written && !gate.Stopped())
            gate.Log(lines::PictureNotWritten(task.threadNumber, task.item, task.total, path));
        return written;
    };

    gate.Log(lines::PicturesStart(lines::PictureSet::Main, task.item, task.total));
    int n = answer.ChildCount(kItemImgs);
    for (int i = 1; i <= n; ++i) {
        if (!gate.Proceed()) return;
        gate.Log(lines::PictureFetching(lines::PictureSet::Main, i, n));
        std::string name = PictureFileName(record.title, record.itemId);
        if (store(name, answer.GetText(Child(kItemImgs, i, "url"))))
            record.pictures += MainPictureEntry(name, i, task.settings.Read().packageFormat);
    }
    gate.Log(lines::PicturesDone(lines::PictureSet::Main, task.item, task.total));
    gate.Log(lines::PicturesStart(lines::PictureSet::Prop, task.item, task.total));
    n = answer.ChildCount(kPropImgs);
    for (int i = 1; i <= n; ++i) {
        if (!gate.Proceed()) return;
        gate.Log(lines::PictureFetching(lines::PictureSet::Prop, i, n));
        std::string name = PictureFileName(record.title, record.itemId);
        if (store(name, answer.GetText(Child(kPropImgs, i, "url"))))
            record.pictures +=
                PropPictureEntry(name, answer.GetText(Child(kPropImgs, i, "properties")),
                                 task.settings.Read().packageFormat);
    }
    gate.Log(lines::PicturesDone(lines::PictureSet::Prop, task.item, task.total));
}

}  // namespace velmora::copyjob
