// The message store under a realistic load: a million stored messages over a
// thousand conversations, and a hundredth of that to show what grows with the
// history. As in a store in use, the unread messages are the newest few of
// some conversations, so their number does not grow with the history.
// Writes are timed in real time, commits included; each has its bare
// equivalent beside it, run on an equal copy of the store made when the fill
// is done (the same rows, indexes and settings), so that neither grows the
// other's file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratios.h"
#include "messaging/core/store/message_store.h"
#include "messaging/core/store/queries.h"

namespace {

constexpr int kConversations = 1000;
constexpr const char* kUser = "bench";
constexpr int64_t kBaseTime = 1'700'000'000'000LL;

std::string Target(int64_t i) {
    char name[32];
    snprintf(name, sizeof name, "owner%04d", static_cast<int>(i % kConversations));
    return name;
}

// The newest five messages of every third conversation.
bool Unread(int64_t i, int64_t messages) {
    return i >= messages - 5 * kConversations && (i % kConversations) % 3 == 0;
}

void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        abort();
    }
}

// One store file per size, filled once and removed at exit.
class Fixture {
  public:
    static Fixture& Get(int64_t messages) {
        static std::map<int64_t, std::unique_ptr<Fixture>> fixtures;
        auto& fixture = fixtures[messages];
        if (!fixture) fixture.reset(new Fixture(messages));
        return *fixture;
    }
    ~Fixture() {
        store.reset();
        std::filesystem::remove_all(root_);
    }

    std::unique_ptr<CMessageStore> store;
    std::string path;
    std::string barePath;  // an equal copy for the bare baselines
    std::string appFolder;
    int64_t messages;
    int64_t nextTime;

  private:
    explicit Fixture(int64_t count) : messages(count) {
        char pattern[] = "/tmp/pemo-store-bench-XXXXXX";
        root_ = mkdtemp(pattern);
        appFolder = root_ + "/app";
        std::filesystem::create_directories(appFolder + "/" + kUser);
        path = appFolder + "/" + kUser + "/storage";
        {
            CMessageStore schema;  // makes the file with the current schema
            if (schema.Open(appFolder, kUser) != 1) abort();
        }
        Fill();
        {
            CMessageStore indexes;  // adds the store's own indexes, as at every open
            if (indexes.Open(appFolder, kUser) != 1) abort();
        }
        barePath = root_ + "/bare-storage";
        std::filesystem::copy_file(path, barePath);
        nextTime = kBaseTime + count * 10;
        store = std::make_unique<CMessageStore>();
        if (store->Open(appFolder, kUser) != 1) abort();
    }

    void Fill() {
        sqlite3* db = nullptr;
        Check(sqlite3_open(path.c_str(), &db), db, "open");
        // Only the set-up is written unsafely fast.
        Check(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; BEGIN", nullptr,
                           nullptr, nullptr),
              db, "begin");
        sqlite3_stmt* conversation = nullptr;
        Check(sqlite3_prepare_v2(db,
                                 "INSERT INTO QVT_CONVERSATION(target_id,category_id,"
                                 "conversation_title,last_time) VALUES(?,1,?,?)",
                                 -1, &conversation, nullptr),
              db, "prepare");
        for (int i = 0; i < kConversations; ++i) {
            const std::string target = Target(i);
            sqlite3_bind_text(conversation, 1, target.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(conversation, 2, ("Owner " + target).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(conversation, 3, kBaseTime);
            Check(sqlite3_step(conversation), db, "conversation");
            sqlite3_reset(conversation);
        }
        sqlite3_finalize(conversation);
        sqlite3_stmt* message = nullptr;
        Check(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO QVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,"
                  "message_direction,read_status,send_status,receive_time,send_time,extra_column1)"
                  " VALUES(?,1,'QV:TxtMsg',?,?,?,?,30,?,?,?)",
                  -1, &message, nullptr),
              db, "prepare");
        for (int64_t i = 0; i < messages; ++i) {
            const std::string target = Target(i);
            const bool received = i % 2 == 0;
            const bool unread = Unread(i, messages);
            const std::string content = "{\"content\":\"message " + std::to_string(i) + "\"}";
            sqlite3_bind_text(message, 1, target.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 2, received ? target.c_str() : kUser, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 3, content.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(message, 4, received ? 1 : 0);
            sqlite3_bind_int(message, 5, unread ? 0 : 1);
            sqlite3_bind_int64(message, 6, kBaseTime + i * 10 + 5);
            sqlite3_bind_int64(message, 7, kBaseTime + i * 10);
            sqlite3_bind_int(message, 8, unread ? 0 : 1);
            Check(sqlite3_step(message), db, "message");
            sqlite3_reset(message);
        }
        sqlite3_finalize(message);
        Check(sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr), db, "commit");
        sqlite3_close(db);
    }

