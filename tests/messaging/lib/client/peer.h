#pragma once
// Runs the peer program and talks to it line by line.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Peer {
  public:
    Peer() = default;
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool start(const std::string& program);
    void send(const std::string& line);
    // The first line not yet taken that starts with `prefix`; false when none
    // came within `bound`.
    bool take(const std::string& prefix, std::string& line,
              std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Asks it to quit and waits for its end (ends it when it does not go).
    void stop();

  private:
    void readLoop();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<bool> taken_;
    bool ended_ = false;
};
