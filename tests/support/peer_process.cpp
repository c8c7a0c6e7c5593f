/*
 * Starts a child process with its standard input and output on two pipes and keeps what it prints
 * as a list of lines. A reader thread started by Start splits the output, stores the lines under
 * mu_ and wakes waiting callers through cv_. Take, WaitCount and Lines search that list by prefix;
 * Take alone marks a line as used, so the other two still see it. Stop and Kill reap the child,
 * join the reader and close the pipes.
 */
#include "tests/support/peer_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

// A relative path is resolved against the folder of the running executable, so the working
// directory does not matter: from /b/tests/t, "../peer/p" becomes /b/peer/p. If the link cannot be
// read, the path comes back unchanged.
std::string besideThisProgram(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? path : (exe.parent_path() / p).lexically_normal().string();
}

PeerProcess::~PeerProcess() {
    Stop();
}

bool PeerProcess::Start(const std::string& path, const std::vector<std::string>& args) {
    const std::string program = besideThisProgram(path);
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return false;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // Nothing else of ours: a socket the peer kept open would outlive its close here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here. While this process held the write end of fromChild,
    // ReadLoop would get no end of file when the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        // Stop and Kill take a pid_ above 0 for a running child, so a failed start must not leave
        // one behind.
        pid_ = -1;
        return false;
    }
    in_ = toChild[1];
    out_ = fromChild[0];
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
}

void PeerProcess::ReadLoop() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(out_, buffer, sizeof(buffer));
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // Every line one read brought, under one hold and one wake-up.
        size_t start = 0, at;
        {
            std::lock_guard hold(mu_);
            while ((at = pending.find('\n', start)) != std::string::npos) {
                lines_.push_back(pending.substr(start, at - start));
                taken_.push_back(false);
                start = at + 1;
            }
        }
        if (start > 0) {
            cv_.notify_all();
            // Keeps the unfinished tail: "ab\ncd" stores "ab" and leaves "cd" for the next read to
            // complete.
            pending.erase(0, start);
        }
    }
    // Set under mu_, so a waiter cannot miss the change between its test of ended_ and its sleep.
    std::lock_guard hold(mu_);
    ended_ = true;
    cv_.notify_all();
}

void PeerProcess::Send(const std::string& line) {
    if (in_ < 0) return;
    std::string text = line + "\n";
    size_t done = 0;
    // A pipe may accept only part of the text, so the rest is offered again from `done`.
    while (done < text.size()) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool PeerProcess::Take(const std::string& prefix, std::string& line,
                       std::chrono::milliseconds bound) {
    std::unique_lock hold(mu_);
    size_t found = 0;
    auto ready = [&] {
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (!taken_[i] && lines_[i].rfind(prefix, 0) == 0) {
                found = i;
                return true;
            }
        }
        // The end of the peer also stops the wait. Then `found` is still 0 without a match, which
        // is why the line is tested again below.
        return ended_;
    };
    if (!cv_.wait_for(hold, bound, ready) || found >= lines_.size() || taken_[found] ||
        lines_[found].rfind(prefix, 0) != 0) {
        line.clear();
        return false;
    }
    taken_[found] = true;
    line = lines_[found];
    return true;
}

bool PeerProcess::WaitCount(const std::string& prefix, size_t count,
                            std::chrono::milliseconds bound) {
    std::unique_lock hold(mu_);
    // Lines only come after one another: each wake-up looks at the new ones.
    size_t seen = 0, n = 0;
    auto enough = [&] {
        for (; seen < lines_.size(); ++seen) n += lines_[seen].rfind(prefix, 0) == 0;
        return n >= count;
    };
    // The wait may have stopped because the peer ended, so the count decides. Calling enough()
    // again counts no line twice, since `seen` is kept.
    return cv_.wait_for(hold, bound, [&] { return enough() || ended_; }) && enough();
}

std::vector<std::string> PeerProcess::Lines(const std::string& prefix) const {
    std::unique_lock hold(mu_);
    return Lines(prefix, hold);
}

// The lock parameter shows that the caller holds mu_, which cannot be locked twice by one thread.
std::vector<std::string> PeerProcess::Lines(const std::string& prefix,
                                            std::unique_lock<std::mutex>&) const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
}

void PeerProcess::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        // With pid_ cleared, Stop skips the "quit" and the wait, and only joins the reader and
        // closes out_.
        pid_ = -1;
    }
    if (in_ >= 0) close(in_);
    in_ = -1;
    Stop();
}

void PeerProcess::Stop() {
    if (pid_ > 0) {
        Send("quit");
        if (in_ >= 0) close(in_);
        in_ = -1;
        // Its output closes when it ends; a peer that hangs is killed.
        bool ended = false;
        {
            std::unique_lock hold(mu_);
            ended = cv_.wait_for(hold, std::chrono::seconds(10), [&] { return ended_; });
        }
        if (!ended) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // The reader uses out_ until end of file, so it is joined before the descriptor is closed. A
    // second Stop finds nothing left to do.
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
    out_ = -1;
}
