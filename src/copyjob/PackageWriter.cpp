/*
 * Turns an ItemRecord into one CSV record line of the import package, appends it to the job's
 * draft, and finally puts the draft in place. Line builds each field with kQuoteMarker standing
 * for quotes, Layout4 and Layout5 fix each layout's column order, and PackageLine swaps the
 * markers for double quotes. PackageWriter serializes appends under its mutex, and AppendRecord
 * counts an item only after the draft took it. WritePackage flushes the draft, then commits it as
 * a guarded step of the job.
 */
#include "copyjob/PackageWriter.h"

#include "platform/Files.h"

#include "copyjob/LogLines.h"
#include "copyjob/PackageFields.h"
#include "copyjob/PackageFiles.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::copyjob {

namespace {

// Kept as source text and passed through platform::Gbk once, in PackageHeader.
constexpr const char* kHeader4 =
    "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
    "运费承担,平邮,EMS,快递,付款方式,支付宝,发票,保修,自动重发,放入仓库,橱窗推荐,开始时间,心情故事,"
    "宝贝描述,宝贝图片,宝贝属性,团购价,最小团购件数,邮费模版ID,会员打折,修改时间,上传状态,图片状态,"
    "返点比例,新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,销售属性别名,代充类型,"
    "宝贝编号,数字ID,宝贝链接 \r\n";

// Plain ASCII, so unlike the captions it is concatenated without conversion.
constexpr const char* kHeader5Names =
    "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
    "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
    "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
    "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
    "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,user_name,"
    "syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,item_size,item_weight\r\n";

constexpr const char* kHeader5Captions =
    "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
    "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
    "会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
    "用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,账户名称,宝贝状态,"
    "闪电发货,新品,食品专项,尺码库,物流体积,物流重量\r\n";

// Builds one line field by field: N a number (quantity, price, fee, weight,
// id), C a code or the marketplace's word (上传状态 "instock", the freight
// code, the fixed codes), T a text without quotes, Q a text in quote
// markers, D the description in quote markers. Each field is made safe for
// its place, so no item text can move a column; only N drops what is not a
// number. docs/copy-job.md lists which column is which.
class Line {
public:
    explicit Line(std::size_t reserve) { text_.reserve(reserve); }
    // The only kind that drops what is not a number (NumberField), so a numeric column cannot
    // carry text.
    Line& N(std::string_view field) {
        Separate();
        text_ += NumberField(field);
        return *this;
    }
    // A code takes the same path as a plain text field.
    Line& C(std::string_view field) { return T(field); }
    Line& T(std::string_view field) {
        Separate();
        text_ += PlainField(field);
        return *this;
    }
    Line& Q(std::string_view field) { return Quoted(QuotedField(field)); }
    Line& D(std::string_view field) { return Quoted(DescriptionField(field)); }
    // Moves the text out, so the Line holds nothing afterwards and must not be used again.
    std::string End() {
        text_ += "\r\n";
        return std::move(text_);
    }

private:
    Line& Quoted(const std::string& field) {
        Separate();
        text_ += kQuoteMarker;
        text_ += field;
        text_ += kQuoteMarker;
        return *this;
    }
    // The first field gets no comma and each later one gets one before it, so n fields make n-1
    // commas and the column count depends only on the call chain.
    void Separate() {
        if (!first_) text_ += ',';
        first_ = false;
    }
    std::string text_;
    bool first_ = true;
};

// Only a reserve guess: 400 bytes for the short fixed and numeric fields plus every variable text;
// the line may still grow past it.
std::size_t RecordSize(const ItemRecord& r) {
    return 400 + r.title.size() + r.desc.size() + r.pictures.size() + r.skus.size() +
           r.props.size() + r.input_str.size() + r.property_alias.size() + r.features.size();
}

std::string Layout4(const ItemRecord& r, std::string_view mallHost) {
    std::string link = "http://" + std::string(mallHost) + "/item.htm?id=" + r.itemId + "&";
    Line l(RecordSize(r) + link.size());
    l.Q(r.title).N(r.cid).Q(r.seller_cids).C("0").Q(r.state).Q(r.city).Q("1").N(r.price);
    l.C("0").N(r.num).N(r.valid_thru).C(r.freight_payer).N(r.post_fee).N(r.ems_fee);
    l.N(r.express_fee).C("").C("").C("0").C(r.has_warranty).C("1").C("0").C("1");
    l.Q(r.list_time).C("").D(r.desc).C("").Q(r.props).C("").C("").C("0").C("0");
    l.Q(r.modified).C(r.approve_status).C("").C("0").Q(r.pictures).Q("").Q(r.skus);
    // Only layout 4 closes the alias column with an extra ";".
    l.Q(r.input_pids).Q(r.input_str).Q(r.outer_id).Q(r.property_alias + ";").C("0");
    // The item id fills two columns, quoted in 宝贝编号 and as a number in 数字ID, before the item-page
    // link.
    l.Q(r.itemId).N(r.itemId).Q(link);
    return l.End();
}

std::string Layout5(const ItemRecord& r) {
    Line l(RecordSize(r));
    l.Q(r.title).N(r.cid).Q(r.seller_cids).C("1").Q(r.state).Q(r.city).C("1").N(r.price);
    l.C("0").N(r.num).N(r.valid_thru).C(r.freight_payer).N(r.post_fee).N(r.ems_fee);
    l.N(r.express_fee).C("0").C(r.has_warranty).C("1").C("0").Q(r.list_time).D(r.desc);
    l.Q(r.props).C("0").C("0").Q(r.modified).C(r.approve_status).C("").C("0").Q(r.pictures);
    l.Q("").Q(r.skus).Q(r.input_pids).Q(r.input_str).Q(r.outer_id).Q(r.property_alias);
    l.C("0").N(r.itemId).C("0").C("2").C("").C("1").C("0").C("0").C("").Q(r.features);
    l.T(r.item_size).N(r.item_weight);
    return l.End();
}

}  // namespace

