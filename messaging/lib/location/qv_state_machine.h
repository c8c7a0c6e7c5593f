#pragma once
// A small state machine whose states may have a parent: an action that a
// state leaves unhandled (its callback answers false) falls back to the same
// action of its direct parent, never further up. Events are plain integers
// carrying two untyped objects; they run one at a time on the machine's own
// serial queue, each against the state current when it runs.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/dispatch.h"

class QVStateMachine;
class QVState;
using QVStatePtr = std::shared_ptr<QVState>;

class QVState : public std::enable_shared_from_this<QVState> {
  public:
    // Each answers true when it handled the call.
    using EnterBlock = std::function<bool(QVStateMachine& machine)>;
    using EventHandlerBlock = std::function<bool(QVStateMachine& machine, int64_t event,
                                                 const std::any& object, const std::any& extra)>;
    using LeaveBlock = std::function<bool(QVStateMachine& machine)>;

    static QVStatePtr stateWithName(std::string name, EnterBlock enter,
                                    EventHandlerBlock eventHandler, LeaveBlock leave);

    // Makes this state the child's parent. A child that turns out to be this
    // state or one of its ancestors is logged as a cycle; the link stays.
    void addSubState(const QVStatePtr& child);

    EnterBlock enterBlock;
    EventHandlerBlock eventHandlerBlock;
    LeaveBlock leaveBlock;
    std::string name;
    // The parent link owns the parent.
    QVStatePtr superState;
    // Registration does not fill it.
    std::weak_ptr<QVStateMachine> stateMachine;
};

class QVStateMachine : public std::enable_shared_from_this<QVStateMachine> {
  public:
    // A machine with an empty registry and a serial work queue labelled with
    // its name. `object` is kept weakly. Queued work holds the machine
    // weakly, so a machine must be owned by a shared_ptr for start and events
    // to run.
    static std::shared_ptr<QVStateMachine> initWithObject(std::weak_ptr<void> object,
                                                          std::string name);
    QVStateMachine(std::weak_ptr<void> object, std::string name);
    QVStateMachine(const QVStateMachine&) = delete;
    QVStateMachine& operator=(const QVStateMachine&) = delete;

    // False for a name already registered (the first state stays). The first
    // state registered becomes current.
    bool registerState(const QVStatePtr& state);
    // Makes the state current without running any action.
    void setInitialState(const QVStatePtr& state);
    // Runs the current state's entry action on the work queue.
    void start();
    // Handled later on the work queue against the state current then; dropped
    // when neither that state nor its parent handles it.
    void onEvent(int64_t event, std::any object = {}, std::any extra = {});

    // These run at once on the calling thread (actions call them from the
    // work queue).
    // Leaves the current state and enters `state`, which need not be
    // registered.
    void switchTo(const QVStatePtr& state);
    // Only into a child of the current state: runs its entry action (no
    // fallback) and makes it current; the current state is not left.
    bool pushToSubstate(const QVStatePtr& state);
    // Back to the parent: runs the current state's exit action (no fallback)
    // and makes the parent current without entering it. False at a state
    // without a parent.
    bool popSubstate();
    // Up to `count` pops; false at the first state without a parent, keeping
    // the pops done. A count of zero or less is true with no change.
    bool popSubstate(int64_t count);

    std::shared_ptr<void> object() const;
    void setObject(std::weak_ptr<void> object);
    // Safe to read from any thread while the work queue changes it.
    QVStatePtr currentState() const;
    void setCurrentState(QVStatePtr state);
    std::map<std::string, QVStatePtr> states() const;
    void setStates(std::map<std::string, QVStatePtr> states);
    std::shared_ptr<pf::DispatchQueue> workQueue() const;
    void setWorkQueue(std::shared_ptr<pf::DispatchQueue> queue);
    std::string name() const;
    void setName(std::string name);

  private:
    // The action of `state`, or when that is missing or answers false, the
    // parent's; the parent's answer is ignored.
    void enter(const QVStatePtr& state);
    void leave(const QVStatePtr& state);
    void handle(const QVStatePtr& state, int64_t event, const std::any& object,
                const std::any& extra);

    // Guards every field; never held while an action runs.
    mutable std::mutex mu_;
    std::weak_ptr<void> object_;
    QVStatePtr currentState_;
    std::map<std::string, QVStatePtr> states_;
    std::shared_ptr<pf::DispatchQueue> workQueue_;
    std::string name_;
};
