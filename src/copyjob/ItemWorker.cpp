// The item worker: one of the job's threads, taking rows one by one through
// the named steps of CopyItem.
#include "copyjob/CopyJob.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "copyjob/ItemFields.h"
#include "copyjob/LogLines.h"
#include "copyjob/PackageWriter.h"
#include "openplatform/Gateway.h"
#include "openplatform/PatternMatcher.h"
#include "platform/FailureText.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace velmora::copyjob {
namespace {
// Not asked for, so a true gateway leaves it out; when an answer carries it,
// it must name the item asked for.
constexpr std::string_view kAnsweredIdPath = "item_get_response/item/num_iid";
constexpr std::string_view kAnsweredTitlePath = "item_get_response/item/title";
}  // namespace

// One worker's run over the rows: its answer document, its matchers and its
// place among the credentials. An item goes through the named steps of
// CopyItem: the answer with its retries, the record, the pictures, the write.
class ItemWorker {
public:
    ItemWorker(CopyJob& job, int threadNumber)
        : job_(job),
          thread_(threadNumber),
          total_(job.state_.Total()),
          credentialCount_(static_cast<int>(job.setup_.credentials.size())),
          answer_(job.seams_.newDocument()) {}

    void Run() {
        int lastItem = 0;
        for (;;) {
            if (!job_.gate_.Proceed()) return;
            const int item = job_.state_.TakeNextItem();
            if (item > total_) break;
            // Rows an unfinished job already wrote are not fetched again.
            if (job_.state_.Written(item)) continue;
            lastItem = item;
            NextCredential();
            const JobRow& row = job_.setup_.rows[std::size_t(item - 1)];
            job_.gate_.Log(lines::ItemTaken(thread_, item, total_, row.name));
            bool recorded = false;
            if (!CopyItemAlone(item, row, recorded)) return;
            ItemEnded(item, recorded);
        }
        answer_.reset();
        job_.FinishWorker(thread_, lastItem);
    }

private:
    // Whatever one item throws (memory running short on a hostile answer, a
    // file system error) fails that item only; the job and its other items
    // go on. False when the job was stopped.
    bool CopyItemAlone(int item, const JobRow& row, bool& recorded) {
        bool goOn = true;
        failure_.clear();
        try {
            goOn = CopyItem(item, row, recorded);
        } catch (const std::exception&) {
            recorded = false;
            failure_ = lines::ItemBrokeCause();
        }
        answer_->Load({});
        EndBigTurn();
        return goOn;
    }

    // One item from the fetch to its record; false when the job was stopped.
    // `recorded` tells whether its record went into the package.
    bool CopyItem(int item, const JobRow& row, bool& recorded) {
        if (!FetchUsableAnswer(item, row) || !job_.gate_.Proceed()) return false;
        failure_ = AnswerOfAnotherItem(row);
        if (failure_.empty()) failure_ = UnusableAnswer();
        if (!failure_.empty()) {
            // Named once, in place of the success line; nothing of the item
            // is read, downloaded or written.
            job_.gate_.Log(
                lines::ReadStepLine(thread_, item, total_, lines::ReadStep::FieldsStart));
            job_.gate_.Log(lines::ItemFetchFailed(thread_, item, total_, failure_));
            return true;
        }
        ItemRecord record;
        record.itemId = row.id;
        BuildRecord(item, record);
        if (!CopyPictures(item, record)) return false;
        WriteRecord(item, record, recorded);
        return true;
    }

    void ItemEnded(int item, bool recorded) {
        const std::string doneLine = lines::ItemDone(thread_, item, total_);
        if (recorded) {
            job_.gate_.Log(doneLine);
        } else {
            job_.gate_.LogTogether({doneLine, lines::ItemNotWritten(thread_, item, total_)});
        }
        if (!recorded)
            job_.state_.CountFailure(failure_.empty() ? lines::ItemBrokeCause() : failure_);
        const JobEvents& events = job_.events_;
        if (events.onItemEnded && !job_.gate_.Stopped()) events.onItemEnded(recorded);
        const int done = job_.itemsDone_.fetch_add(1) + 1;
        if (events.onProgress && !job_.gate_.Stopped()) events.onProgress(done, total_);
    }

