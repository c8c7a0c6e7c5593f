#pragma once
// The engine's lock: one plain, non-recursive system mutex.
#include <mutex>

class QvMutex {
  public:
    QvMutex() = default;
    QvMutex(const QvMutex&) = delete;
    QvMutex& operator=(const QvMutex&) = delete;
    virtual ~QvMutex() = default;

    virtual void Lock() { mutex_.lock(); }
    virtual void Unlock() { mutex_.unlock(); }

    // So that std::lock_guard and std::unique_lock can hold it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

  private:
    std::mutex mutex_;
};
