// The client facade's connection life: connect, answers, retries, time-outs,
// sign-out, the background and network changes, the device token, start-up.
#include <filesystem>

#include "messaging/lib/content/qv_message_mapper.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/application.h"
#include "platform/foundation/user_defaults.h"
#include "tests/messaging/lib/client/client_support.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Codes = Heard<int32_t>;

// The returned block keeps a reference to `codes`, so the list must outlive any answer that may
// still arrive. Tests therefore wait for the answer, or finish checking, before the list goes out
// of scope.
QVErrorBlock recordInto(Codes& codes) {
    return [&codes](int32_t code) { codes.add(code); };
}

// Starts each test with a client that has been initialised but not connected. The tests share one
// pattern: take the listener the client gave the engine, call OnAnswer on it, let the main queue
// run, then check the status, the delegates and the engine's call list. Timers move when a test
// calls advance(), so long waits cost no real time.
class ConnectionTest : public ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        client->init(std::string("app-key"));
        // Starting forgets the connection-status delegate.
        client->setQVConnectionStatusChangeDelegate(status);
        // Start-up leaves its own lines in the call list and may report a status, so both records
        // are emptied to let tests count from zero. The listeners registered during start-up can
        // still be taken after this; the status report tests depend on that.
        core.clearCalls();
        status->heard.clear();
    }

    // True once a connect with `token` went out after the reconnect delay.
    bool connectWent(const std::string& token, size_t before) {
        // A reconnect sends its connect 0.1 s after the status turns to 10, so time has to move
        // first. The wait that follows compares with `before` because earlier connects with the
        // same token stay in the list. Matching is by prefix: "connect|" counts connects with any
        // token but not the "disconnect|4" of a sign-out.
        advance(std::chrono::milliseconds(100));
        return pf::test::pumpUntil([&] { return core.count("connect|" + token) > before; });
    }

    // Lets the reconnect queue's delayed connect run and answers it.
    ConnectAckListener* nextConnect(const std::string& token) {
        advance(std::chrono::milliseconds(100));
        ConnectAckListener* ack = nullptr;
        // The lambda assigns `ack` on each try, so the wait ends as soon as a listener turns up.
        // After ten seconds without one the result is null, which callers must expect before they
        // answer.
        pf::test::pumpUntil(
            [&] { return (ack = core.take<ConnectAckListener>("connect|" + token)); },
            std::chrono::seconds(10), "a connect");
        return ack;
    }
};

TEST_F(ConnectionTest, StatusIsNotConnectedBeforeAnyConnect) {
    EXPECT_EQ(client->getConnectionStatus(), QVConnectionStatus_Unconnected);
}

TEST_F(ConnectionTest, BadTokensAreRefusedAtOnce) {
    const std::vector<std::optional<std::string>> bad = {
        std::nullopt,
        std::string(),
        std::string(" tok"),
        std::string("tok\n"),
        std::string("\ttok"),
        std::string("tok\xE3\x80\x80"),  // ideographic space
        std::string("\xC2\xA0tok"),
    };
    // The list covers a missing token, an empty one, and white space at either end, including
    // characters that take several bytes in UTF-8. An old token is set before each try so that the
    // final check shows the refusal clears it. Nothing pumps the main queue here: the error and
    // the status have to arrive within the call itself.
    for (const auto& token : bad) {
        SCOPED_TRACE(token.value_or("(null)"));
        client->setCurrentToken(std::string("old"));
        status->heard.clear();
        Codes errors;
        client->connectWithToken(token, nullptr, recordInto(errors), nullptr);
        EXPECT_THAT(errors.all(), ElementsAre(-1000));
        EXPECT_THAT(status->heard.all(), ElementsAre(11));
        EXPECT_EQ(client->getConnectionStatus(), 11);
        EXPECT_EQ(client->currentToken(), std::nullopt);
    }
    EXPECT_EQ(core.count("connect|"), 0u);
    // A blank inside a token is no reason to refuse it.
    client->connectWithToken(std::string("to k"), nullptr, nullptr, nullptr);
    EXPECT_EQ(core.count("connect|to k"), 1u);
}

TEST_F(ConnectionTest, AcceptedConnectSucceedsWithTheUserId) {
    Heard<std::string> users;
    client->connectWithToken(
        std::string("tok"), [&](const std::string& user) { users.add(user); }, nullptr, nullptr);
    // The status is 10 as soon as the call returns, and the delegate hears 10 twice for a first
    // connect. Other tests rely on this count when they skip the first two entries. The watch
    // delegate is told of the final 0 but of neither 10.
    EXPECT_EQ(client->getConnectionStatus(), 10);
    EXPECT_THAT(status->heard.all(), ElementsAre(10, 10));
    EXPECT_EQ(client->currentToken(), "tok");
    ASSERT_EQ(core.count("device_info|Apple|"), 1u);
    EXPECT_EQ(core.count("connect|tok"), 1u);

    // With code 0 the answer's text is the user id, which goes to the success block and becomes
    // the current user; with a failure code the tests pass a message there instead.
    core.take<ConnectAckListener>("connect|tok")->OnAnswer(0, "u1");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return users.size() == 1; }));
    EXPECT_THAT(users.all(), ElementsAre("u1"));
    EXPECT_EQ(client->getConnectionStatus(), 0);
    EXPECT_THAT(status->heard.all(), ElementsAre(10, 10, 0));
    ASSERT_NE(client->currentUserInfo(), nullptr);
    EXPECT_EQ(client->currentUserInfo()->userId, "u1");
    EXPECT_THAT(watch->heard.all(), ElementsAre("status 0"));
}

