# Sources (paths from the root) that compile as units of their own, out of
# the batches of cmake/Pemo.cmake.
set(PEMO_BATCH_ALONE
  # Their names in an anonymous namespace are kept by a file before them in
  # their program too.
  tests/app/practice/work/work_message_test.cpp
  tests/messaging/core/commands/group_commands_test.cpp
  tests/messaging/core/net/http_transfer_test.cpp
  tests/messaging/core/net/session_test.cpp
  tests/messaging/core/requests_end_to_end_test.cpp
  tests/messaging/kit/cells/picture_rows_test.cpp
  tests/messaging/lib/public_service_test.cpp
  tests/platform/media/text_test.cpp
  # Given a definition of its own (platform/media/CMakeLists.txt).
  platform/media/resources.cpp
  # Its macro must come before any file of a batch includes OpenSSL's headers.
  messaging/lib/qv_utilities.cpp
)
