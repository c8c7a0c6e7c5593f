// The system's pickers over what the phone holds: the address book as its
// file gives it, the person picker kept to the book as it is, the picture
// picker showing the photo library's photos as the camera roll does.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/address_book.h"
#include "platform/device/photo_library.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/act.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/dump.h"
#include "platform/ui/label.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/snapshot.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

// Checks the address book at three depths: the text parser alone, the reading of a named path, and
// the pickers that show the result. Parser cases compare the people kept and the exact reason
// text. Path cases start a read, wait for its log line, and let background work settle before
// looking at the book. The picker cases drive a real window and compare what is listed, drawn and
// tapped. The book and the photo library are static state shared by all of these, so the fixtures
// reset them between tests.
std::vector<std::string> names(const std::vector<AddressBookPerson>& people) {
    std::vector<std::string> out;
    for (const auto& p : people) out.push_back(p.displayName());
    return out;
}

// One row of the parser table. Both the people and the reason must match exactly, so any change of
// wording in the parser's messages, or in the JSON library's, shows up here.
struct ContactsCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    std::string name;
    // A std::string and not a C string, because one case holds a raw NUL byte, written with the s
    // suffix. A const char* would end the text at that byte.
    std::string file;
    // The names come out as first name, space, last name, so 芳 with 王 gives "芳 王". A person with
    // neither, such as the entry {}, is still a person and shows as "(无名称)".
    std::vector<std::string> people;  // display names
    // Empty when nothing was skipped. Otherwise the skipped entries are numbered from 1 in the
    // order of the file and joined by "; ", or the whole text is refused with "holds no contacts".
    std::string whyNot;
};

class ContactsFileTest : public ::testing::TestWithParam<ContactsCase> {};

// The reason is an out parameter beside the people, since both can be filled at once: a file with
// bad entries gives the good people and the reasons together.
TEST_P(ContactsFileTest, ReadsThePeopleItCan) {
    std::string whyNot;
    auto people = AddressBook::parseContacts(GetParam().file, whyNot);
    EXPECT_EQ(names(people), GetParam().people);
    EXPECT_EQ(whyNot, GetParam().whyNot);
}

// What a phone's book holds, bad entries among good ones: each bad one is
// skipped with its reason, the good ones around it are read.
INSTANTIATE_TEST_SUITE_P(
    , ContactsFileTest,
    ::testing::Values(
        ContactsCase{"NamesAndNumbers",
                     R"([{"firstName":"张伟","phones":["13900001111"]},
                         {"firstName":"芳","lastName":"王","phones":[]},{}])",
                     {"张伟", "芳 王", "(无名称)"},
                     ""},
        ContactsCase{"Empty", " [ ] ", {}, ""},
        ContactsCase{"AByteOrderMarkFirst", "\xEF\xBB\xBF[{\"lastName\":\"王\"}]", {"王"}, ""},
        ContactsCase{
            "OddEntriesAreSkipped",
            R"([{"firstName":5},{"phones":"1"},{"phones":[1]},null,{"lastName":"王"}])",
            {"王"},
            "skipped entry 1: not a person (names and numbers are texts of at most 256 bytes, "
            "without NUL); skipped entry 2: not a person (names and numbers are texts of at "
            "most 256 bytes, without NUL); skipped entry 3: not a person (names and numbers are "
            "texts of at most 256 bytes, without NUL); skipped entry 4: not a person (names and "
            "numbers are texts of at most 256 bytes, without NUL)"},
        ContactsCase{"AFieldLongerThanAPhoneTakesIsSkipped",
                     R"([{"firstName":")" + std::string(257, 'a') + R"("},{"firstName":"张"}])",
                     {"张"},
                     "skipped entry 1: not a person (names and numbers are texts of at most 256 "
                     "bytes, without NUL)"},
        ContactsCase{"AnEntryNotInUtf8IsSkipped",
                     "[{\"firstName\":\"张伟\"},{\"firstName\":\"\xE5\xBC\"},"
                     "{\"lastName\":\"\xFF\"},{\"firstName\":\"刘洋\"}]",
                     {"张伟", "刘洋"},
                     "skipped entry 2: its text is not valid UTF-8; skipped entry 3: its text is "
                     "not valid UTF-8"},
        ContactsCase{"AnEntryWithANulByteIsSkipped",
                     "[{\"firstName\":\"张伟\"},{\"firstName\":\"王\0芳\"},"
                     "{\"phones\":[\"139\\u00000000\"]},{\"firstName\":\"刘洋\"}]"s,
                     {"张伟", "刘洋"},
                     "skipped entry 2: its text is not JSON: parse error at line 1, column 18: "
                     "syntax error while parsing value - invalid string: control character "
                     "U+0000 (NUL) must be escaped to \\u0000; last read: '\"王<U+0000>'; "
                     "skipped entry 3: not a person (names and numbers are texts of at most 256 "
                     "bytes, without NUL)"},
        ContactsCase{"AnEntryThatIsNoJsonIsSkipped",
                     R"([{"firstName":"张伟"}, {"firstName" "王芳"}, , {"firstName":"刘洋"},])",
                     {"张伟", "刘洋"},
                     "skipped entry 2: its text is not JSON: parse error at line 1, column 22: "
                     "syntax error while parsing object separator - unexpected string literal; "
                     "expected ':'; skipped entry 3: its text is not JSON: parse error at line 1, "
                     "column 2: syntax error while parsing value - unexpected end of input; "
                     "expected '[', '{', or a literal; skipped entry 5: its text is not JSON: "
                     "parse error at line 1, column 1: syntax error while parsing value - "
                     "unexpected end of input; expected '[', '{', or a literal"},
        ContactsCase{
            "NotAnArray", R"({"firstName":"张"})", {}, "holds no contacts: not a JSON array"},
        ContactsCase{"NotJson",
                     "[{",
                     {},
                     "holds no contacts: the text is not JSON: parse error at line 1, column 3: "
                     "syntax error while parsing object key - unexpected end of input; expected "
                     "string literal"},
        ContactsCase{"BracketsThatDoNotCloseTheArray",
                     R"([{"firstName":"张"}})",
                     {},
                     "holds no contacts: the text is not JSON: parse error at line 1, column 21: "
                     "syntax error while parsing array - unexpected '}'; expected ']'"}),
    [](const auto& info) { return info.param.name; });

