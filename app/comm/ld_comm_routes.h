#pragma once
// Hands the communication screens to the modules below that open them
// (the pet records open the chat and call screens).
class LDCommRoutes {
  public:
    static void install();
};