TEST_F(ConnectionTest, TheSameTokenAgainIsRefusedWithoutASecondConnect) {
    connectAs("tok", "u1");
    status->heard.clear();
    LogCapture log;
    Codes errors;
    // The refusal comes within the call. The delegate hears a 10 although the client remains
    // connected with status 0, so what the delegate last heard and what getConnectionStatus()
    // returns differ at this point.
    client->connectWithToken(std::string("tok"), nullptr, recordInto(errors), nullptr);
    EXPECT_THAT(errors.all(), ElementsAre(-1000));
    EXPECT_THAT(status->heard.all(), ElementsAre(10));
    EXPECT_EQ(client->getConnectionStatus(), 0);
    EXPECT_EQ(core.count("connect|"), 1u);
    EXPECT_TRUE(log.has("Warning: 不要用同一个token多次connect，sdk会自动做好重连工作！！！"));
}

TEST_F(ConnectionTest, AnotherTokenWhileConnectingIsRefusedLater) {
    client->connectWithToken(std::string("a"), nullptr, nullptr, nullptr);
    LogCapture log;
    Codes errors;
    client->connectWithToken(std::string("b"), nullptr, recordInto(errors), nullptr);
    EXPECT_TRUE(log.has("Warning: connect只能调用一次，仅当token无效时才会再次调用connect。"));
    // Unlike the refusal of a repeated token, this error is delivered later, so the main queue has
    // to run before it can be seen. The connect under way is untouched: its token stays current
    // and the engine gets no second connect.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() == 1; }));
    EXPECT_THAT(errors.all(), ElementsAre(-1000));
    EXPECT_EQ(core.count("connect|"), 1u);
    EXPECT_EQ(client->currentToken(), "a");
}

TEST_F(ConnectionTest, FailedConnectAnswers) {
    struct Case {
        int32_t code;
        bool tokenIncorrectGiven;
        std::vector<int32_t> errors;
        std::vector<int32_t> told;  // after the connect's own two 10s
        int tokenIncorrect;
        bool tokenKept;
        int retries;
    };
    // Three outcomes are told apart. 31004 drops the token and schedules no retry; if the caller
    // gave a token-incorrect block, that block runs in place of both the error block and the
    // status notice. 30005, 30002 and 31000 keep the token and count one retry. 31001 and 33002
    // keep the token but do not retry. For 30002 the delegate hears 10, 10, 11 in all.
    const std::vector<Case> cases = {
        {31004, false, {31004}, {31004}, 0, false, 0}, {31004, true, {}, {}, 1, false, 0},
        {30005, false, {30005}, {11}, 0, true, 1},     {30002, false, {30002}, {11}, 0, true, 1},
        {31000, false, {31000}, {11}, 0, true, 1},     {31001, false, {31001}, {11}, 0, true, 0},
        {33002, false, {33002}, {11}, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // All cases run on one client, so the retry count, status and token of the case before
        // must go. A token left over could make the next connect count as a repeat, and a status
        // of 10 would have it refused as already connecting.
        client->stopRetry();
        client->setConnectionStatus(11);
        client->setCurrentToken(std::nullopt);
        status->heard.clear();
        Codes errors;
        std::atomic<int> incorrect{0};
        client->connectWithToken(
            std::string("t") + std::to_string(c.code), nullptr, recordInto(errors),
            c.tokenIncorrectGiven ? QVTokenIncorrectBlock([&] { ++incorrect; }) : nullptr);
        core.take<ConnectAckListener>("connect|t" + std::to_string(c.code))
            ->OnAnswer(c.code, "text");
        ASSERT_TRUE(pf::test::pumpUntil([&] {
            return errors.size() == c.errors.size() && incorrect == c.tokenIncorrect &&
                   status->heard.size() == 2 + c.told.size();
        }));
        // The wait above ends as soon as the expected numbers are reached. Draining the queue once
        // more lets a surplus notice arrive, so that the exact comparisons below would catch it.
        pf::drainMainQueue();
        EXPECT_EQ(errors.all(), c.errors);
        std::vector<int32_t> told = status->heard.all();
        EXPECT_EQ(std::vector<int32_t>(told.begin() + 2, told.end()), c.told);
        EXPECT_EQ(client->getConnectionStatus(), 11);
        EXPECT_EQ(client->currentToken().has_value(), c.tokenKept);
        EXPECT_EQ(client->retryCount(), c.retries);
    }
}

// The engine may answer a connect after the user has signed out. A failure reaches the caller with
// its own code, 30002 in and 30002 out. A success can no longer count, so the caller's error block
// gets 30001 and its success block stays silent. In both cases the status stays 12, no user is
// set, no delegate hears anything and no retry starts.
TEST_F(ConnectionTest, AnAnswerAfterSignOutReachesOnlyItsCallerAndTheStatusStaysSignedOut) {
    struct Case {
        const char* name;
        int32_t code;
        const char* text;
        int32_t heard;
    } cases[] = {{"failure", 30002, "late", 30002}, {"success", 0, "u1", 30001}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Codes errors;
        std::atomic<int> successes{0};
        const std::string token = "tok" + std::to_string(++n);
        client->connectWithToken(
            token, [&](const std::string&) { ++successes; }, recordInto(errors), nullptr);
        // The listener is taken before the sign-out and answered after it, which makes the answer
        // late without relying on timing.
        auto* ack = core.take<ConnectAckListener>("connect|" + token);
        client->logout();
        status->heard.clear();
        ack->OnAnswer(c.code, c.text);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() == 1; }));
        EXPECT_THAT(errors.all(), ElementsAre(c.heard));
        EXPECT_EQ(successes, 0);
        EXPECT_EQ(client->getConnectionStatus(), 12);
        EXPECT_EQ(client->currentUserInfo(), nullptr);
        EXPECT_THAT(status->heard.all(), IsEmpty());
        EXPECT_THAT(watch->heard.all(), IsEmpty());
        EXPECT_EQ(client->retryCount(), 0);
    }
}

