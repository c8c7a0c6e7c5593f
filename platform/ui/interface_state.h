#pragma once
// Puts the process-wide interface state back to its start: no alerts, no
// progress indicator, no edit menu or copied text, no focus or keyboard,
// default screen size and bar appearances. Screen tests call it between tests; storyboard
// registrations are kept (see Storyboard::resetAll).
namespace pf {

void resetInterfaceState();

}  // namespace pf