TEST(ContactsFile, ABookOfMoreThanAPhonesWorthIsReadUpToIt) {
    std::string file = "[";
    // The first entry gets no comma before it. The parser takes an empty place between commas for
    // a bad entry, which would change the reason text expected below.
    for (int i = 0; i < 1001; ++i) file += std::string(i ? "," : "") + R"({"firstName":"x"})";
    file += "]";
    std::string whyNot;
    auto people = AddressBook::parseContacts(file, whyNot);
    // 1001 entries are one over the limit. The surplus person is dropped, the first 1000 stay, and
    // the reason tells of the cut instead of refusing the file.
    EXPECT_EQ(people.size(), 1000u);
    EXPECT_EQ(whyNot, "holds more than 1000 people; the first 1000 were read");
}

// Thousands of broken entries are counted, not each told; the parser's own
// quote of a long broken text is cut.
TEST(ContactsFile, ManyBadEntriesAreToldInALineOfBoundedLength) {
    // Entry 1 is good. Entry 2 is a name of 5000 letters followed by a raw control byte, which
    // JSON does not allow inside a string. The opening {"firstName":" takes 14 columns and the
    // letters 5000 more, so the error is at column 5015.
    std::string file =
        R"([{"firstName":"张伟"},{"firstName":")" + std::string(5000, 'a') + "\x01\"}";
    // Adds entries 3 to 5002, each a bare number: valid JSON, but no person.
    for (int i = 0; i < 5000; ++i) file += ",1";
    file += "]";
    std::string whyNot;
    auto people = AddressBook::parseContacts(file, whyNot);
    EXPECT_THAT(names(people), ElementsAre("张伟"));
    // The parser's "last read" quote would repeat all 5000 letters. It is expected cut to the
    // opening quote mark and 20 letters.
    std::string told =
        "skipped entry 2: its text is not JSON: parse error at line 1, column 5015: syntax "
        "error while parsing value - invalid string: control character U+0001 (SOH) must be "
        "escaped to \\u0001; last read: '\"" +
        std::string(20, 'a') + "; ";
    // Entry 2 and these nine make the ten reasons that are spelled out.
    for (int entry = 3; entry <= 11; ++entry) {
        told += "skipped entry " + std::to_string(entry) +
                ": not a person (names and numbers are texts of at most 256 bytes, without "
                "NUL); ";
    }
    // There are 5001 bad entries, 2 to 5002. Ten are told one by one, which leaves 4991 to be
    // counted.
    EXPECT_EQ(whyNot, told + "skipped 4991 more entries");
}