TEST_F(ConnectionTest, ConnectSignOutConnectEachCallerHearsItsOwnOutcome) {
    Heard<std::string> first, second;
    client->connectWithToken(
        std::string("tok-a"), [&](const std::string& u) { first.add("ok " + u); },
        [&](int32_t code) { first.add("error " + std::to_string(code)); }, nullptr);
    // Two connects are open at once from here on, each with its own listener and blocks. The
    // second is answered first, so when the first answer arrives the client already belongs to
    // "ub". A 31004 would normally clear the token; here it may do no more than inform the first
    // caller.
    auto* lateA = core.take<ConnectAckListener>("connect|tok-a");
    client->logout();
    client->connectWithToken(
        std::string("tok-b"), [&](const std::string& u) { second.add("ok " + u); },
        [&](int32_t code) { second.add("error " + std::to_string(code)); }, nullptr);
    auto* ackB = core.take<ConnectAckListener>("connect|tok-b");
    ackB->OnAnswer(0, "ub");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return second.size() == 1; }));
    // The first connect's answer comes after all that, a failure of its own.
    lateA->OnAnswer(31004, "token incorrect");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return first.size() == 1; }));
    pf::drainMainQueue();
    EXPECT_THAT(first.all(), ElementsAre("error 31004"));
    EXPECT_THAT(second.all(), ElementsAre("ok ub"));
    EXPECT_EQ(client->getConnectionStatus(), 0);
    EXPECT_EQ(client->currentToken(), "tok-b") << "a stale refusal clears no token";
    EXPECT_EQ(client->currentUserInfo()->userId, "ub");
}

TEST_F(ConnectionTest, SuccessForTheSameUserKeepsTheUserInfo) {
    // The engine's answer carries an id but no name. If the id equals that of the stored user, the
    // stored object with its name is kept, giving "Una". For a different id a fresh user without a
    // name takes its place. The info is set again after the logout because signing out forgets the
    // user.
    client->setCurrentUserInfo(QVUserInfo::initWithUserId("u1", "Una", "http://p/u1.png"));
    connectAs("tok", "u1");
    EXPECT_EQ(client->currentUserInfo()->storedName(), "Una");
    client->logout();
    client->setCurrentUserInfo(QVUserInfo::initWithUserId("u1", "Una", std::nullopt));
    connectAs("tok2", "u2");
    EXPECT_EQ(client->currentUserInfo()->userId, "u2");
    EXPECT_EQ(client->currentUserInfo()->storedName(), std::nullopt);
}

TEST_F(ConnectionTest, SignOutSendsItsReasonAndForgetsTheUser) {
    // The number after "disconnect|" tells the engine how the client left: disconnect(true) sends
    // 2, disconnect(false) and logout() send 4, and disconnect() without an argument acts like
    // true. Locally all four end alike, with status 12, no token and no user, and the delegate is
    // not told.
    const std::vector<std::pair<std::function<void(QVIMClient&)>, std::string>> cases = {
        {[](QVIMClient& c) { c.disconnect(true); }, "disconnect|2"},
        {[](QVIMClient& c) { c.disconnect(false); }, "disconnect|4"},
        {[](QVIMClient& c) { c.disconnect(); }, "disconnect|2"},
        {[](QVIMClient& c) { c.logout(); }, "disconnect|4"},
    };
    int n = 0;
    for (const auto& [signOut, line] : cases) {
        SCOPED_TRACE(line);
        connectAs("tok" + std::to_string(++n), "u1");
        status->heard.clear();
        core.clearCalls();
        signOut(*client);
        EXPECT_THAT(core.calls(), ElementsAre(line));
        EXPECT_EQ(client->getConnectionStatus(), 12);
        EXPECT_EQ(client->currentToken(), std::nullopt);
        EXPECT_EQ(client->currentUserInfo(), nullptr);
        EXPECT_THAT(status->heard.all(), IsEmpty());
    }
}