    std::string root_;
};

const int32_t kAllTypes[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int kBatch = 100;

// A received message through the store's full path: duplicate test, insert,
// conversation upkeep, its own commit.
void BM_IncomingInsert(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    int64_t i = 0;
    for (auto _ : state) {
        const std::string target = Target(i);
        const std::string content = "{\"content\":\"incoming " + std::to_string(i) + "\"}";
        int64_t id = f.store->InsertMessage(target, 1, "QV:TxtMsg", target, content, nullptr,
                                            nullptr, 1, 0, 30, 0, f.nextTime++, 0, nullptr);
        if (id <= 0) state.SkipWithError("insert refused");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// A pulled list of 100 received messages stored as the sync command stores
// it, committed before it counts as stored.
void BM_PulledBatchInsert(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    int64_t i = 0;
    for (auto _ : state) {
        CStoreBatch batch(f.store.get());
        for (int k = 0; k < kBatch; ++k, ++i) {
            const std::string target = Target(i);
            const std::string content = "{\"content\":\"pulled " + std::to_string(i) + "\"}";
            int64_t id = f.store->InsertMessage(target, 1, "QV:TxtMsg", target, content, nullptr,
                                                nullptr, 1, 0, 30, 0, f.nextTime++, 0, nullptr);
            if (id <= 0) state.SkipWithError("insert refused");
        }
        if (!batch.Commit()) state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// A bare connection to the equal copy, with the store's own settings.
sqlite3* OpenBare(const Fixture& f) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(f.barePath.c_str(), &db), db, "open");
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                       "PRAGMA mmap_size=268435456; PRAGMA wal_autocheckpoint=4000",
                       nullptr, nullptr, nullptr),
          db, "pragma");
    return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, "prepare");
    return statement;
}

