#pragma once
// Base of commands whose work runs on a thread of their own.
#include <cstdint>
#include <thread>

class CThread {
  public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    virtual ~CThread() = default;

    // Starts a thread whose body calls Run, then OnFinished. The thread is
    // detached: nothing joins it, and OnFinished may delete the object.
    // Returns the start result: 0, or the system's error number.
    int32_t Start();
    int32_t startResult() const { return startResult_; }
    std::thread::id threadId() const { return threadId_; }

  protected:
    virtual void Run() = 0;
    virtual void OnFinished() {}

  private:
    std::thread::id threadId_;
    int32_t startResult_ = 0;
};
