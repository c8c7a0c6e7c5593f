/*
 * Runs a state machine whose states are linked to their parents through superState. start and
 * onEvent only queue work; on the queue, enter and handle run the current state's action, falling
 * back to the parent's. Those actions move the machine on by calling switchTo, pushToSubstate or
 * popSubstate, which change the current state on the spot. Fields are read and written through
 * short locked accessors, so an action can call any method of the machine without deadlock.
 */
#include "messaging/lib/location/qv_state_machine.h"

#include <set>

#include "platform/foundation/log.h"

QVStatePtr QVState::stateWithName(std::string name, EnterBlock enter,
                                  EventHandlerBlock eventHandler, LeaveBlock leave) {
    auto state = std::make_shared<QVState>();
    state->name = std::move(name);
    state->enterBlock = std::move(enter);
    state->eventHandlerBlock = std::move(eventHandler);
    state->leaveBlock = std::move(leave);
    return state;
}

void QVState::addSubState(const QVStatePtr& child) {
    if (!child) return;
    // The link is set first and the walk then starts at this state. If A is B's parent and A is
    // added under B, the walk visits B, then A, and logs the cycle. A child added to a second
    // parent loses the first.
    child->superState = shared_from_this();
    // A chain that already loops (an earlier cycle, logged then) would never
    // end, so each state is visited once.
    std::set<const QVState*> seen;
    for (const QVState* s = this; s && seen.insert(s).second; s = s->superState.get()) {
        if (s == child.get()) {
            pf::logLine("error, cycle sbuState");
            break;
        }
    }
}

std::shared_ptr<QVStateMachine> QVStateMachine::initWithObject(std::weak_ptr<void> object,
                                                               std::string name) {
    return std::make_shared<QVStateMachine>(std::move(object), std::move(name));
}

QVStateMachine::QVStateMachine(std::weak_ptr<void> object, std::string name)
    : object_(std::move(object)), workQueue_(pf::DispatchQueue::serial(name)), name_(name) {}

bool QVStateMachine::registerState(const QVStatePtr& state) {
    if (!state) return false;
    std::lock_guard g(mu_);
    if (!states_.emplace(state->name, state).second) return false;
    // The first registration replaces a state set earlier with setInitialState, so that call
    // belongs after it.
    if (states_.size() == 1) currentState_ = state;
    return true;
}

void QVStateMachine::setInitialState(const QVStatePtr& state) {
    setCurrentState(state);
}

void QVStateMachine::start() {
    auto queue = workQueue();
    if (!queue) return;
    // On the serial queue, events posted after start run after this entry action. The state is
    // read when the block runs, not when start is called.
    queue->async([weak = weak_from_this()] {
        if (auto machine = weak.lock()) machine->enter(machine->currentState());
    });
}

void QVStateMachine::onEvent(int64_t event, std::any object, std::any extra) {
    auto queue = workQueue();
    if (!queue) return;
    queue->async(
        [weak = weak_from_this(), event, object = std::move(object), extra = std::move(extra)] {
            if (auto machine = weak.lock()) {
                // If events 1 and 2 are posted in state A and handling 1 switches to B, event 2
                // goes to B.
                machine->handle(machine->currentState(), event, object, extra);
            }
        });
}

void QVStateMachine::switchTo(const QVStatePtr& state) {
    if (!state) return;
    leave(currentState());
    // The new state becomes current before its entry action runs. If entering B calls switchTo(C),
    // B is left, C is entered and the machine stays in C; setting B afterwards would undo that.
    setCurrentState(state);
    enter(state);
}

bool QVStateMachine::pushToSubstate(const QVStatePtr& state) {
    QVStatePtr current = currentState();
    if (!state || !current || state->superState != current) return false;
    // Unlike in switchTo, the parent is still current during this action, and a state change made
    // inside it is overwritten by the next line.
    if (state->enterBlock) state->enterBlock(*this);
    setCurrentState(state);
    return true;
}

bool QVStateMachine::popSubstate() {
    QVStatePtr current = currentState();
    if (!current || !current->superState) return false;
    // The exit action runs with the child still current; the parent's entry action is not run
    // again.
    if (current->leaveBlock) current->leaveBlock(*this);
    setCurrentState(current->superState);
    return true;
}

bool QVStateMachine::popSubstate(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        // With C under B under A and C current, a count of 5 pops twice, stops at A and returns
        // false.
        if (!popSubstate()) return false;
    }
    return true;
}

// A state without an action of its own counts as not handling the call, so a
// missing action never stops the machine.
void QVStateMachine::enter(const QVStatePtr& state) {
    if (!state) return;
    // An action that answers false has still run, so the child's action comes first and the
    // parent's follows.
    if (state->enterBlock && state->enterBlock(*this)) return;
    if (state->superState && state->superState->enterBlock) state->superState->enterBlock(*this);
}

void QVStateMachine::leave(const QVStatePtr& state) {
    if (!state) return;
    // When a switch goes between two children of one parent and their actions answer false, the
    // parent's exit and entry actions both run.
    if (state->leaveBlock && state->leaveBlock(*this)) return;
    if (state->superState && state->superState->leaveBlock) state->superState->leaveBlock(*this);
}

void QVStateMachine::handle(const QVStatePtr& state, int64_t event, const std::any& object,
                            const std::any& extra) {
    if (!state) return;
    // The fallback uses the state the event started with. A handler that switches state and
    // answers false still passes the event to its old parent.
    if (state->eventHandlerBlock && state->eventHandlerBlock(*this, event, object, extra)) return;
    if (state->superState && state->superState->eventHandlerBlock) {
        state->superState->eventHandlerBlock(*this, event, object, extra);
    }
}

std::shared_ptr<void> QVStateMachine::object() const {
    std::lock_guard g(mu_);
    // Gives null once the object is gone; otherwise the result keeps it alive while the caller
    // uses it.
    return object_.lock();
}

void QVStateMachine::setObject(std::weak_ptr<void> object) {
    std::lock_guard g(mu_);
    object_ = std::move(object);
}

QVStatePtr QVStateMachine::currentState() const {
    std::lock_guard g(mu_);
    return currentState_;
}

void QVStateMachine::setCurrentState(QVStatePtr state) {
    std::lock_guard g(mu_);
    currentState_ = std::move(state);
}

std::map<std::string, QVStatePtr> QVStateMachine::states() const {
    std::lock_guard g(mu_);
    return states_;
}

void QVStateMachine::setStates(std::map<std::string, QVStatePtr> states) {
    std::lock_guard g(mu_);
    // The current state is not touched, even when the new registry lacks it.
    states_ = std::move(states);
}

std::shared_ptr<pf::DispatchQueue> QVStateMachine::workQueue() const {
    std::lock_guard g(mu_);
    return workQueue_;
}

void QVStateMachine::setWorkQueue(std::shared_ptr<pf::DispatchQueue> queue) {
    std::lock_guard g(mu_);
    // A null queue makes start and onEvent do nothing.
    workQueue_ = std::move(queue);
}

std::string QVStateMachine::name() const {
    std::lock_guard g(mu_);
    return name_;
}

void QVStateMachine::setName(std::string name) {
    std::lock_guard g(mu_);
    // The work queue keeps the label it was created with.
    name_ = std::move(name);
}