std::string PackageHeader(int packageFormat) {
    if (packageFormat == 4) {
        static const std::string header4 = platform::Gbk(kHeader4);
        return header4;
    }
    // "version 1.00" plus 46 commas gives 47 fields, one per layout-5 column. Both headers are
    // static locals, built once on first call.
    static const std::string header5 = "version 1.00" + std::string(46, ',') + "\r\n" +
                                       kHeader5Names + platform::Gbk(kHeader5Captions);
    return header5;
}

std::string FormatRecord(const ItemRecord& record, int packageFormat, std::string_view mallHost) {
    // Any format other than 4 gets layout 5.
    return packageFormat == 4 ? Layout4(record, mallHost) : Layout5(record);
}

std::string PackageLine(const ItemRecord& record, int packageFormat, std::string_view mallHost) {
    // Markers are replaced only after the whole line is built, so no field escaping ever sees a
    // real quote it added itself.
    return platform::Replace(FormatRecord(record, packageFormat, mallHost), kQuoteMarker, "\"");
}

PackageWriter::PackageWriter(const std::filesystem::path& savePath, int packageFormat,
                             std::string mallHost)
    : draft_(savePath), format_(packageFormat == 4 ? 4 : 5), mallHost_(std::move(mallHost)) {}

bool PackageWriter::Write(int item, const ItemRecord& record, std::string& reason, int& error) {
    // Formatted outside the lock: the other workers wait only for the write.
    const std::string line = PackageLine(record, format_, mallHost_);
    // The lock covers both the open check and the append, so lines from different workers never
    // interleave.
    std::lock_guard lock(mutex_);
    if (!draft_.IsOpen()) {
        reason = platform::Gbk("数据包草稿没有打开");
        return false;
    }
    return draft_.Append(item, line, reason, &error);
}

bool AppendRecord(PackageWriter& writer, CopyJobState& state, int item, const ItemRecord& record,
                  JobGate* gate, std::string* why) {
    int error = 0;
    std::string reason;
    if (writer.Write(item, record, reason, error)) {
        state.MarkWritten(item);
        return true;
    }
    if (why) *why = reason;
    // A null gate means a disk failure is only reported, and the job goes on.
    if (gate && platform::IsLocalStorageFailure(error)) gate->EndItself(SelfEndCause::LocalWrite, reason);
    return false;
}

bool WritePackage(PackageDraft& draft, const std::filesystem::path& savePath, JobGate& gate,
                  std::string* failure) {
    // A job stopped before this point leaves the draft untouched.
    if (gate.Stopped()) return false;
    // Flushing runs outside the gate so a stop never waits for the disk;
    // only the rename that puts the file in place is a step of the job.
    std::string reason;
    bool written = draft.Finish(reason);
    // Commit runs only when Finish succeeded and the gate lets the step run; `written` carries
    // Finish's outcome into the lambda.
    bool ran = gate.Guarded([&] {
        if (written) written = draft.Commit(reason);
    });
    // The gate refused the step, so the draft is neither committed nor discarded.
    if (!ran) return false;
    if (written) {
        gate.Log(lines::PackageWritten(savePath));
    } else {
        // A failed Finish or Commit drops the draft, leaving any earlier file at the path as it
        // was.
        draft.Discard();
        gate.Log(lines::PackageWriteFailed(savePath, reason));
        if (failure) *failure = reason;
    }
    return written;
}

}  // namespace velmora::copyjob
