/*
 * Tests that drive CopyJob from start to finish through fake seams. FakeWorld stands in for the
 * gateway, the URL builder and the answer documents, and records each fetch with the thread that
 * made it. The CopyJobTest fixture builds job setups, counts the job's events and reads back the
 * written package and log. Each test decides what the gateway returns for each item ID, then
 * starts, waits on, pauses or stops a job. It then checks the job's state, its log lines, the
 * package lines and the files beside the package: draft, journal, lock and failed list. Fetch
 * recording sits behind a mutex and condition variable because workers call the seams at the same
 * time; AwaitFetches lets a test block until enough fetches have begun before it pauses or stops.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Fakes.h"
#include "copyjob/CopyJob.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/ShellJob.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using namespace std::chrono_literals;
using velmora::platform::TransferControl;

namespace {

using Clock = std::chrono::steady_clock;

// The outside world of a job: answers are looked up by the bytes the fake
// gateway returned, so each test says what every fetch gives.
class FakeWorld {
public:
    // Answer bytes -> document. Unknown bytes load as an empty document.
    std::map<std::string, FakeAnswer> documents;
    // Answer bytes whose loading throws, as a reader short of memory would.
    std::string throwOn;
    // address ("id|appkey") -> answer bytes; by default "good:" + id.
    std::function<std::string(const std::string& address, TransferControl&)> gateway;

    // The default gateway turns an address "id|key" into the bytes "good:" + id. For example
    // "7|k1" gives "good:7", which Document::Load turns into Good("7") unless `documents` holds an
    // explicit entry for that key.
    FakeWorld() {
        gateway = [](const std::string& address, TransferControl&) {
            // If the address has no '|', find returns npos and substr(0, npos) keeps the whole
            // address.
            return "good:" + address.substr(0, address.find('|'));
        };
    }

    // A document that the job records: title "T" + id and price 10. Tests look for these titles in
    // the package lines, for example a record starting "\"T1\",".
    static FakeAnswer Good(const std::string& id) {
        FakeAnswer a;
        a.Item("title", "T" + id);
        a.Item("price", "10");
        return a;
    }
    // A document carrying only an error message at "@1/msg". Tests store it under the answer bytes
    // "bad" and expect the job to retry such an answer with another credential.
    static FakeAnswer Error() {
        FakeAnswer a;
        a.texts["@1/msg"] = "Invalid signature";
        return a;
    }

    // The lambdas capture `this`, so the world must outlive any job that runs with these seams. A
    // temporary FakeWorld().Seams() appears only where Start is expected to refuse.
    JobSeams Seams() {
        JobSeams s;
        // The third argument is ignored. Joining ID and key with '|' lets the gateway and the
        // tests recover which item and which credential each fetch used.
        s.buildUrl = [](std::string_view id, std::string_view key, std::string_view) {
            return std::string(id) + "|" + std::string(key);
        };
        // The fetch is recorded and waiters are woken before the gateway runs, so AwaitFetches
        // counts a fetch that has begun even when the gateway then hangs. The gateway runs outside
        // the lock, so one hanging fetch does not block others from being recorded.
        s.fetchAnswer = [this](const std::string& address, TransferControl& control) {
            {
                std::lock_guard lock(mutex_);
                fetches_.push_back({std::this_thread::get_id(), address});
                fetched_.notify_all();
            }
            return gateway(address, control);
        };
        // Every picture download returns no bytes.
        s.fetchPicture = [](const std::string&, TransferControl&) { return std::string(); };
        // Each call makes a fresh Document bound to this world. It reads `documents` and `throwOn`
        // at Load time, so a test that changes them between jobs affects the next load.
        s.newDocument = [this] { return std::make_unique<Document>(*this); };
        return s;
    }

    // Used between the cases of a loop so each case's fetch checks see only its own job.
    void ClearFetches() {
        std::lock_guard lock(mutex_);
        fetches_.clear();
    }
    // Returns a copy, so callers can iterate while workers keep appending.
    std::vector<std::pair<std::thread::id, std::string>> Fetches() const {
        std::lock_guard lock(mutex_);
        return fetches_;
    }
    // Whether `count` gateway fetches have begun (2 s at most).
    bool AwaitFetches(std::size_t count) const {
        // wait_for with a predicate returns the predicate's value at the end. The result is false
        // if fewer than `count` fetches began within 2 s.
        std::unique_lock lock(mutex_);
        return fetched_.wait_for(lock, 2s, [&] { return fetches_.size() >= count; });
    }
    // Addresses in the order they were recorded, without their threads; across several workers
    // this order depends on timing.
    std::vector<std::string> Addresses() const {
        std::vector<std::string> out;
        for (const auto& f : Fetches()) out.push_back(f.second);
        return out;
    }

private:
    // Answer document whose bytes are only a lookup key into the world's tables, standing in for a
    // parsed reply.
    class Document final : public AnswerDocument {
    public:
        explicit Document(FakeWorld& world) : world_(world) {}
        void Load(std::string_view bytes) override {
            std::string key(bytes);
            // The non-empty check means an unset throwOn never matches an empty answer. A match
            // throws bad_alloc during Load.
            if (!key.empty() && key == world_.throwOn) throw std::bad_alloc();
            // A "good:" key with no explicit entry builds Good from the suffix, so "good:12" gives
            // title "T12". An explicit entry wins, so documents["good:2"] = FakeAnswer{} makes
            // item 2 fail.
            if (key.starts_with("good:") && !world_.documents.contains(key)) {
                current_ = Good(key.substr(5));
            } else {
                auto it = world_.documents.find(key);
                // Unknown bytes, including an empty answer, load as an empty FakeAnswer with no
                // title or item.
                current_ = it == world_.documents.end() ? FakeAnswer{} : it->second;
            }
        }
        std::string GetText(std::string_view path) const override { return current_.GetText(path); }
        int ChildCount(std::string_view path) const override { return current_.ChildCount(path); }

    private:
        FakeWorld& world_;
        FakeAnswer current_;
    };

    // Mutable so that the const Fetches and AwaitFetches can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable fetched_;
    std::vector<std::pair<std::thread::id, std::string>> fetches_;
};

// Each test gets its own temporary folder, log recorder, settings and fake world, plus atomic
// counters fed by the job's event callbacks.
class CopyJobTest : public ::testing::Test {
protected:
    CopyJobTest() {
        // Tests treat format 5 as a package with three header lines; format 4 has one (see
        // AResumeKnowsWhatItResumes).
        settings_.packageFormat = 5;
        savePath_ = folder_.Str() + "/out.csv";
    }

    // `job` on nine rows, stopped once rows 1-4 are recorded: rows 5-9 hang
    // until the stop while `hold` is set. Leaves the draft and its journal.
    void StopAfterFourOfNine(CopyJob& job, std::atomic<bool>& hold);

    JobSetup Setup(int rows, int credentials = 1) {
        JobSetup s;
        for (int i = 1; i <= rows; ++i)
            s.rows.push_back({std::to_string(i), "name" + std::to_string(i),
                              std::to_string(i) + ".50", "http://item/" + std::to_string(i)});
        for (int c = 1; c <= credentials; ++c) {
            s.credentials.push_back({"k" + std::to_string(c), "s" + std::to_string(c)});
        }
        s.savePath = savePath_;
        s.packageFolder = folder_.Str() + "/out";
        s.mallHost = "detail.tmall.com";
        return s;
    }
    // The callbacks run on worker threads, so they only touch atomic counters.
    JobEvents Events() {
        JobEvents e;
        e.onFinished = [this] { ++finished_; };
        e.onProgress = [this](int done, int) {
            // Keeps the largest `done` seen, so a report that arrives late cannot lower the
            // recorded progress.
            lastProgress_ = std::max(lastProgress_.load(), done);
        };
        // Each ended item bumps exactly one of the two counters, depending on whether it was
        // recorded.
        e.onItemEnded = [this](bool recorded) { ++(recorded ? itemsRecorded_ : itemsFailed_); };
        return e;
    }
    std::vector<std::string> Messages() const { return log_.Messages(PinnedClock::Stamp()); }
    std::vector<std::string> PackageLines() const { return PackageLinesOf(savePath_); }
    // Splits the file on CRLF. Bytes after the last CRLF are dropped, and an empty file gives no
    // lines.
    static std::vector<std::string> PackageLinesOf(const std::string& path) {
        std::string bytes = ReadFile(path);
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(bytes.substr(start, end - start));
        }
        return lines;
    }

    PinnedClock clock_;
    TempFolder folder_;
    std::string savePath_;
    LineRecorder log_;
    CopySettings settings_;
    FakeWorld world_;
    std::atomic<int> finished_{0};
    std::atomic<int> lastProgress_{0};
    std::atomic<int> itemsRecorded_{0};
    std::atomic<int> itemsFailed_{0};
};

// Three rows, with item 2 answered by an empty document. Two are recorded and one fails, and the
// last three log lines are the counts, the written package and the failed list.
TEST_F(CopyJobTest, WholeJobWritesOneLinePerGoodItem) {
    world_.documents["good:2"] = FakeAnswer{};  // item 2 answers nothing: it fails
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(3), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(finished_.load(), 1);
    EXPECT_EQ(lastProgress_.load(), 3);
    EXPECT_EQ(itemsRecorded_.load(), 2);  // each item told once, with its outcome
    EXPECT_EQ(itemsFailed_.load(), 1);
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(job.State().Total(), 3);
    EXPECT_EQ(job.State().Succeeded(), 2);
    EXPECT_EQ(job.State().Failed(), 1);
    std::vector<std::string> lines = PackageLines();
    ASSERT_EQ(lines.size(), 5u);  // three header lines, two records
    std::set<std::string> titles;
    // substr(0, 5) takes exactly the quoted title and its comma, as in "\"T1\","; this works
    // because every ID here is one digit.
    for (std::size_t i = 3; i < lines.size(); ++i) titles.insert(lines[i].substr(0, 5));
    EXPECT_EQ(titles, (std::set<std::string>{"\"T1\",", "\"T3\","}));
    std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 3u);
    // The third line from the end carries the success and failure counts before the write starts.
    EXPECT_TRUE(messages[messages.size() - 3].find("成功： 2 失败：1 正在写文件...") !=
                std::string::npos)
        << messages[messages.size() - 3];
    EXPECT_EQ(messages[messages.size() - 2], " 文件写成功！" + savePath_ + "\r\n");
    EXPECT_EQ(messages.back(), "  失败宝贝列表： " + folder_.Str() + "/out_失败.txt\r\n");
    // The picture folder is made even though every picture download was empty.
    EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / "out"));
}

// Zero rows under format 4: the job finishes but writes neither a package nor a draft, reports
// that nothing was written, and makes no fetch.
TEST_F(CopyJobTest, AJobWithoutRecordsWritesNoPackage) {
    settings_.packageFormat = 4;
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(0), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(finished_.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(savePath_));
    EXPECT_FALSE(std::filesystem::exists(savePath_ + ".part"));
    EXPECT_EQ(Messages().back(), " 没有宝贝写入数据包（失败 0 个）\r\n");
    EXPECT_TRUE(job.State().Package().nothingWritten);
    EXPECT_TRUE(world_.Fetches().empty());
}

// Ten good rows over three credentials. Grouped by thread, each worker's keys must run k1, k2, k3,
// k1, ... (key i is k(i % 3 + 1)). A worker that took four items used k1, k2, k3, k1, and the
// counts over all workers add up to ten.
TEST_F(CopyJobTest, CredentialRotationPerWorker) {
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(10, 3), world_.Seams(), Events()));
    job.Wait();
    std::map<std::thread::id, std::vector<std::string>> keysByWorker;
    for (const auto& [thread, address] : world_.Fetches()) {
        keysByWorker[thread].push_back(address.substr(address.find('|') + 1));
    }
    int items = 0;
    for (const auto& [thread, keys] : keysByWorker) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i], "k" + std::to_string(i % 3 + 1));
        }
        items += static_cast<int>(keys.size());
    }
    EXPECT_EQ(items, 10);
}

// One worker, two credentials. Item 1 is always answered "bad", so it is tried three times with
// k1, k2, k1. Item 2 then begins again with k1 instead of carrying on the rotation.
TEST_F(CopyJobTest, RetriesUsedUpThenNextItemStartsWithFirstCredential) {
    // One worker, so its sequence is the job's.
    world_.documents["bad"] = FakeWorld::Error();
    world_.gateway = [](const std::string& address, TransferControl&) {
        return address.starts_with("1|") ? std::string("bad") : "good:" + address.substr(0, 1);
    };
    FixedSettings settings(settings_);
    // The third constructor argument sets one worker, so the fetch and log order is the job's own
    // order.
    CopyJob job(settings, log_.Sink(), 1);
    ASSERT_TRUE(job.Start(Setup(2, 2), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(world_.Addresses(), (std::vector<std::string>{"1|k1", "1|k2", "1|k1", "2|k1"}));
    std::vector<std::string> m = Messages();
    // With a single worker the first eight messages all belong to item 1: start, two retries, the
    // final give-up, the basic-info attempt and its error, completion, and not written.
    std::vector<std::string> firstItem(m.begin(), m.begin() + 8);
    // After the last retry the failure is named once, in place of the
    // success lines; nothing of the item is read or downloaded.
    EXPECT_EQ(firstItem,
              (std::vector<std::string>{
                  "线程：1  开始下载 第：1/2 个宝贝:name1\r\n",
                  "线程：1  第1个宝贝下载失败！正在重试！\r\n",
                  "线程：1  第1个宝贝下载失败！正在重试！\r\n",
                  "线程：1  第1个宝贝下载失败！####################请下载完成后，对该宝贝"
                  "进行重试！\r\n",
                  "线程：1  开始获取 第：1/2 个宝贝   基本信息！\r\n",
                  "线程：1  获取失败 第：1/2 个宝贝   基本信息！（接口返回错误）\r\n",
                  " 线程：1 第：1/2 个宝贝 下载完成！\r\n",
                  " 线程：1 第：1/2 个宝贝 未写入数据包！\r\n",
              }));
    EXPECT_EQ(job.State().Succeeded(), 1);
    // The last item's completion line also carries the job's counts: 1 succeeded, 1 failed.
    EXPECT_EQ(m[m.size() - 3],
              " 线程：1 第：2/2 个宝贝 下载完成！成功： 1 失败：1 正在写文件...\r\n");
}

// Only the first credential's address gets the error answer. The second attempt with k2 succeeds,
// so there is exactly one retry line and no give-up marker.
TEST_F(CopyJobTest, ErrorThenGoodAnswerRetriesOnce) {
    world_.documents["bad"] = FakeWorld::Error();
    world_.gateway = [](const std::string& address, TransferControl&) {
        return address == "1|k1" ? std::string("bad") : std::string("good:1");
    };
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink(), 1);
    ASSERT_TRUE(job.Start(Setup(1, 3), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(world_.Addresses(), (std::vector<std::string>{"1|k1", "1|k2"}));
    std::vector<std::string> m = Messages();
    EXPECT_EQ(
        std::count_if(m.begin(), m.end(),
                      [](const std::string& l) { return l.find("正在重试") != std::string::npos; }),
        1);
    EXPECT_EQ(
        std::count_if(m.begin(), m.end(),
                      [](const std::string& l) { return l.find("####") != std::string::npos; }),
        0);
    EXPECT_EQ(job.State().Succeeded(), 1);
}

// An empty answer is not retried, even with a second credential available. It makes one fetch and
// fails with its own reason.
TEST_F(CopyJobTest, EmptyAnswerIsNotRetriedAndDropsTheItem) {
    world_.gateway = [](const std::string&, TransferControl&) { return std::string(); };
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink(), 1);
    ASSERT_TRUE(job.Start(Setup(1, 2), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(world_.Fetches().size(), 1u);
    // W1, W4, the failure in place of W5-W7 and the picture lines, W8, not
    // written, counts, nothing written, failed list.
    const std::vector<std::string> messages = Messages();
    // The whole log is eight lines, as the comment above lists.
    EXPECT_EQ(messages.size(), 8u);
    EXPECT_EQ(messages[2],
              "线程：1  获取失败 第：1/1 个宝贝   基本信息！（接口的回答里没有宝贝）\r\n");
    EXPECT_EQ(job.State().Succeeded(), 0);
    EXPECT_EQ(job.State().Failed(), 1);
    // The single failure is also the most common one, with a count of 1.
    EXPECT_EQ(job.State().MostCommonFailure().count, 1);
}

// Four rows, two workers. Row 1 is answered about item 99, so its ID does not match. Row 2's ID is
// wrapped in whitespace and still matches. Row 3's Load throws bad_alloc. Row 4 is good. Only rows
// 2 and 4 are written.
TEST_F(CopyJobTest, AnUnusableAnswerFailsOnlyItsOwnItem) {
    // Row 1 is answered about item 99, row 2 about itself (the ID wrapped in
    // the blanks of a re-indented answer), row 3's answer makes the reader
    // throw; row 4 is a plain good answer.
    FakeAnswer other = FakeWorld::Good("1");
    other.Item("num_iid", "99");
    world_.documents["good:1"] = other;
    FakeAnswer same = FakeWorld::Good("2");
    same.Item("num_iid", "\n\t  2 \r\n");
    world_.documents["good:2"] = same;
    world_.throwOn = "good:3";
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink(), 2);
    ASSERT_TRUE(job.Start(Setup(4), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(finished_.load(), 1);
    EXPECT_EQ(job.State().Succeeded(), 2);
    EXPECT_EQ(job.State().Failed(), 2);
    std::set<std::string> titles;
    // Titles are searched anywhere in a line, in quotes, so a record cannot be missed by its
    // column position.
    for (const std::string& line : PackageLines())
        for (const char* title : {"T1", "T2", "T3", "T4"})
            if (line.find(std::string("\"") + title + "\"") != std::string::npos)
                titles.insert(title);
    EXPECT_EQ(titles, (std::set<std::string>{"T2", "T4"}));
    const std::vector<std::string> messages = Messages();
    // All four rows log their completion line, including the one whose reader threw.
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(),
                      [](const std::string& m) { return m.ends_with("个宝贝 下载完成！\r\n"); }),
        4);
    // The mismatch is named as row 1's failure, and only for row 1.
    const auto differs = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        // The mismatch message names the ID the answer gave (99) and row 1's position "1/4".
        return m.find("接口返回的宝贝ID不符") != std::string::npos;
    });
    ASSERT_NE(differs, messages.end());
    EXPECT_TRUE(differs->ends_with(
        "  获取失败 第：1/4 个宝贝   基本信息！（接口返回的宝贝ID不符：99）\r\n"))
        << *differs;
    EXPECT_TRUE(differs->starts_with("线程："));
    const auto failed = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.ends_with(" 第：1/4 个宝贝 未写入数据包！\r\n");
    });
    // The mismatch is logged before row 1's not-written line, so it is reported as part of that
    // item.
    EXPECT_LT(differs, failed);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.find("接口返回的宝贝ID不符") != std::string::npos;
                            }),
              1);
}

// The real reader from ProgramSeams stands in for the fake one. Row 1 is at least 8 MiB of
// unclosed "<a>", and row 3 wraps at least 8 MiB of empty "<a/>" elements; both must fail to load.
// Row 2 is a small valid answer with a whitespace-wrapped ID. Row 4's answer names item 5, so its
// ID does not match. One record is expected.
TEST_F(CopyJobTest, HostileAnswersFailTheirItemsWithTheProgramsReader) {
    // The program's XML reader behind the worker: answers of millions of
    // tiny or never-closed elements fail to load (bounded memory) and fail
    // their item; the good answer beside them is written.
    auto repeat = [](const std::string& piece, std::size_t bytes) {
        std::string s;
        // Reserving the target size plus one piece avoids regrowth, since the loop can overshoot
        // `bytes` by less than one piece.
        s.reserve(bytes + piece.size());
        while (s.size() < bytes) s += piece;
        return s;
    };
    const std::map<std::string, std::string> answers = {
        {"1", repeat("<a>", 8 << 20)},
        {"2",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
         "<num_iid>\n    2\n  </num_iid><price>5</price><title>Good</title></item>"
         "</item_get_response>"},
        {"3",
         "<item_get_response><item>" + repeat("<a/>", 8 << 20) + "</item></item_get_response>"},
        {"4",
         "<item_get_response><item><num_iid>5</num_iid><title>Other</title></item>"
         "</item_get_response>"},
    };
    JobSeams seams = world_.Seams();
    seams.newDocument = ProgramSeams().newDocument;
    // This fetchAnswer bypasses the world's recorder. at() would throw for an unknown ID, but all
    // four row IDs are present.
    seams.fetchAnswer = [&answers](const std::string& address, TransferControl&) {
        return answers.at(address.substr(0, address.find('|')));
    };
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink(), 2);
    ASSERT_TRUE(job.Start(Setup(4), std::move(seams), Events()));
    job.Wait();
    EXPECT_EQ(finished_.load(), 1);
    EXPECT_EQ(job.State().Succeeded(), 1);
    EXPECT_EQ(job.State().Failed(), 3);
    const std::vector<std::string> lines = PackageLines();
    // Three header lines plus the one good record.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[3].starts_with("\"Good\",")) << lines[3];
}

TEST_F(CopyJobTest, AnswerEndsAtFirstZeroByte) {
    world_.gateway = [](const std::string&, TransferControl&) {
        // The explicit length of 15 keeps the NUL and "trailing": "good:1" is 6 bytes, the NUL 1
        // and "trailing" 8. The item must still be recorded.
        return std::string("good:1\0trailing", 15);
    };
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink(), 1);
    ASSERT_TRUE(job.Start(Setup(1), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(job.State().Succeeded(), 1);
}

// Every gateway fetch hangs until the job's transfers are cancelled.
std::string HangUntilCancelled(const std::string&, TransferControl& control) {
    while (!control.Cancelled()) std::this_thread::sleep_for(5ms);
    // Polls every 5 ms and returns an empty answer once the job cancels its transfers.
    return {};
}

// Eight rows with hanging fetches; the test expects exactly five in flight at once. Stop must end
// the job within a second, log nothing more, never call onFinished, and leave the existing
// package's bytes untouched.
TEST_F(CopyJobTest, StopDuringPendingFetchesEndsAtOnceAndLeavesNothing) {
    WriteFile(savePath_, "earlier package");
    world_.gateway = HangUntilCancelled;
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(8), world_.Seams(), Events()));
    ASSERT_TRUE(world_.AwaitFetches(5));
    ASSERT_EQ(world_.Fetches().size(), 5u);
    auto start = Clock::now();
    job.Stop();
    // Counted right after Stop returns. The same count after Wait shows nothing is logged once
    // Stop has returned.
    std::size_t linesAtStop = log_.Lines().size();
    job.Wait();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(log_.Lines().size(), linesAtStop);
    EXPECT_EQ(linesAtStop, 5u);  // the five W1 lines
    EXPECT_EQ(finished_.load(), 0);
    EXPECT_EQ(ReadFile(savePath_), "earlier package");
    EXPECT_FALSE(job.Running());
}

// An empty lock file at the lock path does not block a new job. While that job runs, a second job
// on the same path is refused without logging. The same object can still start on another path,
// and no lock file remains after any job ends.
TEST_F(CopyJobTest, OneJobPerPackagePath) {
    const auto lockFile = PackageLock::LockPathOf(savePath_);
    // A lock file left by a killed job holds no lock: the job takes it over.
    WriteFile(lockFile, "");
    world_.gateway = HangUntilCancelled;
    FixedSettings settings(settings_);
    CopyJob first(settings, log_.Sink(), 2);
    ASSERT_TRUE(first.Start(Setup(3), world_.Seams(), Events()));
    EXPECT_FALSE(first.PackageBusy());

    // A second job on the same path refuses to start and touches nothing;
    // another path is free.
    LineRecorder otherLog;
    CopyJob second(settings, otherLog.Sink(), 2);
    // The temporary world's seams are never used, because this Start is expected to refuse.
    EXPECT_FALSE(second.Start(Setup(3), FakeWorld().Seams(), Events()));
    EXPECT_TRUE(second.PackageBusy());
    EXPECT_TRUE(otherLog.Lines().empty());
    JobSetup elsewhere = Setup(1);
    elsewhere.savePath = folder_.Str() + "/other.csv";
    elsewhere.packageFolder = folder_.Str() + "/other";
    FakeWorld otherWorld;
    ASSERT_TRUE(second.Start(std::move(elsewhere), otherWorld.Seams(), Events()));
    second.Wait();
    // A finished job removes its own lock file.
    EXPECT_FALSE(std::filesystem::exists(PackageLock::LockPathOf(folder_.Str() + "/other.csv")));

    // Once the first job's workers are gone the path is free again, and no
    // lock file is left behind.
    first.Stop();
    first.Wait();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    FakeWorld goodWorld;
    ASSERT_TRUE(second.Start(Setup(2), goodWorld.Seams(), Events()));
    second.Wait();
    EXPECT_FALSE(second.PackageBusy());
    EXPECT_EQ(second.State().Succeeded(), 2);
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

// Jobs on "pkg.csv" and "pkg.txt" share the picture folder "pkg" but not
// their failed lists ("pkg_失败.txt", "pkg.txt_失败.txt"): one never removes
// or overwrites the other's list, even over the same rows, and while one
// runs the other is refused.
TEST_F(CopyJobTest, PackagesSharingANameKeepToTheirOwnFiles) {
    const std::string csv = folder_.Str() + "/pkg.csv", txt = folder_.Str() + "/pkg.txt";
    const std::string csvList = folder_.Str() + "/pkg_失败.txt";
    auto setupFor = [&](const std::string& path, int from, int to) {
        JobSetup s = Setup(0);
        for (int i = from; i <= to; ++i) s.rows.push_back({std::to_string(i), "n", "1", "a"});
        s.savePath = path;
        s.packageFolder = folder_.Str() + "/pkg";
        return s;
    };
    // The gateway captures `failing` by reference, so reassigning it in each case changes which
    // IDs get an empty answer and fail.
    std::set<std::string> failing = {"2", "12"};
    world_.gateway = [&](const std::string& address, TransferControl&) {
        const std::string id = address.substr(0, address.find('|'));
        return failing.contains(id) ? std::string() : "good:" + id;
    };
    FixedSettings settings(settings_);
    {
        CopyJob job(settings, log_.Sink());
        ASSERT_TRUE(job.Start(setupFor(csv, 1, 3), world_.Seams(), Events()));
        job.Wait();
    }
    const std::string listed = ReadFile(csvList);
    ASSERT_NE(listed, "");
    struct Case {
        const char* name;
        int from, to;
        std::set<std::string> failing;
        // A failed list row here is the row's fields "n", ID, "1", "a" joined by "||" and ended
        // with CRLF.
        std::string ownList;  // where the pkg.txt job's failed list goes, "" for none
        std::string ownRows;  // what it holds
    };
    for (const Case& c :
         {Case{"nothing failed", 20, 21, {}, "", ""},
          Case{"nothing failed of the same rows", 1, 3, {}, "", ""},
          Case{"a row failed", 11, 12, {"12"}, txt + "_失败.txt", "n||12||1||a\r\n"},
          Case{"the same row failed", 1, 3, {"2"}, txt + "_失败.txt", "n||2||1||a\r\n"}}) {
        SCOPED_TRACE(c.name);
        failing = c.failing;
        CopyJob job(settings, log_.Sink());
        ASSERT_TRUE(job.Start(setupFor(txt, c.from, c.to), world_.Seams(), Events()));
        job.Wait();
        EXPECT_EQ(ReadFile(csvList), listed);
        // FailedListPath is empty when the job failed no row.
        EXPECT_EQ(job.FailedListPath().native(), c.ownList);
        if (!c.ownList.empty()) {
            EXPECT_EQ(ReadFile(c.ownList), c.ownRows);
        }
    }

    // While the pkg.csv job runs, a pkg.txt job would share its picture
    // folder and failed list: refused.
    world_.gateway = HangUntilCancelled;
    CopyJob first(settings, log_.Sink());
    ASSERT_TRUE(first.Start(setupFor(csv, 1, 3), world_.Seams(), Events()));
    CopyJob second(settings, log_.Sink());
    EXPECT_FALSE(second.Start(setupFor(txt, 5, 6), world_.Seams(), Events()));
    EXPECT_TRUE(second.PackageBusy());
    first.Stop();
    first.Wait();
}

// Seven rows whose fetches all block on one shared future until it is released. Pause is called
// while five are in flight, then they are released. The workers must hold after their fetch
// returns, logging nothing more and ending no item, until Resume lets all seven finish.
TEST_F(CopyJobTest, PauseHoldsEveryWorkerAndContinueFinishes) {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    world_.gateway = [&](const std::string& address, TransferControl&) {
        opened.wait();
        return "good:" + address.substr(0, address.find('|'));
    };
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(7), world_.Seams(), Events()));
    ASSERT_TRUE(world_.AwaitFetches(5));
    ASSERT_EQ(world_.Fetches().size(), 5u);
    job.Pause();
    EXPECT_TRUE(job.Paused());
    open.set_value();
    // The first sleep lets the released fetches return. The second checks that nothing is logged
    // during another 100 ms.
    std::this_thread::sleep_for(150ms);
    std::size_t held = log_.Lines().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log_.Lines().size(), held);
    EXPECT_EQ(held, 5u);  // W1 of the five fetched items, nothing after
    EXPECT_EQ(job.ItemsDone(), 0);
    job.Resume();
    job.Wait();
    EXPECT_EQ(finished_.load(), 1);
    EXPECT_EQ(job.State().Succeeded(), 7);
}

// Stop must still end a paused job within a second, and nothing is logged or written after it.
TEST_F(CopyJobTest, PauseThenStopEndsWithinASecond) {
    WriteFile(savePath_, "earlier package");
    world_.gateway = HangUntilCancelled;
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(20), world_.Seams(), Events()));
    ASSERT_TRUE(world_.AwaitFetches(5));
    job.Pause();
    auto start = Clock::now();
    job.Stop();
    std::size_t linesAtStop = log_.Lines().size();
    job.Wait();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(log_.Lines().size(), linesAtStop);
    EXPECT_EQ(ReadFile(savePath_), "earlier package");
}

// The same CopyJob runs twice. The second run's counts cover only its two rows, and its package
// (three header lines, one record) replaces the first. Both runs fire onFinished.
TEST_F(CopyJobTest, TwoJobsInARowCountOnlyTheirOwn) {
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(6), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(job.State().Succeeded(), 6);
    world_.documents["good:2"] = FakeAnswer{};
    ASSERT_TRUE(job.Start(Setup(2), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(job.State().Total(), 2);
    EXPECT_EQ(job.State().Succeeded(), 1);
    EXPECT_EQ(job.State().Failed(), 1);
    EXPECT_EQ(finished_.load(), 2);
    EXPECT_EQ(PackageLines().size(), 4u);
}

// The first job's five fetches hang and the job is stopped. Flipping `hang` only affects later
// fetches; the hanging ones end on cancellation.
TEST_F(CopyJobTest, AStoppedJobCanBeFollowedByANewOne) {
    std::atomic<bool> hang{true};
    world_.gateway = [&](const std::string& address, TransferControl& control) {
        if (hang.load()) return HangUntilCancelled(address, control);
        return "good:" + address.substr(0, address.find('|'));
    };
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(5), world_.Seams(), Events()));
    ASSERT_TRUE(world_.AwaitFetches(5));
    job.Stop();
    hang = false;
    // Start itself waits for the stopped workers to end.
    ASSERT_TRUE(job.Start(Setup(3), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(job.State().Succeeded(), 3);
    // Only the second job fires onFinished; a stopped job does not.
    EXPECT_EQ(finished_.load(), 1);
}

// The package's folder is made (with the folders above it) before the
// first fetch; a job whose folder or draft cannot be had does not start.
TEST_F(CopyJobTest, ThePackagesFolderIsReadyBeforeTheFirstFetch) {
    WriteFile(folder_.Path() / "plain-file", "not a folder");
    // 248 bytes plus ".csv" gives a 252-byte name, which fits. Adding ".part" gives 257 bytes,
    // which exceeds 255, so only the draft is refused.
    const std::string longName(248, 'n');
    struct Case {
        std::string savePath;
        std::string failure;  // start of StartFailure(), UTF-8; empty: the job runs
    };
    const std::vector<Case> cases = {
        {folder_.Str() + "/new/deeper/out.csv", ""},
        {folder_.Str() + "/plain-file/sub/out.csv",
         "无法创建文件夹：" + folder_.Str() + "/plain-file/sub\n原因："},
        {folder_.Str() + "/plain-file/out.csv",
         "无法创建文件夹：" + folder_.Str() + "/plain-file\n原因："},
        // The folder is there, but the file system refuses the draft's name
        // (over 255 bytes with ".part"; the package's own name is not).
        {folder_.Str() + "/" + longName + ".csv",
         "无法写入数据包：" + folder_.Str() + "/" + longName + ".csv.part\n原因："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savePath);
        world_.ClearFetches();
        FixedSettings settings(settings_);
        CopyJob job(settings, log_.Sink());
        JobSetup setup = Setup(2);
        setup.savePath = c.savePath;
        // Drops the four bytes ".csv", so ".../new/deeper/out.csv" gets the folder
        // ".../new/deeper/out".
        setup.packageFolder = c.savePath.substr(0, c.savePath.size() - 4);
        const bool started = job.Start(setup, world_.Seams(), Events());
        // Wait is called even when Start refused; it must return at once then.
        job.Wait();
        EXPECT_EQ(started, c.failure.empty());
        if (started) {
            EXPECT_EQ(PackageLinesOf(c.savePath).size(), 5u) << "the header and two records";
            EXPECT_TRUE(std::filesystem::is_directory(setup.packageFolder));
            continue;
        }
        // StartFailure is GBK, so it is converted before being compared with the UTF-8
        // expectations.
        const std::string failure = velmora::platform::GbkToUtf8(job.StartFailure());
        EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
        EXPECT_GT(failure.size(), c.failure.size()) << "the system's reason follows";
        EXPECT_TRUE(world_.Fetches().empty()) << "no gateway call";
        EXPECT_FALSE(job.Running());
    }
}

// Whatever was planted where the draft or journal goes and is not the
// program's own regular file is refused and named: nothing is written
// through a link (the file it points at keeps its bytes), nothing waits on
// a FIFO, and the job does not start, fresh or continued.
TEST_F(CopyJobTest, APlantedDraftOrJournalIsRefusedNotWrittenThrough) {
    namespace fs = std::filesystem;
    const fs::path victim = folder_.Path() / "victim.txt";
    const fs::path draft = DraftPathOf(savePath_), journal = JournalPathOf(savePath_);
    struct Case {
        const char* name;
        std::function<void()> plant;
        fs::path named;
        bool resume;
    };
    const Case cases[] = {
        {"draft linked to another file", [&] { fs::create_symlink(victim, draft); }, draft, false},
        {"journal linked to another file", [&] { fs::create_symlink(victim, journal); }, journal,
         false},
        {"dangling link as draft", [&] { fs::create_symlink(folder_.Path() / "nothing", draft); },
         draft, false},
        {"FIFO as journal", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, journal, false},
        {"folder as draft", [&] { fs::create_directory(draft); }, draft, false},
        {"linked draft of a job to continue", [&] { fs::create_symlink(victim, draft); }, draft,
         true},
    };
    FixedSettings settings(settings_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restores the victim and clears both paths. remove_all also removes a planted
        // folder, and the error code absorbs missing files.
        WriteFile(victim, "the seller's own\n");
        std::error_code ec;
        fs::remove_all(draft, ec);
        fs::remove_all(journal, ec);
        c.plant();
        CopyJob job(settings, log_.Sink());
        JobSetup setup = Setup(2);
        setup.resume = c.resume;
        EXPECT_FALSE(job.Start(setup, world_.Seams(), Events()));
        EXPECT_FALSE(job.PackageBusy());
        EXPECT_EQ(job.ForeignFile(), c.named);
        // The one start failure both front ends show names the plant.
        EXPECT_EQ(job.StartFailure(), ForeignFileMessage(c.named));
        EXPECT_NE(velmora::platform::GbkToUtf8(job.StartFailure()).find(c.named.native()),
                  std::string::npos);
        EXPECT_EQ(ReadFile(victim.native()), "the seller's own\n");
        // symlink_status makes a dangling link at the package path count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(savePath_)));
        EXPECT_FALSE(fs::exists(PackageLock::LockPathOf(savePath_)));
    }
    // Once the plant is gone the job runs.
    std::error_code ec;
    fs::remove_all(draft, ec);
    CopyJob job(settings, log_.Sink());
    ASSERT_TRUE(job.Start(Setup(2), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(job.State().Succeeded(), 2);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(savePath_)));
}

// Only ".csv", in any letter case, is replaced; any other extension is kept and "_失败.txt" is
// appended. For example "/d/pkg.CSV" gives "/d/pkg_失败.txt", while "/d/a.b" keeps ".b". A dot in a
// folder name, as in "/d.x/noext", is not taken as an extension.
TEST(FailedList, NamedAfterThePackage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/d/csv1797153118.csv", "/d/csv1797153118_失败.txt"},
        {"/d/a.b.csv", "/d/a.b.csv_失败.txt"},
        {"/d/a.b", "/d/a.b_失败.txt"},
        {"/d/pkg.CSV", "/d/pkg_失败.txt"},
        {"/d/pkg.txt", "/d/pkg.txt_失败.txt"},
        {"/d.x/noext", "/d.x/noext_失败.txt"},
        {"rel.csv", "rel_失败.txt"},
        {"/d/数据包.csv", "/d/数据包_失败.txt"},
    };
    for (const auto& [package, list] : cases) {
        EXPECT_EQ(FailedListPathOf(package).native(), list);
    }
}

// Which items end without a record, what the log says of each and what
// the list file beside the package holds afterwards.
TEST_F(CopyJobTest, FailedItemsAreNamedInTheLogAndInTheirListFile) {
    const std::string listPath = folder_.Str() + "/out_失败.txt";
    struct Case {
        std::string name;
        std::set<std::string> failing;  // ids whose answer has no title
        std::string list;               // expected list file, empty: none
    };
    const std::vector<Case> cases = {
        {"two of five", {"2", "5"},
         "name2||2||2.50||http://item/2\r\nname5||5||5.50||http://item/5\r\n"},
        {"none, an earlier list goes", {}, ""},
    };
    for (const Case& c : cases) {
        world_.documents.clear();
        for (const std::string& id : c.failing) world_.documents["good:" + id] = FakeAnswer{};
        LineRecorder log;
        FixedSettings settings(settings_);
        CopyJob job(settings, log.Sink());
        ASSERT_TRUE(job.Start(Setup(5), world_.Seams(), Events()));
        job.Wait();
        // The extra line follows W8 of exactly the failed items.
        std::vector<std::string> m = log.Messages(PinnedClock::Stamp());
        std::set<std::string> notWritten;
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (m[i].find("个宝贝 未写入数据包！") == std::string::npos) continue;
            ASSERT_GT(i, 0u);
            // "第" and the full-width colon are three UTF-8 bytes each, so +6 lands on the item
            // number; this reads one digit, which fits five rows.
            const std::string item = m[i].substr(m[i].find("第：") + 6, 1);
            // Other workers' lines may come between; this worker's last one
            // before it is the item's end.
            const std::string thread = "线程：" + m[i].substr(10, 1);
            std::size_t before = i - 1;
            while (before > 0 && m[before].find(thread) == std::string::npos) --before;
            EXPECT_EQ(m[before], " " + thread + " 第：" + item + "/5 个宝贝 下载完成！\r\n");
            notWritten.insert(item);
        }
        EXPECT_EQ(notWritten, c.failing) << c.name;
        EXPECT_EQ(ReadFile(listPath), c.list) << c.name;
        EXPECT_EQ(job.FailedListPath().native(), c.list.empty() ? "" : listPath)
            << c.name;
        // FailedRows holds one entry per failed ID, and none when nothing failed.
        EXPECT_EQ(job.FailedRows().size(), c.failing.size()) << c.name;
        EXPECT_EQ(std::count(m.begin(), m.end(), "  失败宝贝列表： " + listPath + "\r\n"),
                  c.list.empty() ? 0 : 1)
            << c.name;
    }
    // The last case, with no failures, left no list file.
    EXPECT_FALSE(std::filesystem::exists(listPath));
}

// world_.gateway keeps a reference to `hold`, so jobs started later in the same test read the flag
// the caller flips. Rows above 4 hang only while hold is true.
void CopyJobTest::StopAfterFourOfNine(CopyJob& job, std::atomic<bool>& hold) {
    world_.gateway = [&hold](const std::string& address, TransferControl& control) {
        const std::string id = address.substr(0, address.find('|'));
        if (std::stoi(id) > 4 && hold.load()) return HangUntilCancelled(address, control);
        return "good:" + id;
    };
    ASSERT_TRUE(job.Start(Setup(9), world_.Seams(), Events()));
    const auto deadline = Clock::now() + 2s;
    while (job.State().Succeeded() < 4 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // An ASSERT here returns only from this helper, so callers check HasFatalFailure afterwards.
    ASSERT_EQ(job.State().Succeeded(), 4);
    job.Stop();
    job.Wait();
}

// A job that was stopped leaves its records; the next job over the same
// list takes them over and fetches only the rest.
TEST_F(CopyJobTest, StoppedJobIsContinuedWithoutFetchingItsRecordsAgain) {
    std::atomic<bool> hold{true};
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    StopAfterFourOfNine(job, hold);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(std::filesystem::exists(savePath_));

    JobSetup again = Setup(9);
    SavePathCheck check = CheckSavePath(again, settings_);
    EXPECT_TRUE(check.resumable);
    EXPECT_EQ(check.written, 4);
    EXPECT_FALSE(check.packageExists);
    // Another list (or layout) at the same path is not taken over.
    EXPECT_FALSE(CheckSavePath(Setup(8), settings_).resumable);
    CopySettings four = settings_;
    four.packageFormat = 4;
    EXPECT_FALSE(CheckSavePath(again, four).resumable);

    hold = false;
    const std::size_t fetchesBefore = world_.Fetches().size();
    again.resume = true;
    ASSERT_TRUE(job.Start(std::move(again), world_.Seams(), Events()));
    job.Wait();
    std::vector<std::string> fetched = world_.Addresses();
    // Drops the first job's fetches and sorts the rest, since workers finish in any order.
    fetched.erase(fetched.begin(), fetched.begin() + std::ptrdiff_t(fetchesBefore));
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"5|k1", "6|k1", "7|k1", "8|k1", "9|k1"}));
    EXPECT_EQ(job.State().Succeeded(), 9);
    EXPECT_EQ(lastProgress_.load(), 9);
    std::vector<std::string> lines = PackageLines();
    // Three header lines plus nine records.
    ASSERT_EQ(lines.size(), 12u);
    std::multiset<std::string> titles;
    for (std::size_t i = 3; i < lines.size(); ++i) titles.insert(lines[i].substr(0, lines[i].find(',')));
    EXPECT_EQ(titles, (std::multiset<std::string>{"\"T1\"", "\"T2\"", "\"T3\"", "\"T4\"",
                                                  "\"T5\"", "\"T6\"", "\"T7\"", "\"T8\"",
                                                  "\"T9\""}));
    std::vector<std::string> m = Messages();
    EXPECT_EQ(std::count(m.begin(), m.end(),
                         "  继续上次没有完成的采集【已写入4/9 个宝贝，跳过这些宝贝】\r\n"),
              1);
    // A finished job leaves nothing but its package.
    EXPECT_FALSE(std::filesystem::exists(savePath_ + ".part"));
    EXPECT_FALSE(std::filesystem::exists(savePath_ + ".journal"));
    EXPECT_FALSE(CheckSavePath(Setup(9), settings_).resumable);
    EXPECT_TRUE(CheckSavePath(Setup(9), settings_).packageExists);
}

// What a stopped job left is continued only by a job with the same set of
// rows, the same layout and the same record-shaping settings; a journal that
// cannot be trusted counts as none. Never is a record written twice.
TEST_F(CopyJobTest, AResumeKnowsWhatItResumes) {
    struct Case {
        const char* name;
        std::vector<int> order;  // the new job's rows, by ID
        std::function<void(CopySettings&)> change;
        std::function<void(std::string& journal)> damage;
        std::string cannotResume;  // UTF-8; empty: the leftovers are taken over or damaged
        bool continued;            // the four records are taken over
    };
    // a, b and c are the offsets just after the first three newlines. The bytes between a and b
    // and between b and c (the first two entries after the opening line) are swapped.
    auto swapEntries = [](std::string& j) {
        // The first two entries trade places: offsets no longer in order.
        std::size_t a = j.find('\n') + 1, b = j.find('\n', a) + 1, c = j.find('\n', b) + 1;
        j = j.substr(0, a) + j.substr(b, c - b) + j.substr(a, b - a) + j.substr(c);
    };
    auto cutLastEntry = [](std::string& j) {
        // size()-2 skips the final newline, so rfind finds the one before the last entry, and
        // erase keeps everything up to and including it. The journal keeps three entries, and that
        // row is fetched again.
        j.erase(j.rfind('\n', j.size() - 2) + 1);
    };
    const std::vector<Case> cases = {
        {"same rows in another order", {9, 8, 7, 6, 5, 4, 3, 2, 1}, {}, {}, "", true},
        {"another list", {1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, "宝贝列表不同", false},
        {"another price percentage", {1, 2, 3, 4, 5, 6, 7, 8, 9},
         [](CopySettings& s) { s.price = "120"; }, {}, "配置不同：价格调整", false},
        {"another layout and replacement", {1, 2, 3, 4, 5, 6, 7, 8, 9},
         [](CopySettings& s) {
             s.packageFormat = 4;
             s.replacements[0] = {"T", "X"};
         },
         {}, "配置不同：数据包格式，配置不同：替换设置", false},
        {"entries out of order", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, swapEntries, "", false},
        {"journal cut back one entry", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, cutLastEntry, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        std::filesystem::remove(savePath_);
        // Resets the shared settings for each case, since a failed case could leave them changed.
        settings_ = CopySettings{};
        settings_.packageFormat = 5;
        settings_.adjustPrice = true;
        settings_.price = "110";
        std::atomic<bool> hold{true};
        {
            FixedSettings settings(settings_);
            CopyJob job(settings, log_.Sink());
            StopAfterFourOfNine(job, hold);
            // Returns from the whole test, not just this case, when the helper failed.
            if (HasFatalFailure()) return;
        }
        if (c.damage) {
            std::string journal = ReadFile(savePath_ + ".journal");
            c.damage(journal);
            WriteFile(savePath_ + ".journal", journal);
        }
        hold = false;
        CopySettings next = settings_;
        if (c.change) c.change(next);
        JobSetup setup = Setup(9);
        setup.rows.clear();
        for (int id : c.order) {
            setup.rows.push_back({std::to_string(id), "name" + std::to_string(id), "", ""});
        }
        const SavePathCheck check = CheckSavePath(setup, next);
        // The reasons a resume is refused come back in GBK, so the UTF-8 expectation is converted
        // first.
        EXPECT_EQ(check.cannotResume, velmora::platform::Gbk(c.cannotResume));
        EXPECT_EQ(check.resumable, c.continued);

        setup.resume = true;
        const std::size_t fetchesBefore = world_.Fetches().size();
        FixedSettings settings(next);
        CopyJob job(settings, log_.Sink());
        ASSERT_TRUE(job.Start(std::move(setup), world_.Seams(), Events()));
        job.Wait();
        const std::size_t fetched = world_.Fetches().size() - fetchesBefore;
        // A damaged journal that cannot be continued logs the "incomplete, start over" line once;
        // an untouched one that is merely refused does not.
        const bool damaged = static_cast<bool>(c.damage) && !c.continued;
        const std::vector<std::string> m = Messages();
        EXPECT_EQ(std::count(m.begin(), m.end(), "  上次采集的记录不完整，重新开始采集\r\n"),
                  damaged ? 1 : 0);
        // The cut entry's row is fetched again; its record was cut off with it.
        const std::size_t taken = c.continued ? (c.damage ? 3u : 4u) : 0u;
        EXPECT_EQ(fetched, c.order.size() - taken);
        // Every row of the new list exactly once.
        std::multiset<std::string> titles;
        const std::vector<std::string> lines = PackageLines();
        // Format 4 packages have one header line, format 5 three.
        const std::size_t headerLines = next.packageFormat == 4 ? 1 : 3;
        ASSERT_EQ(lines.size(), headerLines + c.order.size());
        for (std::size_t i = headerLines; i < lines.size(); ++i)
            titles.insert(lines[i].substr(0, lines[i].find(',')));
        for (int id : c.order) {
            // The case that replaces "T" with "X" changes every title's prefix.
            const char* prefix = next.replacements[0].find.empty() ? "\"T" : "\"X";
            EXPECT_EQ(titles.count(prefix + std::to_string(id) + "\""), 1u) << id;
        }
    }
}

// A stale draft and a journal of some other list, with resume asked. Nothing matches this list, so
// the job starts afresh, writes both records and removes the leftovers.
TEST_F(CopyJobTest, AFreshStartReplacesLeftoversOfAnEarlierJob) {
    WriteFile(savePath_ + ".part", "stale draft");
    WriteFile(savePath_ + ".journal", "velmora-journal other\n");
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    JobSetup setup = Setup(2);
    setup.resume = true;  // nothing of this list is there: starts afresh
    ASSERT_TRUE(job.Start(std::move(setup), world_.Seams(), Events()));
    job.Wait();
    EXPECT_EQ(PackageLines().size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(savePath_ + ".part"));
    EXPECT_FALSE(std::filesystem::exists(savePath_ + ".journal"));
}

// Without a document factory, Start refuses and no job runs.
TEST_F(CopyJobTest, StartRefusesMissingSeams) {
    FixedSettings settings(settings_);
    CopyJob job(settings, log_.Sink());
    JobSeams seams = world_.Seams();
    seams.newDocument = nullptr;
    EXPECT_FALSE(job.Start(Setup(1), seams, Events()));
    EXPECT_FALSE(job.Running());
}

}  // namespace

namespace {

TEST_F(CopyJobTest, OverLongTitleIsCutWhenAskedAndThePackageIsChecked) {
    // 59 bytes of 'a' plus a two-byte GBK character make 61 bytes. Cutting drops the whole
    // character and leaves 59, as the log line states.
    const std::string title = std::string(59, 'a') + velmora::platform::Gbk("中");
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "kept");
        FakeAnswer answer = FakeWorld::Good("1");
        answer.Item("title", title);
        world_.documents["good:1"] = answer;
        settings_.cutTitle = cut;
        FixedSettings settings(settings_);
        CopyJob job(settings, log_.Sink());
        ASSERT_TRUE(job.Start(Setup(1), world_.Seams(), Events()));
        job.Wait();
        std::vector<std::string> lines = PackageLines();
        ASSERT_EQ(lines.size(), 4u);
        const std::string written = cut ? std::string(59, 'a') : title;
        EXPECT_TRUE(lines[3].starts_with("\"" + written + "\",")) << lines[3];
        // Any of the workers may take the one row, so the thread is not named.
        const std::string logged = "  第：1/1 个宝贝 标题超过60字节（61字节），已截断为59字节\r\n";
        // log_ is shared by both passes, so the messages build up over both jobs.
        std::vector<std::string> messages = Messages();
        // Counted over both jobs: only the second one cuts.
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m) {
                                    return m.starts_with("线程：") && m.ends_with(logged);
                                }),
                  cut ? 1 : 0);

        // The job checks its own package: the kept title is its one finding.
        const CheckReport& report = job.PackageCheckReport();
        ASSERT_TRUE(report.readable);
        EXPECT_EQ(report.records, 1);
        const bool titleFound = std::any_of(
            report.findings.begin(), report.findings.end(),
            [](const CheckFinding& f) { return f.rule == velmora::platform::Gbk("标题超过60字节"); });
        EXPECT_EQ(titleFound, !cut);
    }
}

}  // namespace
