#include "messaging/core/commands/file_commands.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "messaging/core/commands/command_support.h"

using command_support::As;

namespace {

constexpr char kParameterErrorText[] = "Parameter error!";

// One folder level of a cache path: ids never climb out of the cache.
std::string Segment(std::string text) {
    return SafePathSegment(std::move(text));
}

bool UsableFileName(const std::string& name) {
    return !name.empty() && name != "." && name != "..";
}

std::string CachePath(const std::string& folder, std::string fileName) {
    if (folder.empty() || !UsableFileName(fileName)) return {};
    std::replace(fileName.begin(), fileName.end(), '/', '_');
    return folder + fileName;
}

// A media file name that no other upload of this process was given and no
// cached file has: the object store keeps one object per name.
std::string UniqueMediaFileName(int mediaType, const std::string& folder) {
    static std::mutex mu;
    static std::set<std::string> given;
    std::lock_guard hold(mu);
    std::string name;
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = MediaFileName(mediaType);
        if (given.count(name) == 0 && (folder.empty() || !PathExists(folder + name))) break;
    }
    given.insert(name);
    return name;
}

// Downloads in flight by the file they write: the first fetches it, those
// that come for the same file meanwhile wait for its outcome and share it, so
// no file is written twice or removed under another download.
struct SharedDownloads {
    std::mutex mu;
    std::map<std::string, std::vector<CDownFileCommand*>> waiting;
};

SharedDownloads& Downloads() {
    static auto* downloads = new SharedDownloads;  // transfer threads may outlive main
    return *downloads;
}

bool AppendTo(const std::string& path, const char* bytes, size_t length) {
    if (path.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(bytes, static_cast<std::streamsize>(length));
    return static_cast<bool>(out);
}

}  // namespace

std::string MediaCacheFolder(const std::string& cacheRoot, const std::string& userId,
                             int conversationType, const std::string& targetId, int mediaType) {
    std::string folder = cacheRoot + "/" + Segment(userId) + "/Cache/" +
                         CategoryName(conversationType) + "/" + Segment(targetId) + "/" +
                         MediaCategoryName(mediaType) + "/";
    if (!PathExists(folder) && !MakeFolders(folder.c_str(), 0777)) return {};
    return folder;
}

std::string DownloadFileName(const std::string& url) {
    std::string text = url.substr(0, url.find('?'));
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) return text;
    std::string name = text.substr(slash + 1);
    ReplaceAll(name, "%2F", "/");
    return name;
}

// ---- CSendFileCommand

void CSendFileCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CSendFileArgs>(args);
    if (a == nullptr) return;
    cacheRoot_ = a->imageCacheFolder;
    targetId_ = a->targetId;
    conversationType_ = a->conversationType;
    mediaType_ = a->mediaType;
    data_ = a->data;
    listener_ = a->listener;
    mimeName_ = ContentTypeName(mediaType_);
    std::string folder =
        MediaCacheFolder(cacheRoot_, userId_, conversationType_, targetId_, mediaType_);
    fileName_ = UniqueMediaFileName(mediaType_, folder);
    localPath_ = CachePath(folder, fileName_);
    resultText_ = localPath_;
}

void CSendFileCommand::Execute() {
    switch (stage_) {
        case 0: {
            CPayload request = NewPayload("GetFileUrlInput");
            request.SetInt("type", mediaType_);
            Query("fsTkn", "", 0, request);
            return;
        }
        case 1:
            // The transfer answers through OnProgress and OnResult; it may
            // have finished this command before UploadFile returns.
            UploadFile(token_, fileName_, data_.data(), data_.size(), mimeName_, this);
            return;
        default: {
            CPayload request = NewPayload("GetFileUrlInput");
            request.SetInt("type", mediaType_);
            request.SetString("key", fileName_);
            Query("fsUrl", "", 0, request);
            return;
        }
    }
}

void CSendFileCommand::Parse() {
    if (stage_ == 0) {
        token_ = ParseAnswer("GetUploadTokenOutput").GetString("token");
    } else if (stage_ == 2) {
        url_ = ParseAnswer("AddUnpushPeriodInput").GetString("startTime");
    }
}

void CSendFileCommand::Finish() {
    if (status_ != 0) {
        Report(status_, resultText_);
        delete this;
        return;
    }
    if (stage_ < 2) {
        ++stage_;
        answer_.clear();
        Execute();
        return;
    }
    if (url_.empty()) {
        // A success that names no file is none.
        Report(32001, resultText_);
        delete this;
        return;
    }
    resultText_ = url_;
    // The sender's copy stands in for a download later.
    AppendTo(localPath_, data_.data(), data_.size());
    Report(0, resultText_);
    delete this;
}

