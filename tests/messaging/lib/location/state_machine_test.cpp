/*
 * Checks a state machine by recording which state actions run and in what order. The fixture
 * builds states whose actions append lines to one locked trace; a test drives the machine, takes
 * the trace and compares it with the expected lines. The effects of start and onEvent go through
 * the work queue, so the queue has to be drained before they are read, while switchTo,
 * pushToSubstate and popSubstate are checked right after the call. Taking the trace also empties
 * it, so a comparison covers just the steps since the previous one.
 */
#include <gtest/gtest.h>

#include <any>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/lib/location/qv_state_machine.h"
#include "platform/foundation/log.h"

namespace {

// Builds states whose actions write "<state>.<action>" lines and answer as
// told; event lines also carry the event and the two objects.
class StateMachineTest : public ::testing::Test {
  protected:
    // The three flags are what the actions return. A false answer means "not handled" and makes
    // the machine try the same action of the parent state. The lambdas capture this, so they may
    // not run after the fixture is gone.
    QVStatePtr state(const std::string& name, bool enterAnswer = true, bool eventAnswer = true,
                     bool leaveAnswer = true) {
        return QVState::stateWithName(
            name,
            [this, name, enterAnswer](QVStateMachine&) {
                write(name + ".enter");
                return enterAnswer;
            },
            [this, name, eventAnswer](QVStateMachine&, int64_t event, const std::any& object,
                                      const std::any& extra) {
                write(name + ".event" + std::to_string(event) + "(" + text(object) + "," +
                      text(extra) + ")");
                return eventAnswer;
            },
            [this, name, leaveAnswer](QVStateMachine&) {
                write(name + ".leave");
                return leaveAnswer;
            });
    }
    // Waits for the work queue to run everything queued so far.
    void flush() {
        // Looks up machine at the time of the call, so after a test has replaced the machine this
        // drains the new one's queue.
        machine->workQueue()->sync([] {});
    }
    // Swaps the lines out under the lock and leaves the trace empty, so leftovers from one step
    // cannot show up in the next comparison.
    std::vector<std::string> taken() {
        std::lock_guard g(mu_);
        std::vector<std::string> lines;
        lines.swap(trace_);
        return lines;
    }
    // Actions run from queued work as well as from direct calls in the test, hence the lock.
    void write(std::string line) {
        std::lock_guard g(mu_);
        trace_.push_back(std::move(line));
    }
    // Shows a string as it is, an empty value as "-" and another type as "?". A bare literal would
    // be held as const char* and print "?", which is why the tests wrap their objects in
    // std::string.
    static std::string text(const std::any& value) {
        if (const auto* s = std::any_cast<std::string>(&value)) return *s;
        return value.has_value() ? "?" : "-";
    }

    std::shared_ptr<QVStateMachine> machine = QVStateMachine::initWithObject({}, "test machine");

