#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "copyjob/PackageCheck.h"

// A data package as the seller looks at it before importing: one item per
// record with its title, price, quantity, SKUs, description and pictures,
// each picture found (or not) on disk, and the check's findings of that
// item beside it. Read by the package check's reader; texts are GBK.
namespace velmora::copyjob {

enum class PictureState {
    Present,
    Missing,     // no file of that name
    Unreadable,  // empty, not a picture, or cut short
};

struct ViewPicture {
    std::string name;            // as the package names it (GBK)
    std::filesystem::path path;  // where it is, or would be
    PictureState state = PictureState::Missing;
};

struct PictureCount {
    int present = 0;
    int referenced = 0;
};

struct ViewSku {
    std::string price;
    std::string quantity;
    std::string outerId;
    std::string properties;  // "pid:vid;…", sale-property names put in where the package has them
};

struct ViewItem {
    int record = 0;  // 1-based, as the check's findings count
    std::string id;
    std::string title;
    std::string price;
    std::string quantity;
    std::string description;
    std::vector<ViewPicture> mainPictures;
    std::vector<ViewPicture> propertyPictures;
    std::vector<ViewPicture> descriptionPictures;
    std::vector<ViewSku> skus;
    // The check's findings of this item, then a picture that is there but
    // cannot be shown ("图片打不开或不完整").
    std::vector<CheckFinding> findings;
};

PictureCount CountOf(const std::vector<ViewPicture>& pictures);

struct PackageView {
    std::string failure;  // why the package could not be read (GBK); empty when read
    std::filesystem::path pictureFolder;
    CheckReport check;
    std::vector<ViewItem> items;
};

// Reads the package at `path` with its picture folder and checks it.
PackageView ReadPackageView(const std::filesystem::path& path);

// Whether a picture file is whole by its first and last bytes: a JPEG, PNG
// or GIF that ends as one ends, or another picture kind the copy job names.
// `head` and `tail` may overlap when the file is short.
bool PictureLooksWhole(std::string_view head, std::string_view tail);

// The SKU column "price:quantity:outer_id:properties;…;" read back, with
// the sale-property alias column "pid:vid:name;…" naming the properties.
std::vector<ViewSku> ParseSkus(std::string_view skus, std::string_view aliases);

}  // namespace velmora::copyjob
