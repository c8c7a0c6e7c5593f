#pragma once
// Small helpers the command files share.
#include <memory>

#include "messaging/core/commands/command.h"
#include "messaging/core/store/message_store.h"

namespace command_support {

// The holder as the type a command expects; null for any other.
template <class T>
T* As(const std::unique_ptr<CCommandArgs>& args) {
    return dynamic_cast<T*>(args.get());
}

// The signed-in user's store when one is open.
inline CMessageStore* OpenStore(ICommandClient* client) {
    if (client == nullptr) return nullptr;
    CMessageStore* store = client->store();
    return store != nullptr && store->IsOpen() ? store : nullptr;
}

}  // namespace command_support