TEST_F(ConnectionTest, ReconnectDoesNothingWhileConnectingSignedOutOrElsewhere) {
    client->setCurrentToken(std::string("tok"));
    // A token is present, so the status alone holds the reconnect back. The one-second advance
    // goes well past the 0.1 s delay, which shows that no connect was merely postponed. The
    // caller's error block is not called either.
    for (int32_t s : {6, 10, 12}) {
        SCOPED_TRACE(s);
        client->setConnectionStatus(s);
        Codes errors;
        client->reconnect(nullptr, recordInto(errors));
        advance(std::chrono::seconds(1));
        EXPECT_EQ(client->getConnectionStatus(), s);
        EXPECT_EQ(errors.size(), 0u);
    }
    EXPECT_EQ(core.count("connect|"), 0u);
    EXPECT_THAT(status->heard.all(), IsEmpty());
}

// Signed out and in again within the reconnect's 0.1 s: the new connect is
// the one made and answered, the reconnect goes nowhere.
TEST_F(ConnectionTest, AReconnectOvertakenBySignOutAndANewConnectIsDropped) {
    client->setCurrentToken(std::string("old"));
    client->setConnectionStatus(QVConnectionStatus_Unconnected);
    client->reconnect(nullptr, nullptr);
    client->logout();
    Codes errors;
    Heard<std::string> connected;
    client->connectWithToken(
        std::string("new"), [&](const std::string& id) { connected.add(id); }, recordInto(errors),
        nullptr);
    // This is the moment the dropped reconnect would have sent its connect. If it still acted, it
    // would show as a second connect in the final count or disturb the new caller's answer.
    advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return core.count("connect|new") == 1; }));
    core.take<ConnectAckListener>("connect|new")->OnAnswer(0, "doctor");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return connected.size() == 1; }));
    EXPECT_EQ(client->getConnectionStatus(), QVConnectionStatus_Connected);
    EXPECT_EQ(errors.size(), 0u);
    EXPECT_EQ(core.count("connect|"), 1u);
}

TEST_F(ConnectionTest, ReconnectWithoutATokenReportsTokenIncorrect) {
    Codes errors;
    client->reconnect(nullptr, recordInto(errors));
    // The status goes to 10 and back to 11 within the call, since the absent token is noticed
    // before any connect is made. The error 31004 follows through the main queue, which is why it
    // needs a wait.
    EXPECT_THAT(status->heard.all(), ElementsAre(10, 11));
    EXPECT_EQ(client->getConnectionStatus(), 11);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() == 1; }));
    EXPECT_THAT(errors.all(), ElementsAre(31004));
}

TEST_F(ConnectionTest, RetriesFollowTheScheduleAndStopAfterSix) {
    client->connectWithToken(std::string("tok"), nullptr, nullptr, nullptr);
    core.take<ConnectAckListener>("connect|tok")->OnAnswer(30002, "down");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return client->retryCount() == 1; }));

    const std::vector<int> delays = {1, 5, 10, 30, 60, 180};
    // Each failure schedules the next attempt, with the delay counted from that failure. In the
    // first round the status is still 11 after 990 ms, turns to 10 at 1 s, and the connect leaves
    // at 1.1 s. The failure answered there starts the 5 s delay of the second round.
    for (size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(i);
        // Nothing before its time...
        advance(std::chrono::seconds(delays[i]) - std::chrono::milliseconds(10));
        EXPECT_EQ(client->getConnectionStatus(), 11);
        // ...then a reconnect, whose connect goes out 0.1 s later.
        advance(std::chrono::milliseconds(10));
        EXPECT_EQ(client->getConnectionStatus(), 10);
        auto* ack = nextConnect("tok");
        ASSERT_NE(ack, nullptr);
        ack->OnAnswer(30002, "down");
        ASSERT_TRUE(pf::test::pumpUntil([&] { return client->getConnectionStatus() == 11; }));
    }
    // The sixth failure schedules no seventh attempt.
    EXPECT_EQ(client->retryCount(), 6);
    // 400 s is more than twice the longest delay, so an attempt still scheduled would have fired.
    // The seven connects are the first one plus six retries.
    advance(std::chrono::seconds(400));
    EXPECT_EQ(core.count("connect|"), 7u);
    EXPECT_EQ(client->getConnectionStatus(), 11);

    // Until something stops the retry: then they start over.
    client->stopRetry();
    client->startRetry();
    EXPECT_EQ(client->retryCount(), 1);
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(connectWent("tok", 7));
}

TEST_F(ConnectionTest, AConnectWithoutAnswerTimesOutAndRetries) {
    client->setCurrentToken(std::string("tok"));
    client->reconnect(nullptr, nullptr);
    ASSERT_TRUE(connectWent("tok", 0));
    advance(std::chrono::seconds(119));
    EXPECT_EQ(client->getConnectionStatus(), 10);
    status->heard.clear();
    advance(std::chrono::seconds(1));
    // The time-out comes 120 s after the connect went out: at 119 s the status is still 10. It
    // sets -1 without telling the delegate and counts as a failure, so the first retry follows one
    // second later.
    EXPECT_EQ(client->getConnectionStatus(), -1);
    EXPECT_THAT(status->heard.all(), IsEmpty());
    EXPECT_EQ(client->retryCount(), 1);
    // The retry reconnects from -1.
    advance(std::chrono::seconds(1));
    EXPECT_EQ(client->getConnectionStatus(), 10);
    EXPECT_TRUE(connectWent("tok", 1));
}

