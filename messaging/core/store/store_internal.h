#pragma once
// Shared by the store's source files only.
#include <sqlite3.h>

#include <span>
#include <string>
#include <thread>

#include "messaging/core/store/message_store.h"
#include "messaging/core/store/queries.h"
#include "messaging/core/store/statement.h"

// Holds the store mutex for one operation, unless this thread holds it
// already (an operation calling another), so it is never taken twice. An
// operation first commits the messages left pending to be sent, so that it
// never runs inside their transaction, unless it keeps them pending (reading
// no file, or adding one more).
class CMessageStore::Span {
  public:
    explicit Span(CMessageStore& store, bool keepPending = false) : store_(store) {
        const std::thread::id me = std::this_thread::get_id();
        if (store_.owner_.load(std::memory_order_acquire) == me) return;
        store_.mutex_.Lock();
        store_.owner_.store(me, std::memory_order_release);
        taken_ = true;
        if (!keepPending && store_.pendingOpen_.load(std::memory_order_relaxed)) {
            store_.CommitPendingHeld();
        }
    }
    bool taken() const { return taken_; }
    ~Span() {
        if (!taken_) return;
        store_.owner_.store(std::thread::id(), std::memory_order_release);
        store_.mutex_.Unlock();
    }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

  private:
    CMessageStore& store_;
    bool taken_ = false;
};

namespace store_detail {

// The conversation that lists the user's groups.
inline constexpr const char* kGroupListTargetId = "9B1E4C27-3D8A-4F65-B0C2-71E5A9D4F308";
inline constexpr const char* kGroupListTitle = "我的群组";

// Types as a JSON array, bound where a statement lists types.
inline std::string TypesJson(std::span<const int32_t> types) {
    std::string json = "[";
    for (size_t i = 0; i < types.size(); ++i) {
        if (i) json += ',';
        json += std::to_string(types[i]);
    }
    json += ']';
    return json;
}

inline bool IsUserType(int32_t type) {
    return type == 1 || type == 5 || type == 7 || type == 8;
}

}  // namespace store_detail
