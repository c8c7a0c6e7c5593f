#pragma once
// Hands the communication screens to the modules below that open them
// (the pet records open the chat and call screens) and registers the call
// screen's scene and the dial pad's transitions in the storyboard "Main".
inline constexpr const char* kLDCallScene = "callStoryboardId";

class LDCommRoutes {
  public:
    static void install();
};