TEST_F(ConnectionTest, AnAnswerStopsTheConnectTimer) {
    client->setCurrentToken(std::string("tok"));
    client->reconnect(nullptr, nullptr);
    nextConnect("tok")->OnAnswer(0, "u1");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return client->getConnectionStatus() == 0; }));
    // The time-out would strike at 120 s, so 200 s without a change shows that the answer
    // cancelled it. Otherwise a connected client would fall to -1 and begin to retry.
    advance(std::chrono::seconds(200));
    EXPECT_EQ(client->getConnectionStatus(), 0);
    EXPECT_EQ(client->retryCount(), 0);
}

TEST_F(ConnectionTest, NoRetryInTheBackgroundOrWithoutToken) {
    // startRetry() needs both a token and the application in the foreground. If either is absent
    // it returns without raising the count, so a refused start uses up none of the six attempts.
    client->setCurrentToken(std::nullopt);
    client->startRetry();
    EXPECT_EQ(client->retryCount(), 0);

    client->setCurrentToken(std::string("tok"));
    pf::Application::shared().enterBackground();
    pf::drainMainQueue();
    EXPECT_EQ(client->sdkRunningMode(), 0u);
    client->startRetry();
    EXPECT_EQ(client->retryCount(), 0);

    pf::Application::shared().enterForeground();
    pf::drainMainQueue();
    // Clears whatever the return to the foreground may have begun, so that the count of 1 below
    // belongs to the startRetry() that follows.
    client->stopRetry();
    client->startRetry();
    EXPECT_EQ(client->retryCount(), 1);
}

TEST_F(ConnectionTest, ShortBackgroundKeepsAConnectedClient) {
    connectAs("tok", "u1");
    core.clearCalls();
    pf::Application::shared().enterBackground();
    pf::drainMainQueue();
    EXPECT_EQ(core.count("env|102|"), 1u);
    EXPECT_GE(pf::Application::shared().backgroundTaskCount(), 1u);

    // 60 s is half of the 120 s after which the client suspends itself. The later advance of 200 s
    // passes that limit in the foreground, which shows that the return cancelled the timer: there
    // is no 107 notice, no suspension and no new connect.
    advance(std::chrono::seconds(60));
    pf::Application::shared().enterForeground();
    pf::drainMainQueue();
    EXPECT_EQ(core.count("env|103|"), 1u);
    EXPECT_EQ(pf::Application::shared().backgroundTaskCount(), 0u);
    advance(std::chrono::seconds(200));
    EXPECT_EQ(client->getConnectionStatus(), 0);
    EXPECT_FALSE(client->suspended());
    EXPECT_EQ(core.count("connect|"), 0u);
    EXPECT_EQ(core.count("env|107|"), 0u);
}

TEST_F(ConnectionTest, LongBackgroundSuspendsAndTheReturnReconnects) {
    connectAs("tok", "u1");
    core.clearCalls();
    status->heard.clear();
    pf::Application::shared().enterBackground();
    pf::drainMainQueue();
    // At 120 s the engine gets the 107 notice and the client counts as unconnected, but the
    // delegate is not told. The background task is held for one more second, so it outlasts the
    // suspension itself.
    advance(std::chrono::seconds(120));
    EXPECT_EQ(core.count("env|107|"), 1u);
    EXPECT_TRUE(client->suspended());
    EXPECT_EQ(client->getConnectionStatus(), 11);
    EXPECT_THAT(status->heard.all(), IsEmpty());
    EXPECT_GE(pf::Application::shared().backgroundTaskCount(), 1u);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(pf::Application::shared().backgroundTaskCount(), 0u);

    // Reports made while suspended change nothing.
    core.take<ExceptionListener>("set_exception_listener")->OnAnswer(30011, "lost");
    pf::drainMainQueue();
    EXPECT_EQ(client->retryCount(), 0);
    EXPECT_EQ(client->getConnectionStatus(), 11);

    pf::Application::shared().enterForeground();
    pf::drainMainQueue();
    EXPECT_FALSE(client->suspended());
    EXPECT_EQ(client->getConnectionStatus(), 10);
    EXPECT_TRUE(connectWent("tok", 0));
}

TEST_F(ConnectionTest, LongBackgroundLeavesASignedOutClientAlone) {
    connectAs("tok", "u1");
    client->logout();
    pf::Application::shared().enterBackground();
    pf::drainMainQueue();
    // 121 s covers both the suspension limit and the second until the background task ends. A
    // signed-out client must keep its 12 throughout: if it became 11, the return to the foreground
    // could sign the user in again. The single connect counted at the end is the one from
    // connectAs.
    advance(std::chrono::seconds(121));
    EXPECT_EQ(client->getConnectionStatus(), 12);
    pf::Application::shared().enterForeground();
    pf::drainMainQueue();
    advance(std::chrono::seconds(1));
    EXPECT_EQ(client->getConnectionStatus(), 12);
    EXPECT_EQ(core.count("connect|"), 1u);
}

