/*
 * Shows public service messages, either one article as a card or several as a small table with a
 * picture header. The card's static measuring methods serve both getCellHeight and setDataModel,
 * so the height computed for a row and the frames set in it rest on the same numbers. The table
 * cell builds a new table for each model, acts as its data source and delegate, and hands the rows
 * their article and the link delegate. A tap on the card or a row passes a non-empty article link
 * to that delegate.
 */
#include "messaging/kit/cells/qv_public_service_article_cells.h"

#include <algorithm>

#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/log.h"
#include "platform/media/text.h"
#include "platform/media/text_styles.h"
#include "platform/ui/gesture.h"

namespace {

const pf::Color kLine = pf::Color::white(221.0 / 255);

// Articles are measured down to this height.
constexpr double kTallest = 2000;

// What of a text a label `width` wide shows: all that is measured of it.
std::string shown(const std::optional<std::string>& text, const pf::Font& font, double width) {
    // Measuring and display both have to come through here with the same font and width; text cut
    // differently would not fit its frame.
    return std::string(QVShownText(text.value_or(""), font.size, width, kTallest));
}

pf::Size measure(const std::optional<std::string>& text, const pf::Font& font, double width) {
    // Absent or empty text takes no space at all, not the height of a blank line.
    if (!text || text->empty()) return {0, 0};
    return pf::measureText(shown(text, font, width), font, {width, kTallest});
}

const QVPublicServiceRichContentMessage* single(const QVMessageModel& model) {
    return dynamic_cast<const QVPublicServiceRichContentMessage*>(model.content.get());
}

// The field is chosen by member pointer, so one check for a message without an article covers
// title, digest, picture and link.
std::optional<std::string> fieldOf(const QVPublicServiceRichContentMessage& content,
                                   std::optional<std::string> QVRichContentItem::*field) {
    return content.richConent ? (*content.richConent).*field : std::nullopt;
}

}  // namespace

// ---- one article

QVPublicServiceImgTxtMsgCell::QVPublicServiceImgTxtMsgCell()
    : QVPublicServiceImgTxtMsgCell(pf::Rect()) {}

QVPublicServiceImgTxtMsgCell::QVPublicServiceImgTxtMsgCell(pf::Rect frame)
    : QVMessageBaseCell(frame) {
    container = std::make_shared<pf::View>();
    container->setBackgroundColor(pf::Color::white());
    container->layer().cornerRadius = 4;
    container->setClipsToBounds(true);
    titleLabel = std::make_shared<pf::Label>();
    titleLabel->setNumberOfLines(0);
    titleLabel->setFont(pf::Font::system(18));
    dateLabel = std::make_shared<pf::Label>();
    dateLabel->setNumberOfLines(0);
    dateLabel->setFont(pf::Font::system(14));
    dateLabel->setTextColor(pf::Color::white(0.5));
    imageView = std::make_shared<pf::RemoteImageView>();
    imageView->setPlaceholderImage(QVKitUtility::imageNamed("qv_richcontentmsg_placeholder"));
    imageView->setClipsToBounds(true);
    imageView->setContentMode(pf::ContentMode::ScaleAspectFill);
    contentLabel = std::make_shared<pf::Label>();
    contentLabel->setNumberOfLines(0);
    contentLabel->setFont(pf::Font::system(14));
    contentLabel->setTextColor(pf::Color::white(0.5));
    line = std::make_shared<pf::View>();
    line->setBackgroundColor(kLine);
    readallLabel = std::make_shared<pf::Label>();
    readallLabel->setNumberOfLines(0);
    readallLabel->setFont(pf::Font::system(14));
    readallLabel->setTextColor(pf::Color::white(21.0 / 255));
    arrow = std::make_shared<pf::ImageView>(QVKitUtility::imageNamed("arrow"));
    for (const auto& v : std::vector<pf::ViewPtr>{titleLabel, dateLabel, imageView, contentLabel,
                                                  line, readallLabel, arrow})
        container->addSubview(v);
    baseContentView().addSubview(container);
    // The recogniser goes with the cell, so it may reach it by `this`.
    addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer&) { tap(); }));
}

// The x is final, but setDataModel adds 10 to the y, so the title starts at 5. In a row of 320 the
// text may be 242 wide, inside a card of 272.
pf::Rect QVPublicServiceImgTxtMsgCell::getTitleFrame(
    const QVPublicServiceRichContentMessage& content, double width) {
    pf::Size s =
        measure(fieldOf(content, &QVRichContentItem::title), pf::Font::system(18), width - 78);
    return {10, -5, s.width, s.height};
}

// The pattern comes from the localised strings, so the size of the date follows the language;
// getDateFrame and setDataModel both take the text from here to agree on it.
std::string QVPublicServiceImgTxtMsgCell::dateText(const QVMessageModel& model) {
    return pf::formatDate(static_cast<double>(model.sentTime / 1000),
                          QVKitLocalizedString("DateFormat"));
}