void CSendFileCommand::OnProgress(int32_t percent) {
    if (listener_ != nullptr) listener_->OnAnswer(percent);
}

void CSendFileCommand::OnResult(int32_t code, const char*) {
    // The transfer's thread may answer after the client has gone.
    CClientUse use(link_);
    if (!use) client_ = nullptr;
    // A transfer's text is no server time.
    status_ = code;
    Finish();
}

void CSendFileCommand::Report(int32_t code, const std::string& text) {
    if (listener_ != nullptr) listener_->OnError(code, text.c_str());
}

// ---- CDownFileCommand

void CDownFileCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CDownFileArgs>(args);
    if (a == nullptr) return;
    cacheRoot_ = a->imageCacheFolder;
    targetId_ = a->targetId;
    conversationType_ = a->conversationType;
    mediaType_ = a->mediaType;
    url_ = a->url;
    listener_ = a->listener;
    fileName_ = DownloadFileName(url_);
    if (UsableFileName(fileName_)) {
        localPath_ = CachePath(
            MediaCacheFolder(cacheRoot_, userId_, conversationType_, targetId_, mediaType_),
            fileName_);
    }
}

void CDownFileCommand::Execute() {
    alreadyPresent_ = false;
    if (Start() != 0) {
        Report(30002, "could not start the download thread");
        delete this;
    }
}

size_t WaitingDownloads() {
    SharedDownloads& downloads = Downloads();
    std::lock_guard hold(downloads.mu);
    size_t n = 0;
    for (const auto& [path, waiting] : downloads.waiting) n += waiting.size();
    return n;
}

void CDownFileCommand::Run() {
    alreadyPresent_ = false;
}

void CDownFileCommand::OnFinished() {
    if (!localPath_.empty()) {
        SharedDownloads& downloads = Downloads();
        std::lock_guard hold(downloads.mu);
        auto it = downloads.waiting.find(localPath_);
        if (it != downloads.waiting.end()) {
            // Another download writes this file: it answers this one and
            // deletes it once the lock is let go, so nothing here may touch
            // this object after the line below.
            it->second.push_back(this);
            return;
        }
        alreadyPresent_ = PathExists(localPath_);
        if (!alreadyPresent_ && UsableFileName(fileName_)) downloads.waiting[localPath_];
    }
    if (alreadyPresent_) {
        Finish();
        return;
    }
    if (!UsableFileName(fileName_)) {
        Report(33003, kParameterErrorText);
        delete this;
        return;
    }
    if (localPath_.empty()) {
        // Nothing downloaded could be kept.
        Report(30002, "cache folder could not be created");
        delete this;
        return;
    }
    // The last use of this object here: the transfer finishes it.
    DownloadFile(url_, this);
}

void CDownFileCommand::Finish() {
    Report(0, localPath_.c_str());
    delete this;
}

void CDownFileCommand::OnProgress(int32_t percent) {
    if (listener_ != nullptr) listener_->OnAnswer(percent);
}

void CDownFileCommand::OnContent(int64_t length, const char* bytes) {
    if (length <= 0 || bytes == nullptr) return;
    if (!AppendTo(localPath_, bytes, static_cast<size_t>(length))) writeFailed_ = true;
}

void CDownFileCommand::OnResult(int32_t code, const char* text) {
    if (code == 0 && writeFailed_) {
        code = 30002;
        text = "cache file could not be written";
    }
    // Only this download wrote the file, so only it may take it away.
    if (code != 0 && !localPath_.empty() && PathExists(localPath_)) unlink(localPath_.c_str());
    std::vector<CDownFileCommand*> waiting;
    {
        SharedDownloads& downloads = Downloads();
        std::lock_guard hold(downloads.mu);
        auto it = downloads.waiting.find(localPath_);
        if (it != downloads.waiting.end()) {
            waiting = std::move(it->second);
            downloads.waiting.erase(it);
        }
    }
    const std::string result = code != 0 ? (text != nullptr ? text : "") : localPath_;
    Report(code, result.c_str());
    for (CDownFileCommand* other : waiting) {
        other->Report(code, result.c_str());
        delete other;
    }
    delete this;
}

void CDownFileCommand::Report(int32_t code, const char* text) {
    if (listener_ != nullptr) listener_->OnError(code, text);
}