TEST_F(ConnectionTest, TheSystemEndingTheBackgroundTaskIsFine) {
    pf::Application::shared().enterBackground();
    pf::drainMainQueue();
    // The system may end the task before the client does. The later advance and the return to the
    // foreground run through the client's own ending of the task, which must cope with its being
    // gone already.
    pf::Application::shared().expireBackgroundTasks();
    pf::drainMainQueue();
    EXPECT_EQ(pf::Application::shared().backgroundTaskCount(), 0u);
    advance(std::chrono::seconds(121));
    pf::Application::shared().enterForeground();
    pf::drainMainQueue();
    EXPECT_EQ(pf::Application::shared().backgroundTaskCount(), 0u);
}

TEST_F(ConnectionTest, ANetworkChangeReconnectsASignedInClient) {
    connectAs("tok", "u1");
    status->heard.clear();
    pf::Reachability::setNetworkStatus(pf::ReachableViaWWAN);
    pf::drainMainQueue();
    EXPECT_EQ(client->getCurrentNetworkStatus(), pf::ReachableViaWWAN);
    // The delegate first hears the kind of network, 4 for ReachableViaWWAN, and then 10 because a
    // client with a token reconnects. The 4 is a notice and does not stay as the connection
    // status.
    EXPECT_THAT(status->heard.all(), ElementsAre(4, 10));
    EXPECT_EQ(client->getConnectionStatus(), 10);
    EXPECT_TRUE(connectWent("tok", 1));

    // Losing the network tells the delegate but does not reconnect.
    status->heard.clear();
    // The reconnect above was left unanswered at 10. Setting 0 by hand makes this a connected
    // client that loses its network: the delegate hears 1, while the status itself becomes 11.
    client->setConnectionStatus(0);
    pf::Reachability::setNetworkStatus(pf::NotReachable);
    pf::drainMainQueue();
    EXPECT_THAT(status->heard.all(), ElementsAre(1));
    EXPECT_EQ(client->getConnectionStatus(), 11);
}

TEST_F(ConnectionTest, ANetworkChangeLeavesASignedOutClientSignedOut) {
    connectAs("tok", "u1");
    client->logout();
    status->heard.clear();
    pf::Reachability::setNetworkStatus(pf::ReachableViaWWANNeedsConnection);
    pf::drainMainQueue();
    EXPECT_THAT(status->heard.all(), ElementsAre(3));
    EXPECT_EQ(client->getConnectionStatus(), 12);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(core.count("connect|"), 1u);
}

TEST_F(ConnectionTest, OnlyTheClientsOwnMonitorCounts) {
    // Another monitor in the program changes nothing here.
    auto other = pf::Reachability::reachabilityForInternetConnection();
    other->startNotifier();
    pf::Reachability::setNetworkStatus(pf::ReachableViaWWAN);
    pf::drainMainQueue();
    // One network change gives exactly this sequence for a client without a token: 4 for the
    // network, 10 as the reconnect begins, 11 when it finds no token. Reacting to the other
    // monitor's notice as well would add to it.
    EXPECT_THAT(status->heard.all(), ElementsAre(4, 10, 11));

    LogCapture log;
    pf::Notification strange;
    strange.name = kQVNetworkReachabilityChangedNotification;
    strange.object = std::string("not a monitor");
    client->networkChanged(strange);
    EXPECT_TRUE(log.has("Error unknown reachabily obj"));
    EXPECT_THAT(status->heard.all(), ElementsAre(4, 10, 11));
}

TEST_F(ConnectionTest, StatusReports) {
    auto* reports = core.take<ExceptionListener>("set_exception_listener");
    ASSERT_NE(reports, nullptr);
    struct Case {
        int32_t before;
        int32_t code;
        int32_t after;
        std::vector<int32_t> told;
        int retries;
        std::vector<std::string> watched;
    };
    // A report's effect depends on the status before it. 30013 takes a connected client from 0 to
    // -1 and counts a retry, but leaves a signed-out 12 as it is. 30011 at 10 or 6 counts a retry
    // without changing the status. The status delegate hears changes, and also the 0 repeated by
    // 33005; the watch delegate hears the resulting status in each case except the one that stays
    // at 10.
    const std::vector<Case> cases = {
        {0, 33005, 0, {0}, 0, {"status 0"}},   {10, 30011, 10, {}, 1, {}},
        {12, 30013, 12, {}, 0, {"status 12"}}, {0, 30013, -1, {-1}, 1, {"status -1"}},
        {0, 31010, 6, {6}, 0, {"status 6"}},   {6, 30011, 6, {}, 1, {"status 6"}},
        {6, 0, 6, {}, 0, {"status 6"}},        {0, 30004, -1, {-1}, 0, {"status -1"}},
        {11, 2003, 8, {8}, 0, {"status 8"}},   {11, 10004, 0, {0}, 0, {"status 0"}},
    };
    // startRetry() counts nothing without a token, so the retry numbers in the table depend on
    // this one.
    client->setCurrentToken(std::string("tok"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.code));
        client->stopRetry();
        client->startRetry();  // a retry the report may stop
        client->stopRetry();
        client->setConnectionStatus(c.before);
        status->heard.clear();
        watch->heard.clear();
        reports->OnAnswer(c.code, "text");
        pf::drainMainQueue();
        EXPECT_EQ(client->getConnectionStatus(), c.after);
        EXPECT_EQ(status->heard.all(), c.told);
        EXPECT_EQ(client->retryCount(), c.retries);
        EXPECT_EQ(watch->heard.all(), c.watched);
    }
}