// Width and height are what count: setDataModel puts its own running y in place of the 0, as it
// does for the digest and the read-all text.
pf::Rect QVPublicServiceImgTxtMsgCell::getDateFrame(const QVMessageModel& model, double width) {
    pf::Size s = measure(dateText(model), pf::Font::system(14), width - 68);
    return {10, 0, s.width, s.height};
}

pf::Rect QVPublicServiceImgTxtMsgCell::getImageFrameWithWidth(double width) {
    return {10, 0, width - 68, 200};
}

pf::Rect QVPublicServiceImgTxtMsgCell::getContentFrame(
    const QVPublicServiceRichContentMessage& content, double width) {
    pf::Size s =
        measure(fieldOf(content, &QVRichContentItem::digest), pf::Font::system(14), width - 68);
    // The extra 10 is added for an empty digest too, which so takes up 10 rather than nothing.
    return {10, 0, s.width, s.height + 10};
}

pf::Rect QVPublicServiceImgTxtMsgCell::getReadAllFrame(const std::string& text, double width) {
    pf::Size s = measure(text, pf::Font::system(14), width - 82);
    return {10, 0, s.width, s.height + 10};
}

// Has to add up to what setDataModel lays out, or the card no longer fits the row. Title 22, date
// 17, digest 44 and read-all 27 make a card of 360; the last 20 are the 10 above and the 10 below
// it, so the row is 380. The 30 of a shown time line are not in the sum.
double QVPublicServiceImgTxtMsgCell::getCellHeight(const QVMessageModel& model, double width) {
    static const QVPublicServiceRichContentMessage kEmpty;
    const auto* content = single(model);
    const auto& c = content ? *content : kEmpty;
    return getTitleFrame(c, width).height() + 10 + 8 + getDateFrame(model, width).height() + 8 +
           200 + 8 + getContentFrame(c, width).height() + 8 +
           getReadAllFrame(QVKitLocalizedString("ReadAll"), width).height() + 8 + 20;
}

void QVPublicServiceImgTxtMsgCell::setDataModel(std::shared_ptr<QVMessageModel> given) {
    QVMessageBaseCell::setDataModel(std::move(given));
    if (!model_) return;
    static const QVPublicServiceRichContentMessage kEmpty;
    const auto* content = single(*model_);
    const auto& c = content ? *content : kEmpty;
    const double W = frame().width();

    pf::Rect title = getTitleFrame(c, W);
    titleLabel->setText(shown(fieldOf(c, &QVRichContentItem::title), pf::Font::system(18), W - 78));
    titleLabel->setFrame({title.x(), title.y() + 10, title.width(), title.height()});
    double y = title.height() + 10 + 8;

    pf::Rect date = getDateFrame(*model_, W);
    dateLabel->setText(dateText(*model_));
    dateLabel->setFrame({10, y, date.width(), date.height()});
    y += date.height() + 8;

    // The picture's 200 is kept even when the article has no image address; getCellHeight counts
    // it either way.
    imageView->setFrame({10, y, W - 68, 200});
    imageView->setImageURL(fieldOf(c, &QVRichContentItem::imageURL));
    y += 200 + 8;

    pf::Rect summary = getContentFrame(c, W);
    contentLabel->setText(
        shown(fieldOf(c, &QVRichContentItem::digest), pf::Font::system(14), W - 68));
    contentLabel->setFrame({10, y, summary.width(), summary.height()});
    y += summary.height();

    // The line lies in the middle of the 8 between digest and read-all text and, with the holder
    // as wide as the row, ends 12 short of both card edges.
    line->setFrame({12, y + 4, baseContentView().frame().width() - 72, 1});
    y += 8;

    std::string readAll = QVKitLocalizedString("ReadAll");
    pf::Rect more = getReadAllFrame(readAll, W);
    readallLabel->setText(readAll);
    readallLabel->setFrame({10, y, more.width(), more.height()});
    // Centres the 8 high arrow on the text. In a row of 320 it covers x 254 to 262 of a 272 wide
    // card, while the read-all text, at most 238 wide, ends by 248.
    arrow->setFrame({W - 66, y + more.height() / 2 - 4, 8, 8});
    y += more.height() + 8;

    container->setFrame({24, 10, W - 48, y});
}

// The content is looked up at the time of the tap, so a reused cell opens the link of the row it
// now shows.
void QVPublicServiceImgTxtMsgCell::tap() {
    if (!model_) return;
    const auto* content = single(*model_);
    auto url = content ? fieldOf(*content, &QVRichContentItem::url) : std::nullopt;
    if (!url || url->empty()) return;
    if (auto d = publicServiceDelegate.lock()) d->didTapUrlInPublicServiceMessageCell(*url, model_);
}

