#include "copyjob/PackageView.h"

#include <fstream>
#include <optional>
#include <unordered_map>

#include "copyjob/PackageRules.h"
#include "copyjob/Pictures.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::copyjob {

namespace {

// Enough of either end to tell a picture's kind and its closing marker
// (a JPEG may carry a few bytes of padding after its end marker).
constexpr std::size_t kEndBytes = 32;

PictureState StateOf(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return PictureState::Missing;
    // A pipe or a device named by the package would keep the reader waiting
    // or reading for ever: only a plain file can be a picture.
    if (!std::filesystem::is_regular_file(status)) return PictureState::Unreadable;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return PictureState::Unreadable;
    const std::streamoff size = in.tellg();
    if (size <= 0) return PictureState::Unreadable;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), kEndBytes);
    std::string head(n, '\0'), tail(n, '\0');
    in.seekg(0);
    in.read(head.data(), static_cast<std::streamsize>(n));
    in.seekg(size - static_cast<std::streamoff>(n));
    in.read(tail.data(), static_cast<std::streamsize>(n));
    if (!in) return PictureState::Unreadable;
    return PictureLooksWhole(head, tail) ? PictureState::Present : PictureState::Unreadable;
}

class ItemReader {
public:
    explicit ItemReader(const PackageFolders& folders) : folders_(folders) {}

    ViewItem Read(const PackageRecord& record, const PackageHead& head) {
        head_ = &head;
        ViewItem item;
        item.record = record.number;
        item.id = Field(record, "num_id", "数字ID");
        item.title = Field(record, "title", "宝贝名称");
        item.price = Field(record, "price", "宝贝价格");
        item.quantity = Field(record, "num", "宝贝数量");
        item.description = Field(record, "description", "宝贝描述");
        item.skus = ParseSkus(Field(record, "skuProps", "销售属性组合"),
                              Field(record, "propAlias", "销售属性别名"));
        ForEachPictureEntry(
            Field(record, "picture", "新图片"), head.form, [&](const PictureEntry& entry) {
                const std::string file = entry.name + ".tbi";
                ViewPicture picture{file, folders_.pictures / platform::PathFromGbk(file)};
                picture.state = Look(picture.path);
                (entry.main ? item.mainPictures : item.propertyPictures)
                    .push_back(std::move(picture));
            });
        ForEachDescriptionFile(item.description, [&](const std::string& name) {
            ViewPicture picture{name, platform::PathFromGbk(name)};
            if (picture.path.is_relative()) picture.path = folders_.dir / picture.path;
            picture.state = Look(picture.path);
            item.descriptionPictures.push_back(std::move(picture));
        });
        return item;
    }

private:
    std::string Field(const PackageRecord& record, std::string_view column,
                      std::string_view caption) const {
        return std::string(record.At(head_->columns.Of(column, caption)));
    }

    // A file named twice (a picture shared by items) is opened once.
    PictureState Look(const std::filesystem::path& path) {
        auto [it, added] = seen_.try_emplace(path.native(), PictureState::Missing);
        if (added) it->second = StateOf(path);
        return it->second;
    }

    const PackageFolders& folders_;
    const PackageHead* head_ = nullptr;
    std::unordered_map<std::string, PictureState> seen_;
};

// The check already names a missing file; a file that is there but cannot
// be shown is this view's own finding.
void AddUnreadable(ViewItem& item, const std::vector<ViewPicture>& pictures) {
    for (const ViewPicture& picture : pictures) {
        if (picture.state != PictureState::Unreadable) continue;
        item.findings.push_back({item.record, item.id.empty() ? item.title : item.id,
                                 platform::Gbk("图片打不开或不完整"), picture.name});
    }
}

}  // namespace

PictureCount CountOf(const std::vector<ViewPicture>& pictures) {
    PictureCount count;
    count.referenced = static_cast<int>(pictures.size());
    for (const ViewPicture& p : pictures) count.present += p.state == PictureState::Present;
    return count;
}

bool PictureLooksWhole(std::string_view head, std::string_view tail) {
    const std::string type = SniffPictureType(head);
    // FF D9 cannot stand inside a JPEG's coded data (an FF there is followed
    // by 00 or a restart marker), so finding it near the end means the end.
    if (type == "jpg") return tail.find("\xFF\xD9") != std::string_view::npos;
    // The IEND chunk: its name, then four bytes of checksum.
    if (type == "png") return tail.size() >= 8 && tail.substr(tail.size() - 8, 4) == "IEND";
    if (type == "gif") {
        // The trailer byte, maybe followed by zero padding.
        const std::size_t last = tail.find_last_not_of('\0');
        return last != std::string_view::npos && tail[last] == '\x3B';
    }
    // SniffPictureType names what it does not know "<signature>.JPG".
    return !type.ends_with(".JPG");
}

std::vector<ViewSku> ParseSkus(std::string_view skus, std::string_view aliases) {
    std::unordered_map<std::string, std::string> names;
    for (std::string_view rest = aliases; !rest.empty();) {
        const std::size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::size_t first = entry.find(':');
        const std::size_t second = entry.find(':', first == std::string_view::npos ? 0 : first + 1);
        if (second == std::string_view::npos) continue;
        names.emplace(std::string(entry.substr(0, second)), std::string(entry.substr(second + 1)));
    }
    auto named = [&](std::string_view property) {
        auto it = names.find(std::string(property));
        return it == names.end() ? std::string(property) : it->second;
    };
    std::vector<ViewSku> out;
    for (std::string_view rest = skus; !rest.empty();) {
        const std::size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (entry.empty()) continue;
        // "price:quantity:outer_id:pid:vid" opens a SKU; a further "pid:vid"
        // after a ";" is another property of the same SKU.
        std::size_t colons[3] = {};
        std::size_t from = 0;
        int found = 0;
        for (; found < 3; ++found) {
            const std::size_t at = entry.find(':', from);
            if (at == std::string_view::npos) break;
            colons[found] = at;
            from = at + 1;
        }
        if (found < 3 || entry.substr(colons[2] + 1).find(':') == std::string_view::npos) {
            if (!out.empty()) out.back().properties += ";" + named(entry);
            continue;
        }
        out.push_back({std::string(entry.substr(0, colons[0])),
                       std::string(entry.substr(colons[0] + 1, colons[1] - colons[0] - 1)),
                       std::string(entry.substr(colons[1] + 1, colons[2] - colons[1] - 1)),
                       named(entry.substr(colons[2] + 1))});
    }
    return out;
}

PackageView ReadPackageView(const std::filesystem::path& path) {
    PackageView view;
    const PackageFolders folders = FoldersOf(path);
    view.pictureFolder = folders.pictures;
    ItemReader reader(folders);
    view.check = CheckPackage(path, [&](const PackageRecord& record, const PackageHead& head) {
        view.items.push_back(reader.Read(record, head));
        return true;
    });
    if (!view.check.readable) {
        view.failure = view.check.failure;
        view.items.clear();
        return view;
    }
    // The findings come in record order, each naming its record.
    auto finding = view.check.findings.begin();
    for (ViewItem& item : view.items) {
        for (; finding != view.check.findings.end() && finding->record == item.record; ++finding) {
            item.findings.push_back(*finding);
        }
        AddUnreadable(item, item.mainPictures);
        AddUnreadable(item, item.propertyPictures);
        AddUnreadable(item, item.descriptionPictures);
    }
    return view;
}

}  // namespace velmora::copyjob