TEST_F(ConnectionTest, AStatusReportStopsAPendingRetry) {
    client->setCurrentToken(std::string("tok"));
    client->setConnectionStatus(0);
    client->startRetry();
    ASSERT_EQ(client->retryCount(), 1);
    // 33005 leaves the client connected, so the retry due after one second has lost its purpose.
    // Advancing two seconds shows that the timer itself was stopped and not just the count reset.
    core.take<ExceptionListener>("set_exception_listener")->OnAnswer(33005, "");
    pf::drainMainQueue();
    EXPECT_EQ(client->retryCount(), 0);
    advance(std::chrono::seconds(2));
    EXPECT_EQ(core.count("connect|"), 0u);
}

TEST_F(ConnectionTest, TheSameDeviceTokenTwiceOnlyReachesTheEngine) {
    client->setDeviceToken(std::string("abc123"));
    EXPECT_EQ(client->deviceId(), "abc123");
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("qvDeviceToken"), "abc123");
    core.clearCalls();
    client->setDeviceToken(std::string("abc123"));
    // The engine is handed the token again even though it has not changed; no sign-out or connect
    // goes with it.
    EXPECT_THAT(core.calls(), ElementsAre("device_token|abc123"));
}

TEST_F(ConnectionTest, ANewDeviceTokenWhileConnectedSignsInAgain) {
    connectAs("tok", "u1");
    core.clearCalls();
    client->setDeviceToken(std::string("fresh"));
    // The engine is signed out with reason 4, as in logout(), but the client keeps its token and
    // goes to 11 instead of 12, because a status of 12 would block the reconnect. That reconnect
    // starts after 300 ms, and its connect leaves 0.1 s later, 400 ms after the new device token
    // was set.
    EXPECT_THAT(core.calls(), ElementsAre("device_token|fresh", "disconnect|4"));
    EXPECT_EQ(client->currentToken(), "tok");
    EXPECT_EQ(client->getConnectionStatus(), 11);
    advance(std::chrono::milliseconds(299));
    EXPECT_EQ(client->getConnectionStatus(), 11);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(client->getConnectionStatus(), 10);
    EXPECT_TRUE(connectWent("tok", 0));
}

TEST_F(ConnectionTest, ADeviceTokenWhileSignedOutIsOnlyKept) {
    connectAs("tok", "u1");
    client->logout();
    core.clearCalls();
    client->setDeviceToken(std::string("fresh"));
    EXPECT_THAT(core.calls(), ElementsAre("device_token|fresh"));
    EXPECT_EQ(client->getConnectionStatus(), 12);
    EXPECT_EQ(client->deviceId(), "fresh");
}

TEST_F(ConnectionTest, BadlyFormedDeviceTokensAreLoggedAndStillUsed) {
    LogCapture log;
    client->setConnectionStatus(12);
    client->setDeviceToken(std::string("<ab cd>"));
    EXPECT_TRUE(log.has("deviceToken格式错误，参考demo的获取deviceToken的处理！"));
    EXPECT_EQ(client->deviceId(), "<ab cd>");
    client->setDeviceToken(std::nullopt);
    EXPECT_TRUE(log.has("deviceToken类型错误，参考demo的获取deviceToken的处理！"));
    // A missing token goes to the engine as an empty one, while the client's own deviceId keeps
    // its earlier value. A malformed token, by contrast, is logged and then stored unchanged.
    EXPECT_EQ(core.calls("device_token|").back(), "device_token|");
    EXPECT_EQ(client->deviceId(), "<ab cd>");
}

TEST_F(ConnectionTest, EnvironmentNoticesAnswerTheLatestCompletion) {
    Heard<std::string> first, second;
    client->setEnviromentChangedListener(5, std::string("att"),
                                         [&](int32_t code, const std::optional<std::string>& t) {
                                             first.add(std::to_string(code) + t.value_or("-"));
                                         });
    client->setEnviromentChangedListener(6, std::nullopt,
                                         [&](int32_t code, const std::optional<std::string>& t) {
                                             second.add(std::to_string(code) + t.value_or("-"));
                                         });
    EXPECT_THAT(core.calls("env|"), ElementsAre("env|5|att", "env|6|(null)"));
    // The client holds one completion at a time, and the second call replaced the first. An answer
    // on the listener of the first call therefore reaches the second completion. The null text
    // arrives as an empty optional, recorded as "0-".
    auto* listener = core.take<EnvironmentChangeNotifyListener>("env|5");
    listener->OnAnswer(0, nullptr);
    listener->OnAnswer(0, "again");  // the completion was let go
    EXPECT_THAT(first.all(), IsEmpty());
    EXPECT_THAT(second.all(), ElementsAre("0-"));
}

