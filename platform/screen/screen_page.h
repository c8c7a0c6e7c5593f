#pragma once
// The page of the screen server: the picture of the screen, what a phone
// has beside it, and the script that turns the person's mouse and keys into
// touches.
namespace pf::detail {

extern const char* const kScreenPage;

}  // namespace pf::detail
