#pragma once
// Media of image, voice and video messages: uploaded to the object store
// (token from the server, HTTP upload, URL from the server) and downloaded
// into the local media cache, which also keeps a copy of every upload.
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/core/commands/command.h"
#include "messaging/core/commands/thread.h"
#include "messaging/core/net/http_transfer.h"

// The cache folder of a medium: "<root>/<user>/Cache/<category>/<target>/
// <media category>/", created when missing; empty when it cannot be made.
std::string MediaCacheFolder(const std::string& cacheRoot, const std::string& userId,
                             int conversationType, const std::string& targetId, int mediaType);
// The file name a download is cached under: the URL's last path segment
// before any "?", with "%2F" standing for "/" (which the path turns into "_").
std::string DownloadFileName(const std::string& url);
// Downloads that wait for another one of the same file to finish.
size_t WaitingDownloads();

class CSendFileCommand : public CCommand, public Vessiq::IUpdownCallback {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override;
    void Finish() override;

    void OnProgress(int32_t percent) override;
    void OnResult(int32_t code, const char* text) override;
    void OnContent(int64_t, const char*) override {}

    const std::string& fileName() const { return fileName_; }
    const std::string& localPath() const { return localPath_; }

  private:
    void Report(int32_t code, const std::string& text);

    std::string cacheRoot_;
    std::string targetId_;
    int conversationType_ = 0;
    int mediaType_ = 0;
    std::string data_;
    ImageListener* listener_ = nullptr;
    std::string mimeName_;
    std::string fileName_;
    std::string localPath_;
    std::string resultText_;
    std::string token_;
    std::string url_;
    int stage_ = 0;  // 0 token, 1 upload, 2 URL
};

class CDownFileCommand : public CCommand, public Vessiq::IUpdownCallback, public CThread {
  public:
    void SetArgs(std::unique_ptr<CCommandArgs> args) override;
    void Execute() override;
    void Parse() override {}
    void Finish() override;

    void OnProgress(int32_t percent) override;
    void OnResult(int32_t code, const char* text) override;
    void OnContent(int64_t length, const char* bytes) override;

    const std::string& localPath() const { return localPath_; }

  protected:
    void Run() override;
    void OnFinished() override;

  private:
    void Report(int32_t code, const char* text);

    std::string cacheRoot_;
    std::string targetId_;
    int conversationType_ = 0;
    int mediaType_ = 0;
    std::string url_;
    std::string fileName_;
    std::string localPath_;
    bool alreadyPresent_ = false;
    bool writeFailed_ = false;
    ImageListener* listener_ = nullptr;
};