TEST_F(ConnectionTest, SettingDelegatesTwiceWarnsOnlyWithTheKit) {
    LogCapture log;
    auto other = std::make_shared<StatusRecorder>();
    client->setQVConnectionStatusChangeDelegate(other);
    client->setReceiveMessageDelegate(std::make_shared<ReceiveRecorder>(), {});
    EXPECT_THAT(log.lines.all(), IsEmpty());

    QVIMClient::setQVIMKitExist(true);
    client->setQVConnectionStatusChangeDelegate(status);
    client->setReceiveMessageDelegate(receive, {});
    // The flag is static and outlives this client, so it is switched back before the checks; left
    // on, it would make later tests log these warnings too.
    QVIMClient::setQVIMKitExist(false);
    EXPECT_TRUE(log.has(
        "error:请不要直接设置QVIMClient的setQVConnectionStatusChangeDelegate函数，请设置QVIM的代理"
        "！！！"));
    EXPECT_TRUE(log.has(
        "error:请不要直接设置QVIMClient的setReceiveMessageDelegate函数，请设置QVIM的代理！！！"));
    EXPECT_TRUE(
        log.has("error:如果您只使用QVIMLib库，不使用QVIMKit库，请手动删除掉QVIMKit库，"
                "可以有效减小包的尺寸！！！"));
    // The new delegates replaced the old ones.
    client->setConnectionStatus(0);
    // disconnect() tells the delegate nothing, and the empty token is then refused with 11. A
    // single 11 in `status` and silence in `other` thus show that the last delegate set is the one
    // in use, despite the warnings.
    client->disconnect();
    client->connectWithToken(std::string(""), nullptr, nullptr, nullptr);
    EXPECT_THAT(status->heard.all(), ElementsAre(11));
    EXPECT_THAT(other->heard.all(), IsEmpty());
}

using StartTest = ClientTest;

// The plain fixture does not call init(), so the tests from here on start the client themselves.
// With an empty key nothing goes to the engine, yet the running mode is 1 and the network monitor
// works. The delegate is set after init() because starting drops it.
TEST_F(StartTest, WithoutAppKeyOnlyTheNetworkIsWatched) {
    status->heard.clear();
    core.clearCalls();
    client->init(std::string());
    EXPECT_THAT(core.calls(), IsEmpty());
    EXPECT_EQ(client->sdkRunningMode(), 1u);
    // The monitor runs: a network change reaches the client.
    client->setQVConnectionStatusChangeDelegate(status);
    pf::Reachability::setNetworkStatus(pf::NotReachable);
    pf::drainMainQueue();
    EXPECT_THAT(status->heard.all(), ElementsAre(1));
}

TEST_F(StartTest, StartsTheEngineAndRegistersTheContentTypes) {
    pf::UserDefaults::standard().setString("qvDeviceToken", "stored-token");
    core.clearCalls();
    client->init(std::string("app-key"));
    auto calls = core.calls();
    ASSERT_GE(calls.size(), 1u);
    // The engine's first line joins the application key, the bundle identifier, the device token
    // read from the user defaults, the image cache folder and the documents folder, in that order.
    // Start-up also has to create the cache folder, which the next check looks for on disk.
    const std::string cache = QVUtilities::vessImageCacheDirectory();
    // The bundle identifier is the one resources/Info.json gives.
    EXPECT_EQ(calls[0], "init|app-key|com.pemo.doctor|stored-token|" + cache + "|" +
                            QVUtilities::applicationDocumentsDirectory());
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    // The comparison is ordered and complete, so adding, dropping or moving a registered content
    // type means changing this list as well.
    EXPECT_THAT(core.calls("type|"),
                ElementsAre("type|QV:TxtMsg|3", "type|QV:ImgMsg|3", "type|QV:VcMsg|3",
                            "type|QV:DizNtf|1", "type|QV:ImgTextMsg|3", "type|QV:GrpNtf|1",
                            "type|QV:ContactNtf|1", "type|QV:ProfileNtf|1", "type|QV:CmdNtf|1",
                            "type|QV:InfoNtf|1", "type|QV:LBSMsg|3", "type|QV:PSMultiImgTxtMsg|3",
                            "type|QV:PSImgTxtMsg|3", "type|QV:PSCmd|0"));
    EXPECT_EQ(core.count("set_message_listener"), 1u);
    EXPECT_EQ(core.count("set_navi_data_listener"), 1u);
    EXPECT_EQ(client->deviceId(), "stored-token");
    auto recording = std::dynamic_pointer_cast<QVRecordingStatistics>(client->statisticsClient());
    ASSERT_NE(recording, nullptr);
    EXPECT_THAT(recording->records(), ElementsAre("start app-key"));
    // The mapper knows the types from now on.
    EXPECT_EQ(QVMessageMapper::sharedMapper().messageClassWithTypeIdenfifier("QV:TxtMsg"),
              &QVTextMessage::contentClass());
}

TEST_F(StartTest, StartingTwiceFollowsTheApplicationOnce) {
    client->init(std::string("app-key"));
    client->init(std::string("app-key"));
    core.clearCalls();
    pf::Application::shared().enterBackground();
    pf::drainMainQueue();
    // If the second init() subscribed to the application again, one change to the background would
    // reach the engine as two 102 notices.
    EXPECT_EQ(core.count("env|102"), 1u);
    // The application object is shared by the whole process and TearDown does not reset its state,
    // so the test brings it back to the foreground itself.
    pf::Application::shared().enterForeground();
    pf::drainMainQueue();
}

}  // namespace
