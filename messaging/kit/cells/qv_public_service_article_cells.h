#pragma once
// The article messages of public-service accounts as chat rows: one article
// (title, date, picture, summary and a read-all line) or several (a large
// first picture with its title, then one row per further article). They
// show no portrait, name or sending state. A tap on an article with a link
// reports the link to the public-service delegate. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/cells/qv_message_base_cell.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/remote_image_view.h"
#include "platform/ui/table_view.h"

inline constexpr const char* kQVPublicServiceMultiMsgCellIdentifier = "qvMPMsgCellIndentifier";
inline constexpr const char* kQVPublicServiceSingleMsgCellIdentifier =
    "qvMPSingleMsgCellIndentifier";

// Every operation is optional; the article cells send only the link.
class QVPublicServiceMessageCellDelegate {
  public:
    virtual ~QVPublicServiceMessageCellDelegate() = default;
    virtual void didTapPublicServiceMessageCell(const std::shared_ptr<QVMessageModel>& model) {
        (void)model;
    }
    // `model` none for a row of the multi-article message.
    virtual void didTapUrlInPublicServiceMessageCell(const std::string& url,
                                                     const std::shared_ptr<QVMessageModel>& model) {
        (void)url, (void)model;
    }
    virtual void didTapPhoneNumberInPublicServiceMessageCell(
        const std::string& phoneNumber, const std::shared_ptr<QVMessageModel>& model) {
        (void)phoneNumber, (void)model;
    }
    virtual void didLongTouchPublicServiceMessageCell(const std::shared_ptr<QVMessageModel>& model,
                                                      pf::View& view) {
        (void)model, (void)view;
    }
    virtual void didTapPublicServiceMessageFailedStatusViewForResend(
        const std::shared_ptr<QVMessageModel>& model) {
        (void)model;
    }
};

class QVPublicServiceImgTxtMsgCell : public QVMessageBaseCell {
  public:
    QVPublicServiceImgTxtMsgCell();
    explicit QVPublicServiceImgTxtMsgCell(pf::Rect frame);

    static pf::Rect getTitleFrame(const QVPublicServiceRichContentMessage& content, double width);
    static pf::Rect getDateFrame(const QVMessageModel& model, double width);
    static pf::Rect getImageFrameWithWidth(double width);
    static pf::Rect getContentFrame(const QVPublicServiceRichContentMessage& content, double width);
    static pf::Rect getReadAllFrame(const std::string& text, double width);
    // The row without the time line: 20 more than the white card.
    static double getCellHeight(const QVMessageModel& model, double width);
    static std::string dateText(const QVMessageModel& model);

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    // A tap anywhere on the row.
    void tap();

    std::weak_ptr<QVPublicServiceMessageCellDelegate> publicServiceDelegate;
    std::shared_ptr<pf::View> container;
    std::shared_ptr<pf::Label> titleLabel;
    std::shared_ptr<pf::Label> dateLabel;
    std::shared_ptr<pf::RemoteImageView> imageView;
    std::shared_ptr<pf::Label> contentLabel;
    std::shared_ptr<pf::View> line;
    std::shared_ptr<pf::Label> readallLabel;
    std::shared_ptr<pf::ImageView> arrow;
};

// What the two rows of the multi-article list share: a picture, a title, a
// line, the article and the link a tap reports.
class QVPublicServiceMultiImgTxtRow : public pf::TableViewCell {
  public:
    virtual void setRichContent(QVRichContentItemPtr item) = 0;
    void tap();

    QVRichContentItemPtr richContent;
    std::weak_ptr<QVPublicServiceMessageCellDelegate> publicServiceDelegate;
    std::shared_ptr<pf::RemoteImageView> headerImageView;
    std::shared_ptr<pf::Label> headerLabel;
    std::shared_ptr<pf::View> line;

  protected:
    QVPublicServiceMultiImgTxtRow(const char* reuseIdentifier, pf::Rect frame, double height);
};

// The first article: a large picture with its title over the bottom.
class QVPublicServiceMultiImgTxtCellHeaderCell : public QVPublicServiceMultiImgTxtRow {
  public:
    static constexpr const char* kReuseIdentifier = "mpnewscellheadercell";
    explicit QVPublicServiceMultiImgTxtCellHeaderCell(pf::Rect frame);
    static double getHeaderCellHeight() { return 175; }
    void setRichContent(QVRichContentItemPtr item) override;
};

// Every further article: its title beside a thumbnail.
class QVPublicServiceMultiImgTxtCellContentCell : public QVPublicServiceMultiImgTxtRow {
  public:
    static constexpr const char* kReuseIdentifier = "mpnewscellcontentcell";
    explicit QVPublicServiceMultiImgTxtCellContentCell(pf::Rect frame);
    // The title's width beside the thumbnail; the height is always 50.
    static pf::Size getContentCellSize(const QVRichContentItem& item, double width);
    void setIsShowline(bool show) { isShowline = show; }
    void setRichContent(QVRichContentItemPtr item) override;

    bool isShowline = false;
};

class QVPublicServiceMultiImgTxtCell : public QVMessageBaseCell,
                                       public pf::TableViewDataSource,
                                       public pf::TableViewDelegate {
  public:
    QVPublicServiceMultiImgTxtCell();
    explicit QVPublicServiceMultiImgTxtCell(pf::Rect frame);
    // 0 without articles, else 175 for the first and 65 for every further one.
    static double getCellHeight(const QVPublicServiceMultiRichContentMessage& content,
                                double width);

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;

    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath p) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return false; }

    std::weak_ptr<QVPublicServiceMessageCellDelegate> publicServiceDelegate;
    std::shared_ptr<pf::TableView> tableView;

  private:
    const std::vector<QVRichContentItemPtr>& articles() const;
};
