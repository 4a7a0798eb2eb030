#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The simulated marketplace's content: credentials, shops with their listing
// layouts and categories, and the items with every field the gateway answers.
// Texts here are UTF-8; the pages are written in GBK, the gateway answers in
// UTF-8. Picture addresses and descriptions hold the placeholder "{pichost}",
// replaced by the picture host ("127.0.0.1:PORT") when they are served.
namespace velmora::sim {

inline constexpr const char* kPicHostPlaceholder = "{pichost}";

struct SimCredential {
    std::string appkey;
    std::string secret;  // the plain secret that signatures use
    std::string stored;  // the attribute as the document writes it; "" = StoredSecret(secret)
};

// The credential document stores each secret rotated; the program takes the
// last 29 characters of the stored text followed by its first 3. StoredSecret
// undoes that for a 32-character secret (other lengths cannot be undone and
// come back unchanged); RotateStoredSecret is the program's rotation.
std::string StoredSecret(const std::string& secret);
std::string RotateStoredSecret(const std::string& stored);

struct SimSku {
    std::string skuId, price, quantity, outerId, properties;
};

struct SimPropImage {
    std::string url, properties;
};

struct SimItem {
    std::string id;
    std::string title;
    std::string price, num, cid, sellerCids, state, city, features, itemSize, itemWeight;
    std::string validThru, freightPayer, emsFee, expressFee, postFee, listTime, delistTime;
    std::string modified, props, approveStatus, hasWarranty, hasDiscount, hasInvoice;
    std::string hasShowcase, inputPids, inputStr, outerId, propertyAlias, postageId;
    std::string desc;  // HTML, not yet entity-encoded
    std::vector<SimSku> skus;
    std::vector<std::string> itemImgs;
    std::vector<SimPropImage> propImgs;
    bool singleQuotedId = false;  // the item page writes itemId:'N' instead of itemId:"N"
};

// Listing page layouts. The first four are the ones the listing crawler knows;
// the others are deliberate misfits for fault tests.
enum class Layout { Putong, Wangpu, Dianpujie, Xintianmao, PutongCrlf, XintianmaoIdLast, None };

const char* LayoutName(Layout layout);
bool ParseLayout(const std::string& name, Layout& out);

enum class PagerForm { PageInfo, UiPageSLen };

struct SimCategory {
    std::string id;  // used both as scid and as catId
    std::string name;
    std::vector<std::string> itemIds;
};

struct SimShop {
    int host = 2;  // serves on 127.0.0.<host>
    std::string name;
    Layout layout = Layout::Putong;
    PagerForm pager = PagerForm::PageInfo;
    int pageSize = 24;
    std::vector<std::string> itemIds;  // listing order
    std::vector<SimCategory> categories;
};

struct Catalog {
    std::vector<SimCredential> credentials;
    std::vector<SimShop> shops;
    std::map<std::string, SimItem> items;  // by id

    const SimItem* FindItem(const std::string& id) const;
    const SimShop* FindShop(int host) const;
};

// The generated catalog: `credentials` credentials and one shop per host
// 2..hosts, each with 3 listing pages of 24 items, in the layouts Putong,
// Wangpu, Dianpujie, Xintianmao in turn. The same arguments give the same catalog.
// `shopItems` items per shop; a larger count keeps the smaller one's items
// (same ids, same order) and adds its new ones at the end of the shop.
inline constexpr int kDefaultShopItems = 72;
// With `descLinks` every description ends in a related-items block that
// links to the marketplace's item and shop pages (<a>, <map>/<area>), as a
// source shop's descriptions do.
Catalog GenerateCatalog(std::uint64_t seed, int hosts, int credentials,
                        int shopItems = kDefaultShopItems, bool descLinks = false);

// Fills every field an item record needs from the item's id (deterministic);
// a catalog file only has to name what it wants to differ.
SimItem DefaultItem(const std::string& id, std::uint64_t seed);

// Reads a JSON catalog (format in docs/simulator.md). Missing credentials are
// generated from the seed. On failure returns false with a message.
bool LoadCatalogFile(const std::string& path, std::uint64_t seed, int credentials, Catalog& out,
                     std::string& error);
bool ParseCatalogJson(const std::string& json, std::uint64_t seed, int credentials, Catalog& out,
                      std::string& error);

// Every picture address (below the picture host) named by the catalog's items,
// keyed by its path in GBK bytes as a request carries it after percent
// decoding. Addresses with a folder named "missing" are left out, so they
// answer 404.
std::map<std::string, std::uint64_t> CollectPictures(const Catalog& catalog);

}  // namespace velmora::sim
