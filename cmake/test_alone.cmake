# Test sources (paths from the root) that compile as units of their own, out
# of pemo_test's batches (cmake/Pemo.cmake): each keeps a name in an anonymous
# namespace that a file before it in its program keeps too.
set(PEMO_TEST_ALONE
  tests/app/practice/work/work_message_test.cpp
  tests/messaging/core/commands/group_commands_test.cpp
  tests/messaging/core/net/http_transfer_test.cpp
  tests/messaging/core/net/session_test.cpp
  tests/messaging/core/requests_end_to_end_test.cpp
  tests/messaging/kit/cells/picture_rows_test.cpp
  tests/messaging/lib/public_service_test.cpp
  tests/platform/media/text_test.cpp
)