// Baseline: the same 100 rows through one bare prepared INSERT in one
// transaction, its commit included, on the equal copy.
void BM_BareBatchInsert(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    sqlite3* db = OpenBare(f);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO QVT_MESSAGE(target_id,category_id,clazz_name,sender_id,"
                             "content,message_direction,read_status,send_status,receive_time,"
                             "send_time,extra_column1,extra_column4,extra_column6) "
                             "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                             -1, &insert, nullptr),
          db, "prepare");
    int64_t i = 0;
    for (auto _ : state) {
        Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
        for (int k = 0; k < kBatch; ++k, ++i) {
            const std::string target = Target(i);
            const std::string content = "{\"content\":\"bare " + std::to_string(i) + "\"}";
            sqlite3_bind_text(insert, 1, target.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, 1);
            sqlite3_bind_text(insert, 3, "QV:TxtMsg", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, target.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, content.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 6, 1);
            sqlite3_bind_int(insert, 7, 0);
            sqlite3_bind_int(insert, 8, 30);
            sqlite3_bind_int64(insert, 9, f.nextTime);
            sqlite3_bind_int64(insert, 10, f.nextTime++);
            sqlite3_bind_int(insert, 11, 0);
            sqlite3_bind_null(insert, 12);
            sqlite3_bind_null(insert, 13);
            Check(sqlite3_step(insert), db, "insert");
            sqlite3_reset(insert);
        }
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The newest 20 of a conversation, which also marks it read.
void BM_HistoryNewestPage(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    std::vector<CMessageInfo> page;
    int64_t i = 0;
    for (auto _ : state) {
        if (!f.store->GetHistoryMessages(Target(i++ * 7), 1, -1, 20, page) || page.size() != 20) {
            state.SkipWithError("short page");
        }
    }
}

// 20 older messages, before one in the middle of a conversation.
void BM_HistoryOlderPage(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    std::vector<CMessageInfo> page;
    const int64_t middle = f.messages / 2;
    int64_t i = 0;
    for (auto _ : state) {
        // Ids follow the fill order, so id middle+1+k belongs to Target(middle+k).
        const int64_t k = (i++ * 7) % kConversations;
        if (!f.store->GetHistoryMessages(Target(middle + k), 1, middle + 1 + k, 20, page) ||
            page.size() != 20) {
            state.SkipWithError("short page");
        }
    }
}

void BM_ConversationList(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    std::vector<CConversationInfo> list;
    for (auto _ : state) {
        if (!f.store->GetConversationList(kAllTypes, list)) state.SkipWithError("no list");
    }
    state.counters["conversations"] = static_cast<double>(list.size());
}

// Baseline: the list's own statements (the conversations, then per
// conversation its last id, its unread count and that message) inside one
// read transaction on a bare connection, without building records.
class BareListReads {
  public:
    explicit BareListReads(Fixture& f) : db_(OpenBare(f)) {
        using namespace store_queries;
        rows_ = Prepare(db_, Text(ConversationRows));
        lastId_ = Prepare(db_, Text(LastIdOf));
        unread_ = Prepare(db_, Text(UnreadOne));
        byId_ = Prepare(db_, Text(MessageById));
    }
    ~BareListReads() {
        for (auto* statement : {rows_, lastId_, unread_, byId_}) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    // The number of conversations read.
    int64_t Run() {
        Check(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr), db_, "begin");
        sqlite3_bind_int64(rows_, 1, kBaseTime);
        sqlite3_bind_text(rows_, 2, "[1,2,3,4,5,6,7,8]", -1, SQLITE_STATIC);
        int64_t conversations = 0;
        while (sqlite3_step(rows_) == SQLITE_ROW) {
            ++conversations;
            const auto* target = sqlite3_column_text(rows_, 0);
            const int type = sqlite3_column_int(rows_, 3);
            sqlite3_bind_text(lastId_, 1, reinterpret_cast<const char*>(target), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(lastId_, 2, type);
            int64_t id =
                sqlite3_step(lastId_) == SQLITE_ROW ? sqlite3_column_int64(lastId_, 0) : -1;
            sqlite3_reset(lastId_);
            sqlite3_bind_text(unread_, 1, reinterpret_cast<const char*>(target), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(unread_, 2, type);
            if (sqlite3_step(unread_) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_int(unread_, 0));
            sqlite3_reset(unread_);
            sqlite3_bind_int64(byId_, 1, id);
            if (sqlite3_step(byId_) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_text(byId_, 7));
            sqlite3_reset(byId_);
        }
        sqlite3_reset(rows_);
        Check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), db_, "commit");
        return conversations;
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* rows_ = nullptr;
    sqlite3_stmt* lastId_ = nullptr;
    sqlite3_stmt* unread_ = nullptr;
    sqlite3_stmt* byId_ = nullptr;
};

void BM_BareListReadsOneTransaction(benchmark::State& state) {
    BareListReads bare(Fixture::Get(state.range(0)));
    int64_t conversations = 0;
    for (auto _ : state) conversations = bare.Run();
    state.counters["conversations"] = static_cast<double>(conversations);
}

// The list and its bare reads in each iteration, in turn first, each timed
// on its own: both meet the same load of the machine, and the median of the
// pairs holds where the machine's speed drifts between the two benchmarks
// (goal: list/bare <= 1.5).
void BM_ConversationListBesideBareReads(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    BareListReads bare(f);
    std::vector<CConversationInfo> list;
    auto m = bench_support::TimeInTurn(
        state, [&] { return f.store->GetConversationList(kAllTypes, list); },
        [&] { return bare.Run() > 0; }, "no list");
    state.counters["list_ms"] = m.a;
    state.counters["bare_ms"] = m.b;
    state.counters["list/bare"] = m.ratio;
}

// Baseline: the total unread count read from a covering partial index alone.
void BM_BareCoveringUnreadCount(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    sqlite3* db = OpenBare(f);
    Check(sqlite3_exec(db,
                       "CREATE INDEX IF NOT EXISTS message_counted ON QVT_MESSAGE "
                       "(target_id, category_id, extra_column1) WHERE extra_column1 = 0",
                       nullptr, nullptr, nullptr),
          db, "index");
    sqlite3_stmt* count = Prepare(db,
                                  "SELECT COUNT(*) FROM QVT_MESSAGE INDEXED BY message_counted "
                                  "WHERE extra_column1 = 0 AND category_id NOT IN(4,5)");
    int64_t n = 0;
    for (auto _ : state) {
        if (sqlite3_step(count) == SQLITE_ROW) n = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    state.counters["unread"] = static_cast<double>(n);
}

void BM_TotalUnreadCount(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    int32_t count = 0;
    for (auto _ : state) benchmark::DoNotOptimize(count = f.store->GetTotalUnreadCount());
    state.counters["unread"] = count;
}

void BM_ConversationUnreadCount(benchmark::State& state) {
    Fixture& f = Fixture::Get(state.range(0));
    int64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.store->GetUnreadCount(Target(i++), 1));
}

// Counts first (the newest pages mark conversations read), then the pages,
// then the writes; each at 10k and at 1M stored messages. Each figure has its
// baseline run right before it, and the other way round for the list.
BENCHMARK(BM_ConversationList)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareListReadsOneTransaction)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConversationListBesideBareReads)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCoveringUnreadCount)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TotalUnreadCount)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConversationUnreadCount)->Arg(10'000)->Arg(1'000'000);
// Pages of 20 want conversations longer than the small fill's ten messages.
BENCHMARK(BM_HistoryNewestPage)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryOlderPage)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncomingInsert)->Arg(10'000)->Arg(1'000'000)->UseRealTime();
BENCHMARK(BM_BareBatchInsert)->Arg(10'000)->Arg(1'000'000)->UseRealTime();
BENCHMARK(BM_PulledBatchInsert)->Arg(10'000)->Arg(1'000'000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<bench_support::Comparison> comparisons;
    for (const char* size : {"10000", "1000000"}) {
        const std::string s = size;
        comparisons.push_back({"BM_ConversationList/" + s, "BM_BareListReadsOneTransaction/" + s,
                               "list / its reads in one transaction (goal <= 1.5)"});
        comparisons.push_back({"BM_TotalUnreadCount/" + s, "BM_BareCoveringUnreadCount/" + s,
                               "total unread / covering index count (goal <= 1.5)"});
        comparisons.push_back({"BM_PulledBatchInsert/" + s + "/real_time",
                               "BM_BareBatchInsert/" + s + "/real_time",
                               "pulled batch / bare batch insert, per row"});
        comparisons.push_back({"BM_IncomingInsert/" + s + "/real_time",
                               "BM_BareBatchInsert/" + s + "/real_time",
                               "one message, own commit / bare batch insert, per row"});
    }
    return bench_support::RunWithRatios(argc, argv, std::move(comparisons));
}