// A book named from outside is read off the main thread and only when it
// is a regular file: a FIFO (with no writer, or one that never writes), a
// folder or a device is refused at once with its reason, and the main
// thread goes on.
class ContactsReadingTest : public test::UiTest {
  protected:
    // The sink may be called from the thread that reads the file, while the test looks at the
    // lines on the main thread. That is why it takes the lock before it adds one.
    void SetUp() override {
        UiTest::SetUp();
        AddressBook::reset();
        setLogSink([this](const std::string& line) {
            std::lock_guard g(mu_);
            lines_.push_back(line);
        });
    }
    // Background work has to settle before the sink is taken away and the fixture goes. The sink
    // holds this, and a read still running could otherwise log into members that no longer exist.
    void TearDown() override {
        ASSERT_TRUE(test::settleBackgroundWork());
        setLogSink(nullptr);
        AddressBook::reset();
        UiTest::TearDown();
    }
    // Pumps the main queue until the book's line about `path` is logged.
    std::string logged(const std::string& path) {
        std::string found;
        // A line that does not come within 30 seconds is recorded as a failure and the result is
        // an empty string, so the caller's comparison fails too instead of hanging.
        EXPECT_TRUE(test::pumpUntil(
            [&] {
                std::lock_guard g(mu_);
                // The space after the path keeps one path from matching another that starts with
                // it: "contacts " does not match the line about "contacts.fifo". If several lines
                // match, the last one is returned.
                for (const auto& l : lines_)
                    if (l.starts_with("address book: " + path + " ")) found = l;
                return !found.empty();
            },
            std::chrono::seconds(30), "the address book's line"));
        return found;
    }
    // Guards lines_; hold it for every read, write or clear of the list.
    std::mutex mu_;
    std::vector<std::string> lines_;
};