// ---- rows of several articles

QVPublicServiceMultiImgTxtRow::QVPublicServiceMultiImgTxtRow(const char* reuseIdentifier,
                                                             pf::Rect frame, double height)
    : pf::TableViewCell(pf::TableViewCellStyle::Default, reuseIdentifier) {
    // The height given by the subclass replaces that of the frame, which tableViewCellForRow takes
    // from the whole table.
    setFrame({frame.x(), frame.y(), frame.width(), height});
    setSelectionStyle(pf::TableViewCellSelectionStyle::None);
    headerImageView = std::make_shared<pf::RemoteImageView>();
    headerImageView->setPlaceholderImage(QVKitUtility::imageNamed("default_portrait"));
    headerImageView->setClipsToBounds(true);
    headerImageView->setContentMode(pf::ContentMode::ScaleAspectFill);
    headerLabel = std::make_shared<pf::Label>();
    headerLabel->setLineBreakMode(pf::LineBreakMode::CharWrap);
    headerLabel->setFont(pf::preferredFont(pf::FontTextStyle::Subheadline));
    line = std::make_shared<pf::View>();
    line->setBackgroundColor(kLine);
    contentView().addSubview(headerImageView);
    contentView().addSubview(headerLabel);
    addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer&) { tap(); }));
}

// A row holds an article but no message, so the delegate gets a null model here, unlike from the
// single card.
void QVPublicServiceMultiImgTxtRow::tap() {
    if (!richContent || !richContent->url || richContent->url->empty()) return;
    pf::logLine("ontaped:");
    if (auto d = publicServiceDelegate.lock())
        d->didTapUrlInPublicServiceMessageCell(*richContent->url, nullptr);
}

QVPublicServiceMultiImgTxtCellHeaderCell::QVPublicServiceMultiImgTxtCellHeaderCell(pf::Rect frame)
    : QVPublicServiceMultiImgTxtRow(kReuseIdentifier, frame, 170) {
    layer().cornerRadius = 4;
    setClipsToBounds(true);
    headerImageView->setFrame({10, 10, frame.width() - 20, 150});
    headerLabel->setNumberOfLines(0);
    headerLabel->setTextColor(pf::Color::white());
    headerLabel->setBackgroundColor(pf::Color::black().withAlpha(0.5));
}

void QVPublicServiceMultiImgTxtCellHeaderCell::setRichContent(QVRichContentItemPtr item) {
    richContent = std::move(item);
    if (!richContent) return;
    headerImageView->setImageURL(richContent->imageURL);
    const double w = frame().width();
    headerLabel->setText(shown(richContent->title, headerLabel->font(), w - 20));
    // The title lies over the foot of the picture. At a row height of 170 a title of 40 starts at
    // y 120 and ends at 160, the picture's lower edge; the cap of 150 keeps a long one from rising
    // above its top.
    double t = std::min(150.0, measure(richContent->title, headerLabel->font(), w - 20).height);
    headerLabel->setFrame({10, frame().height() - t - 10, headerImageView->frame().width(), t});
    line->setFrame({0, frame().height() + 2, contentView().frame().width() + 20, 1});
    contentView().addSubview(line);
}

QVPublicServiceMultiImgTxtCellContentCell::QVPublicServiceMultiImgTxtCellContentCell(pf::Rect frame)
    : QVPublicServiceMultiImgTxtRow(kReuseIdentifier, frame, 150) {
    // Picture and title share the width: in a row of 272 the picture covers x 212 to 262, and the
    // title, at most 202 wide from x 10, stops where it starts.
    headerImageView->setFrame({frame.width() - 60, 5, 50, 50});
    headerImageView->layer().cornerRadius = 4;
    headerLabel->setNumberOfLines(2);
}

pf::Size QVPublicServiceMultiImgTxtCellContentCell::getContentCellSize(
    const QVRichContentItem& item, double width) {
    return {
        measure(item.title, pf::preferredFont(pf::FontTextStyle::Subheadline), width - 70).width,
        50};
}

void QVPublicServiceMultiImgTxtCellContentCell::setRichContent(QVRichContentItemPtr item) {
    richContent = std::move(item);
    if (!richContent) return;
    headerImageView->setImageURL(richContent->imageURL);
    const double w = frame().width();
    headerLabel->setText(
        shown(richContent->title, pf::preferredFont(pf::FontTextStyle::Subheadline), w - 70));
    headerLabel->setFrame({10, 3, getContentCellSize(*richContent, w).width, 50});
    setFrame({frame().x(), frame().y(), w, 70});
    // The flag has to be set before this call, as it is read just here. The line sits at 50 + 10 =
    // 60, the height tableViewHeightForRow gives the row, and is taken out again when a reused row
    // comes last.
    if (isShowline) {
        line->setFrame(
            {0, headerImageView->frame().height() + 10, contentView().frame().width() + 20, 1});
        addSubview(line);
    } else {
        line->removeFromSuperview();
    }
}