  private:
    std::mutex mu_;
    std::vector<std::string> trace_;
};

using Lines = std::vector<std::string>;

TEST_F(StateMachineTest, FirstRegisteredStateIsCurrentAndNamesAreUnique) {
    auto a = state("a");
    auto b = state("b");
    EXPECT_EQ(machine->currentState(), nullptr);
    EXPECT_TRUE(machine->registerState(a));
    EXPECT_TRUE(machine->registerState(b));
    EXPECT_EQ(machine->currentState(), a);
    // This is a second object under a taken name. It is refused, and the map still holds the first
    // "a" and has two entries.
    EXPECT_FALSE(machine->registerState(state("a")));
    EXPECT_EQ(machine->states().at("a"), a);
    EXPECT_EQ(machine->states().size(), 2u);
    EXPECT_EQ(machine->workQueue()->label(), "test machine");
    EXPECT_EQ(machine->name(), "test machine");
    EXPECT_TRUE(taken().empty()) << "registration runs no action";
}

TEST_F(StateMachineTest, StartEntersTheCurrentStateFallingBackToItsParentOnly) {
    struct Case {
        bool childEnterAnswer;
        Lines expected;
    };
    for (const Case& c :
         {Case{false, {"child.enter", "parent.enter"}}, Case{true, {"child.enter"}}}) {
        // The first registered state becomes current, so each case needs a machine of its own;
        // otherwise the first child would stay current.
        machine = QVStateMachine::initWithObject({}, "m");
        auto parent = state("parent");
        auto child = state("child", c.childEnterAnswer);
        parent->addSubState(child);
        // The parent is not registered itself. The machine reaches it through the link that
        // addSubState made.
        machine->registerState(child);
        machine->start();
        flush();
        EXPECT_EQ(taken(), c.expected);
    }
}

TEST_F(StateMachineTest, AnUnhandledEventReachesTheDirectParentWithTheSameObjects) {
    auto parent = state("parent");
    auto child = state("child", true, false);
    // The false event answer is what sends the event on to the parent.
    parent->addSubState(child);
    machine->registerState(child);
    machine->onEvent(7, std::string("obj"), std::string("more"));
    flush();
    EXPECT_EQ(taken(), (Lines{"child.event7(obj,more)", "parent.event7(obj,more)"}));

    // A parent without an event action does not pass the event further up.
    machine = QVStateMachine::initWithObject({}, "m2");
    auto grandparent = state("grandparent");
    auto silentParent = QVState::stateWithName("parent", nullptr, nullptr, nullptr);
    auto grandchild = state("grandchild", true, false);
    // Builds grandparent > silentParent > grandchild. If the search went on past the direct
    // parent, the trace would also hold a grandparent.event1 line.
    grandparent->addSubState(silentParent);
    silentParent->addSubState(grandchild);
    machine->registerState(grandchild);
    machine->onEvent(1);
    flush();
    EXPECT_EQ(taken(), (Lines{"grandchild.event1(-,-)"}));
}

TEST_F(StateMachineTest, SwitchLeavesThroughTheParentBeforeEntering) {
    auto parent = state("parent");
    // The child answers false on leaving, so the parent's leave action runs too, before the new
    // state is entered.
    auto child = state("child", true, true, false);
    auto other = state("other");
    parent->addSubState(child);
    machine->registerState(child);
    // The target was not registered, yet it becomes current. There is no flush here: the leave and
    // enter lines must be in the trace when switchTo returns.
    machine->switchTo(other);
    EXPECT_EQ(taken(), (Lines{"child.leave", "parent.leave", "other.enter"}));
    EXPECT_EQ(machine->currentState(), other);

    // Switching to the current state leaves and enters it again.
    machine->switchTo(other);
    EXPECT_EQ(taken(), (Lines{"other.leave", "other.enter"}));
}

TEST_F(StateMachineTest, PushAndPopSubstates) {
    auto top = state("top");
    auto middle = state("middle");
    auto bottom = state("bottom");
    auto stranger = state("stranger");
    top->addSubState(middle);
    middle->addSubState(bottom);
    machine->registerState(top);

    // bottom sits two levels below top, and a push goes down one level at a time. A refused push
    // keeps the current state and runs no action.
    EXPECT_FALSE(machine->pushToSubstate(bottom)) << "not a child of the current state";
    EXPECT_FALSE(machine->pushToSubstate(stranger));
    EXPECT_EQ(machine->currentState(), top);
    EXPECT_TRUE(taken().empty());

    EXPECT_TRUE(machine->pushToSubstate(middle));
    EXPECT_TRUE(machine->pushToSubstate(bottom));
    EXPECT_EQ(machine->currentState(), bottom);
    EXPECT_EQ(taken(), (Lines{"middle.enter", "bottom.enter"})) << "the parent is not left";

    // Zero or a negative count pops nothing and still reports success.
    EXPECT_TRUE(machine->popSubstate(0));
    EXPECT_TRUE(machine->popSubstate(-3));
    EXPECT_EQ(machine->currentState(), bottom);

    EXPECT_TRUE(machine->popSubstate());
    EXPECT_EQ(machine->currentState(), middle);
    EXPECT_EQ(taken(), (Lines{"bottom.leave"})) << "the parent is not entered";

    // Two pops are possible, the third finds no parent: the two stay done.
    machine->pushToSubstate(bottom);
    taken();
    EXPECT_FALSE(machine->popSubstate(3));
    EXPECT_EQ(machine->currentState(), top);
    EXPECT_EQ(taken(), (Lines{"bottom.leave", "middle.leave"}));
    // top has no parent, so even a single pop fails here.
    EXPECT_FALSE(machine->popSubstate());
}

TEST_F(StateMachineTest, EventsRunInPostingOrderAgainstTheStateCurrentAtTheirTurn) {
    auto a = state("a");
    auto b = state("b");
    // Replaces the action that state() installed, so this handler can switch states while an event
    // is being handled.
    a->eventHandlerBlock = [this, b](QVStateMachine& m, int64_t event, const std::any&,
                                     const std::any&) {
        write("a.event" + std::to_string(event));
        m.switchTo(b);
        return true;
    };
    machine->registerState(a);
    machine->start();
    machine->onEvent(1);
    // Posted before event 1 is known to have run. The receiver is chosen when the event's turn
    // comes, so after the switch made by event 1 it goes to b, not a.
    machine->onEvent(2);
    flush();
    EXPECT_EQ(taken(), (Lines{"a.enter", "a.event1", "a.leave", "b.enter", "b.event2(-,-)"}));
}

TEST_F(StateMachineTest, StatesWithoutActionsFallBackInsteadOfFailing) {
    auto parent = state("parent");
    // A missing action counts like one that answered false: enter, event and leave each go to the
    // parent.
    auto bare = QVState::stateWithName("bare", nullptr, nullptr, nullptr);
    parent->addSubState(bare);
    machine->registerState(bare);
    machine->start();
    machine->onEvent(4);
    flush();
    machine->switchTo(state("next"));
    EXPECT_EQ(taken(), (Lines{"parent.enter", "parent.event4(-,-)", "parent.leave", "next.enter"}));
}

TEST_F(StateMachineTest, ParentCyclesAreLoggedAndLinked) {
    std::vector<std::string> logged;
    std::mutex logMu;
    pf::setLogSink([&](const std::string& line) {
        std::lock_guard g(logMu);
        logged.push_back(line);
    });
    auto a = state("a");
    auto b = state("b");
    auto c = state("c");
    a->addSubState(b);
    // Closes the loop a > b > a. The link is reported but still made.
    b->addSubState(a);
    EXPECT_EQ(a->superState, b) << "the link stays";
    // A further link below a chain that already loops still ends.
    a->addSubState(c);
    b->addSubState(c);
    // The sink refers to local variables, so it must be removed before they go out of scope.
    pf::setLogSink(nullptr);
    // Four links were made but one line was logged, for the link that closed the loop.
    EXPECT_EQ(logged, (Lines{"error, cycle sbuState"}));
    // Parent links own their parents: undo the loop so nothing leaks.
    a->superState = nullptr;
}

TEST_F(StateMachineTest, QueuedWorkOfAMachineThatIsGoneDoesNothing) {
    auto a = state("a");
    machine->registerState(a);
    auto queue = machine->workQueue();
    std::weak_ptr<QVStateMachine> weak = machine;
    // Runs as a task on the queue, so the work that start and onEvent post has to wait behind it.
    // By then reset has dropped the test's own reference.
    queue->sync([&] {
        machine->start();
        machine->onEvent(3);
        machine.reset();
    });
    // Lets the posted work have its turn. flush() cannot be used, because machine is null now. The
    // expired weak pointer then shows that queued work does not keep the machine alive.
    queue->sync([] {});
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(taken().empty());
}

}  // namespace
