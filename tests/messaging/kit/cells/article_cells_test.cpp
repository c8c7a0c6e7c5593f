// Article messages of public-service accounts made from the stand-in's
// seed bodies: row heights, layout and the links a tap reports (the chat
// screen's test shows them as rows).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "messaging/kit/cells/qv_public_service_article_cells.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/media/text.h"
#include "sandbox/msgcloud/public_service_seed.h"
#include "tests/messaging/kit/lists/list_fixture.h"

namespace kittest {
namespace {

// Builds a row the way a received message would give one, by decoding a JSON body into the wanted
// content type. The fixed sentTime keeps the date text the same from run to run.
template <class Content>
std::shared_ptr<QVMessageModel> modelOf(const std::string& body) {
    auto content = std::make_shared<Content>();
    content->decodeWithData(pf::Bytes(body.begin(), body.end()));
    auto model = std::make_shared<QVMessageModel>();
    model->content = content;
    model->sentTime = 1'700'000'000'000;
    return model;
}

// Records each reported link together with whether a model came with it, as the two kinds of cell
// differ in that.
class Taps : public QVPublicServiceMessageCellDelegate {
  public:
    void didTapUrlInPublicServiceMessageCell(
        const std::string& url, const std::shared_ptr<QVMessageModel>& model) override {
        heard.push_back(url + (model ? " with model" : " alone"));
    }
    std::vector<std::string> heard;
};

double height(const std::string& text, double size, double width) {
    // Empty text counts as nothing; measuring it might still give the height of a line and break
    // the sums below.
    if (text.empty()) return 0;
    return pf::measureText(text, pf::Font::system(size), {width, 2000}).height;
}

TEST(ArticleCells, OneArticleIs290PointsPlusItsTexts) {
    auto model = modelOf<QVPublicServiceRichContentMessage>(
        sandbox::msgcloud::SeedSingleArticleBody("http://127.0.0.1"));
    const double W = 375;
    const auto& article =
        *static_cast<QVPublicServiceRichContentMessage&>(*model->content).richConent;
    // Each text is measured at the width it has in the card: for W = 375 these are 297 for the
    // title, 307 for date and digest, and 293 for the "ReadAll" line. A wrong width could wrap a
    // text differently and change the height.
    double t = height(article.title.value_or(""), 18, W - 78);
    double d = height(QVPublicServiceImgTxtMsgCell::dateText(*model), 14, W - 68);
    double c = height(article.digest.value_or(""), 14, W - 68);
    double r = height(QVKitLocalizedString("ReadAll"), 14, W - 82);
    EXPECT_DOUBLE_EQ(QVPublicServiceImgTxtMsgCell::getCellHeight(*model, W), 290 + t + d + c + r);

    auto cell = std::make_shared<QVPublicServiceImgTxtMsgCell>(
        pf::Rect{0, 0, W, QVPublicServiceImgTxtMsgCell::getCellHeight(*model, W)});
    cell->setDataModel(model);
    // The card is 20 points lower than the row, 290 against 270 before the texts. As it starts at
    // y = 10, that leaves 10 above and 10 below.
    EXPECT_DOUBLE_EQ(cell->container->frame().height(), 270 + t + d + c + r);
    EXPECT_EQ(cell->container->frame().y(), 10);
    EXPECT_EQ(cell->titleLabel->frame().y(), 5);
    // The line's y is taken from the cell itself, so only x, width and height are really tested.
    // The width is 375 - 72 = 303, and 12 more on each side make a card of 327.
    EXPECT_EQ(cell->line->frame(), pf::Rect(12, cell->line->frame().y(), W - 72, 1))
        << "as wide as the card less 12 on each side";
    EXPECT_EQ(cell->imageView->imageURL(), "http://127.0.0.1/images/vaccine.jpg");

    auto taps = std::make_shared<Taps>();
    cell->publicServiceDelegate = taps;
    cell->tap();
    EXPECT_THAT(taps->heard,
                ::testing::ElementsAre("http://127.0.0.1/articles/vaccine.html with model"));
    // A model without content has no title or digest, so only the date and the "ReadAll" line add
    // to the 290.
    EXPECT_EQ(
        QVPublicServiceImgTxtMsgCell::getCellHeight(QVMessageModel(), W),
        290 + r + height(QVPublicServiceImgTxtMsgCell::dateText(QVMessageModel()), 14, W - 68))
        << "empty texts count 0";
}

TEST(ArticleCells, ThreeArticlesMakeA305PointRowOfRows175And60) {
    auto model = modelOf<QVPublicServiceMultiRichContentMessage>(
        sandbox::msgcloud::SeedMultiArticleBody("http://127.0.0.1"));
    const auto& content = static_cast<QVPublicServiceMultiRichContentMessage&>(*model->content);
    ASSERT_EQ(content.richConents.size(), 3u);
    // The rows take 175 + 60 + 60 = 295 points. The table is 300 high and the whole cell 305.
    EXPECT_EQ(QVPublicServiceMultiImgTxtCell::getCellHeight(content, 375), 305);
    // Without articles the row has no height at all, not just the fixed margins.
    EXPECT_EQ(QVPublicServiceMultiImgTxtCell::getCellHeight(
                  QVPublicServiceMultiRichContentMessage(), 375),
              0);

    auto cell = std::make_shared<QVPublicServiceMultiImgTxtCell>(pf::Rect{0, 0, 375, 305});
    auto taps = std::make_shared<Taps>();
    cell->publicServiceDelegate = taps;
    cell->setDataModel(model);
    auto& table = *cell->tableView;
    EXPECT_EQ(table.frame().height(), 300);
    // Lays the table out before its rows are asked for their heights and cells.
    table.layoutIfNeeded();
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 175);
    EXPECT_EQ(table.rectForRow({0, 2}).height(), 60);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCellHeaderCell>(
        table.cellForRow({0, 0})));
    auto second = std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCellContentCell>(
        table.cellForRow({0, 1}));
    auto last = std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCellContentCell>(
        table.cellForRow({0, 2}));
    ASSERT_TRUE(second && last);
    // The dividing line belongs between rows, so the middle row has one and the last has none.
    EXPECT_TRUE(second->isShowline);
    EXPECT_FALSE(last->isShowline);
    last->tap();
    // The link comes without a model here, unlike the single-article cell, so a delegate has to
    // cope with null.
    EXPECT_THAT(taps->heard, ::testing::ElementsAre("http://127.0.0.1/articles/a3.html alone"));
}

