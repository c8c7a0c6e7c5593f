#pragma once
// The interfaces through which the engine answers the library. The library
// makes the object; the engine calls it on its own threads and never deletes
// it. Records and texts passed in are valid only during the call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "messaging/core/base/records.h"

// Every received message, with the number still to come in its batch.
class MessageListener {
  public:
    virtual ~MessageListener() = default;
    virtual void OnAnswer(const CMessageInfo& message, int32_t left) = 0;
};

// Connection status changes.
class ExceptionListener {
  public:
    virtual ~ExceptionListener() = default;
    virtual void OnAnswer(int32_t status, const char* text) = 0;
};

// Result of a connect: the user id on success (also with 33002), else the
// failure's text; null with 33001.
class ConnectAckListener {
  public:
    virtual ~ConnectAckListener() = default;
    virtual void OnAnswer(int32_t status, const char* text) = 0;
};

class UserInfoListener {
  public:
    virtual ~UserInfoListener() = default;
    virtual void OnAnswer(const char* userId, const char* name, const char* portraitUri) = 0;
    virtual void OnError(int32_t code) = 0;
};

// Plain acknowledgements.
class PublishAckListener {
  public:
    virtual ~PublishAckListener() = default;
    virtual void OnAnswer(int32_t status) = 0;
};

// File transfers: progress, then OnError as the completion (status 0 on
// success, with the URL after an upload or the local path after a download).
class ImageListener {
  public:
    virtual ~ImageListener() = default;
    virtual void OnAnswer(int32_t progress) = 0;
    virtual void OnError(int32_t status, const char* text) = 0;
};

class DiscussionInfoListener {
  public:
    virtual ~DiscussionInfoListener() = default;
    virtual void OnAnswer(const CDiscussionInfo& info, int32_t count) = 0;
    virtual void OnError(int32_t code) = 0;
};

// A new discussion's id, or downloaded user data.
class CreateDiscussionListener {
  public:
    virtual ~CreateDiscussionListener() = default;
    virtual void OnAnswer(const char* text) = 0;
    virtual void OnError(int32_t code) = 0;
};

// Answers that carry a value (push block status, blacklist status).
class BizAckListener {
  public:
    virtual ~BizAckListener() = default;
    virtual void OnAnswer(int32_t status, int32_t value) = 0;
};

class EnvironmentChangeNotifyListener {
  public:
    virtual ~EnvironmentChangeNotifyListener() = default;
    virtual void OnAnswer(int32_t status, const void* data) = 0;
};

// User ids joined by "\n"; null when the list is empty.
class BlacklistInfoListener {
  public:
    virtual ~BlacklistInfoListener() = default;
    virtual void OnAnswer(const char* userIds) = 0;
    virtual void OnError(int32_t code) = 0;
};

// Quiet hours: start time and span in minutes.
class PushSettingListener {
  public:
    virtual ~PushSettingListener() = default;
    virtual void OnAnswer(const char* startTime, int32_t spanMinutes) = 0;
    virtual void OnError(int32_t code) = 0;
};

class AccountListener {
  public:
    virtual ~AccountListener() = default;
    virtual void OnAnswer(const CAccountInfo* accounts, int32_t count) = 0;
    virtual void OnError(int32_t code) = 0;
};

class HistoryMessageListener {
  public:
    virtual ~HistoryMessageListener() = default;
    virtual void OnAnswer(const CMessageInfo* messages, int32_t count) = 0;
    // A request that failed or whose answer could not be read; exactly one
    // of the two is called.
    virtual void OnError(int32_t /*code*/) {}
};

// A message of the user's own that the program ended while uploading what it
// names (before any send of it took the uploaded address), handed over on the
// user's first connection afterwards: the library uploads the file again and
// sends the message with its id, or stores it failed.
class UploadAgainListener {
  public:
    virtual ~UploadAgainListener() = default;
    virtual void OnAnswer(const CMessageInfo& message) = 0;
};

// Where a message's local file goes once the store gives its id: called on
// the caller's thread inside the row's transaction, it puts the file in
// place and answers the content naming it (none: the content stays as given).
using PlaceFileForId = std::function<std::optional<std::string>(int64_t messageId)>;

class NaviDataListener {
  public:
    virtual ~NaviDataListener() = default;
    virtual void OnAnswer(const char* text) = 0;
};