    // Fetches until the answer is the item's or the item has failed (the
    // document is then empty or holds the error); false when the job was
    // stopped or ended meanwhile.
    bool FetchUsableAnswer(int item, const JobRow& row) {
        using openplatform::GatewayErrorKind;
        int retries = 0;
        int troubles = 0;
        if (!Settle(item)) return false;
        Fetch(row);
        for (;;) {
            if (!job_.gate_.Proceed()) return false;
            errorCode_ = answer_->GetText(openplatform::kErrorCodePath);
            const openplatform::GatewayError error = openplatform::ClassifyGatewayError(
                errorCode_, answer_->GetText(openplatform::kErrorMessagePath),
                answer_->GetText(openplatform::kErrorSubCodePath),
                answer_->GetText(openplatform::kErrorSubMessagePath));
            errorKind_ = error.kind;
            // Trouble that passes is tried again with the same credential
            // after a pause, a few times, before the usual handling.
            if ((troubled_ || error.kind == GatewayErrorKind::PassingTrouble) &&
                troubles < kTroubleRetries) {
                if (!PauseForTrouble(item, troubles++)) return false;
            } else if (error.kind == GatewayErrorKind::CallLimited) {
                // Not a retry: the credential rests and the item goes on
                // with the next one that does not.
                job_.RestCredential(credentialIndex_, RestFor(error));
                NextCredential();
                if (!Settle(item)) return false;
            } else if (error.kind == GatewayErrorKind::KeyRefused) {
                job_.DropCredential(credentialIndex_);
                NextCredential();
                if (!Settle(item)) return false;
            } else if (error.kind == GatewayErrorKind::ItemGone) {
                // No other credential will find it: the item fails at once.
                return true;
            } else if (error.kind == GatewayErrorKind::None) {
                return true;
            } else if (retries == credentialCount_) {
                credentialIndex_ = 0;
                job_.gate_.Log(lines::RetriesUsedUp(thread_, item));
                return true;
            } else {
                NextCredential();
                if (!Settle(item)) return false;
                ++retries;
                Fetch(row);
                job_.gate_.Log(lines::Retrying(thread_, item));
                continue;
            }
            Fetch(row);
        }
    }

    bool PauseForTrouble(int item, int troublesBefore) {
        const auto pause = job_.seams_.troublePauses[std::size_t(troublesBefore)];
        job_.gate_.Log(lines::TroubleRetry(
            thread_, item, total_,
            static_cast<int>(std::chrono::ceil<std::chrono::seconds>(pause).count()),
            troublesBefore + 1, kTroubleRetries));
        return job_.gate_.Rest(pause);
    }

    std::chrono::milliseconds RestFor(const openplatform::GatewayError& ban) const {
        if (ban.banSeconds < 0) return job_.seams_.unnamedRest;
        return std::chrono::milliseconds(std::chrono::seconds(ban.banSeconds)) +
               job_.seams_.restMargin;
    }