// ---- several articles

QVPublicServiceMultiImgTxtCell::QVPublicServiceMultiImgTxtCell()
    : QVPublicServiceMultiImgTxtCell(pf::Rect()) {}

QVPublicServiceMultiImgTxtCell::QVPublicServiceMultiImgTxtCell(pf::Rect frame)
    : QVMessageBaseCell(frame) {}

double QVPublicServiceMultiImgTxtCell::getCellHeight(
    const QVPublicServiceMultiRichContentMessage& content, double) {
    // size() is unsigned, so an empty list has to leave here before 1 is taken from it. Three
    // articles give the header's height plus 130.
    if (content.richConents.empty()) return 0;
    return QVPublicServiceMultiImgTxtCellHeaderCell::getHeaderCellHeight() +
           65 * static_cast<double>(content.richConents.size() - 1);
}

// Returns a reference into the model's content, or to a static empty list when there is no model
// or its content is of another kind, so callers need no null check.
const std::vector<QVRichContentItemPtr>& QVPublicServiceMultiImgTxtCell::articles() const {
    static const std::vector<QVRichContentItemPtr> kNone;
    const auto* content =
        model_ ? dynamic_cast<const QVPublicServiceMultiRichContentMessage*>(model_->content.get())
               : nullptr;
    return content ? content->richConents : kNone;
}

void QVPublicServiceMultiImgTxtCell::setDataModel(std::shared_ptr<QVMessageModel> given) {
    QVMessageBaseCell::setDataModel(std::move(given));
    // The old table goes before the null check, so a cell left without a model does not keep
    // showing the articles of the row before.
    if (tableView) {
        tableView->removeFromSuperview();
        tableView.reset();
    }
    if (!model_) return;
    const double W = frame().width();
    double height = 0;
    if (const auto* content =
            dynamic_cast<const QVPublicServiceMultiRichContentMessage*>(model_->content.get()))
        height = getCellHeight(*content, W);
    // Without articles the height is 0, and max keeps the 5 taken off for the top offset from
    // making it negative.
    tableView = std::make_shared<pf::TableView>(pf::Rect{24, 5, W - 48, std::max(0.0, height - 5)},
                                                pf::TableViewStyle::Plain);
    tableView->layer().cornerRadius = 4;
    tableView->setClipsToBounds(true);
    tableView->setSeparatorStyle(pf::TableViewSeparatorStyle::None);
    tableView->setTableFooterView(std::make_shared<pf::View>());
    tableView->setScrollEnabled(false);
    tableView->setDataSource(as<pf::TableViewDataSource>());
    tableView->setDelegate(as<pf::TableViewDelegate>());
    baseContentView().addSubview(tableView);
    tableView->reloadData();
}

int QVPublicServiceMultiImgTxtCell::tableViewNumberOfRows(pf::TableView&, int) {
    return static_cast<int>(articles().size());
}

pf::TableViewCellPtr QVPublicServiceMultiImgTxtCell::tableViewCellForRow(pf::TableView& table,
                                                                         pf::IndexPath p) {
    const auto& list = articles();
    std::shared_ptr<QVPublicServiceMultiImgTxtRow> row;
    // Header and content rows are kept apart by their identifiers. The cast gives null when
    // nothing fitting comes back, and a new row is then built with the table's width.
    if (p.row == 0) {
        row = std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtRow>(
            table.dequeueReusableCell(QVPublicServiceMultiImgTxtCellHeaderCell::kReuseIdentifier));
        if (!row) row = std::make_shared<QVPublicServiceMultiImgTxtCellHeaderCell>(table.frame());
    } else {
        auto content = std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCellContentCell>(
            table.dequeueReusableCell(QVPublicServiceMultiImgTxtCellContentCell::kReuseIdentifier));
        if (!content)
            content = std::make_shared<QVPublicServiceMultiImgTxtCellContentCell>(table.frame());
        // With three articles, row 1 has 2 < 3 and gets a line, while row 2 has 3 < 3 and gets
        // none.
        content->setIsShowline(static_cast<size_t>(p.row) + 1 < list.size());
        row = content;
    }
    row->publicServiceDelegate = publicServiceDelegate;
    // at() throws for a row past the end of the list instead of reading beyond it.
    row->setRichContent(list.at(static_cast<size_t>(p.row)));
    return row;
}

std::optional<double> QVPublicServiceMultiImgTxtCell::tableViewHeightForRow(pf::TableView&,
                                                                            pf::IndexPath p) {
    return p.row == 0 ? QVPublicServiceMultiImgTxtCellHeaderCell::getHeaderCellHeight() : 60;
}
