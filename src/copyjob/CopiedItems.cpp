/*
 * Removes from a job's rows every item ID that another CSV package in the save folder already
 * holds. The folder's regular .csv files, other than the job's own package and its parts, are read
 * in name order. Each ID is mapped to the first package holding it, matching rows are erased, and
 * the result reports the count, the packages that supplied them and any unreadable files.
 */
#include "copyjob/CopiedItems.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_map>

#include "app/SavePath.h"
#include "copyjob/PackageCheck.h"
#include "copyjob/SplitParts.h"
#include "platform/Files.h"

namespace velmora::copyjob {
namespace {

bool EndsWithCsv(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return tail == ".csv";
}

// The earlier packages of the folder, by file name so the log names them in
// a stable order.
std::map<std::string, std::filesystem::path> EarlierPackages(
    const std::filesystem::path& savePath) {
    std::map<std::string, std::filesystem::path> found;
    std::error_code ec;
    // A folder that cannot be opened, or an error while iterating, ends the scan with whatever was
    // found so far.
    for (auto it = std::filesystem::directory_iterator(app::SaveFolderOf(savePath), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped instead of ending the scan.
        if (!it->is_regular_file(typeError) || typeError) continue;
        const std::filesystem::path& path = it->path();
        if (!EndsWithCsv(path.filename().native()) || IsPackageOf(path, savePath)) continue;
        found.emplace(platform::ShownPath(path.filename()), path);
    }
    return found;
}

}  // namespace

SkippedRows SkipCopiedRows(std::vector<JobRow>& rows, const std::filesystem::path& savePath) {
    SkippedRows skipped;
    // Item ID → the first package (by name) that holds it.
    std::unordered_map<std::string, std::size_t> copied;
    std::vector<std::string> names;
    for (const auto& [name, path] : EarlierPackages(savePath)) {
        const PackageIds package = ReadPackageIds(path);
        if (!package.readable) {
            skipped.ignored.emplace_back(name, package.failure);
            continue;
        }
        // emplace keeps the first mapping, so an ID held by both a.csv and b.csv is credited to
        // a.csv only.
        for (const std::string& id : package.ids) copied.emplace(id, names.size());
        names.push_back(name);
    }
    std::vector<char> used(names.size(), 0);
    std::erase_if(rows, [&](const JobRow& row) {
        const auto it = copied.find(row.id);
        if (it == copied.end()) return false;
        // Marks packages that removed at least one row; foundIn then lists them in name order.
        used[it->second] = 1;
        ++skipped.count;
        return true;
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (used[i]) skipped.foundIn.push_back(names[i]);
    }
    return skipped;
}

}  // namespace velmora::copyjob