    void Fetch(const JobRow& row) {
        const JobCredential& c = job_.CredentialAt(credentialIndex_);
        answer_->Load({});  // the previous answer's document is not needed
        const std::string address = job_.seams_.buildUrl(row.id, c.appkey, c.appsecret);
        std::string bytes = job_.seams_.fetchAnswer(address, job_.transfers_);
        const JobSeams& seams = job_.seams_;
        troubled_ = seams.answerTroubled && !job_.gate_.Leaving() && seams.answerTroubled();
        // A big answer is worked on alone, from its arrival to the end of
        // its item.
        if (bytes.size() > kBigAnswerBytes && !bigTurn_) {
            if (!job_.BeginBigAnswer()) bytes.clear();  // stopped: nothing more of it
            else bigTurn_ = true;
        }
        fetchFailure_.clear();
        if (seams.answerFailure && !job_.gate_.Leaving())
            fetchFailure_ = seams.answerFailure(address);
        // The answer is taken as text: it ends at its first zero byte.
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string::npos) bytes.resize(zero);
        answer_->Load(bytes);
    }

    // An answer about another item is unusable: its data must never be
    // written under this row's ID. A gateway's answer laid out over several
    // lines carries the ID wrapped in blanks; what counts is the number.
    // The cause, naming the other ID; empty when the answer is this item's.
    std::string AnswerOfAnotherItem(const JobRow& row) {
        const std::string answeredId =
            platform::TrimBlanks(platform::TrimAsciiSpace(answer_->GetText(kAnsweredIdPath)));
        if (answeredId.empty() || answeredId == row.id) return {};
        answer_->Load({});
        return platform::AnswerCauseText(platform::AnswerCause::AnotherItem, answeredId);
    }

    // Why the last answer gives the item no record, as the seller reads it:
    // no whole 2xx answer came, the gateway's error outlasted its retries,
    // or the answer holds no item. Empty when it is usable.
    std::string UnusableAnswer() const {
        using openplatform::GatewayErrorKind;
        using platform::AnswerCause;
        if (!fetchFailure_.empty()) return fetchFailure_;
        switch (errorKind_) {
            case GatewayErrorKind::None:
                break;
            case GatewayErrorKind::ItemGone:
                return platform::AnswerCauseText(AnswerCause::ItemGone);
            case GatewayErrorKind::PassingTrouble:
                return platform::AnswerCauseText(AnswerCause::PassingTrouble);
            default:
                return platform::AnswerCauseText(AnswerCause::ErrorAnswer, errorCode_);
        }
        if (!answer_->Parsed()) return platform::AnswerCauseText(AnswerCause::NotXml);
        if (answer_->GetText(kAnsweredTitlePath).empty()) {
            return platform::AnswerCauseText(AnswerCause::NoItem);
        }
        return {};
    }

    void BuildRecord(int item, ItemRecord& record) {
        JobGate& gate = job_.gate_;
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::FieldsStart));
        ReadItemFields(*answer_, job_.jobSettings_, record);
        // Cut before anything is named after the title, so the pictures'
        // folder and the record agree.
        if (const std::size_t before = record.title.size();
            job_.jobSettings_.Read().cutTitle && CutTitle(record.title)) {
            gate.Log(lines::TitleCut(thread_, item, total_, before, record.title.size()));
        }
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::FieldsDone));
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::DescriptionStart));
        record.desc = ReadDescription(*answer_, job_.jobSettings_);
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::DescriptionDone));
    }

    // Every picture of the item is asked for before the first is taken; the
    // steps below take them in the order they write. False when the job was
    // stopped meanwhile.
    bool CopyPictures(int item, ItemRecord& record) {
        ItemPictures pictures(*job_.pictures_, job_.seams_.pictureDeadline);
        PictureFetcher take = [&](const std::string& address) { return pictures.Take(address); };
        PictureTask task{job_.jobSettings_,      take,    job_.gate_, job_.setup_.packageFolder,
                         thread_,                item,    total_,
                         [&](const std::string& address) { pictures.Start(address); }};
        StartItemPictures(*answer_, task);
        CopyDescriptionPictures(record, task, matcher1_, matcher2_);
        if (!job_.gate_.Proceed()) return false;
        CopyItemPictures(record, *answer_, task);
        return job_.gate_.Proceed();
    }

    // An empty title is a failed item: no record.
    void WriteRecord(int item, const ItemRecord& record, bool& recorded) {
        if (record.title.empty()) {
            failure_ = platform::AnswerCauseText(platform::AnswerCause::NoItem);
            return;
        }
        std::string why;
        job_.gate_.Guarded([&] {
            recorded = AppendRecord(*job_.package_, job_.state_, item, record, &job_.gate_, &why);
        });
        if (!recorded) failure_ = lines::RecordNotWrittenCause(why);
    }

    bool Settle(int item) { return job_.Settle(credentialIndex_, thread_, item); }

    void NextCredential() {
        if (credentialIndex_ == credentialCount_) credentialIndex_ = 0;
        ++credentialIndex_;
    }

    void EndBigTurn() {
        if (!bigTurn_) return;
        bigTurn_ = false;
        // What a big item took is free again, but it stays with this
        // thread's heap arena, and each of the five arenas would keep its
        // own high-water mark: hand it back before the next one starts.
        platform::TrimWorkingSet();
        job_.EndBigAnswer();
    }

    CopyJob& job_;
    const int thread_;
    const int total_;
    const int credentialCount_;
    std::unique_ptr<AnswerDocument> answer_;
    openplatform::PatternMatcher matcher1_, matcher2_;
    int credentialIndex_ = 0;
    bool troubled_ = false;  // the last fetch met passing trouble on the way
    std::string fetchFailure_;  // why the last fetch brought no whole 2xx answer
    openplatform::GatewayErrorKind errorKind_ = openplatform::GatewayErrorKind::None;
    std::string errorCode_;  // of the last answer
    std::string failure_;    // why the current item has no record
    bool bigTurn_ = false;   // this worker holds the turn at big answers
};

void CopyJob::RunItemWorker(int threadNumber) {
    ItemWorker(*this, threadNumber).Run();
}

}  // namespace velmora::copyjob
