#pragma once
// Runs a peer program (a second client in its own process) and talks to it
// line by line over its standard input and output.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program of the build tree named by its path from this program's folder
// (as pemo_program_path defines it); an absolute path stands as it is.
std::string besideThisProgram(const std::string& path);

class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // `program` as besideThisProgram takes it.
    bool Start(const std::string& program, const std::vector<std::string>& args = {});
    void Send(const std::string& line);
    // The first line not yet taken that starts with `prefix`; empty (and
    // false) when none came within `bound`.
    bool Take(const std::string& prefix, std::string& line,
              std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Waits until `count` lines starting with `prefix` have come.
    bool WaitCount(const std::string& prefix, size_t count,
                   std::chrono::milliseconds bound = std::chrono::seconds(20));
    std::vector<std::string> Lines(const std::string& prefix) const;
    // Asks it to quit and waits for its end (ends it when it does not go).
    void Stop();
    // Ends it at once, as a phone ends an app (SIGKILL), and waits for that.
    void Kill();

  private:
    void ReadLoop();
    std::vector<std::string> Lines(const std::string& prefix,
                                   std::unique_lock<std::mutex>& held) const;

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<bool> taken_;
    bool ended_ = false;
};