TEST(ArticleCells, AHeaderTitleTallerThan150PointsIsCutTo150) {
    auto item = std::make_shared<QVRichContentItem>();
    // 600 wide letters cannot fit into 150 points at this width, so the limit is sure to apply.
    item->title = std::string(600, 'W');
    QVPublicServiceMultiImgTxtCellHeaderCell header(pf::Rect{0, 0, 327, 300});
    header.setRichContent(item);
    // The title's foot stays 10 points above the bottom of the 170-point row: 170 - 150 - 10 puts
    // its top at 10. The width is 327 less 10 on each side.
    EXPECT_EQ(header.headerLabel->frame(), pf::Rect(10, 170 - 150 - 10, 307, 150));
}

TEST(ArticleCells, RowTitlesAreMeasuredInTheSubheadlineStyle) {
    auto item = std::make_shared<QVRichContentItem>();
    item->title = "宠物疫苗接种";
    // Six characters of 15 points in one line 17.5849609375 high, over the
    // foot of the picture of a 170-point row.
    QVPublicServiceMultiImgTxtCellHeaderCell header(pf::Rect{0, 0, 327, 300});
    header.setRichContent(item);
    // The same rule with a single line: 170 - 17.5849609375 - 10 = 142.4150390625, so a shorter
    // title moves down and keeps its foot in place.
    EXPECT_EQ(header.headerLabel->frame(), pf::Rect(10, 142.4150390625, 307, 17.5849609375));
    // The width is that of the text, 6 times 15 = 90, and not the 327 available. The height of 50
    // is more than the single line needs.
    EXPECT_EQ(QVPublicServiceMultiImgTxtCellContentCell::getContentCellSize(*item, 327),
              (pf::Size{90, 50}));
}

TEST(ArticleCells, AnArticleWithoutALinkIgnoresTaps) {
    // The article has no "url" entry at all, and its digest and picture are empty, so the cell
    // must also accept such a body when it is laid out.
    auto model = modelOf<QVPublicServiceRichContentMessage>(
        R"({"articles":[{"title":"No link","digest":"","picurl":""}]})");
    auto cell = std::make_shared<QVPublicServiceImgTxtMsgCell>(pf::Rect{0, 0, 375, 400});
    auto taps = std::make_shared<Taps>();
    cell->publicServiceDelegate = taps;
    cell->setDataModel(model);
    cell->tap();
    // Nothing may be reported, not even an empty address, so the delegate never has to open a link
    // that is not there.
    EXPECT_TRUE(taps->heard.empty());
}

}  // namespace
}  // namespace kittest