TEST_F(ContactsReadingTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    auto fifo = (test::testHome() / "contacts.fifo").string();
    // A plain blocking open of a FIFO for reading waits until somebody opens it for writing.
    // Nobody does here, so a reader that opened it that way would never come back.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto folder = (test::testHome() / "contacts").string();
    std::filesystem::create_directories(folder);
    struct Case {
        std::string path;
        std::string why;
    };
    // Each kind would go wrong differently if it were read like a file: the FIFO would wait,
    // /dev/zero would never end, and /dev/null would look like an empty file. The missing path is
    // a different refusal, with the system's own error text.
    const Case cases[] = {
        {fifo, "not a regular file (a FIFO)"},
        {folder, "not a regular file (a folder)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {"/dev/null", "not a regular file (a character device)"},
        {(test::testHome() / "none.json").string(), "cannot be opened: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AddressBook::readContactsFile(c.path);
        EXPECT_EQ(logged(c.path), "address book: " + c.path + " " + c.why);
        // The book is counted only once the work has settled. Before that, a count of 0 would not
        // show that nothing is still on its way.
        ASSERT_TRUE(test::settleBackgroundWork());
        EXPECT_EQ(AddressBook::count(), 0u);
    }
    // Named by the environment, as the program reads it at start (no other
    // thread is at work to read the environment meanwhile).
    {
        // The loop above already logged a line about this same FIFO. Without the clearing,
        // logged() would return that old line at once and the next read would go unchecked.
        std::lock_guard g(mu_);
        lines_.clear();
    }
    ASSERT_EQ(setenv("PEMO_CONTACTS", fifo.c_str(), 1), 0);
    AddressBook::readContactsFromEnvironment();
    // Unset right after the call and before the log line is awaited, so the path has to be taken
    // from the environment during the call itself, not later by the background read.
    unsetenv("PEMO_CONTACTS");
    EXPECT_EQ(logged(fifo), "address book: " + fifo + " not a regular file (a FIFO)");
    ASSERT_TRUE(test::settleBackgroundWork());

    // A FIFO whose writer holds it open and sends nothing is no different.
    AddressBook::setPeople({{"张伟", "", {"13900001111"}}});
    // A write-only non-blocking open fails with ENXIO while the FIFO has no reader. On Linux,
    // opening it for both reading and writing succeeds at once and leaves a writer in place.
    int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    {
        std::lock_guard g(mu_);
        lines_.clear();
    }
    AddressBook::readContactsFile(fifo);
    EXPECT_EQ(logged(fifo), "address book: " + fifo + " not a regular file (a FIFO)");
    ASSERT_TRUE(test::settleBackgroundWork());
    close(writer);
    // A refused read leaves the book as it was: the person set before it is still there, neither
    // removed nor doubled.
    EXPECT_THAT(names(AddressBook::people()), ElementsAre("张伟"));
}

TEST_F(ContactsReadingTest, OneBadEntryIsSkippedAndTheRestListed) {
    auto file = test::testHome() / "contacts.json";
    // The bytes C0 AF are an overlong form, which UTF-8 forbids. The entry is bad for its bytes
    // although its JSON structure is sound, and the entries on both sides must still be read.
    ASSERT_TRUE(writeFileAtomically(file,
                                    "[{\"firstName\":\"张伟\",\"phones\":[\"13900001111\"]},"
                                    "{\"firstName\":\"\xC0\xAF\"},"
                                    "{\"firstName\":\"王芳\",\"phones\":[\"13900002222\"]}]"));
    // The page adds one while the file is read; the file's people go first.
    AddressBook::readContactsFile(file.string());
    AddressBook::addPerson({"孙", "丽", {"13700007777"}});
    EXPECT_EQ(logged(file.string()),
              "address book: " + file.string() + " skipped entry 2: its text is not valid UTF-8");
    // The log line does not by itself show that the people have reached the book, so the count is
    // awaited as well: two from the file and the one added by hand.
    ASSERT_TRUE(test::pumpUntil([] { return AddressBook::count() == 3; }));
    EXPECT_THAT(names(AddressBook::people()), ElementsAre("张伟", "王芳", "孙 丽"));

    // A book set or emptied meanwhile is the book: the file's read is dropped.
    AddressBook::readContactsFile(file.string());
    // Called while the read is under way. Its two good people must not be added to the new book
    // when the read ends, unlike above, where addPerson leaves the read valid.
    AddressBook::setPeople({{"赵磊", "", {}}});
    // Checking that something did not happen needs the read to be over first; otherwise the test
    // would pass simply by looking too early.
    ASSERT_TRUE(test::settleBackgroundWork());
    EXPECT_THAT(names(AddressBook::people()), ElementsAre("赵磊"));
    AddressBook::readContactsFile(file.string());
    AddressBook::reset();
    ASSERT_TRUE(test::settleBackgroundWork());
    EXPECT_EQ(AddressBook::count(), 0u);
}

// Gives each test an empty book and a key window with a plain root controller, from which the
// pickers are presented or into which their view is placed.
class PickersTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        AddressBook::reset();
        window_ = std::make_shared<Window>();
        root_ = std::make_shared<ViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    // The book, and the library's root folder and authorization, are static and outlive the
    // fixture. What one test sets must not reach the next.
    void TearDown() override {
        window_.reset();
        AddressBook::reset();
        PhotoLibrary::reset();
        UiTest::TearDown();
    }
    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_;
};

// Keeps the display name of each person picked, in the order of the taps, so a test can tell both
// who was picked and how often.
class Picked : public PeoplePickerDelegate {
  public:
    void peoplePickerDidSelectPerson(PeoplePickerNavigationController&,
                                     const AddressBookPerson& p) override {
        picked.push_back(p.displayName());
    }
    std::vector<std::string> picked;
};

TEST_F(PickersTest, ThePersonPickerShowsTheBookAsItIs) {
    AddressBook::setPeople({{"张伟", "", {"13900001111"}}, {"王芳", "", {"13900002222"}}});
    auto picker = std::make_shared<PeoplePickerNavigationController>();
    auto delegate = std::make_shared<Picked>();
    picker->setPeoplePickerDelegate(delegate);
    // The book changed after the picker was made, before it showed.
    AddressBook::addPerson({"刘洋", "", {"13900003333"}});
    root_->presentViewController(picker, false);
    window_->layoutIfNeeded();
    // The list holds 刘洋, who was added after the picker was made. So the picker must look at the
    // book when it shows, not keep a copy from its construction.
    EXPECT_THAT(names(picker->listedPeople()), ElementsAre("张伟", "王芳", "刘洋"));
    EXPECT_TRUE(showsText(*window_, "所有联系人"));
    EXPECT_FALSE(showsText(*window_, "没有联系人"));
    EXPECT_TRUE(test::matchesSnapshot(*window_, "people-picker"));

    // One added while it shows gets a row of its own, and a tap picks it.
    AddressBook::addPerson({"陈静", "", {"13900004444"}});
    // A layout pass is all that happens between the change of the book and the check. The picker
    // has to take the change up by then, without the queue being pumped or the picker presented
    // again.
    window_->layoutIfNeeded();
    EXPECT_THAT(names(picker->listedPeople()), ElementsAre("张伟", "王芳", "刘洋", "陈静"));
    ASSERT_TRUE(act::tapButton(*window_, "陈静"));
    // The whole list is compared, so a tap that reported twice, or picked a neighbouring row as
    // well, would fail here.
    EXPECT_EQ(delegate->picked, std::vector<std::string>{"陈静"});

    // Another book altogether is listed anew; an empty one says so.
    AddressBook::setPeople({{"赵磊", "", {}}});
    window_->layoutIfNeeded();
    EXPECT_THAT(names(picker->listedPeople()), ElementsAre("赵磊"));
    // listedPeople() alone would not show a stale row. The old name has to be gone from the screen
    // too.
    EXPECT_FALSE(showsText(*window_, "张伟"));
    ASSERT_TRUE(act::tapButton(*window_, "赵磊"));
    EXPECT_EQ(delegate->picked.back(), "赵磊");
    AddressBook::reset();
    window_->layoutIfNeeded();
    EXPECT_TRUE(picker->listedPeople().empty());
    EXPECT_TRUE(showsText(*window_, "没有联系人"));
}

TEST_F(PickersTest, ThePersonPickerInsideAnotherScreenKeepsItsBarBelowThatScreensBar) {
    AddressBook::setPeople({{"张伟", "", {"13900001111"}}});
    auto picker = std::make_shared<PeoplePickerNavigationController>();
    auto pickerView = picker->view();
    // The picker's view is placed by hand as a subview, not presented, and begins 64 points down.
    // It reaches to 64 + 603 = 667.
    pickerView->setFrame({0, 64, 375, 603});
    root_->view()->addSubview(pickerView);
    window_->layoutIfNeeded();
    // Its own bar sits at its top: the status bar is above the other screen's.
    std::string tree = dumpScreen();
    // The position is relative to the containing view, since the picker itself starts at 64. A y
    // of 0 means that no room was left for a status bar above the title; the tree is printed if
    // this fails.
    EXPECT_THAT(tree, ::testing::HasSubstr("Label (0,0 375x44) \"所有联系人\"")) << tree;
    // The picker must follow the book here too, although it was never presented.
    AddressBook::addPerson({"王芳", "", {}});
    window_->layoutIfNeeded();
    EXPECT_TRUE(showsText(*window_, "王芳"));
}

// Acts as an application would: it keeps the path and closes the picker. The test relies on the
// closing, as it presents the same picker a second time.
class PhotoPicks : public ImagePickerControllerDelegate {
  public:
    void imagePickerControllerDidFinishPicking(ImagePickerController& picker,
                                               const ImagePickerResult& r) override {
        paths.push_back(r.path);
        picker.dismissViewController(false);
    }
    std::vector<std::string> paths;
};

TEST_F(PickersTest, ThePicturePickerShowsEveryPhotoOfTheLibraryToTap) {
    auto root = test::testHome() / "library";
    // Starts from an empty folder, because the test compares the complete list of photos.
    std::filesystem::remove_all(root);
    PhotoLibrary::setRootFolder(root);
    std::filesystem::create_directories(root / "Camera Roll");
    std::filesystem::create_directories(root / "宠物");
    std::filesystem::create_directories(root / "病例");
    // The assertion returns from the lambda only. A photo that could not be written is recorded as
    // a failure, but the test goes on.
    auto photo = [](const std::filesystem::path& at, Color c) {
        ASSERT_TRUE(Image::filled({40, 30}, c)->writePNG(at.string()));
    };
    photo(root / "Camera Roll" / "a.png", Color::red());
    photo(root / "宠物" / "1.png", Color::green());
    photo(root / "宠物" / "2.png", Color::blue());
    photo(root / "病例" / "x.png", Color::gray());
    // Lies in an album among the photos but is none; the list expected below leaves it out.
    ASSERT_TRUE(writeFileAtomically((root / "宠物" / "clip.mov").string(), "not a photo"));

    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(ImagePickerSourceType::SavedPhotosAlbum);
    auto picks = std::make_shared<PhotoPicks>();
    picker->setDelegate(picks);
    root_->presentViewController(picker, false);
    window_->layoutIfNeeded();
    // Listed and drawn in the background.
    ASSERT_TRUE(test::pumpUntil([&] { return !picker->isListingLibrary(); }));
    // The first layout ran while the library was still being listed. This one makes cells for the
    // photos found, and the settling after it lets their pictures be drawn before the snapshot is
    // taken.
    window_->layoutIfNeeded();
    ASSERT_TRUE(test::settleBackgroundWork());
    std::vector<std::string> listed;
    // Paths are made relative to the library's root so that the comparison does not depend on
    // where the test home lies.
    for (const auto& p : picker->libraryPhotos())
        listed.push_back(std::filesystem::path(p->path()).lexically_relative(root).string());
    // The albums' photos, then what the phone saved.
    EXPECT_THAT(listed, ElementsAre("宠物/1.png", "宠物/2.png", "病例/x.png", "Camera Roll/a.png"));
    EXPECT_FALSE(showsText(*window_, "选择一张照片"));
    EXPECT_TRUE(test::matchesSnapshot(*window_, "camera-roll"));

    // A tap on the first photo picks its file.
    auto grids = findViews(*window_, [](View& v) { return dynamic_cast<CollectionView*>(&v); });
    ASSERT_EQ(grids.size(), 1u);
    // The static cast holds because findViews kept only views for which the dynamic cast to
    // CollectionView succeeded.
    auto* grid = static_cast<CollectionView*>(grids[0]);
    auto cells = grid->visibleCells();
    ASSERT_EQ(cells.size(), 4u);
    // Chosen by its place on the screen, at x 0, and not by its index, so the order of
    // visibleCells() does not matter. This names a single cell as long as all four share one row.
    auto first =
        std::find_if(cells.begin(), cells.end(), [](const auto& c) { return c->frame().x() == 0; });
    ASSERT_NE(first, cells.end());
    ASSERT_TRUE(act::tap(**first));
    // The pick may arrive after the tap has returned, so the queue is pumped until the delegate
    // has it.
    ASSERT_TRUE(test::pumpUntil([&] { return !picks->paths.empty(); }));
    EXPECT_EQ(picks->paths, std::vector<std::string>{(root / "宠物" / "1.png").string()});
    EXPECT_EQ(root_->presentedViewController(), nullptr);

    // A photo saved meanwhile is there the next time; the camera offers none.
    photo(root / "Camera Roll" / "b.png", Color::white());
    root_->presentViewController(picker, false);
    ASSERT_TRUE(test::pumpUntil([&] { return !picker->isListingLibrary(); }));
    // The same picker lists the library again when it is presented again: the four photos from
    // before and b.png.
    EXPECT_EQ(picker->libraryPhotos().size(), 5u);
    picker->setSourceType(ImagePickerSourceType::Camera);
    // Read with no pumping in between, so the old photos must be gone as soon as the source is the
    // camera.
    EXPECT_TRUE(picker->libraryPhotos().empty());
    EXPECT_TRUE(showsText(*window_, "选择一张照片"));
    // Nor does a library the person keeps closed.
    picker->setSourceType(ImagePickerSourceType::PhotoLibrary);
    ASSERT_TRUE(test::pumpUntil([&] { return !picker->isListingLibrary(); }));
    // Back to five first. This shows that the empty list after the denial comes from the
    // authorization and not from the earlier change to the camera.
    EXPECT_EQ(picker->libraryPhotos().size(), 5u);
    PhotoLibrary::setAuthorization(PhotoAuthorization::Denied);
    picker->setSourceType(ImagePickerSourceType::PhotoLibrary);
    ASSERT_TRUE(test::pumpUntil([&] { return !picker->isListingLibrary(); }));
    EXPECT_TRUE(picker->libraryPhotos().empty());
}

}  // namespace
}  // namespace pf
