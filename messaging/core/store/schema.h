#pragma once
// The schema of the per-user database in each of its versions: the create
// statements a version brings, the statements that refill its tables from
// their "_back" copies, and its version row.
#include <map>
#include <string>
#include <vector>

namespace store_schema {

inline constexpr const char* kCurrentVersion = "1.2000";
inline constexpr const char* kIndexKey = "QVT_MESSAGE_INDEX";
// How long a connection to the user's database waits for another's lock.
inline constexpr int kBusyTimeoutMs = 2000;

// Versions in the order a file passes through them.
const std::vector<std::string>& Versions();

// Keyed by table ("QVT_CONVERSATION", ..., "QVT_VERSION") and
// "QVT_MESSAGE_INDEX"; ordered by key. Empty entries: the version leaves
// that table alone.
using StatementMap = std::map<std::string, std::string>;

// With `newest`, the full schema of a new database.
StatementMap CreateStatements(const std::string& version, bool newest);
// Same table keys (no index); "QVT_VERSION" maps to the version row.
StatementMap CopyStatements(const std::string& version);
// Replaces the one row of QVT_VERSION; empty for an unknown version.
std::string VersionRowStatement(const std::string& version);

}  // namespace store_schema
